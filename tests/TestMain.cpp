// Test entry: JUCE initialised once per process, HOME pointed at a fresh
// temporary folder so nothing touches the real settings.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <unistd.h>

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // One folder per process: CTest runs many test processes at once.
        home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("zelto-test-home-" + juce::String((int) getpid()), "", false);
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        init.reset();
        home.deleteRecursively();
    }

private:
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment());
    return RUN_ALL_TESTS();
}
