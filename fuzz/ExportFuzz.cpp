// MIDI-file export through the real writer: random sequences (built field by
// field, or a stored image mutated and loaded) with random play ranges,
// tempos and resolutions, exported into a folder that is sometimes missing,
// a plain file or relative, onto a disk that sometimes fails part way.
// A written file must be exactly the bytes composed, and those a well-formed
// format-0 file: header, one track, deltas of at most four bytes, a status
// byte on every event, within the size limit, every note ended, end of track
// last. A failure must show "NG" and leave nothing written; the sequence is
// never changed by an export.
#include "FuzzSupport.h"
#include "logic/Seams.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <unistd.h>

namespace
{
// Fail with the reason when `bytes` is not a well-formed export of the
// active track at the present settings.
std::string CheckFile(const ByteVec& b)
{
    const size_t n = b.size();
    if (n > (size_t) MIDI_FILE_MAX_SIZE)
        return "longer than the limit: " + std::to_string(n);
    if (n < 22 + 4)
        return "shorter than a header";
    const auto be = [&](size_t at, int len) {
        uint32_t v = 0;
        for (int k = 0; k < len; ++k)
            v = (v << 8) | b[at + (size_t) k];
        return v;
    };
    if (std::memcmp(b.data(), "MThd", 4) != 0 || be(4, 4) != 6 || be(8, 2) != 0 || be(10, 2) != 1)
        return "not a format-0 header with one track";
    if (be(12, 2) != timebaseXp)
        return "division is not the export resolution";
    if (std::memcmp(b.data() + 14, "MTrk", 4) != 0 || be(18, 4) != n - 22)
        return "track length is not the rest of the file";

    const u8 ch = midiCh[actvTrk] & 0x0F;
    size_t at = 22;
    int events = 0;
    bool ended = false;
    // Note-ons not yet ended, by note (a damaged image may hold a note twice
    // in one step); every one must be ended.
    std::map<int, int> sounding;
    while (at < n)
    {
        if (ended)
            return "events after the end of track";
        // The delta: seven bits a byte, at most four bytes.
        int len = 0;
        while (true)
        {
            if (at >= n)
                return "file ends inside a delta";
            const u8 v = b[at++];
            ++len;
            if ((v & 0x80) == 0)
                break;
            if (len == 4)
                return "delta longer than four bytes";
        }
        if (at >= n)
            return "file ends after a delta";
        const u8 status = b[at++];
        if (status < 0x80)
            return "running status at " + std::to_string(at - 1);
        const auto data = [&](int k) -> int { return at + (size_t) k < n ? b[at + (size_t) k] : 0x100; };
        if (status == 0xFF)
        {
            if (data(0) == 0x51 && data(1) == 3 && events == 0)
            {
                const uint32_t tempo = (uint32_t) (data(2) << 16 | data(3) << 8 | data(4));
                const uint32_t want = bpm == 0 ? 0xFFFFFF : std::min<uint32_t>(60000000u / bpm, 0xFFFFFF);
                if (at + 5 > n || tempo != want)
                    return "tempo event wrong";
                at += 5;
            }
            else if (data(0) == 0x2F && data(1) == 0)
            {
                at += 2;
                ended = true;
            }
            else
            {
                return "unexpected meta event";
            }
        }
        else
        {
            const int kind = status & 0xF0;
            if ((status & 0x0F) != ch)
                return "event on another channel";
            const int size = kind == 0xC0 ? 1 : 2;
            for (int k = 0; k < size; ++k)
                if (data(k) > 0x7F)
                    return "data byte out of range or missing";
            if (kind == 0xB0 && (events != 1 || data(0) != 7 || data(1) != chVol[ch]))
                return "volume event wrong";
            if (kind == 0xC0 && (events != 2 || data(0) != chPrg[ch]))
                return "program event wrong";
            if (kind == 0x90)
            {
                if (events < 3)
                    return "note before the channel settings";
                // A step of velocity 0 (a damaged image) starts nothing and
                // ends nothing either.
                if (data(1) > 0)
                    ++sounding[data(0)];
                else if (sounding[data(0)] > 0)
                    --sounding[data(0)];
            }
            else if (kind != 0xB0 && kind != 0xC0)
            {
                return "unexpected status";
            }
            at += (size_t) size;
        }
        ++events;
    }
    if (!ended)
        return "no end of track";
    for (const auto& [note, count] : sounding)
        if (count != 0)
            return "note " + std::to_string(note) + " left sounding";
    return {};
}

// A sequence for the active track built field by field, as a stored image
// would give it after loading.
void RandomSequence(FuzzRandom& rnd)
{
    timebase = (u16) (24 * (1 + rnd.below(40)));
    timebaseXp = (u16) (timebase * (1 + rnd.below(960u / timebase)));
    ClampTrackSwing();
    bpmMax = (u16) (1 + rnd.below(999));
    bpm = (u16) (1 + rnd.below(bpmMax));
    actvTrk = (u8) rnd.below(NUM_TRACKS);
    const u8 a = actvTrk;
    trackData_t& tr = td[a];
    tr.blocks = (u8) (1 + rnd.below(4));
    tr.noteVal = (u8) rnd.below(6);
    tr.triplet = (u8) rnd.chance(3);
    tr.swing = (i16) ((int) rnd.below(2u * timebase + 1) - (int) timebase);
    midiCh[a] = (u8) rnd.below(16);
    chVol[midiCh[a]] = (u8) rnd.below(128);
    chPrg[midiCh[a]] = (u8) rnd.below(128);

    // Anything from a sparse melody to chords on every step; now and then a
    // long track full of chords, near and beyond the size limit.
    const bool full = rnd.chance(4);
    if (full)
        tr.blocks = 4;
    const uint32_t density = full ? 70 + rnd.below(31) : rnd.below(101);
    const uint32_t maxNotes = full ? 2 + rnd.below(5) : 1 + rnd.below(6);
    for (int s = 0; s < MAX_STEPS; ++s)
    {
        stepData_t& st = sd[a][s];
        std::fill(std::begin(st.notes), std::end(st.notes), NONE);
        if (rnd.below(100) < density)
        {
            const int count = 1 + (int) rnd.below(maxNotes);
            int placed = 0;
            for (int k = 0; k < count; ++k)
            {
                const u8 note = (u8) rnd.below(128);
                if (std::find(std::begin(st.notes), std::end(st.notes), note) == std::end(st.notes))
                    st.notes[placed++] = note;
            }
            SortNotes(st);
        }
        st.velocity = (u8) (1 + rnd.below(127));
        const uint32_t oddLength = full ? 16 : 3;
        st.lenMul = (u8) (rnd.chance(oddLength) ? 1 + rnd.below(8) : 1);
        st.lenDiv = (u8) (rnd.chance(oddLength) ? rnd.below(9) : 1);
        st.swingResp = (u8) rnd.chance(3);
        st.swingSide = (u8) rnd.chance(2);
        st.gate = (u8) rnd.below(4);
        st.tieMute = (u8) (rnd.chance(3) ? 1 : rnd.chance(8) ? 2 + rnd.below(2) : 0);
        st.skip = (u8) rnd.chance(12);
    }
    const int steps = tr.blocks * 32;
    tr.loopOn = (u8) (!full && rnd.chance(2));
    tr.loopBegin = (u8) rnd.below((uint32_t) steps);
    tr.loopEnd = (u8) rnd.below((uint32_t) steps);
}

ByteVec FileBytes(const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData(mb);
    const auto* p = static_cast<const uint8_t*>(mb.getData());
    return ByteVec(p, p + mb.getSize());
}
} // namespace

