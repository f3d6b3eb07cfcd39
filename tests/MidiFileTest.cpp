// MIDI-file export: the file's bytes for each kind of step, the feedback on
// the grid, every failure leaving no file behind, and every written file read
// back by an independent parser (python3-mido).
#include "PadRig.h"
#include "app/MainComponent.h"
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <unistd.h>
#include <fstream>
#include <sstream>

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
using Lines = std::vector<std::string>;

// The independent reader: one line for the header, one per event with its
// absolute tick.
constexpr const char* READER = R"PY(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print("type", f.type, "tracks", len(f.tracks), "tpb", f.ticks_per_beat)
for track in f.tracks:
    t = 0
    for m in track:
        t += m.time
        if m.type == "set_tempo": print(t, "tempo", m.tempo)
        elif m.type == "control_change": print(t, "cc", m.channel, m.control, m.value)
        elif m.type == "program_change": print(t, "prog", m.channel, m.program)
        elif m.type == "note_on": print(t, "on", m.channel, m.note, m.velocity)
        elif m.type == "end_of_track": print(t, "end")
        else: print(t, "other", m.type)
)PY";

bool MidoAvailable()
{
    juce::ChildProcess p;
    if (!p.start(juce::StringArray { "/usr/bin/python3", "-c", "import mido" }, 0))
        return false;
    p.waitForProcessToFinish(30000);
    return p.getExitCode() == 0;
}

class MidiFileExport : public PadTest
{
protected:
    juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    juce::File folder = home.getChildFile("export");
    juce::Time when { 2026, 11, 14, 15, 30, 45, 123, true };  // 14 December 2026
    std::deque<std::function<void()>> posted;

    void SetUp() override
    {
        PadTest::SetUp();
        folder.createDirectory();
        midiFilePath = folder.getFullPathName();
        seams().currentTime = [this] { return when; };
        seams().postToMessageThread = [this](std::function<void()> f) { posted.push_back(std::move(f)); };
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        PadTest::TearDown();
    }

    juce::File target() const { return folder.getChildFile("Zelto_261214_153045.mid"); }

    // The player's gesture: pad 39 held, F1 pressed. Then the message
    // thread runs what the export left for it.
    void exportByPads()
    {
        rig.press(39);
        rig.press(PAD_F1);
        rig.release(PAD_F1);
        rig.release(39);
        EXPECT_EQ(posted.size(), 1u) << "one export per gesture";
        while (!posted.empty())
        {
            auto f = std::move(posted.front());
            posted.pop_front();
            f();
        }
    }

    Bytes fileBytes(const juce::File& f) const
    {
        juce::MemoryBlock mb;
        f.loadFileAsData(mb);
        return Bytes((const u8*) mb.getData(), (const u8*) mb.getData() + mb.getSize());
    }

