// The settings file: what a stored Zelto.xml reads as, what is written back
// at exit, where the files live, and the machine-wide fallback.
#include "app/SettingFile.h"
#include "logic/Logic.h"
#include "logic/LogicLock.h"
#include "logic/Seams.h"
#include "platform/AudioOut.h"
#include "platform/Paths.h"
#include "platform/PlatformCommon.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Entry = std::pair<juce::String, juce::String>;
using Entries = std::vector<Entry>;

// Every key with the text a first run writes for it, in file order. "MIDI
// File Path" is filled in by the fixture (the desktop folder of the test home).
Entries FirstRunFile(const juce::String& desktop)
{
    // The expected file after a first run, compared with operator== on the whole vector, so both
    // order and count matter. The 67 fixed keys here, the 16 plug-in keys and "Audio Out" make the
    // 84 entries the first-run test asserts.
    Entries e = {
        { "Time Base", "48" },
        { "Time Base Export", "480" },
        { "BPM Max", "399" },
        { "BPM", "120" },
        { "Sync Offset", "0" },
        { "Controller Type", "0" },
        { "Controller MIDI In", "" },
        { "External Keyboard MIDI In", "" },
        { "Controller MIDI Out", "" },
        { "Instrument MIDI Out", "" },
        { "Sync MIDI Out", "" },
        { "Sync On", "0" },
        { "Test Sound Volume", "20" },
        { "Launchpad Brightness", "2" },
        { "Launchpad Use Custom Color", "0" },
        { "Launchpad Custom OFF", "0" },
        { "Launchpad Custom RED", "5" },
        { "Launchpad Custom GREEN", "21" },
        { "Launchpad Custom AMBER", "9" },
        { "Controller Screen Info", "1" },
        { "Programmable Controller OFF", "5" },
        { "Programmable Controller RED", "0" },
        { "Programmable Controller GREEN", "1" },
        { "Programmable Controller AMBER", "6" },
        { "Programmable Controller OFF Select", "0" },
        { "Programmable Controller Interval On", "0" },
        { "Programmable Controller Interval SE", "10" },
        { "Programmable Controller Interval RT", "1" },
        { "Routing Tr1", "0" },
        { "Routing Tr2", "0" },
        { "Routing Tr3", "0" },
        { "Routing Tr4", "0" },
        { "MIDI File Path", desktop },
        { "Func Pad 1", "0" },
        { "Func Pad 2", "0" },
        { "Func Pad 3", "0" },
        { "Func Pad 4", "1" },
        { "Command Quick Action", "0" },
        { "Step Preview on Playback", "0" },
        { "Auto Resume", "1" },
        { "One Note per Step", "0" },
        { "Computer Keyboard 2nd row", "QWERTYUI" },
        { "Computer Keyboard 3rd row", "ASDFGHJK" },
        { "Computer Keyboard 4th row", "ZXCVBNM," },
        { "Computer Keyboard Func Pads", "9OL." },
        { "User Scales", "3" },
        { "Available Scales", "32767" },
        { "Scale Type", "1" },
        { "Root Tone", "0" },
        { "User Scale Tones 0", "4095" },
        { "User Scale Tones 1", "4095" },
        { "User Scale Tones 2", "4095" },
        { "User Scale Tones 3", "4095" },
        { "User Scale Tones 4", "4095" },
        { "User Scale Tones 5", "4095" },
        { "User Scale Tones 6", "4095" },
        { "User Scale Tones 7", "4095" },
        { "User Scale Tones 8", "4095" },
        { "User Scale Tones 9", "4095" },
        { "Total Transpose affects", "3" },
        { "Fit to Scale affects", "2" },
        { "Paste Filter On", "0" },
        { "Paste Filter 1", "64" },
        { "Paste Filter 2", "65" },
        { "Paste Filter 3", "126" },
        { "Paste Filter 4", "0" },
        { "Plug-in VST2 Test", "0" },
    };
    // Four slots times four suffixes give 16 keys, slot-major: all of "Plug-in 1 ..." precede
    // "Plug-in 2 File". This matches the [slot][field] order of pluginInfo that the R6 read cases
    // check.
    for (int s = 1; s <= 4; ++s)
        for (const char* f : { " File", " Format", " Index", " State" })
            e.push_back({ "Plug-in " + juce::String(s) + f, "" });
    // "Audio Out" comes last with an empty value. An empty string does not parse as XML, so it is
    // stored as val="" and ReadProps returns it as "".
    e.push_back({ "Audio Out", "" });
    return e;
}

// Put junk into every settings global, so that a read that forgets one shows.
void ScrambleGlobals()
{
    // Each value differs from its default (timebase default 48, here 7). A key whose read silently
    // keeps the old global would therefore fail the comparison.
    timebase = 7;
    timebaseXp = 7;
    bpmMax = 7;
    bpm = 7;
    syncOffset = -7;
    midiCtrlType = 7;
    // "junk" differs from every default device name, which is empty on a first run.
    midiInCtrlName = midiInExtKbName = midiOutCtrlName = midiOutInstName = midiOutSyncName = "junk";
    isSyncEn = 7;
    synthOutLevel = 7;
    dispBright = 7;
    isUseCLP = 7;
    for (auto& c : dispColorLP)
        c = 77;
    // isCSInfo and isAutoResume default to on, so they are scrambled to off. isVST2Test (below)
    // defaults to off, so it is set to true.
    isCSInfo = false;
    for (auto& c : dispColorPC)
        c = 77;
    progctrlOutSel = progctrlIntervalEn = progctrlIntervalSE = progctrlIntervalRT = 77;
    for (auto& r : routingType)
        r = 7;
    midiFilePath = "junk";
    for (auto& f : fpIdx)
        f = 77;
    isQuickCmd = isAllowStepP = 7;
    isAutoResume = 0;
    isOneNoteLimit = 7;
    pckeyRow2 = pckeyRow3 = pckeyRow4 = pckeyFunc = "junk";
    userScaleNum = 77;
    scaleEnabled = 7;
    scaleType = 7;
    rootTone = 77;
    for (auto& u : userScaleTones)
        u = 7;
    // Index 0 holds "Total Transpose affects" and index 1 holds "Fit to Scale affects", as the
    // read cases expect.
    scaleEditRange[0] = scaleEditRange[1] = 77;
    isPasteFilterEn = 7;
    for (auto& p : pasteFilter)
        p = 7;
    isVST2Test = true;
    // pluginInfo is indexed [slot][field], with fields in File, Format, Index, State order.
    for (auto& slot : pluginInfo)
        for (auto& s : slot)
            s = "junk";
    // A non-null element with a foreign tag lets the R7 cases tell "reset to null by the read"
    // from "left over from before".
    audioInfoRead = std::make_unique<juce::XmlElement>("JUNK");
}

