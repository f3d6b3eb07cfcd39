// The main component built headless on the virtual MIDI back end: the
// construction order, the shut-down byte streams and the sequence file.
#include "TestSupport.h"
#include "app/MainComponent.h"
#include "app/SettingFile.h"
#include "platform/MidiDev.h"
#include "platform/Paths.h"
#include "script/JavaScript.h"
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
juce::File SettingsFolder() { return DefaultSettingsFolder(); }

// Installs a virtual MIDI back end with three outputs and two inputs for the test's lifetime. Each
// test declares the shell before the component, so the shell is destroyed after it, and the
// component's shut-down bytes still reach this back end before the destructor detaches it.
struct ComponentShell
{
    std::shared_ptr<VirtualMidiBackend> midi = std::make_shared<VirtualMidiBackend>();
    ComponentShell()
    {
        for (auto* n : { CTRL_OUT, INST_OUT, SYNC_OUT })
            midi->addOutput(n);
        for (auto* n : { CTRL_IN, KB_IN })
            midi->addInput(n);
        setMidiPortBackend(midi);
    }
    ~ComponentShell() { setMidiPortBackend(nullptr); }
    ByteList sent(const char* port) const { return midi->sentBytes(port); }
};

// Requires the reset to run exactly to the end of the list. Example: type 2 expects 32 + 128 + 128
// = 288 messages after `from`, while type 3 would expect only 160. Message 0 and message 1 are CC
// 120 and CC 123 on channel 1, and message 32 is the first note-off (note 0, velocity 0).
bool IsLedReset(const ByteList& msgs, size_t from, int type)
{
    // 16 channels x (CC 120, CC 123), 128 note-offs, and 128 control changes on Launchpads.
    size_t expected = 32 + 128 + (type <= 2 ? 128 : 0);
    return msgs.size() - from == expected && msgs[from] == B({ 0xB0, 120, 0 }) && msgs[from + 1] == B({ 0xB0, 123, 0 })
           && msgs[from + 32] == B({ 0x90, 0, 0 });
}
} // namespace

// The settings are written before construction because the component reads them before the logic
// starts.
TEST(MainComponent, ReadsSettingsBeforeTheLogicStartsAndOpensPortsOnTheFirstPoll)
{
    ComponentShell shell;
    WriteSettings({ { "Time Base", "96" }, { "Controller Type", "1" }, { "Controller MIDI Out", CTRL_OUT } });
    auto mc = std::make_unique<MainComponent>(false);

    // The logic started from the settings: Time Base 96 gives 4 ticks a MIDI clock.
    EXPECT_EQ(timebase, 96);
    EXPECT_EQ(mckMag, 4);
    EXPECT_TRUE(isTimerStart.load());
    EXPECT_EQ(mainComponent, mc.get());
    EXPECT_EQ(mc->getWidth(), 350);
    EXPECT_EQ(mc->getHeight(), 205);

    // Nothing is open until the device manager's first poll.
    EXPECT_FALSE(shell.midi->isOutputOpen(CTRL_OUT));
    mc->midiDev->poll();
    EXPECT_TRUE(shell.midi->isOutputOpen(CTRL_OUT));
    auto ctrl = shell.sent(CTRL_OUT);
    ASSERT_FALSE(ctrl.empty());
    // The controller's first message must be exactly this SysEx, so the start-up message goes out
    // first on the new port.
    EXPECT_EQ(ctrl.front(), B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x18, 0x22, 0x00, 0xF7 }));
}

TEST(MainComponent, ShutDownOfAProTypeControllerWithSyncOn)
{
    ComponentShell shell;
    WriteSettings({ { "Controller Type", "2" }, { "Sync On", "1" }, { "Controller MIDI Out", CTRL_OUT },
                    { "Instrument MIDI Out", INST_OUT }, { "Sync MIDI Out", SYNC_OUT } });
    auto mc = std::make_unique<MainComponent>(false);
    mc->midiDev->poll();
    // Dropping the start-up traffic leaves only what the destructor sends.
    shell.midi->clearSent();

    mc.reset();

    // With sync on, the sync port gets a single MIDI Stop (0xFC) and nothing else.
    EXPECT_EQ(shell.sent(SYNC_OUT), (ByteList { B({ 0xFC }) }));
    auto ctrl = shell.sent(CTRL_OUT);
    ASSERT_GE(ctrl.size(), 2u);
    EXPECT_EQ(ctrl[0], B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x00, 0xF7 }));
    EXPECT_EQ(ctrl[1], B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x00, 0xF7 }));
    EXPECT_TRUE(IsLedReset(ctrl, 2, 2)) << ctrl.size();
    auto inst = shell.sent(INST_OUT);
    // The 32 messages are CC 120 and CC 123 on each of the 16 channels, from 0xB0 up to 0xBF.
    ASSERT_EQ(inst.size(), 32u);
    EXPECT_EQ(inst[0], B({ 0xB0, 120, 0 }));
    EXPECT_EQ(inst[1], B({ 0xB0, 123, 0 }));
    EXPECT_EQ(inst[31], B({ 0xBF, 123, 0 }));
}