    // Every file in the export folder.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (auto& f : folder.findChildFiles(juce::File::findFiles, false, "*"))
            names.add(f.getFileName());
        names.sort(false);
        return names;
    }

    Lines readBack(const juce::File& f)
    {
        if (!MidoAvailable())
        {
            if (std::getenv("CI") != nullptr)
                ADD_FAILURE() << "python3-mido is missing (scripts/install-deps.sh installs it)";
            return {};
        }
        const juce::File script = home.getChildFile("read_midi.py");
        script.replaceWithText(READER);
        juce::ChildProcess p;
        EXPECT_TRUE(p.start(juce::StringArray { "/usr/bin/python3", script.getFullPathName(), f.getFullPathName() }));
        const juce::String out = p.readAllProcessOutput();
        EXPECT_EQ(p.getExitCode(), 0u) << out;
        Lines lines;
        for (auto& l : juce::StringArray::fromLines(out.trim()))
            lines.push_back(l.toStdString());
        return lines;
    }

    // Export, expect success, and have the file read back as `expected`.
    Bytes exportAndRead(const Lines& expected)
    {
        exportByPads();
        EXPECT_EQ(filesInFolder(), juce::StringArray { target().getFileName() });
        const Bytes bytes = fileBytes(target());
        if (MidoAvailable() || std::getenv("CI") != nullptr)
        {
            EXPECT_EQ(readBack(target()), expected);
        }
        return bytes;
    }

    // The 36 bytes before the events, for track 0 at the defaults.
    static Bytes Header(int division, int trackLength, u32 tempo = 500000, int ch = 0, int vol = 100, int prg = 0)
    {
        return B({ 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, division >> 8, division & 0xFF,
                   'M', 'T', 'r', 'k', 0, 0, trackLength >> 8, trackLength & 0xFF,
                   0, 0xFF, 0x51, 3, (int) (tempo >> 16), (int) ((tempo >> 8) & 0xFF), (int) (tempo & 0xFF),
                   0, 0xB0 + ch, 7, vol, 0, 0xC0 + ch, prg });
    }

    static Bytes Cat(Bytes a, const Bytes& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    static Lines Head(int tpb = 480, u32 tempo = 500000, int ch = 0, int vol = 100, int prg = 0)
    {
        return { "type 0 tracks 1 tpb " + std::to_string(tpb), "0 tempo " + std::to_string(tempo),
                 "0 cc " + std::to_string(ch) + " 7 " + std::to_string(vol),
                 "0 prog " + std::to_string(ch) + " " + std::to_string(prg) };
    }

    static Lines Plus(Lines a, const Lines& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    void setLoop(u8 trk, int begin, int end)
    {
        td[trk].loopBegin = (u8) begin;
        td[trk].loopEnd = (u8) end;
        td[trk].loopOn = 1;
        SetPlayRange(trk);
    }

    // Export with the overlay of an earlier export gone first (so that it is
    // sent again); the last value sent to each of pads 0..39 and F1.
    std::map<int, int> exportAndWatchOverlay()
    {
        dispTopmostResetCnt = 0;
        for (auto& d : dispTopmost)
            d = D_TRANS;
        DispFinal(0);
        rig.clearPorts();
        exportByPads();
        std::map<int, int> leds;
        for (auto& m : rig.ctrl())
            if (const int p = PadOf(m); (p >= 0 && p < 40) || p == PAD_F1)
                leds[p] = m[2];
        return leds;
    }
};

TEST_F(MidiFileExport, OneNoteFileIsTheDocumentedFiftyBytes)
{
    SetNotes(0, 0, { 60 });
    const Bytes bytes = exportAndRead(Plus(Head(), { "0 on 0 60 95", "480 on 0 60 0", "15360 end" }));
    EXPECT_EQ(Hex(bytes), Hex(Cat(Header(480, 28), B({ 0x00, 0x90, 0x3C, 0x5F, 0x83, 0x60, 0x90, 0x3C, 0x00,
                                                        0xF4, 0x20, 0xFF, 0x2F, 0x00 }))));
    EXPECT_EQ(bytes.size(), 50u);
}

TEST_F(MidiFileExport, TieChainsHoldAtFullGateAndOnlyAddTimeBelowIt)
{
    SetNotes(0, 0, { 60 });
    sd[0][1].tieMute = 1;
    sd[0][2].tieMute = 1;

    // Gate level 3: one note, off three steps later.
    Bytes bytes = exportAndRead(Plus(Head(), { "0 on 0 60 95", "1440 on 0 60 0", "15360 end" }));
    EXPECT_EQ(Hex(bytes), Hex(Cat(Header(480, 28), B({ 0x00, 0x90, 0x3C, 0x5F, 0x8B, 0x20, 0x90, 0x3C, 0x00,
                                                        0xEC, 0x60, 0xFF, 0x2F, 0x00 }))));

    // Gate level 2: off at three quarters of the first step.
    sd[0][0].gate = 2;
    bytes = exportAndRead(Plus(Head(), { "0 on 0 60 95", "360 on 0 60 0", "15360 end" }));
    EXPECT_EQ(Hex(bytes), Hex(Cat(Header(480, 28), B({ 0x00, 0x90, 0x3C, 0x5F, 0x82, 0x68, 0x90, 0x3C, 0x00,
                                                        0xF5, 0x18, 0xFF, 0x2F, 0x00 }))));
}

TEST_F(MidiFileExport, ChainEndsAtTheEndOfThePlayRange)
{
    SetNotes(0, 2, { 67 });
    sd[0][3].tieMute = 1;
    sd[0][4].tieMute = 1;
    setLoop(0, 2, 3);
    exportAndRead(Plus(Head(), { "0 on 0 67 95", "960 on 0 67 0", "960 end" }));
}

TEST_F(MidiFileExport, WrappingLoopRunsOverTheTrackEnd)
{
    SetNotes(0, 30, { 62 });
    SetNotes(0, 0, { 60 });
    SetNotes(0, 3, { 70 });  // outside the range
    setLoop(0, 30, 2);
    exportAndRead(Plus(Head(), { "0 on 0 62 95", "480 on 0 62 0", "960 on 0 60 95", "1440 on 0 60 0",
                                 "2400 end" }));
}

TEST_F(MidiFileExport, SingleStepLoopExportsThatStep)
{
    SetNotes(0, 5, { 64 });
    SetNotes(0, 6, { 65 });
    setLoop(0, 5, 5);
    exportAndRead(Plus(Head(), { "0 on 0 64 95", "480 on 0 64 0", "480 end" }));
}

TEST_F(MidiFileExport, SixNoteChordCarriesAStatusByteOnEveryNote)
{
    SetNotes(0, 0, { 60, 62, 64, 65, 67, 69 });
    setLoop(0, 0, 0);
    const Bytes bytes = exportAndRead(Plus(Head(), { "0 on 0 60 95", "0 on 0 62 95", "0 on 0 64 95", "0 on 0 65 95",
                                                     "0 on 0 67 95", "0 on 0 69 95", "480 on 0 60 0",
                                                     "480 on 0 62 0", "480 on 0 64 0", "480 on 0 65 0",
                                                     "480 on 0 67 0", "480 on 0 69 0", "480 end" }));
    Bytes events;
    for (int n : { 60, 62, 64, 65, 67, 69 })
        events = Cat(events, B({ 0x00, 0x90, n, 0x5F }));
    events = Cat(events, B({ 0x83, 0x60, 0x90, 60, 0 }));
    for (int n : { 62, 64, 65, 67, 69 })
        events = Cat(events, B({ 0x00, 0x90, n, 0 }));
    events = Cat(events, B({ 0x00, 0xFF, 0x2F, 0x00 }));
    EXPECT_EQ(Hex(bytes), Hex(Cat(Header(480, (int) (14 + events.size())), events)));
}

TEST_F(MidiFileExport, SwingLengthensAndShortensAtTheExportResolution)
{
    // Swing 12 of 48 playback ticks: a quarter more, a quarter less.
    td[0].swing = 12;
    SetNotes(0, 0, { 60 });
    SetNotes(0, 1, { 62 });
    sd[0][1].gate = 1;
    setLoop(0, 0, 3);
    exportAndRead(Plus(Head(), { "0 on 0 60 95", "600 on 0 60 0", "600 on 0 62 95", "780 on 0 62 0", "1920 end" }));
}

TEST_F(MidiFileExport, DivisionFollowsTimeBaseExport)
{
    timebaseXp = 960;
    SetNotes(0, 0, { 60 });
    setLoop(0, 0, 0);
    const Bytes bytes = exportAndRead(Plus(Head(960), { "0 on 0 60 95", "960 on 0 60 0", "960 end" }));
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes[12], 0x03);
    EXPECT_EQ(bytes[13], 0xC0);
}