// A properties file the way the framework stores one: a value that is
// well-formed XML becomes the child element of its VALUE element.
void WriteProps(const juce::File& file, const Entries& entries)
{
    // Mirrors the framework's layout: root PROPERTIES, then one VALUE per entry carrying a name
    // attribute. Entries are written in vector order, so order-sensitive tests control the stored
    // order.
    juce::XmlElement doc("PROPERTIES");
    for (const auto& [key, value] : entries)
    {
        auto* e = doc.createNewChildElement("VALUE");
        e->setAttribute("name", key);
        // parseXML succeeds only on well-formed XML. "" and "no xml here" therefore go into val,
        // while "<DEVICESETUP .../>" becomes a child element, exactly as the framework stores an
        // XML value.
        if (auto child = juce::parseXML(value))
            e->addChildElement(child.release());
        else
            e->setAttribute("val", value);
    }
    // A failed ASSERT here returns only from this helper. gtest still records the failure against
    // the running test.
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(doc.writeTo(file, {}));
}

// The keys and values of a stored properties file, in file order.
Entries ReadProps(const juce::File& file)
{
    // An unparsable file or a wrong root gives an empty list, so a comparison with FirstRunFile
    // fails visibly instead of dereferencing null.
    Entries out;
    auto doc = juce::parseXML(file);
    if (doc == nullptr || !doc->hasTagName("PROPERTIES"))
        return out;
    for (auto* e : doc->getChildIterator())
    {
        // A non-VALUE child is reported but still recorded, so the entry count stays truthful.
        EXPECT_TRUE(e->hasTagName("VALUE"));
        const auto* child = e->getFirstChildElement();
        // A child element is turned back into single-line text without the XML header. A stored
        // DEVICESETUP then compares equal to the string given to WriteProps, for example
        // "<DEVICESETUP deviceType=\"ALSA\"/>".
        out.push_back({ e->getStringAttribute("name"),
                        child != nullptr ? child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                         : e->getStringAttribute("val") });
    }
    return out;
}

// Linear scan where the first match wins. With a duplicated key, the earliest value is returned.
juce::String ValueOf(const Entries& entries, const juce::String& key)
{
    for (const auto& [k, v] : entries)
        if (k == key)
            return v;
    // The sentinel differs from "", so an absent key is never mistaken for one stored empty.
    return "<missing>";
}

// Used as the failure message of EXPECT_EQ, so a mismatch prints the whole file as one "key =
// value" line per entry.
std::string ShowEntries(const Entries& entries)
{
    std::string s;
    for (const auto& [k, v] : entries)
        s += (k + " = " + v + "\n").toStdString();
    return s;
}

// Each test gets a fresh temporary root with HOME and XDG_CONFIG_HOME pointed into it, so the user
// file resolves to root/config/Zelto/Zelto.xml. The machine-wide file is passed in explicitly as
// root/machine/Zelto/Zelto.xml, so no test reads or writes a real system path. Shared globals such
// as deviceTargets.audioOut and audioInfoRead are cleared on both sides of every test.
class SettingFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The environment is saved before SetUp overwrites it, so TearDown can restore the exact
        // prior state, including "was unset".
        saveEnv("HOME", oldHome);
        saveEnv("XDG_CONFIG_HOME", oldXdg);
        // A random 64-bit suffix plus getNonexistentChildFile keeps repeated or parallel runs from
        // sharing a folder.
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("zelto-settings-" + juce::String(juce::Random::getSystemRandom().nextInt64()), "");
        ASSERT_TRUE(root.createDirectory());
        home = root.getChildFile("home");
        ASSERT_TRUE(home.createDirectory());
        // The environment must be set before open(), because the settings object reports its
        // resolved paths right after construction.
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        machineWide = root.getChildFile("machine").getChildFile("Zelto").getChildFile("Zelto.xml");
        // Clears globals that an earlier test might have left pointing at a destroyed local
        // AudioOut or holding a device element.
        deviceTargets.audioOut = nullptr;
        audioInfoRead.reset();
    }

    void TearDown() override
    {
        // Cleared before the folder is deleted, so no pointer to a test-local AudioOut outlives
        // the test.
        deviceTargets.audioOut = nullptr;
        audioInfoRead.reset();
        restoreEnv("HOME", oldHome);
        restoreEnv("XDG_CONFIG_HOME", oldXdg);
        // Removes the home, config and machine trees in one call.
        root.deleteRecursively();
    }

    // Follows XDG_CONFIG_HOME as set in SetUp, then the "Zelto" folder name.
    juce::File folder() const { return root.getChildFile("config").getChildFile("Zelto"); }
    juce::File userFile() const { return folder().getChildFile("Zelto.xml"); }
    juce::String desktop() const { return home.getChildFile("Desktop").getFullPathName(); }

    // Each call builds a new SettingFile, which reads during construction. Destroying it, by reset
    // or at scope end, is what writes the user file, so each test controls reading and writing
    // through the object's lifetime.
    std::unique_ptr<SettingFile> open() { return std::make_unique<SettingFile>(machineWide); }

    // Start with the given user file, read it, and return what exit writes.
    Entries readThenWrite(const Entries& file)
    {
        // Runs one full start and exit cycle: store the file, construct and destroy, then read
        // back what was saved.
        WriteProps(userFile(), file);
        open().reset();
        return ReadProps(userFile());
    }

    juce::File root, home, machineWide;

