// The sequence: four tracks of up to 128 steps, the track settings, the MIDI
// channel of each track and the volume and program of each channel; the
// default sequence, the play range, the channel messages and the sequence
// file "Zelto.dat".
//
// Zelto.dat is a raw image of exactly 7244 bytes, multi-byte values
// little-endian, no header:
//   0     7168  sd: 4 tracks x 128 steps x 14 bytes, track 0 first, step 0 first
//   7168  40    td: 4 x 10 bytes, track 0 first
//   7208  4     midiCh[4]
//   7212  16    chVol[16], channel 0 first
//   7228  16    chPrg[16]
#include "logic/Logic.h"
#include "platform/PlatformCommon.h"
#include "platform/Paths.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

stepData_t sd[NUM_TRACKS][MAX_STEPS];
trackData_t td[NUM_TRACKS];
u8 midiCh[NUM_TRACKS];
u8 chVol[16];
u8 chPrg[16];
u8 beginStep[NUM_TRACKS];
u8 endStep[NUM_TRACKS];
u8 chVolPre[16];
u8 chPrgPre[16];

namespace
{
constexpr int OFS_TD = NUM_TRACKS * MAX_STEPS * (int) sizeof(stepData_t);   // 7168
constexpr int OFS_CH = OFS_TD + NUM_TRACKS * (int) sizeof(trackData_t);     // 7208
constexpr int OFS_VOL = OFS_CH + NUM_TRACKS;                                 // 7212
constexpr int OFS_PRG = OFS_VOL + 16;                                        // 7228
static_assert(OFS_PRG + 16 == SEQ_FILE_SIZE, "the sequence image is 7244 bytes");

// The default sequence and its channel messages.
void ResetSeqData()
{
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        for (int s = 0; s < MAX_STEPS; ++s)
            sd[t][s] = EmptyStep(s);

        trackData_t& tr = td[t];
        tr.noteVal = 2;
        tr.triplet = 0;
        tr.swing = 0;

        // Back to one block. A track shown beyond its first block goes back
        // to block 0; on the active track the audition and the notes held
        // from the keyboard pads end, and the selection is cleared.
        if (tr.blocks != 1)
        {
            if (actvBlk[t] != 0)
            {
                actvBlk[t] = 0;
                nextStep[t] = 0;
                if (t == actvTrk)
                {
                    PlayByStep(NONE);
                    ReleaseKeyboardNotes();
                }
            }
            if (t == actvTrk)
            {
                stepSelBegin = NONE;
                stepSelEnd = NONE;
                stepPhase = 0;
            }
            tr.blocks = 1;
            tr.loopOn = 0;
            beginStep[t] = 0;
            endStep[t] = STEPS_PER_BLOCK - 1;
        }

        tr.loopBegin = NONE;
        tr.loopEnd = NONE;
        tr.loopOn = 0;
        tr.mute = 0;
        // tr.reserved keeps its value.
        midiCh[t] = (u8) t;
    }

    std::fill(std::begin(chVol), std::end(chVol), (u8) 100);
    std::fill(std::begin(chPrg), std::end(chPrg), (u8) 0);
    for (u8 t = 0; t < NUM_TRACKS; ++t)
        SendChMsg(t, true);
}

std::atomic<bool> isSeqFileLoaded { false };
} // namespace

// Read Zelto.dat into image. False when there is no usable file: one whose
// bytes are wrong is kept as .bad, one that cannot be read stays as it is,
// and the window tells either. Touches the disk: never call it while holding
// the logic lock.
bool ReadSequenceImage(u8* image, const juce::String& instead)
{
    const juce::File file = SequenceFilePath();
    juce::String unreadable = WhyUnreadable(file);
    if (unreadable.isEmpty() && !file.existsAsFile())
        return false;

    juce::String problem;
    if (unreadable.isEmpty())
    {
        juce::FileInputStream in(file);
        if (!in.openedOk())
            unreadable = in.getStatus().getErrorMessage();
        else if (in.getTotalLength() != SEQ_FILE_SIZE)
            problem = "it holds " + juce::String(in.getTotalLength()) + " bytes, not " + juce::String(SEQ_FILE_SIZE);
        else if (in.read(image, SEQ_FILE_SIZE) != SEQ_FILE_SIZE || in.getStatus().failed())
            unreadable = "a read failed";
    }
    if (unreadable.isNotEmpty())
        TellUnreadableFile(file, unreadable, instead);
    else if (problem.isNotEmpty())
        PutDamagedFileAside(file, problem, instead);
    return unreadable.isEmpty() && problem.isEmpty();
}