// 60000000 / bpm microseconds per quarter, never beyond the three bytes.
TEST_F(MidiFileExport, TempoFitsThreeBytes)
{
    struct Case { u16 bpm; u32 tempo; };
    for (const Case c : { Case { 100, 600000 }, Case { 399, 150375 }, Case { 4, 15000000 }, Case { 3, 0xFFFFFF },
                          Case { 2, 0xFFFFFF }, Case { 1, 0xFFFFFF } })
    {
        bpm = c.bpm;
        SetNotes(0, 0, { 60 });
        setLoop(0, 0, 0);
        const Bytes bytes = exportAndRead(Plus(Head(480, c.tempo), { "0 on 0 60 95", "480 on 0 60 0", "480 end" }));
        ASSERT_GE(bytes.size(), 29u);
        EXPECT_EQ(Hex(Bytes(bytes.begin() + 22, bytes.begin() + 29)),
                  Hex(B({ 0, 0xFF, 0x51, 3, (int) (c.tempo >> 16), (int) ((c.tempo >> 8) & 0xFF), (int) (c.tempo & 0xFF) })))
            << "bpm " << c.bpm;
    }
}

TEST_F(MidiFileExport, ActiveTrackOnItsOwnChannelWithNotesAsStored)
{
    actvTrk = 1;
    midiCh[1] = 5;
    chVol[5] = 90;
    chPrg[5] = 12;
    td[1].mute = 1;     // mutes do not apply to the file
    fitToScalePhase = 2;
    SetNotes(1, 0, { 61 });
    sd[1][0].velocity = 100;
    SetNotes(0, 0, { 40 });  // another track
    setLoop(1, 0, 1);
    const Bytes bytes = exportAndRead(Plus(Head(480, 500000, 5, 90, 12), { "0 on 5 61 100", "480 on 5 61 0", "960 end" }));
    EXPECT_EQ(Hex(Bytes(bytes.begin() + 29, bytes.begin() + 40)),
              Hex(B({ 0, 0xB5, 7, 90, 0, 0xC5, 12, 0, 0x95, 61, 100 })));
}