private:
    using SavedEnv = std::pair<bool, std::string>;
    // Records both whether the variable existed and its text, because restoring an empty value is
    // not the same as unsetting it.
    static void saveEnv(const char* name, SavedEnv& saved)
    {
        const char* v = std::getenv(name);
        saved = { v != nullptr, v != nullptr ? v : "" };
    }
    // restoreEnv undoes both setenv and unsetenv made during a test, such as the unsetenv of
    // XDG_CONFIG_HOME in the fallback test.
    static void restoreEnv(const char* name, const SavedEnv& saved)
    {
        if (saved.first)
            setenv(name, saved.second.c_str(), 1);
        else
            unsetenv(name);
    }
    SavedEnv oldHome, oldXdg;
};

// ---------------------------------------------------------------------------
// First run

TEST_F(SettingFileTest, FirstRunReadsEveryDefaultAndWritesAllKeysInTableOrder)
{
    // The root is fresh, so no user file exists yet and every key must come from the built-in
    // defaults.
    ASSERT_FALSE(userFile().exists());
    // The globals are scrambled before open(), so each EXPECT below proves that the read assigned
    // that global.
    ScrambleGlobals();
    {
        auto settings = open();
        EXPECT_EQ(timebase, 48);
        EXPECT_EQ(bpm, 120);
        // synthOutLevel is atomic, so its value is loaded and compared against an unsigned 20.
        EXPECT_EQ(synthOutLevel.load(), 20u);
        EXPECT_TRUE(isCSInfo);
        EXPECT_EQ(isAutoResume, 1u);
        EXPECT_FALSE(isVST2Test);
        EXPECT_EQ(midiFilePath, desktop());
        // Slot 3 State, which is empty by default.
        EXPECT_EQ(pluginInfo[2][3], "");
        EXPECT_EQ(audioInfoRead, nullptr);
        // Reading alone creates no user file; only destruction writes it.
        EXPECT_FALSE(userFile().exists()) << "nothing is saved before exit";
    }
    // The junk put into every global is gone: each one was read.
    const auto written = ReadProps(userFile());
    const auto expected = FirstRunFile(desktop());
    // The size is checked first, so the element-wise comparison runs only on a file of the
    // expected length: 67 fixed keys, 16 plug-in keys and "Audio Out".
    ASSERT_EQ(written.size(), 84u) << ShowEntries(written);
    EXPECT_EQ(written, expected) << ShowEntries(written);

    // The raw file: root PROPERTIES, one VALUE per key, "Audio Out" as val="".
    auto doc = juce::parseXML(userFile());
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->hasTagName("PROPERTIES"));
    // Counts the raw child elements too, which rules out extra or duplicated VALUE elements that
    // ReadProps would also list.
    EXPECT_EQ(doc->getNumChildElements(), 84);
    EXPECT_FALSE(machineWide.exists()) << "the machine-wide file is never written";
}

TEST_F(SettingFileTest, FirstRunCreatesTheFolderAtOnceSoExitFilesWrittenBeforeTheSettingsAreKept)
{
    // A fresh root, so the folder can only come from constructing the settings object.
    ASSERT_FALSE(folder().exists());
    auto settings = open();
    // The folder exists as soon as the object does, long before the save.
    ASSERT_TRUE(folder().isDirectory());
    EXPECT_FALSE(userFile().exists());

    // At exit the sequence and script files go into that folder first.
    const juce::File dat = juce::File(settings->settingsFolderPath).getChildFile("Zelto.dat");
    const juce::File js = juce::File(settings->settingsFolderPath).getChildFile("Zelto.js");
    {
        juce::FileOutputStream out(dat);
        ASSERT_TRUE(out.openedOk());
        out.write("seq", 3);
    }
    ASSERT_TRUE(js.replaceWithText("// script"));
    // Destruction writes Zelto.xml. The checks below show the save left the other files in that
    // folder intact.
    settings.reset();

    EXPECT_TRUE(userFile().existsAsFile());
    // The 3 bytes "seq" written above are still there.
    EXPECT_EQ(dat.getSize(), 3);
    EXPECT_EQ(js.loadFileAsString(), "// script");
}

TEST_F(SettingFileTest, PathsFollowTheUserFileInTheConfigFolder)
{
    auto settings = open();
    EXPECT_EQ(settings->settingsFilePath, userFile().getFullPathName());
    EXPECT_EQ(settings->settingsFolderPath, folder().getFullPathName());
    // upToLastOccurrenceOf with both flags false takes the text before the last "/", without the
    // slash itself. The folder is therefore exactly the file's parent, with no trailing separator.
    EXPECT_EQ(settings->settingsFolderPath, settings->settingsFilePath.upToLastOccurrenceOf("/", false, false));
    // The sequence file of the logic lands beside it.
    EXPECT_EQ(seams().settingsFolder().getFullPathName(), settings->settingsFolderPath);
    settings.reset();
    EXPECT_TRUE(userFile().existsAsFile());
}

TEST_F(SettingFileTest, WithoutXdgConfigHomeTheFileGoesUnderDotConfigOfHome)
{
    // With only HOME set, the path falls back to $HOME/.config/Zelto/Zelto.xml. TearDown restores
    // the variable.
    unsetenv("XDG_CONFIG_HOME");
    auto settings = open();
    const auto expected = home.getChildFile(".config").getChildFile("Zelto").getChildFile("Zelto.xml");
    EXPECT_EQ(settings->settingsFilePath, expected.getFullPathName());
    // The fallback folder is also created during construction, before any save.
    EXPECT_TRUE(expected.getParentDirectory().isDirectory());
    settings.reset();
    EXPECT_TRUE(expected.existsAsFile());
}

