/*
 * Derives the fixture bundle folder from the binary directory that the build defines.
 */
#include "FixturePlugin.h"

juce::String FixturePluginPath()
{
#ifdef ZELTO_FIXTURE_PLUGIN_BINARY_DIR
    // <bundle>/Contents/<architecture>/ holds the binary.
    return juce::File(ZELTO_FIXTURE_PLUGIN_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
#else
    // Without that definition the path is empty, and tests that load the plugin skip.
    return {};
#endif
}
