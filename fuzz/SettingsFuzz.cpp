// The settings file through the real reader and writer: random bytes,
// mutations of a real Zelto.xml, and XML-like texts built from its pieces.
// After every read each setting must be in its accepted range; the file the
// exit writes must pass the settings check and read back to the same values;
// a file that failed the check must be kept aside byte for byte.
#include "FuzzSupport.h"
#include "app/SettingFile.h"
#include "app/SettingFileCheck.h"
#include "platform/Paths.h"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace
{
juce::File UserFile() { return DefaultSettingsFolder().getChildFile("Zelto.xml"); }
juce::File BadFile() { return DefaultSettingsFolder().getChildFile("Zelto.xml.bad"); }
juce::File NoMachineWide() { return DefaultSettingsFolder().getChildFile("none").getChildFile("Zelto.xml"); }

ByteVec ReadAll(const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData(b);
    const auto* p = static_cast<const uint8_t*>(b.getData());
    return ByteVec(p, p + b.getSize());
}

// The bytes as they are, an empty file too.
void WriteAll(const juce::File& f, const ByteVec& b)
{
    f.deleteFile();
    juce::FileOutputStream out(f);
    if (!b.empty())
        out.write(b.data(), b.size());
}

void CheckRanges()
{
    const auto in = [](const char* name, long long v, long long lo, long long hi) {
        if (v < lo || v > hi)
            FuzzFail("read", std::string(name) + " out of its range: " + std::to_string(v));
    };
    in("timebase", timebase, 24, 960);
    in("timebaseXp", timebaseXp, 24, 960);
    in("bpmMax", bpmMax, 1, 999);
    // A tempo above a lower "BPM Max" reads as 120, even when that is above it.
    if (bpm != 120)
        in("bpm", bpm, 1, bpmMax);
    in("syncOffset", syncOffset, -199, 399);
    in("midiCtrlType", midiCtrlType, 0, 5);
    in("isSyncEn", isSyncEn, 0, 1);
    in("synthOutLevel", synthOutLevel.load(), 0, 100);
    in("dispBright", dispBright, 0, 2);
    in("isUseCLP", isUseCLP, 0, 1);
    in("progctrlOutSel", progctrlOutSel, 0, 1);
    in("progctrlIntervalEn", progctrlIntervalEn, 0, 1);
    in("progctrlIntervalSE", progctrlIntervalSE, 0, 20);
    in("progctrlIntervalRT", progctrlIntervalRT, 0, 20);
    in("isQuickCmd", isQuickCmd, 0, 1);
    in("isAllowStepP", isAllowStepP, 0, 1);
    in("isAutoResume", isAutoResume, 0, 1);
    in("isOneNoteLimit", isOneNoteLimit, 0, 1);
    in("userScaleNum", userScaleNum, 0, 10);
    in("scaleEnabled", scaleEnabled, 0, 67108863);
    in("scaleType", scaleType, 0, 25);
    in("rootTone", rootTone, 0, 11);
    in("isPasteFilterEn", isPasteFilterEn, 0, 1);
    for (int i = 0; i < 4; ++i)
    {
        in("dispColorLP", dispColorLP[i], 0, 127);
        in("dispColorPC", dispColorPC[i], 0, 127);
        in("routingType", routingType[i], 0, 6);
        in("fpIdx", fpIdx[i], 0, 23);
    }
    for (auto u : userScaleTones)
        in("userScaleTones", u, 1, 4095);
    in("scaleEditRange[0]", scaleEditRange[0], 0, 3);
    in("scaleEditRange[1]", scaleEditRange[1], 0, 3);
}

// What the reader made of the file, every setting, to compare two reads.
juce::String Snapshot()
{
    juce::String s;
    const auto n = [&s](long long v) { s << v << ' '; };
    for (long long v : { (long long) timebase, (long long) timebaseXp, (long long) bpmMax, (long long) bpm,
                         (long long) syncOffset, (long long) midiCtrlType, (long long) isSyncEn,
                         (long long) synthOutLevel.load(), (long long) dispBright, (long long) isUseCLP,
                         (long long) isCSInfo, (long long) progctrlOutSel, (long long) progctrlIntervalEn,
                         (long long) progctrlIntervalSE, (long long) progctrlIntervalRT, (long long) isQuickCmd,
                         (long long) isAllowStepP, (long long) isAutoResume, (long long) isOneNoteLimit,
                         (long long) userScaleNum, (long long) scaleEnabled, (long long) scaleType,
                         (long long) rootTone, (long long) scaleEditRange[0], (long long) scaleEditRange[1],
                         (long long) isPasteFilterEn, (long long) isVST2Test })
        n(v);
    for (int i = 0; i < 4; ++i)
    {
        n(dispColorLP[i]);
        n(dispColorPC[i]);
        n(routingType[i]);
        n(fpIdx[i]);
        n(pasteFilter[i]);
    }
    for (auto u : userScaleTones)
        n(u);
    for (const auto* text : { &midiInCtrlName, &midiInExtKbName, &midiOutCtrlName, &midiOutInstName,
                              &midiOutSyncName, &midiFilePath, &pckeyRow2, &pckeyRow3, &pckeyRow4, &pckeyFunc })
        s << *text << '|';
    for (auto& slot : pluginInfo)
        for (auto& v : slot)
            s << v << '|';
    s << (audioInfoRead != nullptr ? audioInfoRead->toString() : juce::String("-"));
    return s;
}

// A file near the size limit: the real file with one text value so long
// that its written form would pass the limit unless the exit bounds it
// (characters that the writer escapes into several bytes).
//
// The framework's XML reader grows a value by exactly one character for each
// character reference it reads, copying the value every time: a megabyte of
// references costs seconds in an optimised build and many minutes under the
// address sanitizer. The sanitizer builds (the short pass CI runs) therefore
// grow the value only with characters written as themselves; the long runs in
// an optimised build take every piece.
const char* const NEAR_LIMIT_KEYS[] = { "Computer Keyboard 2nd row", "Plug-in 1 State", "Audio Out", "Unknown Key" };
constexpr int UNKNOWN_KEY = 3;

// key: an index into NEAR_LIMIT_KEYS, or -1 for any.
ByteVec NearSizeLimit(FuzzRandom& rnd, const ByteVec& real, int key = -1)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static const char* const grow[] = { "\xC3\xA9", "\xE6\x97\xA5", "x" };
#else
    static const char* const grow[] = { "\xC3\xA9", "\xE6\x97\xA5", "\t", ">", "x", "&quot;", "&lt;a/&gt;", "&#10;" };
#endif
    std::string value;
    const size_t target = SETTING_FILE_MAX_BYTES - real.size() - 64 - rnd.below(1 << 18);
    const char* piece = grow[rnd.below(sizeof(grow) / sizeof(grow[0]))];
    while (value.size() + 16 < target)
        value += rnd.chance(8) ? grow[rnd.below(sizeof(grow) / sizeof(grow[0]))] : piece;
    if (key < 0)
        key = (int) rnd.below(4);
    const std::string element = std::string("<VALUE name=\"") + NEAR_LIMIT_KEYS[key] + "\" val=\"" + value + "\"/>";
    ByteVec b = real;
    const std::string root = "<PROPERTIES>";
    auto at = std::search(b.begin(), b.end(), root.begin(), root.end());
    if (at == b.end())
        return b;
    b.insert(at + (long) root.size(), element.begin(), element.end());
    return b;
}