int main(int argc, char** argv)
{
    const FuzzArgs args = ParseFuzzArgs(argc, argv);
    const juce::File home = UseTemporaryHome("ExportFuzz");
    KeepOffSharedDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    FuzzRandom rnd(args.seed);
    long written = 0, tooLarge = 0, refused = 0;
    const auto t0 = std::chrono::steady_clock::now();
    long i = 0;
    {
        FuzzRig rig;
        const juce::File folder = home.getChildFile("export");
        folder.createDirectory();
        const juce::File plain = home.getChildFile("plain.txt");
        plain.replaceWithText("x");

        std::deque<std::function<void()>> posted;
        juce::Time when;
        seams().currentTime = [&] { return when; };
        seams().postToMessageThread = [&](std::function<void()> f) { posted.push_back(std::move(f)); };
        const auto writeFd = seams().writeFd;
        const u16 tb = timebase, tbXp = timebaseXp, bMax = bpmMax, tempo = bpm;

        ByteVec valid(SEQ_FILE_SIZE);
        {
            LOGIC_LOCK;
            MakeSeqImage(valid.data());
        }

        for (; i < args.count; ++i)
        {
            FuzzInput(args.seed, i);
            {
                LOGIC_LOCK;
                timebase = tb;
                timebaseXp = tbXp;
                bpmMax = bMax;
                bpm = tempo;
                if (rnd.chance(4))
                {
                    // A stored image, mutated, through the loader.
                    ByteVec image = valid;
                    rnd.mutate(image, 1 + (int) rnd.below(64));
                    image.resize(SEQ_FILE_SIZE, rnd.byte());
                    ApplySeqImage(image.data());
                    actvTrk = (u8) rnd.below(NUM_TRACKS);
                }
                else
                {
                    RandomSequence(rnd);
                }
                for (u8 t = 0; t < NUM_TRACKS; ++t)
                {
                    SetPlayRange(t);
                    actvBlk[t] = 0;
                }
            }
            CheckLogicInRange("sequence");

            // Where the file goes, and how the disk behaves.
            const uint32_t where = rnd.below(20);
            // A missing folder is made only when its parent exists.
            midiFilePath = where == 0   ? folder.getChildFile("missing").getChildFile("below").getFullPathName()
                           : where == 1 ? plain.getFullPathName()
                           : where == 2 ? juce::String()
                           : where == 3 ? juce::String("export")
                                        : folder.getFullPathName();
            const bool folderOk = where >= 4;
            const bool diskFails = rnd.chance(20);
            if (diskFails)
                seams().writeFd = [&rnd](int fd, const u8* data, size_t size) {
                    // A full disk: part of the bytes go out, then the write fails.
                    const ssize_t part = ::write(fd, data, rnd.below((uint32_t) size + 1));
                    (void) part;
                    return false;
                };
            else
                seams().writeFd = writeFd;
            when = juce::Time(2000 + (int) rnd.below(99), (int) rnd.below(12), 1 + (int) rnd.below(28),
                              (int) rnd.below(24), (int) rnd.below(60), (int) rnd.below(60), (int) rnd.below(1000),
                              true);
            const juce::File target = folder.getChildFile(when.formatted("Zelto_%y%m%d_%H%M%S.mid"));
            const bool earlier = rnd.chance(5);
            if (earlier)
                target.replaceWithText("an earlier export");

            ByteVec before(SEQ_FILE_SIZE), after(SEQ_FILE_SIZE);
            std::vector<u8> composed;
            bool fits = false;
            {
                LOGIC_LOCK;
                MakeSeqImage(before.data());
                fits = MakeMidiFileBytes(composed);
                dispTopmostResetCnt = 0;
                for (auto& d : dispTopmost)
                    d = D_TRANS;
            }
            if (fits)
            {
                if (const std::string why = CheckFile(composed); !why.empty())
                {
                    std::string hex;
                    for (u8 v : composed)
                        hex += juce::String::toHexString(v).paddedLeft('0', 2).toStdString() + " ";
                    FuzzFail("compose", why + ", track " + std::to_string(actvTrk) + ", steps "
                                            + std::to_string(beginStep[actvTrk]) + " to "
                                            + std::to_string(endStep[actvTrk]) + ":\n" + hex);
                }
            }
            else if (!composed.empty())
            {
                FuzzFail("compose", "a failed export left bytes behind");
            }

            ExportMidiFile();
            while (!posted.empty())
            {
                auto f = std::move(posted.front());
                posted.pop_front();
                f();
            }
            {
                LOGIC_LOCK;
                MakeSeqImage(after.data());
            }
            if (before != after)
                FuzzFail("export", "the export changed the sequence");

            const bool ok = fits && folderOk && !diskFails;
            if (dispTopmost[PAD_F1] != D_RED || dispTopmost[0] != (ok ? D_GREEN : D_AMBER))
                FuzzFail("export", ok ? "XP not shown" : "NG not shown");
            if (ok)
            {
                ++written;
                const ByteVec file = FileBytes(target);
                if (file != ByteVec(composed.begin(), composed.end()))
                    FuzzFail("export", "the file is not the bytes composed");
                juce::MidiFile reread;
                juce::MemoryInputStream in(file.data(), file.size(), false);
                if (!reread.readFrom(in) || reread.getNumTracks() != 1)
                    FuzzFail("export", "the file does not read back");
            }
            else
            {
                tooLarge += fits ? 0 : 1;
                refused += fits ? 1 : 0;
                if (earlier ? target.loadFileAsString() != "an earlier export" : target.exists())
                    FuzzFail("export", "a failed export changed the file");
            }
            // Nothing but the target: no temporary file left behind.
            for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
                if (f != target)
                    FuzzFail("export", "left behind: " + f.getFileName().toStdString());
            if (plain.loadFileAsString() != "x" || folder.getChildFile("missing").exists()
                || juce::File::getCurrentWorkingDirectory().getChildFile(target.getFileName()).exists())
                FuzzFail("export", "an unusable folder was written to");
            target.deleteFile();

            CheckLogicInRange("export");
            rig.checkPorts("export");
        }
        seams().writeFd = writeFd;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    home.deleteRecursively();
    std::printf("ExportFuzz: %ld written, %ld too large, %ld refused by the folder or the disk\n", written,
                tooLarge, refused);
    FuzzReport("ExportFuzz", args, i, s);
    return 0;
}