TEST_F(MidiFileExport, SkippedStepsTakeNoTimeMutedStepsDo)
{
    SetNotes(0, 0, { 60 });
    SetNotes(0, 1, { 61 });
    sd[0][1].skip = 1;
    SetNotes(0, 2, { 62 });
    sd[0][2].tieMute = 2;
    SetNotes(0, 3, { 63 });
    setLoop(0, 0, 3);
    exportAndRead(Plus(Head(), { "0 on 0 60 95", "480 on 0 60 0", "960 on 0 63 95", "1440 on 0 63 0", "1440 end" }));
}

// "XP" green with F1 red on success; "NG" amber on failure; gone after a second.
TEST_F(MidiFileExport, OverlayShowsTheResultOnTheGrid)
{
    // X P and N G, three columns each, in rows 0..4 (pads 0..39).
    const char* XP[5] = { "#.#.##..", "#.#.#.#.", ".#..##..", "#.#.#...", "#.#.#..." };
    const char* NG[5] = { "##...##.", "#.#.#...", "#.#.#.#.", "#.#.#.#.", "#.#..##." };
    struct Case { bool ok; const char** rows; int colour; };
    for (const Case c : { Case { true, XP, GREEN }, Case { false, NG, AMBER } })
    {
        midiFilePath = c.ok ? folder.getFullPathName()
                            : folder.getChildFile("missing").getChildFile("below").getFullPathName();
        auto leds = exportAndWatchOverlay();
        EXPECT_EQ(leds[76], RED);
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 8; ++col)
            {
                const int pad = r * 8 + col;
                const int want = c.rows[r][col] == '#' ? c.colour : OFF;
                if (leds.count(pad))
                    EXPECT_EQ(leds[pad], want) << (c.ok ? "XP" : "NG") << " pad " << pad;
                else
                    EXPECT_EQ(want, OFF) << (c.ok ? "XP" : "NG") << " pad " << pad << " not sent";
            }
        EXPECT_EQ(dispTopmostResetCnt, 10);
    }
    // The housekeeping takes it away after ten rounds.
    for (int i = 0; i < 10; ++i)
        Polling100ms();
    EXPECT_EQ(dispTopmost[76], D_TRANS);
}