// A file whose fields had to be brought into range is copied aside, so the
// exit write never replaces the only untouched copy.
void KeepAdjustedFile()
{
    const juce::File file = SequenceFilePath();
    juce::File keptAs;
    juce::String why;
    if (PutFileAside(file, ".bad", false, keptAs, why))
        PostFileNotice(file.getFileName() + " held values out of range; they were brought into range. The file as it was is kept as "
                       + keptAs.getFileName() + " in " + keptAs.getParentDirectory().getFullPathName() + ".");
    else
        PostFileNotice(file.getFileName() + " held values out of range; they were brought into range. A copy of the file as it was "
                       "could not be kept (" + why + "), so the exit will replace it.");
}

bool SequenceFileWasLoaded()
{
    return isSeqFileLoaded.load();
}

void ForgetSequenceFileLoaded()
{
    isSeqFileLoaded.store(false);
}

namespace
{
std::atomic<bool> isReqResume { false };

} // namespace

stepData_t EmptyStep(int s)
{
    stepData_t e;
    std::fill(std::begin(e.notes), std::end(e.notes), NONE);
    e.velocity = 95;
    e.lenMul = 1;
    e.lenDiv = 1;
    e.swingResp = 1;
    e.swingSide = (s % 2) == 0 ? 1 : 0;     // even steps lengthened, odd shortened
    e.gate = 3;
    e.tieMute = 0;
    e.skip = 0;
    return e;
}

void SetPlayRange(u8 trk)
{
    if (trk >= NUM_TRACKS)
        return;
    const int last = TrackSteps(trk) - 1;
    const trackData_t& tr = td[trk];
    if (tr.loopOn != 0)
    {
        // A stored end beyond the track (left by a block-count change) plays
        // to the last step instead of past it.
        const int b = tr.loopBegin == NONE ? 0 : std::min<int>(tr.loopBegin, last);
        const int e = tr.loopEnd == NONE ? last : std::min<int>(tr.loopEnd, last);
        beginStep[trk] = (u8) b;
        endStep[trk] = (u8) e;
    }
    else
    {
        beginStep[trk] = 0;
        endStep[trk] = (u8) last;
    }
}

void SendChMsg(u8 trk, bool force)
{
    LOGIC_LOCK;
    if (trk >= NUM_TRACKS)
        return;
    const u8 c = std::min<u8>(midiCh[trk], 15);
    if (force || chVol[c] != chVolPre[c])
    {
        SendMidiOutPlay(trk, c, 0xB0, 7, std::min<u8>(chVol[c], 127));
        chVolPre[c] = chVol[c];
    }
    if (force || chPrg[c] != chPrgPre[c])
    {
        SendMidiOutPlay(trk, c, 0xC0, std::min<u8>(chPrg[c], 127), 0);
        chPrgPre[c] = chPrg[c];
    }
}

void MakeSeqImage(u8* image)
{
    LOGIC_LOCK;
    std::memcpy(image, sd, (size_t) OFS_TD);
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        const trackData_t& tr = td[t];
        u8* p = image + OFS_TD + t * (int) sizeof(trackData_t);
        const u16 swing = (u16) tr.swing;
        p[0] = tr.noteVal;
        p[1] = tr.triplet;
        p[2] = (u8) (swing & 0xFF);
        p[3] = (u8) (swing >> 8);
        p[4] = tr.blocks;
        p[5] = tr.loopBegin;
        p[6] = tr.loopEnd;
        p[7] = tr.loopOn;
        p[8] = tr.mute;
        p[9] = tr.reserved;
    }
    std::memcpy(image + OFS_CH, midiCh, sizeof(midiCh));
    std::memcpy(image + OFS_VOL, chVol, sizeof(chVol));
    std::memcpy(image + OFS_PRG, chPrg, sizeof(chPrg));
}