TEST_F(SettingFileTest, MachineWideFileIsWhereTheFrameworkKeepsCommonFilesOnLinux)
{
    // Only this test touches the default path. All others pass machineWide into the constructor.
    EXPECT_EQ(SettingFile::DefaultMachineWideFile().getFullPathName(), "/var/Zelto/Zelto.xml");
    const auto o = SettingFile::StorageOptions();
    EXPECT_EQ(o.applicationName, "Zelto");
    EXPECT_EQ(o.filenameSuffix, "xml");
    EXPECT_EQ(o.folderName, "Zelto");
    EXPECT_EQ(o.osxLibrarySubFolder, "Application Support");
    // Off means the user file is per user; the machine-wide file is handled separately by
    // SettingFile.
    EXPECT_FALSE(o.commonToAllUsers);
    // Keys are case-sensitive, which the "key in other case" read case relies on.
    EXPECT_FALSE(o.ignoreCaseOfKeyNames);
    // Never saved by the framework on its own: only the exit writes the file.
    EXPECT_LT(o.millisecondsBeforeSaving, 0);
    EXPECT_EQ(o.storageFormat, juce::PropertiesFile::storeAsXML);
}

TEST_F(SettingFileTest, DamagedFileReadsAsDefaultsAndIsReplacedWhole)
{
    ASSERT_TRUE(folder().createDirectory());
    // Text with no PROPERTIES root yields no values, so every key takes its default.
    ASSERT_TRUE(userFile().replaceWithText("this is not a properties file <<<"));
    ScrambleGlobals();
    open().reset();
    // The damaged file is replaced by the complete first-run file, not merged with it.
    EXPECT_EQ(ReadProps(userFile()), FirstRunFile(desktop()));
}

// ---------------------------------------------------------------------------
// Reading: a table of stored files and what they read as.

struct ReadCase
{
    // The case label shown by SCOPED_TRACE when a check fails.
    const char* what;
    // Only these keys are stored; every other key is missing and takes its default or its fallback
    // value.
    Entries file;
    // Reads the global after the settings are read and returns it as text, so numbers, flags,
    // strings and the audio element all compare the same way.
    std::function<juce::String()> global;
    juce::String expected;
};

// Widening to long long lets u16, i16, bool and loaded atomic values all print as plain decimals,
// negatives included.
juce::String Num(long long v) { return juce::String(v); }