// Pieces of settings XML, for inputs that are nearly right.
ByteVec Structured(FuzzRandom& rnd, const ByteVec& real)
{
    static const char* const pieces[] = {
        "<PROPERTIES>", "</PROPERTIES>", "<VALUE name=\"BPM\" val=\"", "\"/>", "<VALUE name=\"Audio Out\">",
        "</VALUE>", "<a>", "</a>", "<b/>", "t", "&amp;", "&#x41;", "&#0;", "&bogus;", "<![CDATA[x]]>", "<!-- c -->",
        "<?xml version=\"1.0\"?>", "<!DOCTYPE x>", "\xC3\xA9", "\xE6", "\xA3\xA6", "\"", "'", "<", ">", " ",
        "<VALUE name=\"Computer Keyboard 2nd row\" val=\"<bJ\"/>", "<VALUE name=\"Audio Out\" val=\"&lt;16T30\"/>",
        "<VALUE name=\"Audio Out\" val=\"&lt;a&gt;&lt;?p?&gt;&lt;/a&gt;\"/>", "<?p x?>", "<16T30/>", "\xF0\x9F\x8E\xB9",
        "&#13;", "\r", "\n\t",
    };
    ByteVec b;
    if (rnd.chance(2))
        b = real;
    const int n = 1 + (int) rnd.below(24);
    for (int k = 0; k < n; ++k)
    {
        const char* p = pieces[rnd.below(sizeof(pieces) / sizeof(pieces[0]))];
        const size_t at = b.empty() ? 0 : rnd.below((uint32_t) b.size() + 1);
        if (rnd.chance(64))
            b.insert(b.begin() + (long) at, (uint8_t) 0);     // a NUL byte
        else
            b.insert(b.begin() + (long) at, p, p + std::strlen(p));
    }
    return b;
}
// The user's file as it lies: there or not, its mode, link and bytes.
struct FileState
{
    bool exists = false, isLink = false;
    mode_t mode = 0;
    ByteVec bytes;
    bool operator!=(const FileState& o) const
    {
        return exists != o.exists || isLink != o.isLink || mode != o.mode || bytes != o.bytes;
    }
};