TEST(MainComponent, ShutDownOfATypeZeroControllerWithSyncOff)
{
    ComponentShell shell;
    WriteSettings({ { "Controller Type", "0" }, { "Sync On", "0" }, { "Controller MIDI Out", CTRL_OUT },
                    { "Sync MIDI Out", SYNC_OUT } });
    auto mc = std::make_unique<MainComponent>(false);
    mc->midiDev->poll();
    shell.midi->clearSent();

    mc.reset();

    EXPECT_TRUE(shell.sent(SYNC_OUT).empty());
    // Type 0 still counts the 128 control changes (type <= 2), and here the LED reset is the whole
    // controller stream, with no SysEx before it.
    EXPECT_TRUE(IsLedReset(shell.sent(CTRL_OUT), 0, 0));
}

TEST(MainComponent, FirstRunWithAnEmptyHomeWritesTheDefaultSequence)
{
    ComponentShell shell;
    // The home starts empty, so building and destroying the component is what creates both files.
    ASSERT_FALSE(SettingsFolder().exists());
    {
        MainComponent mc(false);
    }
    auto dat = SettingsFolder().getChildFile("Zelto.dat");
    ASSERT_TRUE(dat.existsAsFile());
    // 7244 bytes: 7168 of steps (14 bytes each), 40 of track blocks (4 x 10), 4 one-byte track
    // values, and two tables of 16 bytes.
    EXPECT_EQ(dat.getSize(), 7244);
    EXPECT_TRUE(SettingsFolder().getChildFile("Zelto.xml").existsAsFile());

    // The default image: step 0 of track 0 empty with velocity 95, 1 block a track.
    juce::MemoryBlock image;
    ASSERT_TRUE(dat.loadFileAsData(image));
    const auto* b = static_cast<const uint8_t*>(image.getData());
    EXPECT_EQ(b[0], 255);
    // Byte 6 of a step follows its six note slots, so this is step 0's velocity.
    EXPECT_EQ(b[6], 95);
    EXPECT_EQ(b[7168 + 4], 1);
    EXPECT_EQ(b[7208 + 3], 3);
}

TEST(MainComponent, AutoResumeRoundTripIsByteIdentical)
{
    ComponentShell shell;
    WriteSettings({ { "Auto Resume", "1" } });
    // Every byte of the image is set so that any byte the load or save drops or moves shows up in
    // the comparison.
    juce::MemoryBlock crafted(7244, true);
    auto* b = static_cast<uint8_t*>(crafted.getData());
    for (int i = 0; i < 7168; ++i)
        b[i] = (uint8_t) ((i % 14) < 6 ? 255 : 1);
    b[0] = 60;
    b[14 * 5 + 12] = 1;   // a tie
    for (int t = 0; t < 4; ++t)
    {
        uint8_t* tdb = b + 7168 + t * 10;
        // Each track gets values of its own (t + 1, 0xA0 + t), so two tracks swapped on the way
        // through would fail the comparison.
        tdb[0] = 2; tdb[4] = (uint8_t) (t + 1); tdb[5] = 255; tdb[6] = 255; tdb[9] = (uint8_t) (0xA0 + t);
    }
    for (int t = 0; t < 4; ++t)
        b[7208 + t] = (uint8_t) (3 - t);
    for (int c = 0; c < 16; ++c)
    {
        // The two 16-byte tables run in opposite directions for the same reason.
        b[7212 + c] = (uint8_t) (100 - c);
        b[7228 + c] = (uint8_t) c;
    }
    ASSERT_TRUE(SettingsFolder().getChildFile("Zelto.dat").replaceWithData(crafted.getData(), crafted.getSize()));
    {
        MainComponent mc(false);
    }
    juce::MemoryBlock written;
    ASSERT_TRUE(SettingsFolder().getChildFile("Zelto.dat").loadFileAsData(written));
    EXPECT_TRUE(written == crafted);
}