class MidiFileFailure : public MidiFileExport
{
protected:
    void expectNG()
    {
        auto leds = exportAndWatchOverlay();
        EXPECT_EQ(leds[76], RED);
        EXPECT_EQ(leds[1], AMBER) << "N G drawn " << Hex(rig.ctrl());
        EXPECT_EQ(dispTopmost[0], D_AMBER);
    }
};

TEST_F(MidiFileFailure, TooLargeWritesNothingAndKeepsAnExistingFile)
{
    td[0].blocks = 4;
    SetPlayRange(0);
    for (int s = 0; s < 128; ++s)
        SetNotes(0, (u8) s, { 60, 62, 64, 65, 67, 69 });
    ASSERT_TRUE(target().replaceWithText("the earlier export"));
    expectNG();
    EXPECT_EQ(target().loadFileAsString(), "the earlier export");
    EXPECT_EQ(filesInFolder(), juce::StringArray { target().getFileName() });
}

TEST_F(MidiFileFailure, UnusableFoldersGiveNG)
{
    const juce::File regular = home.getChildFile("plain.txt");
    ASSERT_TRUE(regular.replaceWithText("x"));
    SetNotes(0, 0, { 60 });
    for (const juce::String& path : { folder.getChildFile("missing").getChildFile("below").getFullPathName(),
                                     regular.getChildFile("below").getFullPathName(), regular.getFullPathName(),
                                     juce::String(), juce::String("export"), juce::String("./export") })
    {
        midiFilePath = path;
        // A relative path must not reach the working directory either.
        const juce::File cwd = juce::File::getCurrentWorkingDirectory();
        const bool inCwdBefore = cwd.getChildFile(target().getFileName()).exists();
        expectNG();
        EXPECT_EQ(cwd.getChildFile(target().getFileName()).exists(), inCwdBefore) << path;
        EXPECT_FALSE(juce::File("/" + target().getFileName()).exists()) << path;
        EXPECT_TRUE(filesInFolder().isEmpty()) << path << ": " << filesInFolder().joinIntoString(", ");
        EXPECT_EQ(regular.loadFileAsString(), "x");
        EXPECT_FALSE(folder.getChildFile("missing").exists());
    }
}

// A failed export says in the main window's first status line why, and
// where: the grid's "NG" alone does not tell a missing folder from a full
// disk. The words stay over the housekeeping's rounds for a while.
TEST_F(MidiFileFailure, TheStatusLineNamesTheFolderAndTheReason)
{
    const juce::File regular = home.getChildFile("plain.txt");
    ASSERT_TRUE(regular.replaceWithText("x"));
    const juce::String deep = folder.getChildFile("missing").getChildFile("below").getFullPathName();
    struct Case
    {
        const char* name;
        juce::String path;
        juce::String says;
        bool tooLong = false;
        bool diskFull = false;
    };
    const Case cases[] = {
        { "folder and its parent missing", deep, "Export NG, folder missing: " + deep },
        { "a file, not a folder", regular.getFullPathName(), "Export NG, not a folder: " + regular.getFullPathName() },
        { "a folder below a file", regular.getChildFile("below").getFullPathName(),
          "Export NG, folder missing: " + regular.getChildFile("below").getFullPathName() },
        { "no folder set", juce::String(), "Export NG, no export folder set" },
        { "a relative path", "export", "Export NG, not a full path: export" },
        { "a full disk", folder.getFullPathName(),
          "Export NG, cannot write (" + juce::String(std::strerror(ENOSPC)) + "): " + folder.getFullPathName(), false,
          true },
        { "a range too long for a file", folder.getFullPathName(),
          "Export NG, the play range is too long for a MIDI file", true },
    };
    const auto writeFd = seams().writeFd;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        td[0].blocks = 4;
        SetPlayRange(0);
        for (int st = 0; st < 128; ++st)
            if (c.tooLong || st == 0)
                SetNotes(0, (u8) st, { 60, 62, 64, 65, 67, 69 });
            else
                SetNotes(0, (u8) st, {});
        seams().writeFd = c.diskFull ? [](int, const u8*, size_t) {
            errno = ENOSPC;
            return false;
        } : writeFd;
        midiFilePath = c.path;
        rig.status1.clear();
        expectNG();
        ASSERT_FALSE(rig.status1.empty());
        EXPECT_EQ(rig.status1.back(), c.says);
        // Still there after five seconds of housekeeping, gone after ten.
        for (int i = 0; i < 50; ++i)
            Polling100ms();
        EXPECT_EQ(rig.status1.back(), c.says);
        for (int i = 0; i < 50; ++i)
            Polling100ms();
        EXPECT_TRUE(rig.status1.back().startsWith("Main Mode")) << rig.status1.back();
        EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().joinIntoString(", ");
    }
    seams().writeFd = writeFd;
}