FileState StateOf(const juce::File& f)
{
    FileState s;
    struct stat st {};
    s.exists = ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0;
    s.isLink = s.exists && S_ISLNK(st.st_mode);
    if (::stat(f.getFullPathName().toRawUTF8(), &st) == 0)
        s.mode = st.st_mode & 07777;
    s.bytes = ReadAll(f);
    return s;
}

// With --run-loop 1, the message loop runs for longer than any save delay
// of the framework after each start: the file must not change before exit.
void RunLoopExpectingNoWrite(bool runLoop, const char* stage)
{
    if (!runLoop)
        return;
    const FileState before = StateOf(UserFile());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(3200);
    if (StateOf(UserFile()) != before)
        FuzzFail(stage, "the settings file was written while the program ran");
}

// --run-loop N (0 or 1); the seed and count are the common ones.
bool RunLoopArg(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--run-loop") == 0)
            return std::strtol(argv[i + 1], nullptr, 10) != 0;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    const FuzzArgs args = ParseFuzzArgs(argc, argv);
    const bool runLoop = RunLoopArg(argc, argv);
    const juce::File home = UseTemporaryHome("SettingsFuzz");
    KeepOffSharedDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    // The settings file's log lines (a damaged file, a value too long) would
    // come once an input.
    struct Quiet : juce::Logger
    {
        void logMessage(const juce::String&) override {}
    } quiet;
    juce::Logger::setCurrentLogger(&quiet);
    FuzzRandom rnd(args.seed);

    // A real file with every key, a device state and some texts.
    ByteVec real;
    {
        SettingFile s(NoMachineWide());
        pckeyRow2 = "QWERTYU<";
        midiOutCtrlName = juce::String::fromUTF8("Ger\xc3\xa4t & \"Port\"");
        audioInfoRead = juce::parseXML("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>");
    }
    real = ReadAll(UserFile());

    const auto t0 = std::chrono::steady_clock::now();
    long i = 0;
    for (; i < args.count; ++i)
    {
        FuzzInput(args.seed, i);
        ByteVec input;
        // The short pass with the message loop starts with the file whose
        // read gives a value up, then takes every kind of input in turn.
        switch (runLoop ? (int) (i % 4) + 4 : (int) rnd.below(4))
        {
            case 0: input = rnd.bytes(rnd.below(2048)); break;
            case 1: input = rnd.chance(512) ? NearSizeLimit(rnd, real) : Structured(rnd, real); break;
            case 4: input = NearSizeLimit(rnd, real, UNKNOWN_KEY); break;
            case 5: input = NearSizeLimit(rnd, real); break;
            case 6: input = Structured(rnd, real); break;
            default:
                input = real;
                rnd.mutate(input, 1 + (int) rnd.below(16));
                break;
        }
        BadFile().deleteFile();
        WriteAll(UserFile(), input);
        const bool usable = IsUsableSettingText(input.data(), input.size());

        juce::String first;
        {
            SettingFile s(NoMachineWide());
            CheckRanges();
            first = Snapshot();
            if (usable == BadFile().exists())
                FuzzFail("read", usable ? "a usable file was put aside" : "an unusable file was not put aside");
            if (!usable && ReadAll(BadFile()) != input)
                FuzzFail("read", "the kept file differs from the original");
            RunLoopExpectingNoWrite(runLoop, "read");
        }
        const ByteVec written = ReadAll(UserFile());
        if (!IsUsableSettingText(written.data(), written.size()))
            FuzzFail("write", "the written file fails the settings check");
        BadFile().deleteFile();
        {
            SettingFile s(NoMachineWide());
            CheckRanges();
            if (BadFile().exists())
                FuzzFail("write", "the written file was put aside");
            if (Snapshot() != first)
                FuzzFail("write", "the written file reads back differently");
            RunLoopExpectingNoWrite(runLoop, "write");
        }
        if (ReadAll(UserFile()) != written)
            FuzzFail("write", "a second start and exit changed the written file");
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    home.deleteRecursively();
    juce::Logger::setCurrentLogger(nullptr);
    FuzzReport("SettingsFuzz", args, i, s);
    return 0;
}