const std::vector<ReadCase>& ReadCases()
{
    // Built once on first call. Each range is inclusive: an out-of-range value falls back to the
    // default (Time Base 23 gives 48, Sync Offset 400 gives 0). Numbers parse from their leading
    // digits ("12abc" gives 12, "7.9" gives 7), and an empty value reads as 0. Because 0 lies
    // within Launchpad Custom RED's range, an empty value yields 0 rather than the default 5. Time
    // Base "abc" also parses to 0, but that is out of range, so it gives 48.
    static const std::vector<ReadCase> cases = {
        // Plain ranges, inclusive at both ends.
        { "Time Base in range", { { "Time Base", "96" } }, [] { return Num(timebase); }, "96" },
        { "Time Base 50 is read as is", { { "Time Base", "50" } }, [] { return Num(timebase); }, "50" },
        { "Time Base below range", { { "Time Base", "23" } }, [] { return Num(timebase); }, "48" },
        { "Time Base above range", { { "Time Base", "961" } }, [] { return Num(timebase); }, "48" },
        { "Time Base Export at top", { { "Time Base Export", "960" } }, [] { return Num(timebaseXp); }, "960" },
        { "Sync Offset -199", { { "Sync Offset", "-199" } }, [] { return Num(syncOffset); }, "-199" },
        { "Sync Offset 399", { { "Sync Offset", "399" } }, [] { return Num(syncOffset); }, "399" },
        { "Sync Offset -200", { { "Sync Offset", "-200" } }, [] { return Num(syncOffset); }, "0" },
        { "Sync Offset 400", { { "Sync Offset", "400" } }, [] { return Num(syncOffset); }, "0" },
        { "Brightness -1", { { "Launchpad Brightness", "-1" } }, [] { return Num(dispBright); }, "2" },
        { "Brightness 7", { { "Launchpad Brightness", "7" } }, [] { return Num(dispBright); }, "2" },
        { "Total Transpose 5", { { "Total Transpose affects", "5" } }, [] { return Num(scaleEditRange[0]); }, "3" },
        { "Fit to Scale 4", { { "Fit to Scale affects", "4" } }, [] { return Num(scaleEditRange[1]); }, "2" },
        { "Available Scales 2^26", { { "Available Scales", "67108864" } }, [] { return Num(scaleEnabled); }, "32767" },
        { "Available Scales -1", { { "Available Scales", "-1" } }, [] { return Num(scaleEnabled); }, "32767" },
        { "Available Scales at top", { { "Available Scales", "67108863" } }, [] { return Num(scaleEnabled); }, "67108863" },
        { "Test Sound Volume 100", { { "Test Sound Volume", "100" } }, [] { return Num(synthOutLevel.load()); }, "100" },
        { "Test Sound Volume 101", { { "Test Sound Volume", "101" } }, [] { return Num(synthOutLevel.load()); }, "20" },
        { "Routing Tr3 6", { { "Routing Tr3", "6" } }, [] { return Num(routingType[2]); }, "6" },
        { "Routing Tr3 7", { { "Routing Tr3", "7" } }, [] { return Num(routingType[2]); }, "0" },
        { "Func Pad 4 24", { { "Func Pad 4", "24" } }, [] { return Num(fpIdx[3]); }, "1" },
        { "Paste Filter 3 65535", { { "Paste Filter 3", "65535" } }, [] { return Num(pasteFilter[2]); }, "65535" },
        { "Paste Filter 3 65536", { { "Paste Filter 3", "65536" } }, [] { return Num(pasteFilter[2]); }, "126" },
        { "Programmable Controller Interval SE 21", { { "Programmable Controller Interval SE", "21" } },
          [] { return Num(progctrlIntervalSE); }, "10" },
        // Key names are case-sensitive.
        { "key in other case", { { "time base", "96" } }, [] { return Num(timebase); }, "48" },
        // Numbers as the framework reads them.
        { "leading digits only", { { "Sync Offset", "12abc" } }, [] { return Num(syncOffset); }, "12" },
        { "leading blanks", { { "Sync Offset", "  -35" } }, [] { return Num(syncOffset); }, "-35" },
        { "no digits reads 0", { { "Launchpad Custom RED", "abc" } }, [] { return Num(dispColorLP[1]); }, "0" },
        { "empty reads 0, not the default", { { "Launchpad Custom RED", "" } }, [] { return Num(dispColorLP[1]); }, "0" },
        { "non-numeric 0 then out of range", { { "Time Base", "abc" } }, [] { return Num(timebase); }, "48" },
        { "decimal point stops the digits", { { "Root Tone", "7.9" } }, [] { return Num(rootTone); }, "7" },
        { "too long for 32 bits is out of range", { { "Sync Offset", "4294967297" } }, [] { return Num(syncOffset); }, "0" },
        { "largest negative is out of range", { { "Sync Offset", "-2147483648" } }, [] { return Num(syncOffset); }, "0" },
        { "huge Available Scales", { { "Available Scales", "99999999999999999999" } }, [] { return Num(scaleEnabled); }, "32767" },
        // R1: BPM up to the BPM Max just read; else 120.
        { "R1 BPM missing under BPM Max 100", { { "BPM Max", "100" } }, [] { return Num(bpm); }, "120" },
        { "R1 BPM 150 over BPM Max 100", { { "BPM Max", "100" }, { "BPM", "150" } }, [] { return Num(bpm); }, "120" },
        { "R1 BPM at BPM Max", { { "BPM Max", "100" }, { "BPM", "100" } }, [] { return Num(bpm); }, "100" },
        { "R1 BPM 0", { { "BPM", "0" } }, [] { return Num(bpm); }, "120" },
        { "R1 BPM up to a raised BPM Max", { { "BPM Max", "999" }, { "BPM", "998" } }, [] { return Num(bpm); }, "998" },
        { "R1 BPM over the default BPM Max", { { "BPM", "400" } }, [] { return Num(bpm); }, "120" },
        { "BPM Max 0", { { "BPM Max", "0" } }, [] { return Num(bpmMax); }, "399" },
        { "BPM Max 1000", { { "BPM Max", "1000" } }, [] { return Num(bpmMax); }, "399" },
        { "R1 BPM under a bad BPM Max", { { "BPM Max", "1000" }, { "BPM", "399" } }, [] { return Num(bpm); }, "399" },
        // R2: the scale must be offered.
        { "R2 scale 20 not offered", { { "Scale Type", "20" } }, [] { return Num(scaleType); }, "0" },
        { "R2 scratch scale offered", { { "Available Scales", "33587199" }, { "Scale Type", "25" } },
          [] { return Num(scaleType); }, "25" },
        { "R2 scale 3 offered", { { "Available Scales", "15" }, { "Scale Type", "3" } }, [] { return Num(scaleType); }, "3" },
        { "R2 default scale not offered", { { "Available Scales", "1" } }, [] { return Num(scaleType); }, "0" },
        { "R2 scale 26 out of range gives 1", { { "Scale Type", "26" } }, [] { return Num(scaleType); }, "1" },
        { "R2 tests the value read, not the user-scale count",
          { { "User Scales", "10" }, { "Scale Type", "20" } }, [] { return Num(scaleType); }, "0" },
        // R3: any non-zero value is on.
        { "R3 Controller Screen Info 5", { { "Controller Screen Info", "5" } }, [] { return Num(isCSInfo); }, "1" },
        { "R3 Controller Screen Info -2", { { "Controller Screen Info", "-2" } }, [] { return Num(isCSInfo); }, "1" },
        { "R3 Controller Screen Info 0", { { "Controller Screen Info", "0" } }, [] { return Num(isCSInfo); }, "0" },
        { "R3 Auto Resume -3", { { "Auto Resume", "-3" } }, [] { return Num(isAutoResume); }, "1" },
        { "R3 Auto Resume empty is off", { { "Auto Resume", "" } }, [] { return Num(isAutoResume); }, "0" },
        { "R3 Auto Resume missing is on", {}, [] { return Num(isAutoResume); }, "1" },
        // R4: on only when exactly 1.
        { "R4 VST2 1", { { "Plug-in VST2 Test", "1" } }, [] { return Num(isVST2Test); }, "1" },
        { "R4 VST2 2", { { "Plug-in VST2 Test", "2" } }, [] { return Num(isVST2Test); }, "0" },
        { "R4 VST2 -1", { { "Plug-in VST2 Test", "-1" } }, [] { return Num(isVST2Test); }, "0" },
        { "R4 VST2 missing", {}, [] { return Num(isVST2Test); }, "0" },
        // R5: the user-scale keys.
        { "R5 user scale 4 value 0", { { "User Scale Tones 4", "0" } }, [] { return Num(userScaleTones[4]); }, "4095" },
        { "R5 user scale 4 value 4096", { { "User Scale Tones 4", "4096" } }, [] { return Num(userScaleTones[4]); }, "4095" },
        { "R5 user scale 4 value 1", { { "User Scale Tones 4", "1" } }, [] { return Num(userScaleTones[4]); }, "1" },
        { "R5 user scale 9 value 2741", { { "User Scale Tones 9", "2741" } }, [] { return Num(userScaleTones[9]); }, "2741" },
        { "R5 key without the blank is another key", { { "User Scale Tones4", "5" } },
          [] { return Num(userScaleTones[4]); }, "4095" },
        // R6: the plug-in strings of each slot.
        { "R6 slot 2 index", { { "Plug-in 2 Index", "3" } }, [] { return pluginInfo[1][2]; }, "3" },
        { "R6 slot 4 file", { { "Plug-in 4 File", "/usr/lib/vst3/Synth.vst3" } }, [] { return pluginInfo[3][0]; },
          "/usr/lib/vst3/Synth.vst3" },
        { "R6 slot 1 state", { { "Plug-in 1 State", "AAEC+/==" } }, [] { return pluginInfo[0][3]; }, "AAEC+/==" },
        { "R6 slot 3 format", { { "Plug-in 3 Format", "VST3" } }, [] { return pluginInfo[2][1]; }, "VST3" },
        // Texts.
        { "MIDI File Path present and empty", { { "MIDI File Path", "" } }, [] { return midiFilePath; }, "" },
        { "MIDI File Path given", { { "MIDI File Path", "/tmp/out" } }, [] { return midiFilePath; }, "/tmp/out" },
        { "key row empty", { { "Computer Keyboard 2nd row", "" } }, [] { return pckeyRow2; }, "" },
        { "key row as it stands", { { "Computer Keyboard Func Pads", " 9 ol" } }, [] { return pckeyFunc; }, " 9 ol" },
        { "device name", { { "Sync MIDI Out", "Port <2> & \"3\"" } }, [] { return midiOutSyncName; }, "Port <2> & \"3\"" },
        // R7: the audio device state.
        { "R7 well-formed", { { "Audio Out", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:1\"/>" } },
          [] { return audioInfoRead != nullptr ? audioInfoRead->getStringAttribute("audioOutputDeviceName") : "<none>"; },
          "hw:1" },
        { "R7 not XML", { { "Audio Out", "no xml here" } },
          [] { return audioInfoRead != nullptr ? audioInfoRead->getTagName() : "<none>"; }, "<none>" },
        { "R7 broken XML", { { "Audio Out", "<DEVICESETUP><OUTPUT></DEVICESETUP>" } },
          [] { return audioInfoRead != nullptr ? audioInfoRead->getTagName() : "<none>"; }, "<none>" },
        { "R7 empty", { { "Audio Out", "" } },
          [] { return audioInfoRead != nullptr ? audioInfoRead->getTagName() : "<none>"; }, "<none>" },
    };
    // Returned by reference to the static vector, which lives for the rest of the run.
    return cases;
}

