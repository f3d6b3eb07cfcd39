#include "platform/Paths.h"
#include <cstdlib>

juce::File DefaultSettingsFolder()
{
    juce::String base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        base = juce::String(home) + "/.config";
    else
        base = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName() + "/.config";
    return juce::File(base).getChildFile("Zelto");
}