// Every field is brought into its range, so that nothing downstream can index
// past a table or send a malformed message:
//   step notes        128..254 become empty slots (255); the notes are re-sorted
//                     ascending with the empty slots last
//   step velocity     above 127 -> 127
//   step multiplier   0 -> 1, above 8 -> 8
//   step divisor      above 8 -> 8 (0 stays: it counts as 1)
//   step gate level   above 3 -> 3
//   step swing response / swing side / tie-mute / skip: every value has a
//                     meaning (zero or non-zero; tie-mute 2 and above is MUTE), kept
//   track note value  above 5 -> 5
//   track triplet     zero or non-zero, kept
//   track swing       into -timebase..+timebase
//   track blocks      0 -> 1, above 4 -> 4
//   track loop begin / loop end: 255 (none) kept; beyond the track's last
//                     step (blocks x 32 - 1) -> the last step
//   track loop on / mute: above 1 -> 1
//   track reserved    kept as it is
//   midiCh            above 15 -> 15
//   chVol, chPrg      above 127 -> 127
void ApplySeqImage(const u8* image)
{
    LOGIC_LOCK;

    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        for (int s = 0; s < MAX_STEPS; ++s)
        {
            stepData_t st;
            std::memcpy(&st, image + (t * MAX_STEPS + s) * (int) sizeof(stepData_t), sizeof(stepData_t));
            for (u8& n : st.notes)
                if (n > 127)
                    n = NONE;
            SortNotes(st);
            st.velocity = std::min<u8>(st.velocity, 127);
            st.lenMul = std::clamp<u8>(st.lenMul, 1, 8);
            st.lenDiv = std::min<u8>(st.lenDiv, 8);
            st.gate = std::min<u8>(st.gate, 3);
            sd[t][s] = st;
        }
    }

    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        const u8* p = image + OFS_TD + t * (int) sizeof(trackData_t);
        trackData_t& tr = td[t];
        tr.noteVal = std::min<u8>(p[0], 5);
        tr.triplet = p[1];
        tr.swing = (i16) (u16) (p[2] | (p[3] << 8));
        tr.blocks = std::clamp<u8>(p[4], 1, 4);
        const u8 last = (u8) (tr.blocks * STEPS_PER_BLOCK - 1);
        tr.loopBegin = p[5] == NONE ? NONE : std::min<u8>(p[5], last);
        tr.loopEnd = p[6] == NONE ? NONE : std::min<u8>(p[6], last);
        tr.loopOn = std::min<u8>(p[7], 1);
        tr.mute = std::min<u8>(p[8], 1);
        tr.reserved = p[9];
    }
    ClampTrackSwing();

    for (int t = 0; t < NUM_TRACKS; ++t)
        midiCh[t] = std::min<u8>(image[OFS_CH + t], 15);
    for (int c = 0; c < 16; ++c)
    {
        chVol[c] = std::min<u8>(image[OFS_VOL + c], 127);
        chPrg[c] = std::min<u8>(image[OFS_PRG + c], 127);
    }
}

void ClampTrackSwing()
{
    LOGIC_LOCK;
    const int swingMax = std::max<int>(timebase, 1);
    for (auto& tr : td)
        tr.swing = (i16) std::clamp<int>(tr.swing, -swingMax, swingMax);
}

bool InitSequenceFrom(int load, const u8* image)
{
    LOGIC_LOCK;

    // Resuming from a file that cannot be used keeps everything as it is.
    if (load == 2 && image == nullptr)
        return false;
    bool loaded = false;
    bool adjusted = false;

    // Stop playback outright (not through the Play pad, whose modifiers could
    // turn a stop into a rewind or a follow), then end the audition.
    if (isPlay != 0)
    {
        isPlay = 0;
        RaiseScriptEvent(E_PLAYBACK, 0);
        for (u8 t = 0; t < NUM_TRACKS; ++t)
            StepNoteOff(t);
        if (isSyncEn != 0)
            SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);
    }
    PlayByStep(NONE);

    if (load != 0 && image != nullptr)
    {
        ApplySeqImage(image);
        // fields that had to be brought into range
        u8 taken[SEQ_FILE_SIZE];
        MakeSeqImage(taken);
        adjusted = std::memcmp(image, taken, SEQ_FILE_SIZE) != 0;
        loaded = true;
        isSeqFileLoaded.store(true);
    }
    else
    {
        ResetSeqData();
    }

    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        nowStep[t] = 0;
        nextStep[t] = 0;
        isStepMoved[t] = 0;
        isReqPosChg[t] = 0;
        // Clear the tick counters at the next start, so no track keeps a
        // stale count and runs out of phase after a load or a clear.
        isReqClrTick[t] = 1;
        isAllSkip[t] = 0;
        std::fill(std::begin(nowNote[t]), std::end(nowNote[t]), NONE);
        std::fill(std::begin(nowNoteFitted[t]), std::end(nowNoteFitted[t]), NONE);
        SetPlayRange((u8) t);
    }
    isReqContinue = 0;
    isReqLocate = 0;
    reqRewind = NONE;
    isMute = 0;

    // No channel message after a load; redraw with the new sequence and the
    // reset transport state.
    if (loaded)
    {
        // A loaded track may be shorter than the block on display.
        for (u8 t = 0; t < NUM_TRACKS; ++t)
            if (actvBlk[t] >= td[t].blocks)
            {
                actvBlk[t] = 0;
                if (t == actvTrk)
                    ReleaseKeyboardNotes();
            }
        stepSelBegin = NONE;
        stepSelEnd = NONE;
        stepPhase = 0;
        DispByOpeCtrlPads(viewMode);
        DispByOpeStepPads();
        DispMergeStepPads(viewMode);
        DispFinal(0);
    }
    return adjusted;
}

