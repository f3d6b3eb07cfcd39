// MIDI-file export: the active track's play range as a Standard MIDI File
// (format 0, one track), named after the local time, in the export folder.
//
// The bytes are built under the logic lock (they read the sequence); the file
// is written afterwards on the message thread, so the tick never waits for
// the disk. The grid then shows "XP" (written) or "NG" (failed) for a second,
// and the main window's status line says why a failed export failed.
#include "logic/Logic.h"
#include "logic/Glyphs.h"
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace
{
constexpr int HEADER_SIZE = 36;
constexpr u64 MAX_DELTA = 0x0FFFFFFF;   // four bytes of a variable-length quantity
constexpr u32 MAX_TEMPO = 0xFFFFFF;     // three bytes of the tempo event
constexpr int EXPORT_NOTICE_SECONDS = 10;  // a failure's words stay in the main window

// The file as it is built. Room for the limit plus the step that crosses it
// (53 bytes at most) and the end of track (7); writes past the end fail.
struct FileBuffer
{
    std::array<u8, MIDI_FILE_MAX_SIZE + 128> bytes {};
    u16 index = 0;

    bool put(u8 b)
    {
        if (index >= bytes.size())
            return false;
        bytes[index++] = b;
        return true;
    }

    bool putDelta(u64 delta)
    {
        if (delta > MAX_DELTA)
            return false;
        u8 groups[4];
        int n = 0;
        do
        {
            groups[n++] = (u8) (delta & 0x7F);
            delta >>= 7;
        } while (delta != 0);
        bool ok = true;
        while (n-- > 0)
            ok = put((u8) (groups[n] | (n > 0 ? 0x80 : 0))) && ok;
        return ok;
    }

    bool within() const { return index <= MIDI_FILE_MAX_SIZE; }
};

// The step whose note-offs wait for the end of a chain of TIE steps (255 none).
u8 postponedNoteOffNote = NONE;

u8 Channel()
{
    return midiCh[actvTrk] & 0x0F;
}

// Counted length of a step at the export resolution (the swing is stored in
// playback ticks, so it keeps the playback divisor).
int ExportLength(u8 step)
{
    return CalcStepLength(sd[actvTrk][step], td[actvTrk], timebaseXp, timebase).Lc;
}

// Note-ons (velocity v) or note-offs (v = 0) of every note of a step; the
// delta before the first one has been written.
bool PutNotes(FileBuffer& buf, const stepData_t& st, u8 velocity)
{
    bool ok = true;
    bool first = true;
    for (u8 note : st.notes)
    {
        if (note == NONE)
            continue;
        if (!first)
            ok = buf.put(0) && ok;
        ok = buf.put((u8) (0x90 | Channel())) && buf.put(note) && buf.put(velocity) && ok;
        first = false;
    }
    return ok;
}

bool NextIsTie(u8 step)
{
    const u8 a = actvTrk;
    if (step == endStep[a])
        return false;
    const int next = (step + 1) % TrackSteps(a);
    return GetStepState(a, (u8) next) == ST_TIE;
}

// Append the events of one step of the active track. 0 on failure: a delta
// beyond four bytes, or more bytes than a file may hold after an ON or TIE step.
int MakeStepData(u8 step, u64& delta, FileBuffer& buf)
{
    const u8 a = actvTrk;
    if (step == beginStep[a])
        postponedNoteOffNote = NONE;

    const stepData_t& st = sd[a][step];
    switch (GetStepState(a, step))
    {
        case ST_OFF:
        case ST_MUTE:
            delta += (u64) ExportLength(step);
            return 1;

        case ST_SKIP:
            return 1;

        case ST_ON:
        {
            if (!buf.putDelta(delta) || !PutNotes(buf, st, st.velocity))
                return 0;
            const int length = ExportLength(step);
            delta = (u64) length;
            if (NextIsTie(step) && st.gate == 3)
            {
                postponedNoteOffNote = step;
                return buf.within() ? 1 : 0;
            }
            const int gate = GatePoint(st.gate, length);
            if (!buf.putDelta((u64) gate) || !PutNotes(buf, st, 0))
                return 0;
            delta -= (u64) gate;
            return buf.within() ? 1 : 0;
        }

        case ST_TIE:
        default:
        {
            delta += (u64) ExportLength(step);
            if (NextIsTie(step) || postponedNoteOffNote == NONE)
                return buf.within() ? 1 : 0;
            if (!buf.putDelta(delta) || !PutNotes(buf, sd[a][postponedNoteOffNote], 0))
                return 0;
            delta = 0;
            postponedNoteOffNote = NONE;
            return buf.within() ? 1 : 0;
        }
    }
}

void PutHeader(FileBuffer& buf)
{
    const u8 ch = Channel();
    const u32 tempo = bpm == 0 ? MAX_TEMPO : std::min<u32>(60000000u / bpm, MAX_TEMPO);
    const u8 header[HEADER_SIZE] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, (u8) (timebaseXp >> 8), (u8) timebaseXp,
        'M', 'T', 'r', 'k', 0, 0, 0, 0,
        0, 0xFF, 0x51, 0x03, (u8) (tempo >> 16), (u8) (tempo >> 8), (u8) tempo,
        0, (u8) (0xB0 | ch), 7, chVol[ch],
        0, (u8) (0xC0 | ch), chPrg[ch],
    };
    for (u8 b : header)
        buf.put(b);
}

