// Damaged settings files and texts that look like XML: start-up takes the
// defaults and keeps the damaged file aside, exit writes a fresh file, and
// every text value comes back exactly as it was written.
#include "TestSupport.h"
#include "app/MainComponent.h"
#include "app/SettingFile.h"
#include "app/SettingFileCheck.h"
#include "platform/AudioOut.h"
#include "platform/Paths.h"
#include <functional>
#include <string>
#include <sys/stat.h>

namespace
{
juce::File SettingsDir() { return DefaultSettingsFolder(); }
juce::File UserFile() { return SettingsDir().getChildFile("Zelto.xml"); }
juce::File BadFile() { return SettingsDir().getChildFile("Zelto.xml.bad"); }
// A machine-wide file that does not exist.
juce::File NoMachineWideFile() { return SettingsDir().getChildFile("machine").getChildFile("Zelto.xml"); }

juce::MemoryBlock Bytes(const std::string& s) { return juce::MemoryBlock(s.data(), s.size()); }

std::string Str(const juce::MemoryBlock& b)
{
    return b.getSize() == 0 ? std::string() : std::string((const char*) b.getData(), b.getSize());
}

std::string ReadText(const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData(b);
    return Str(b);
}


// Write the bytes as they are (an empty file too).
void WriteFile(const juce::File& f, const juce::MemoryBlock& b)
{
    f.deleteFile();
    juce::FileOutputStream out(f);
    ASSERT_TRUE(out.openedOk());
    if (b.getSize() > 0)
        out.write(b.getData(), b.getSize());
}

// A real settings file as a first run writes it.
juce::MemoryBlock RealFile()
{
    SettingsDir().createDirectory();
    UserFile().deleteFile();
    {
        SettingFile s(NoMachineWideFile());
    }
    juce::MemoryBlock b;
    UserFile().loadFileAsData(b);
    return b;
}

struct DamageCase
{
    const char* name;
    juce::MemoryBlock (*bytes)();
};

juce::MemoryBlock ValueWithMixedChildren()
{
    return Bytes("<PROPERTIES><VALUE name=\"Audio Out\"><a>t<b><c/></b></a></VALUE></PROPERTIES>");
}
juce::MemoryBlock NotUtf8InAQuotedString()
{
    return Bytes(std::string("<PROPERTIES><VALUE name=\"q") + "\xA3\xA6" + "\"/></PROPERTIES>");
}
juce::MemoryBlock CutInsideAUtf8Character() { return Bytes(std::string("<a b=\"") + "\xE6"); }
// The framework's reader stops at a NUL byte: the rest of the file would be
// lost without a trace.
juce::MemoryBlock NulInsideAValue()
{
    return Bytes(std::string("<PROPERTIES><VALUE name=\"BPM\" val=\"13") + std::string(1, '\0')
                 + "3\"/><VALUE name=\"Time Base\" val=\"96\"/></PROPERTIES>");
}
// The framework's reader never finishes an element holding a processing
// instruction followed by text.
juce::MemoryBlock InstructionBeforeTextInAValue()
{
    return Bytes("<PROPERTIES><VALUE name=\"BPM\" val=\"133\"><?p?>t</VALUE></PROPERTIES>");
}
juce::MemoryBlock TruncatedRealFile()
{
    auto real = RealFile();
    return juce::MemoryBlock(real.getData(), real.getSize() / 2);
}
juce::MemoryBlock RandomBytes()
{
    juce::Random r(1234);
    juce::MemoryBlock b(4096);
    for (size_t i = 0; i < b.getSize(); ++i)
        b[i] = (char) r.nextInt(256);
    return b;
}
juce::MemoryBlock Empty() { return {}; }
juce::MemoryBlock TenMegabytes()
{
    std::string s = "<PROPERTIES>";
    while (s.size() < 10u * 1024 * 1024)
        s += "<VALUE name=\"BPM\" val=\"100\"/>";
    return Bytes(s + "</PROPERTIES>");
}
juce::MemoryBlock NestedDeep()
{
    std::string s = "<PROPERTIES>";
    for (int i = 0; i < 100000; ++i)
        s += "<a>";
    for (int i = 0; i < 100000; ++i)
        s += "</a>";
    return Bytes(s + "</PROPERTIES>");
}

class DamagedSettingFile : public testing::TestWithParam<DamageCase>
{
};

// Defaults at start, the original bytes kept in Zelto.xml.bad, and a fresh,
// usable file written at exit.
TEST_P(DamagedSettingFile, GivesTheDefaultsAndIsKeptAside)
{
    const juce::MemoryBlock original = GetParam().bytes();
    SettingsDir().createDirectory();
    WriteFile(UserFile(), original);
    bpm = 7;
    timebase = 7;
    pckeyRow2 = "junk";
    {
        SettingFile s(NoMachineWideFile());
        EXPECT_EQ(bpm, 120);
        EXPECT_EQ(timebase, 48);
        EXPECT_EQ(pckeyRow2, "QWERTYUI");
        EXPECT_TRUE(BadFile().existsAsFile());
        EXPECT_TRUE(ReadText(BadFile()) == Str(original)) << "the damaged file is kept as it was";
    }
    const auto written = ReadText(UserFile());
    EXPECT_TRUE(IsUsableSettingText(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
    auto xml = juce::parseXML(UserFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 84);
    EXPECT_TRUE(ReadText(BadFile()) == Str(original)) << "the exit leaves the kept file alone";
}

INSTANTIATE_TEST_SUITE_P(
    SettingFileDamage, DamagedSettingFile,
    testing::Values(DamageCase { "ValueWithMixedChildren", ValueWithMixedChildren },
                    DamageCase { "NotUtf8InAQuotedString", NotUtf8InAQuotedString },
                    DamageCase { "NulInsideAValue", NulInsideAValue },
                    DamageCase { "InstructionBeforeTextInAValue", InstructionBeforeTextInAValue },
                    DamageCase { "CutInsideAUtf8Character", CutInsideAUtf8Character },
                    DamageCase { "TruncatedRealFile", TruncatedRealFile }, DamageCase { "RandomBytes", RandomBytes },
                    DamageCase { "Empty", Empty }, DamageCase { "TenMegabytes", TenMegabytes },
                    DamageCase { "NestedDeep", NestedDeep }),
    [](const testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// A damaged file at a real start: the main component comes up on the
// defaults and its exit writes a fresh file.
TEST(SettingFileDamage, MainComponentStartsAndExitsOnADamagedFile)
{
    auto midi = std::make_shared<VirtualMidiBackend>();
    setMidiPortBackend(midi);
    const juce::MemoryBlock original = ValueWithMixedChildren();
    SettingsDir().createDirectory();
    WriteFile(UserFile(), original);
    {
        auto mc = std::make_unique<MainComponent>(false);
        EXPECT_EQ(bpm, 120);
        EXPECT_EQ(mc->getWidth(), 350);
    }
    setMidiPortBackend(nullptr);
    EXPECT_TRUE(ReadText(BadFile()) == Str(original));
    auto xml = juce::parseXML(UserFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 84);
}

// A good file passes the check and reads as before.
TEST(SettingFileDamage, ARealFilePassesAndReads)
{
    const auto real = RealFile();
    EXPECT_TRUE(IsUsableSettingText(static_cast<const uint8_t*>(real.getData()), real.getSize()));
    const std::string withDevice = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                   "  <VALUE name=\"BPM\" val=\"140\"/>\n"
                                   "  <VALUE name=\"Audio Out\">\n"
                                   "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>\n"
                                   "  </VALUE>\n</PROPERTIES>\n";
    ASSERT_TRUE(UserFile().replaceWithText(withDevice));
    {
        SettingFile s(NoMachineWideFile());
        EXPECT_EQ(bpm, 140);
        ASSERT_NE(audioInfoRead, nullptr);
        EXPECT_EQ(audioInfoRead->getStringAttribute("deviceType"), "JACK");
    }
    audioInfoRead.reset();
    EXPECT_FALSE(BadFile().exists());
}

// A damaged machine-wide file is not consulted, and nothing is written there.
TEST(SettingFileDamage, DamagedMachineWideFileIsIgnored)
{
    const juce::File machine = NoMachineWideFile();
    machine.getParentDirectory().createDirectory();
    const auto bad = ValueWithMixedChildren();
    WriteFile(machine, bad);
    {
        SettingFile s(machine);
        EXPECT_EQ(bpm, 120);
    }
    EXPECT_TRUE(ReadText(machine) == Str(bad));
    EXPECT_FALSE(machine.getSiblingFile("Zelto.xml.bad").exists());
}

// Log lines written while it lives.
struct LogCapture : juce::Logger
{
    juce::StringArray lines;
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
};

bool PassesCheck(const std::string& bytes)
{
    return IsUsableSettingText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Start and exit on the user's file as it stands, then start again: the file
// the exit wrote passes the check and reads back to what the first start read.
void ExpectExitFileReadsBackTheSame(const std::function<void()>& duringRun = {})
{
    juce::String first;
    const auto snapshot = [] {
        return juce::String((int) bpm) + "|" + pckeyRow2 + "|" + midiOutCtrlName + "|" + pluginInfo[0][3] + "|"
               + (audioInfoRead != nullptr ? audioInfoRead->toString() : juce::String("-"));
    };
    {
        SettingFile s(NoMachineWideFile());
        if (duringRun)
            duringRun();
        first = snapshot();
    }
    BadFile().deleteFile();
    const std::string written = ReadText(UserFile());
    EXPECT_LE(written.size(), SETTING_FILE_MAX_BYTES);
    EXPECT_TRUE(PassesCheck(written));
    {
        SettingFile s(NoMachineWideFile());
        EXPECT_FALSE(BadFile().exists()) << "the file written at exit was put aside";
        EXPECT_EQ(snapshot(), first);
    }
    EXPECT_TRUE(ReadText(UserFile()) == written) << "a second start and exit change nothing";
}

// A device state that only the framework's lenient parser takes for XML is
// no device state: it is not written back as an element that the next start
// would refuse (and with it every setting).
TEST(SettingFileDamage, DeviceStateThatIsNotWellFormedIsNoElementAndTheFileSurvives)
{
    SettingsDir().createDirectory();
    for (const char* val : { "&lt;16T30", "&lt;a b=c/&gt;", "&lt;a&gt;&lt;b&gt;&lt;/a&gt;", "&lt;a&gt;&lt;?p?&gt;t&lt;/a&gt;",
                             "&lt;a&gt;&lt;!DOCTYPE x&gt;&lt;/a&gt;" })
    {
        SCOPED_TRACE(val);
        ASSERT_TRUE(UserFile().replaceWithText(juce::String("<PROPERTIES><VALUE name=\"BPM\" val=\"133\"/>")
                                               + "<VALUE name=\"Audio Out\" val=\"" + val + "\"/></PROPERTIES>"));
        {
            SettingFile s(NoMachineWideFile());
            EXPECT_EQ(bpm, 133);
            EXPECT_EQ(audioInfoRead, nullptr);
        }
        EXPECT_TRUE(PassesCheck(ReadText(UserFile())));
        {
            SettingFile s(NoMachineWideFile());
            EXPECT_FALSE(BadFile().exists());
            EXPECT_EQ(bpm, 133);
        }
        bpm = 120;
    }
}

// A file just within the size limit whose values the exit would write longer
// (characters written as references): the value that does not fit takes its
// default at once, with a log line, and every other setting is kept.
TEST(SettingFileDamage, FileNearTheSizeLimitStaysWithinItAtExit)
{
    SettingsDir().createDirectory();
    struct Case
    {
        const char* name;
        const char* key;
        std::string unit;       // repeated to fill the file
        size_t room;            // left in the file
        bool kept;              // the value fits when written
    };
    // The exit adds the keys the file lacks, some 4 KB.
    const Case cases[] = {
        { "letters, room for the other keys", "Computer Keyboard 2nd row", "x", 8192, true },
        { "letters, no room for the other keys", "Computer Keyboard 2nd row", "x", 200, false },
        { "accented letters", "Computer Keyboard 2nd row", "\xC3\xA9", 8192, false },
        { "tabs", "Controller MIDI Out", "\t", 8192, false },
        { "ideographs in an unknown key", "Some Other Key", "\xE6\x97\xA5", 8192, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string value;
        while (value.size() < SETTING_FILE_MAX_BYTES - c.room)
            value += c.unit;
        const std::string file = std::string("<PROPERTIES><VALUE name=\"BPM\" val=\"133\"/><VALUE name=\"") + c.key
                                 + "\" val=\"" + value + "\"/></PROPERTIES>";
        ASSERT_TRUE(PassesCheck(file));
        WriteFile(UserFile(), Bytes(file));
        LogCapture log;
        ExpectExitFileReadsBackTheSame([&] {
            EXPECT_EQ(bpm, 133);
            const auto asRead = juce::String::fromUTF8(value.data(), (int) value.size());
            if (std::string(c.key) == "Computer Keyboard 2nd row")
            {
                EXPECT_EQ(pckeyRow2, c.kept ? asRead : "QWERTYUI");
            }
            if (std::string(c.key) == "Controller MIDI Out")
            {
                EXPECT_EQ(midiOutCtrlName, c.kept ? asRead : "");
            }
        });
        EXPECT_EQ(log.lines.joinIntoString("\n").contains(c.key), !c.kept) << log.lines.joinIntoString("\n");
        bpm = 120;
    }
}

// A value that grows past the limit during the run (a plug-in's state) is
// given up at exit; the file stays readable and keeps every other setting.
TEST(SettingFileDamage, ValueTooLongAtExitTakesItsDefault)
{
    UserFile().deleteFile();
    LogCapture log;
    {
        SettingFile s(NoMachineWideFile());
        bpm = 133;
        pluginInfo[0][3] = juce::String::repeatedString("AbCd", (int) SETTING_FILE_MAX_BYTES / 3);
    }
    EXPECT_TRUE(log.lines.joinIntoString("\n").contains("Plug-in 1 State"));
    BadFile().deleteFile();
    EXPECT_TRUE(PassesCheck(ReadText(UserFile())));
    {
        SettingFile s(NoMachineWideFile());
        EXPECT_FALSE(BadFile().exists());
        EXPECT_EQ(bpm, 133);
        EXPECT_EQ(pluginInfo[0][3], "");
    }
    bpm = 120;
}

// Texts that the framework would take for XML, and other awkward ones, are
// written and read back unchanged.
TEST(SettingFileDamage, TextValuesRoundTripExactly)
{
    juce::String longXml = "<list>";
    while (longXml.length() < 6500)
        longXml << "<item n=\"" << longXml.length() << "\">x</item>";
    longXml << "</list>";
    const juce::String values[] = {
        "<bJ", "<a>t</a>", "<a/>", "<", "a<b>c", "&amp;", "&", "\"quoted\"", "'single'", "a\"b'c",
        juce::String::fromUTF8("Gr\xc3\xbc\xc3\x9f" "e"), juce::String::fromUTF8("\xe6\x97\xa5\xe6\x9c\xac"),
        "  leading and trailing  ", "tab\there", "line\nbreak", "]]>", "<!-- c -->", longXml,
    };
    for (const auto& v : values)
    {
        SCOPED_TRACE(v.substring(0, 40).toStdString());
        UserFile().deleteFile();
        {
            SettingFile s(NoMachineWideFile());
            pckeyRow2 = v;
            midiOutCtrlName = v;
        }
        pckeyRow2 = "junk";
        midiOutCtrlName = "junk";
        {
            SettingFile s(NoMachineWideFile());
            EXPECT_EQ(pckeyRow2, v);
            EXPECT_EQ(midiOutCtrlName, v);
        }
        EXPECT_FALSE(BadFile().exists());
    }
}
} // namespace

namespace
{
struct FileState
{
    bool isLink = false;
    juce::String linkTarget;
    mode_t mode = 0;
    std::string bytes;
    bool operator==(const FileState& o) const
    {
        return isLink == o.isLink && linkTarget == o.linkTarget && mode == o.mode && bytes == o.bytes;
    }
};

FileState StateOf(const juce::File& f)
{
    FileState s;
    struct stat st {};
    if (::lstat(f.getFullPathName().toRawUTF8(), &st) == 0)
        s.isLink = S_ISLNK(st.st_mode);
    if (s.isLink)
        s.linkTarget = f.getLinkedTarget().getFullPathName();
    if (::stat(f.getFullPathName().toRawUTF8(), &st) == 0)
        s.mode = st.st_mode & 07777;
    s.bytes = ReadText(f);
    return s;
}
} // namespace

// Nothing writes the settings file while the program runs: not the
// framework's own delayed save either, even when the read gave up a value
// (an unknown key too long for the file) and values look like markup. The
// file stays what it was, a link with its private mode included, until the
// exit writes it.
TEST(SettingFileDamage, NothingIsWrittenWhileTheMessageLoopRuns)
{
    SettingsDir().createDirectory();
    std::string value;
    while (value.size() < SETTING_FILE_MAX_BYTES - 8192)
        value += "\xE6\x97\xA5";
    const std::string content = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n")
                                + "  <VALUE name=\"BPM\" val=\"133\"/>\n"
                                + "  <VALUE name=\"Computer Keyboard 4th row\" val=\"&lt;YXCVBNM\"/>\n"
                                + "  <VALUE name=\"Audio Out\" val=\"&lt;16T30\"/>\n"
                                + "  <VALUE name=\"Some Other Key\" val=\"" + value + "\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE(PassesCheck(content));
    const juce::File elsewhere = SettingsDir().getParentDirectory().getChildFile("elsewhere").getChildFile("Zelto.xml");
    for (const bool linked : { true, false })
    {
        SCOPED_TRACE(linked ? "a link to the file" : "the file itself");
        UserFile().deleteFile();
        const juce::File real = linked ? elsewhere : UserFile();
        real.getParentDirectory().createDirectory();
        WriteFile(real, juce::MemoryBlock(content.data(), content.size()));
        ASSERT_EQ(::chmod(real.getFullPathName().toRawUTF8(), 0600), 0);
        if (linked)
        {
            ASSERT_TRUE(elsewhere.createSymbolicLink(UserFile(), true));
        }
        const FileState before = StateOf(UserFile());
        LogCapture log;
        {
            SettingFile s(NoMachineWideFile());
            EXPECT_EQ(bpm, 133);
            EXPECT_TRUE(log.lines.joinIntoString("\n").contains("Some Other Key")) << "the read gave the key up";
            // Longer than any save delay the framework would wait.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(3500);
            EXPECT_TRUE(StateOf(UserFile()) == before) << "written while running";
            EXPECT_FALSE(BadFile().exists());
        }
        bpm = 120;
        pckeyRow4 = "ZXCVBNM,";
        elsewhere.deleteFile();
        UserFile().deleteFile();
    }
}

// A damaged settings file behind a link is kept where the file the link
// names lies, under that file's name; the log names that file, and a second
// damaged file there is kept beside the first, not over it.
TEST(SettingFileDamage, TheLogNamesTheFileKeptBehindALink)
{
    SettingsDir().createDirectory();
    const juce::File real = SettingsDir().getParentDirectory().getChildFile("elsewhere").getChildFile("settings.xml");
    real.getParentDirectory().deleteRecursively();
    real.getParentDirectory().createDirectory();
    UserFile().deleteFile();
    ASSERT_TRUE(real.createSymbolicLink(UserFile(), true));
    for (int start = 0; start < 2; ++start)
    {
        const std::string damaged = "<PROPERTIES><VALUE" + std::to_string(start);
        WriteFile(real, juce::MemoryBlock(damaged.data(), damaged.size()));
        LogCapture log;
        {
            SettingFile s(NoMachineWideFile());
        }
        const juce::File kept = real.getSiblingFile(start == 0 ? "settings.xml.bad" : "settings.xml.bad.1");
        const auto said = log.lines.joinIntoString("\n");
        EXPECT_TRUE(said.contains("kept as " + kept.getFullPathName())) << said;
        EXPECT_FALSE(said.contains("Zelto.xml.bad")) << said;
        EXPECT_TRUE(ReadText(kept) == damaged);
        EXPECT_TRUE(UserFile().isSymbolicLink());
    }
    UserFile().deleteFile();
    real.getParentDirectory().deleteRecursively();
}