// The default export folder, the desktop, is missing on many systems: a
// missing folder is made when its parent exists, and the file written there.
// An earlier failure's words leave the status line with the success.
// The failure's words in the main window's status line: the line shows its
// start ("Export NG" and the reason), and a path too long for the line loses
// its middle, so that its end shows as well. The picture goes to
// $ZELTO_TEST_SHOTS when that is set.
TEST(ExportStatusLine, ShowsItsStartTheReasonAndThePathsEnd)
{
    ShellOnVirtualPorts shell;
    auto& mc = *shell.mc;
    (void) mc.createComponentSnapshot(mc.getLocalBounds());     // paint lays out the lines
    auto& line = mc.statusMon;
    ASSERT_EQ(line.getWidth(), 330);
    const juce::String longFolder = "/home/musician/" + juce::String::repeatedString("a folder with a long name/", 5) + "exports";
    struct Case
    {
        juce::String text, start, end;
    };
    const Case cases[] = {
        { "Export NG, folder missing: /home/musician/Desktop/exports", "Export NG, folder missing: /home/", "/exports" },
        { "Export NG, folder missing: " + longFolder, "Export NG, folder missing: ", "/exports" },
        { "Export NG, cannot write (No space left on device): " + longFolder,
          "Export NG, cannot write (No space left on device): ", "/exports" },
        // The notice of a start with auto resume off shows whole.
        { SAVED_SEQUENCE_NOTICE, SAVED_SEQUENCE_NOTICE, SAVED_SEQUENCE_NOTICE },
    };
    int shot = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        mc.StatusMonOut(c.text);
        for (int waited = 0; waited < 3000 && line.getText().isEmpty(); waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        const juce::String shown = line.getText();
        EXPECT_TRUE(shown.startsWith(c.start)) << shown;
        EXPECT_TRUE(shown.endsWith(c.end)) << shown;

        // The first character sits at the line's left edge and the last one
        // inside its right edge: nothing of the text is scrolled out of view.
        const int left = line.getBorder().getLeft() + line.getLeftIndent() + 1;
        const int right = line.getWidth() - line.getBorder().getRight() - 3;
        EXPECT_EQ(line.getTextIndexAt(left, 12), 0);
        EXPECT_GE(line.getTextIndexAt(right, 12), shown.length() - 1);

        const auto image = mc.createComponentSnapshot(mc.getLocalBounds());
        const auto shots = juce::SystemStats::getEnvironmentVariable("ZELTO_TEST_SHOTS", "");
        if (shots.isNotEmpty())
        {
            juce::FileOutputStream out(juce::File(shots).getChildFile("status-" + juce::String(shot++) + ".png"));
            out.setPosition(0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream(image, out);
        }
        line.clear();
    }
}

TEST_F(MidiFileExport, AMissingFolderIsMadeWhenItsParentExists)
{
    SetNotes(0, 0, { 60 });
    const juce::File made = folder.getChildFile("Desktop");
    midiFilePath = made.getChildFile("below").getFullPathName();
    exportByPads();
    EXPECT_FALSE(made.exists()) << "only the last folder of the path is made";
    EXPECT_TRUE(rig.status1.back().startsWith("Export NG")) << rig.status1.back();

    midiFilePath = made.getFullPathName();
    exportByPads();
    EXPECT_TRUE(made.isDirectory());
    EXPECT_TRUE(made.getChildFile(target().getFileName()).existsAsFile());
    EXPECT_EQ(dispTopmost[0], D_GREEN) << "XP";
    EXPECT_TRUE(rig.status1.back().startsWith("Main Mode")) << rig.status1.back();
}

TEST_F(MidiFileFailure, FailedWriteLeavesNoPartialFile)
{
    SetNotes(0, 0, { 60 });
    // A full disk: part of the bytes go out, then the write fails.
    seams().writeFd = [](int fd, const u8* data, size_t size) {
        EXPECT_EQ(::write(fd, data, size / 2), (ssize_t) (size / 2));
        return false;
    };
    expectNG();
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().joinIntoString(", ");

    // And an existing file of the same name stays as it was.
    ASSERT_TRUE(target().replaceWithText("the earlier export"));
    expectNG();
    EXPECT_EQ(target().loadFileAsString(), "the earlier export");
    EXPECT_EQ(filesInFolder(), juce::StringArray { target().getFileName() });
}

TEST_F(MidiFileExport, SecondExportInTheSameSecondReplacesTheFirst)
{
    SetNotes(0, 0, { 60 });
    setLoop(0, 0, 1);
    const Bytes first = exportAndRead(Plus(Head(), { "0 on 0 60 95", "480 on 0 60 0", "960 end" }));
    when = when + juce::RelativeTime::milliseconds(500);  // same second
    SetNotes(0, 1, { 72 });
    const Bytes second = exportAndRead(Plus(Head(), { "0 on 0 60 95", "480 on 0 60 0", "480 on 0 72 95",
                                                      "960 on 0 72 0", "960 end" }));
    EXPECT_EQ(second.size(), first.size() + 8);
    EXPECT_EQ(fileBytes(target()), second);
}

// The file is written with the logic lock free: the tick thread never waits
// for the disk.
TEST_F(MidiFileExport, ThreadedFileIsWrittenWithTheLogicLockFree)
{
    SetNotes(0, 0, { 60 });
    std::atomic<int> writes { 0 }, lockFree { 0 };
    seams().writeFd = [&](int fd, const u8* data, size_t size) {
        ++writes;
        // Another thread gets the lock while the bytes go out (the tick
        // thread holds it now and then, so allow a few tries).
        std::thread other([&] {
            for (int attempt = 0; attempt < 2000; ++attempt)
            {
                if (logicMutex().try_lock())
                {
                    ++lockFree;
                    logicMutex().unlock();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        other.join();
        return ::write(fd, data, size) == (ssize_t) size;
    };
    TickThread ticker;
    for (int i = 0; i < 5; ++i)
        exportByPads();
    ticker.stop();
    EXPECT_EQ(writes.load(), 5);
    EXPECT_EQ(lockFree.load(), 5);
    EXPECT_TRUE(target().existsAsFile());
}

TEST_F(MidiFileExport, ExportWorksInEveryViewMode)
{
    SetNotes(0, 0, { 60 });
    setLoop(0, 0, 0);
    for (viewMode_t m : { VM_MAIN, VM_COMMAND, VM_SCALE, VM_PROPERTY, VM_SNAPSHOT })
    {
        viewMode = m;
        target().deleteFile();
        exportByPads();
        EXPECT_TRUE(target().existsAsFile()) << "mode " << (int) m;
        EXPECT_EQ(dispTopmost[0], D_GREEN) << "mode " << (int) m;
    }
}
} // namespace

}  // namespace padrig