// Everything the message thread needs to finish an export.
struct ExportJob
{
    bool composed = false;
    std::vector<u8> bytes;
    juce::String folder;
    juce::Time when;
};

// " (the system's words)" for an error number that says more than that the
// export failed.
juce::String ErrorWords(int error)
{
    if (error == 0 || error == ENOENT)
        return {};
    return " (" + juce::String(std::strerror(error)) + ")";
}

// Empty when the export folder is there: one that is missing is made when
// its parent folder exists. Else why it cannot be used.
juce::String ExportFolderReady(const juce::File& folder)
{
    if (folder.isDirectory())
        return {};
    if (folder.exists())
        return "not a folder";
    if (!folder.getParentDirectory().isDirectory())
        return "folder missing";
    if (::mkdir(folder.getFullPathName().toRawUTF8(), 0777) != 0)
    {
        const int error = errno;
        if (!folder.isDirectory())
            return "cannot create folder" + ErrorWords(error);
    }
    return {};
}

// Write the file. Empty when it was written, else the status text that says
// why not and where.
juce::String WriteExport(const ExportJob& job)
{
    if (!job.composed)
        return "Export NG, the play range is too long for a MIDI file";
    // An empty or relative folder would land in "/" or the working directory.
    if (job.folder.isEmpty())
        return "Export NG, no export folder set";
    if (!juce::File::isAbsolutePath(job.folder))
        return "Export NG, not a full path: " + job.folder;
    const juce::File folder(job.folder);
    if (const juce::String why = ExportFolderReady(folder); why.isNotEmpty())
        return "Export NG, " + why + ": " + folder.getFullPathName();
    const juce::File target = folder.getChildFile(job.when.formatted("Zelto_%y%m%d_%H%M%S.mid"));
    errno = 0;
    if (!WriteFileReplacing(target, job.bytes.data(), job.bytes.size()))
    {
        const int error = errno;
        return "Export NG, cannot write" + ErrorWords(error) + ": " + folder.getFullPathName();
    }
    return {};
}

// The grid shows "XP" or "NG"; a failure also says in the main window why,
// and an earlier failure's words go with a success.
void ShowExportResult(const juce::String& failure)
{
    LOGIC_LOCK;
    const bool ok = failure.isEmpty();
    ShowStatusNotice(failure, ok ? 0 : EXPORT_NOTICE_SECONDS);
    if (ok)
        DispChara(dispTopmost, CD_X, CD_P, D_GREEN, 1);
    else
        DispChara(dispTopmost, CD_N, CD_G, D_AMBER, 1);
    dispTopmost[PAD_F1] = D_RED;
    DispFinal(0);
    dispTopmostResetCnt = 10;
}
} // namespace

bool MakeMidiFileBytes(std::vector<u8>& bytes)
{
    LOGIC_LOCK;
    bytes.clear();
    const u8 a = actvTrk;
    if (a >= NUM_TRACKS)
        return false;

    FileBuffer buf;
    PutHeader(buf);
    postponedNoteOffNote = NONE;
    u64 delta = 0;

    const int b = beginStep[a], e = endStep[a], steps = TrackSteps(a);
    if (b >= steps || e >= steps)
        return false;
    std::vector<u8> order;
    if (b <= e)
    {
        for (int s = b; s <= e; ++s)
            order.push_back((u8) s);
    }
    else
    {
        for (int s = b; s < steps; ++s)
            order.push_back((u8) s);
        for (int s = 0; s <= e; ++s)
            order.push_back((u8) s);
    }
    for (u8 s : order)
        if (MakeStepData(s, delta, buf) == 0)
            return false;

    if (!buf.putDelta(delta) || !buf.put(0xFF) || !buf.put(0x2F) || !buf.put(0))
        return false;
    if (!buf.within())
        return false;
    const u32 trackLength = (u32) buf.index - 22;
    buf.bytes[18] = (u8) (trackLength >> 24);
    buf.bytes[19] = (u8) (trackLength >> 16);
    buf.bytes[20] = (u8) (trackLength >> 8);
    buf.bytes[21] = (u8) trackLength;
    bytes.assign(buf.bytes.begin(), buf.bytes.begin() + buf.index);
    return true;
}

void ExportMidiFile()
{
    auto job = std::make_shared<ExportJob>();
    {
        LOGIC_LOCK;
        job->composed = MakeMidiFileBytes(job->bytes);
        job->folder = midiFilePath;
        job->when = seams().currentTime();
    }
    seams().postToMessageThread([job] { ShowExportResult(WriteExport(*job)); });
}