void InitSequence(int load)
{
    u8 image[SEQ_FILE_SIZE];
    const bool usable = load != 0 && ReadSequenceImage(image, load == 2 ? "The sequence stays as it is." : "The default sequence is used instead.");
    if (InitSequenceFrom(load, usable ? image : nullptr))
        KeepAdjustedFile();
}

void RequestResume()
{
    isReqResume.store(true);
}

void ServiceSequenceRequests()
{
    if (isReqResume.exchange(false))
        InitSequence(2);
}

bool WriteFileReplacing(const juce::File& target, const void* data, size_t size, juce::String* why, int newMode)
{
    juce::String ignored;
    juce::String& reason = why != nullptr ? *why : ignored;
    const auto failed = [&reason](const juce::String& text) {
        reason = text;
        return false;
    };
    const auto errnoText = [] { return juce::String(std::strerror(errno)); };

    // A symbolic link stays in place: the file it names is the one replaced.
    std::string targetPath;
    if (!ResolveLinks(target.getFullPathName().toStdString(), targetPath))
        return failed("it is a link that leads nowhere (a loop of links, or one that cannot be read)");
    const auto slash = targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : targetPath.substr(0, std::max<size_t>(slash, 1));
    const std::string tempPath = targetPath + ".tmp";

    // The new file has its final mode from its first byte: the old file's (a
    // private file stays private), or the one asked for.
    bool replacesOld = false;
    mode_t mode = 0644;
    struct stat old {};
    if (newMode >= 0)
    {
        mode = (mode_t) newMode;
        replacesOld = true;
    }
    else if (::stat(targetPath.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    {
        mode = old.st_mode & 07777;
        replacesOld = true;
    }

    // A temporary file next to the old one; the old file is replaced only
    // once the new one is completely on disk.
    ::unlink(tempPath.c_str());
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return failed(errnoText());

    // The umask may have narrowed a kept mode; it is given back before any
    // byte is written (never wider than the file it replaces).
    bool ok = true;
    struct stat made {};
    if (replacesOld && ::fstat(fd, &made) == 0 && (made.st_mode & 07777) != mode)
        ok = ::fchmod(fd, mode) == 0;
    if (!ok)
        reason = errnoText();

    errno = 0;
    if (ok && !seams().writeFd(fd, static_cast<const u8*>(data), size))
    {
        ok = false;
        reason = errno != 0 ? errnoText() : juce::String("the write failed");
    }
    if (ok && ::fsync(fd) != 0)
    {
        ok = false;
        reason = errnoText();
    }
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        reason = errnoText();
    }
    struct stat st {};
    if (ok && (::stat(tempPath.c_str(), &st) != 0 || (size_t) st.st_size != size))
    {
        ok = false;
        reason = "the file written is not complete";
    }
    if (ok && ::rename(tempPath.c_str(), targetPath.c_str()) != 0)
    {
        ok = false;
        reason = errnoText();
    }
    if (!ok)
    {
        ::unlink(tempPath.c_str());
        return false;
    }

    // Make the rename itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool WriteSequenceFile(const juce::File& folder)
{
    u8 image[SEQ_FILE_SIZE];
    MakeSeqImage(image);
    return WriteSequenceFile(folder, image);
}

bool WriteSequenceFile(const juce::File& folder, const u8* image)
{
    if (!folder.isDirectory() && !folder.createDirectory())
        return false;
    return WriteFileReplacing(folder.getChildFile(SEQ_FILE_NAME), image, SEQ_FILE_SIZE);
}

juce::File SequenceFilePath()
{
    return seams().settingsFolder().getChildFile(SEQ_FILE_NAME);
}