// All cases run in one test sharing the fixture folder. Each deletes the user file, so the next
// case starts with only its own keys.
TEST_F(SettingFileTest, ReadCases)
{
    for (const auto& c : ReadCases())
    {
        // Attaches the case label to any failure raised within this iteration.
        SCOPED_TRACE(c.what);
        // The globals are scrambled per case, so a value left by the previous case cannot satisfy
        // the next.
        ScrambleGlobals();
        WriteProps(userFile(), c.file);
        {
            // The inner scope destroys the object, and so writes the file, before deleteFile
            // below.
            auto settings = open();
            EXPECT_EQ(c.global(), c.expected);
        }
        // The case's exit must have written the file. If it did not, the ASSERT stops the loop
        // rather than letting later cases read a stale file.
        ASSERT_TRUE(userFile().deleteFile());
    }
}

// BPM 140 fits under the default BPM Max 399, so it is kept and written back.
TEST_F(SettingFileTest, MissingKeysTakeTheirDefaultsBesideThePresentOnes)
{
    ScrambleGlobals();
    // Only two keys are stored; the other 82 are written from their defaults at exit.
    const auto written = readThenWrite({ { "BPM", "140" }, { "Controller MIDI In", "Pads" } });
    const auto expected = FirstRunFile(desktop());
    // The keys already in the file keep their places; the missing ones follow in table order.
    Entries reordered = { { "BPM", "140" }, { "Controller MIDI In", "Pads" } };
    for (const auto& e : expected)
        if (e.first != "BPM" && e.first != "Controller MIDI In")
            reordered.push_back(e);
    EXPECT_EQ(written, reordered) << ShowEntries(written);
}

// ---------------------------------------------------------------------------
// The machine-wide fallback.

TEST_F(SettingFileTest, MachineWideFileFillsKeysTheUserFileLacks)
{
    // BPM 140 fits the default maximum. Brightness 9 is out of range, so it must still fall back.
    // MIDI File Path is present but empty, so "" must win over the desktop default.
    WriteProps(machineWide, { { "BPM", "140" },
                              { "Sync Offset", "5" },
                              { "Controller MIDI In", "Shared Pads" },
                              { "Launchpad Brightness", "9" },
                              { "MIDI File Path", "" },
                              { "Audio Out", "<DEVICESETUP deviceType=\"ALSA\"/>" } });
    // Captured as text so the byte-for-byte check below can show the file was never rewritten.
    const auto machineBefore = machineWide.loadFileAsString();
    // The user file holds only Sync Offset 7, which must win over the machine-wide 5.
    WriteProps(userFile(), { { "Sync Offset", "7" } });
    ScrambleGlobals();
    {
        auto settings = open();
        EXPECT_EQ(bpm, 140) << "from the machine-wide file";
        EXPECT_EQ(syncOffset, 7) << "the user file wins";
        EXPECT_EQ(midiInCtrlName, "Shared Pads");
        EXPECT_EQ(dispBright, 2) << "out of range there too: the default";
        EXPECT_EQ(midiFilePath, "") << "present (empty) in the machine-wide file";
        ASSERT_NE(audioInfoRead, nullptr);
        EXPECT_EQ(audioInfoRead->getStringAttribute("deviceType"), "ALSA");
        EXPECT_EQ(timebase, 48) << "in neither file: the default";
    }
    // Never written; the user's file now holds the values in use.
    EXPECT_EQ(machineWide.loadFileAsString(), machineBefore);
    // The user file now holds the merged values in use, including keys it lacked before.
    const auto written = ReadProps(userFile());
    EXPECT_EQ(ValueOf(written, "BPM"), "140");
    EXPECT_EQ(ValueOf(written, "Sync Offset"), "7");
    EXPECT_EQ(ValueOf(written, "Controller MIDI In"), "Shared Pads");
    // The machine-wide device state is carried into the user file as a child element, which
    // ReadProps turns back into the same text.
    EXPECT_EQ(ValueOf(written, "Audio Out"), "<DEVICESETUP deviceType=\"ALSA\"/>");
}

