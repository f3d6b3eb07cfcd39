// Test entry: JUCE initialised once per process, HOME pointed at a fresh
// temporary folder so nothing touches the real settings, and no audio server
// reached but one a test starts itself.
#include "TestProcesses.h"
#include "platform/AudioOut.h"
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
        // With no DISPLAY, JUCE would connect to ":0.0", which may be a private
        // Xvfb that another test process started (and will stop). Point it at
        // a display nobody runs instead, and say so for tests that want one.
        if (const char* d = getenv("DISPLAY"); d == nullptr || *d == 0)
        {
            setenv("ZELTO_TEST_HEADLESS", "1", 1);
            setenv("DISPLAY", ":65500", 1);
        }
        // A JACK server running on the machine (most musicians run one all
        // day) would open for every audio output a test makes, and its audio
        // thread would consume what the test meant to read. The outputs may
        // open JACK only, on a server name of this process: none but the one
        // a test starts (JackServer, under the same name). No other kind of
        // device (ALSA, a sound server behind it) is offered at all.
        setenv("JACK_DEFAULT_SERVER", TestJackServerName().toRawUTF8(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        AudioOut::deviceTypes = [](juce::OwnedArray<juce::AudioIODeviceType>& types) {
            types.add(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        AudioOut::deviceTypes = nullptr;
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