TEST(MainComponent, TimerRunsTheHousekeepingOnEveryTenthCall)
{
    ComponentShell shell;
    MainComponent mc(false);
    int polls = 0;
    seams().statusMon2 = [&](const juce::String&) { ++polls; };
    for (int i = 0; i < 35; ++i)
        mc.timerCallback();
    // Thirty-five calls give three runs, so the housekeeping does not run on the first call; if it
    // did, calls 1, 11, 21 and 31 would give four.
    EXPECT_EQ(polls, 3);
}

TEST(MainComponent, StatusLinesArePostedToTheMessageThread)
{
    ComponentShell shell;
    MainComponent mc(false);
    std::thread other([&] {
        mc.StatusMonOut("first");
        mc.StatusMonOut("second");
    });
    other.join();
    ASSERT_TRUE(PumpPosted());
    // Both lines are posted from the other thread, and "second" showing means they were applied in
    // the order posted.
    EXPECT_EQ(mc.statusMon.getText(), "second");
}

// The files written at exit, each a symbolic link to a private file kept
// elsewhere: the edit of the run reaches the file the link names, the link
// stays a link, and the file stays private.
TEST(MainComponent, ExitFilesWriteThroughSymbolicLinksAndKeepTheirMode)
{
    ComponentShell shell;
    WriteSettings({ { "Auto Resume", "1" }, { "BPM", "133" } });
    const juce::File folder = SettingsFolder();
    const juce::File elsewhere = folder.getParentDirectory().getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory());
    // The targets sit outside the settings folder, so a write that replaced the link instead of
    // following it would leave the target unchanged.
    ASSERT_TRUE(elsewhere.getChildFile("Zelto.dat").replaceWithData(juce::MemoryBlock(7244, true).getData(), 7244));
    ASSERT_TRUE(elsewhere.getChildFile("Zelto.js").replaceWithText("// old"));
    ASSERT_TRUE(folder.getChildFile("Zelto.xml").moveFileTo(elsewhere.getChildFile("Zelto.xml")));

    struct Link
    {
        const char* name;
        bool relative;
    };
    // The .dat and .xml links are relative while the .js link is absolute, so both forms of link
    // are covered.
    const Link links[] = { { "Zelto.dat", true }, { "Zelto.js", false }, { "Zelto.xml", true } };
    for (const auto& l : links)
    {
        const juce::File target = elsewhere.getChildFile(l.name);
        // Mode 0600 is set before the run, so the later check shows the exit write kept it.
        ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);
        const juce::String to = l.relative ? juce::String("../elsewhere/") + l.name : target.getFullPathName();
        ASSERT_EQ(::symlink(to.toRawUTF8(), folder.getChildFile(l.name).getFullPathName().toRawUTF8()), 0);
    }
    {
        MainComponent mc(false);
        EXPECT_EQ(bpm, 133);
        EXPECT_EQ(mc.javaScript->codeDocument.getAllContent(), "// old");
        mc.javaScript->codeDocument.replaceAllContent("// new");
        // The lock is declared after the component, so its scope ends first and the exit writes
        // run with the lock released.
        LOGIC_LOCK;
        bpm = 140;
        sd[0][0].velocity = 31;
    }
    for (const auto& l : links)
    {
        SCOPED_TRACE(l.name);
        EXPECT_TRUE(folder.getChildFile(l.name).isSymbolicLink());
        struct stat st {};
        ASSERT_EQ(::stat(elsewhere.getChildFile(l.name).getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // No temporary file may be left beside either the link or its target.
        EXPECT_FALSE(folder.getChildFile(juce::String(l.name) + ".tmp").exists());
        EXPECT_FALSE(elsewhere.getChildFile(juce::String(l.name) + ".tmp").exists());
    }
    EXPECT_EQ(elsewhere.getChildFile("Zelto.js").loadFileAsString(), "// new");
    juce::MemoryBlock image;
    ASSERT_TRUE(elsewhere.getChildFile("Zelto.dat").loadFileAsData(image));
    ASSERT_EQ(image.getSize(), 7244u);
    // The velocity of step 0, set to 31 during the run, is byte 6 of the written image.
    EXPECT_EQ((uint8_t) image[6], 31);
    auto xml = juce::parseXML(elsewhere.getChildFile("Zelto.xml"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildByAttribute("name", "BPM")->getStringAttribute("val"), "140");
}
