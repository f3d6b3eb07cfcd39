// Damaged settings files and texts that look like XML: start-up takes the
// defaults and keeps the damaged file aside, exit writes a fresh file, and
// every text value comes back exactly as it was written.
#include "TestSupport.h"
#include "app/MainComponent.h"
#include "app/SettingFile.h"
#include "app/SettingFileCheck.h"
#include "platform/AudioOut.h"
#include "platform/Paths.h"
#include <string>

namespace
{
juce::File Folder() { return DefaultSettingsFolder(); }
juce::File UserFile() { return Folder().getChildFile("Zelto.xml"); }
juce::File BadFile() { return Folder().getChildFile("Zelto.xml.bad"); }
// A machine-wide file that does not exist.
juce::File NoMachineWideFile() { return Folder().getChildFile("machine").getChildFile("Zelto.xml"); }

juce::MemoryBlock Bytes(const std::string& s) { return juce::MemoryBlock(s.data(), s.size()); }

std::string Str(const juce::MemoryBlock& b)
{
    return b.getSize() == 0 ? std::string() : std::string((const char*) b.getData(), b.getSize());
}

std::string ReadAll(const juce::File& f)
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
    Folder().createDirectory();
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
    Folder().createDirectory();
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
        EXPECT_TRUE(ReadAll(BadFile()) == Str(original)) << "the damaged file is kept as it was";
    }
    const auto written = ReadAll(UserFile());
    EXPECT_TRUE(IsUsableSettingText(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
    auto xml = juce::parseXML(UserFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 84);
    EXPECT_TRUE(ReadAll(BadFile()) == Str(original)) << "the exit leaves the kept file alone";
}

INSTANTIATE_TEST_SUITE_P(
    SettingFileDamage, DamagedSettingFile,
    testing::Values(DamageCase { "ValueWithMixedChildren", ValueWithMixedChildren },
                    DamageCase { "NotUtf8InAQuotedString", NotUtf8InAQuotedString },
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
    Folder().createDirectory();
    WriteFile(UserFile(), original);
    {
        auto mc = std::make_unique<MainComponent>(false);
        EXPECT_EQ(bpm, 120);
        EXPECT_EQ(mc->getWidth(), 350);
    }
    setMidiPortBackend(nullptr);
    EXPECT_TRUE(ReadAll(BadFile()) == Str(original));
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
    EXPECT_TRUE(ReadAll(machine) == Str(bad));
    EXPECT_FALSE(machine.getSiblingFile("Zelto.xml.bad").exists());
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