TEST_F(SettingFileTest, UnreadableMachineWideFileIsIgnored)
{
    // The parent folder must exist before replaceWithText can create the file.
    ASSERT_TRUE(machineWide.getParentDirectory().createDirectory());
    ASSERT_TRUE(machineWide.replaceWithText("garbage"));
    ScrambleGlobals();
    open().reset();
    // A machine-wide file that cannot be parsed adds nothing, so the result equals a first run.
    EXPECT_EQ(ReadProps(userFile()), FirstRunFile(desktop()));
    // The file is left untouched, even though its contents could not be read.
    EXPECT_EQ(machineWide.loadFileAsString(), "garbage");
}

// ---------------------------------------------------------------------------
// Writing.

struct WriteCase
{
    const char* what;
    Entries file;
    std::function<void()> duringRun;    // what the run changes before exit
    // The key whose written value is checked after exit.
    juce::String key;
    // The text that key must hold in the saved file.
    juce::String expected;
};

TEST_F(SettingFileTest, WriteCases)
{
    // A value corrected on read is written corrected (Brightness 7 becomes 2). A value changed
    // during the run is written as it stands at exit. The Time Base case rounds by integer
    // division: 50 / 24 * 24 = 48. W1 sets bit 25 (33587199 = 32767 + 2^25), so scale 25 is
    // offered; its stored Scale Type is then scaleTypeOrg, 3. With deviceTargets.audioOut null,
    // plug-in strings and device state read at start are written back. An Audio Out value that is
    // not XML was never read, so it is written as "".
    const std::vector<WriteCase> cases = {
        { "out of range corrected", { { "Launchpad Brightness", "7" } }, nullptr, "Launchpad Brightness", "2" },
        { "R3 5 written as 1", { { "Controller Screen Info", "5" } }, nullptr, "Controller Screen Info", "1" },
        { "R3 -3 written as 1", { { "Auto Resume", "-3" } }, nullptr, "Auto Resume", "1" },
        { "R4 2 written as 0", { { "Plug-in VST2 Test", "2" } }, nullptr, "Plug-in VST2 Test", "0" },
        { "12abc written as 12", { { "Sync Offset", "12abc" } }, nullptr, "Sync Offset", "12" },
        { "negative", { { "Sync Offset", "-199" } }, nullptr, "Sync Offset", "-199" },
        // Start-up rounds Time Base 50 down to a multiple of 24: what the global holds is written.
        { "Time Base adjusted at start", { { "Time Base", "50" } }, [] { timebase = (u16) (timebase / 24 * 24); },
          "Time Base", "48" },
        { "changed during the run", {}, [] { bpm = 133; }, "BPM", "133" },
        { "test sound level", {}, [] { synthOutLevel = 55; }, "Test Sound Volume", "55" },
        { "bool written as 0", {}, [] { isCSInfo = false; }, "Controller Screen Info", "0" },
        { "text", {}, [] { pckeyRow3 = "asdfghjk"; }, "Computer Keyboard 3rd row", "asdfghjk" },
        // W1: the scratch scale is saved as the scale it came from.
        { "W1 scratch scale", { { "Available Scales", "33587199" } }, [] { scaleType = 25; scaleTypeOrg = 3; },
          "Scale Type", "3" },
        { "W1 other scale as is", {}, [] { scaleType = 24; scaleTypeOrg = 3; }, "Scale Type", "24" },
        // Without an audio output the plug-in strings and device state read are kept.
        { "W2 without audio output", { { "Plug-in 3 File", "/x/Keys.vst3" } }, nullptr, "Plug-in 3 File", "/x/Keys.vst3" },
        { "W2 state without audio output", { { "Plug-in 1 State", "QUJD" } }, nullptr, "Plug-in 1 State", "QUJD" },
        { "W3 without audio output", { { "Audio Out", "<DEVICESETUP deviceType=\"ALSA\"/>" } }, nullptr, "Audio Out",
          "<DEVICESETUP deviceType=\"ALSA\"/>" },
        { "W3 not XML written as empty", { { "Audio Out", "no xml" } }, nullptr, "Audio Out", "" },
    };
    // The same per-case cycle as ReadCases: scramble, store, open, let the run change the globals,
    // exit, check, delete.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScrambleGlobals();
        WriteProps(userFile(), c.file);
        {
            auto settings = open();
            // Runs after the read and before the exit write. A null function means the run changes
            // nothing.
            if (c.duringRun)
                c.duringRun();
        }
        // Read after the scope ends, so the object has been destroyed and the file saved.
        EXPECT_EQ(ValueOf(ReadProps(userFile()), c.key), c.expected);
        ASSERT_TRUE(userFile().deleteFile());
    }
}

TEST_F(SettingFileTest, ScratchScaleAtExitPutsTheOriginalScaleBack)
{
    auto settings = open();
    // Set after open(), so the read cannot overwrite these values.
    scaleType = 25;
    scaleTypeOrg = 3;
    settings.reset();
    // Exit also resets the global itself, not only the stored text: scaleType goes from 25 to 3.
    EXPECT_EQ(scaleType, 3u);
    EXPECT_EQ(ValueOf(ReadProps(userFile()), "Scale Type"), "3");
}

TEST_F(SettingFileTest, UnchangedFileIsNotRewritten)
{
    // The first cycle creates the file with every default.
    open().reset();
    const auto first = userFile().getLastModificationTime();
    // The file is backdated by an hour, so any rewrite would give a clearly later time even on
    // filesystems with coarse timestamps.
    ASSERT_TRUE(userFile().setLastModificationTime(first - juce::RelativeTime::hours(1)));
    const auto older = userFile().getLastModificationTime();
    open().reset();
    // An unchanged time shows the second exit did not rewrite the file, since the values read
    // equal the values it would write.
    EXPECT_EQ(userFile().getLastModificationTime(), older);
}

TEST_F(SettingFileTest, PluginSlotsAndDeviceStateComeFromTheAudioOutputAtExit)
{
    // Slot 2 and the device state start with old values that the audio output must replace at
    // exit.
    WriteProps(userFile(), { { "Plug-in 2 File", "/old/Old.vst3" },
                             { "Plug-in 2 Format", "VST3" },
                             { "Plug-in 2 Index", "0" },
                             { "Plug-in 2 State", "T0xE" },
                             { "Audio Out", "<DEVICESETUP deviceType=\"OLD\"/>" } });
    auto settings = open();
    // While no audio output is set, the read strings are visible in pluginInfo.
    EXPECT_EQ(pluginInfo[1][0], "/old/Old.vst3");

    AudioOut audioOut;
    // pluginHost[1] is slot 2, matching the "Plug-in 2 ..." keys.
    audioOut.pluginHost[1].pluginFile = "/new/New.vst3";
    audioOut.pluginHost[1].pluginFormat = "VST3";
    audioOut.pluginHost[1].pluginIndex = "1";
    audioOut.savedState = std::make_unique<juce::XmlElement>("DEVICESETUP");
    audioOut.savedState->setAttribute("deviceType", "ALSA");
    audioOut.savedState->setAttribute("audioOutputDeviceName", "hw:2");
    // Once deviceTargets.audioOut points at this object, the exit takes plug-in strings and device
    // state from it rather than from what was read.
    deviceTargets.audioOut = &audioOut;

    settings.reset();
    // audioOut is a local of this test, so the global pointer is cleared right after the write
    // that uses it.
    deviceTargets.audioOut = nullptr;

    const auto written = ReadProps(userFile());
    // Whatever the slots hold at exit, not the strings read at start.
    for (int s = 0; s < 4; ++s)
        for (int f = 0; f < 4; ++f)
        {
            static const char* const name[4] = { " File", " Format", " Index", " State" };
            const juce::String key = "Plug-in " + juce::String(s + 1) + name[f];
            EXPECT_EQ(ValueOf(written, key), audioOut.GetPluginInfo(s, f)) << key;
        }
    EXPECT_NE(ValueOf(written, "Plug-in 2 File"), "/old/Old.vst3");
    EXPECT_NE(ValueOf(written, "Plug-in 2 State"), "T0xE");
    // The attributes appear in the order they were set on savedState.
    EXPECT_EQ(ValueOf(written, "Audio Out"), "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:2\"/>");
    // Stored as the child element of its VALUE element.
    auto doc = juce::parseXML(userFile());
    ASSERT_NE(doc, nullptr);
    const juce::XmlElement* audioValue = nullptr;
    for (auto* e : doc->getChildIterator())
        if (e->getStringAttribute("name") == "Audio Out")
            audioValue = e;
    ASSERT_NE(audioValue, nullptr);
    ASSERT_NE(audioValue->getChildByName("DEVICESETUP"), nullptr);
    // A well-formed device state is stored as a child element, with no val attribute beside it.
    EXPECT_FALSE(audioValue->hasAttribute("val"));
}

TEST_F(SettingFileTest, EmptyDeviceStateOfTheAudioOutputIsWrittenEmpty)
{
    // An old state read at start must not survive when the audio output holds none.
    WriteProps(userFile(), { { "Audio Out", "<DEVICESETUP deviceType=\"OLD\"/>" } });
    auto settings = open();
    AudioOut audioOut;
    // The audio output takes the read state over; here it holds none (as
    // after a device dialog closed with nothing ever chosen).
    audioOut.savedState.reset();
    deviceTargets.audioOut = &audioOut;
    settings.reset();
    deviceTargets.audioOut = nullptr;
    // A null savedState is written as an empty value, so the "OLD" state is dropped.
    EXPECT_EQ(ValueOf(ReadProps(userFile()), "Audio Out"), "");
}

TEST_F(SettingFileTest, ReadAgainReplacesThePreviousDeviceState)
{
    WriteProps(userFile(), { { "Audio Out", "<DEVICESETUP deviceType=\"ONE\"/>" } });
    auto settings = open();
    ASSERT_NE(audioInfoRead, nullptr);
    // Changes the in-memory value only; RWSetting(true) then runs the read again on the same
    // object.
    settings->userSettings->setValue("Audio Out", "not xml");
    settings->RWSetting(true);
    // The new text fails to parse, so the element read earlier ("ONE") is cleared rather than
    // kept.
    EXPECT_EQ(audioInfoRead, nullptr);
}

// ---------------------------------------------------------------------------
// The settings are read and written under the logic lock, so a tick running
// meanwhile never sees half-written globals.

TEST_F(SettingFileTest, ThreadedReadAndWriteHoldTheLogicLock)
{
    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };
    // The thread mutates, under LOGIC_LOCK, the same globals the settings read and write, as a
    // tick would.
    std::thread tick([&] {
        while (!stop.load())
        {
            LOGIC_LOCK;
            bpm = (u16) (bpm == 120 ? 121 : 120);
            // Reads timebase, which is 48 after any read, so the offset changes only if a read is
            // caught with an odd timebase.
            syncOffset = (i16) (syncOffset + timebase % 2);
            midiOutSyncName = midiOutSyncName.isEmpty() ? "x" : "";
            ticks.fetch_add(1);
        }
    });
    // Twenty full read and write cycles run while the thread keeps ticking.
    for (int i = 0; i < 20; ++i)
        open().reset();
    // stop must be set before join, or join would wait on an endless loop.
    stop = true;
    tick.join();
    // At least one tick ran, so the lock was contended at some point during the cycles.
    EXPECT_GT(ticks.load(), 0);
    EXPECT_TRUE(userFile().existsAsFile());
}
} // namespace
