// The playback clock: one call per tick on the timer thread. While playing it
// resolves the transport requests, advances the four tracks on their own step
// boundaries, turns notes on at each step start and off at the gate point,
// sends MIDI clock, Song Position and Continue when sync is on, raises the
// play-position script events, follows the playing block and redraws the
// pads at every step start of the active track.
#include "logic/NoteOutput.h"
#include "platform/PlatformCommon.h"
#include <algorithm>

u8 isPlay;
u8 nowStep[NUM_TRACKS];
u8 nextStep[NUM_TRACKS];
u32 isReqPosChg[NUM_TRACKS];
u32 isStepMoved[NUM_TRACKS];
u32 isReqClrTick[NUM_TRACKS];
u8 isReqContinue;
u32 isReqLocate;
u8 reqRewind = 255;
u8 isReqRepeat;
u32 isFollow[NUM_TRACKS] = { 1, 1, 1, 1 };
u32 isAllSkip[NUM_TRACKS];
u8 nowNote[NUM_TRACKS][6] = { { 255, 255, 255, 255, 255, 255 }, { 255, 255, 255, 255, 255, 255 },
                              { 255, 255, 255, 255, 255, 255 }, { 255, 255, 255, 255, 255, 255 } };
u8 nowNoteFitted[NUM_TRACKS][6] = { { 255, 255, 255, 255, 255, 255 }, { 255, 255, 255, 255, 255, 255 },
                                    { 255, 255, 255, 255, 255, 255 }, { 255, 255, 255, 255, 255, 255 } };
u8 mckMag;
u8 playCursorOnStop = 255;
u8 seqNoteNo[6] = { 255, 255, 255, 255, 255, 255 };
u8 isSeqPlayUpper;
u8 isSeqPlayLower;
u8 isSeqPlayNonScale;
u8 dispBufStateSeqP;

namespace
{
// Ticks of the current step already played by each track; 0: the track
// starts a step on this tick. Signed, so that a step shortened below the
// count ends at once instead of running on.
int tickCount[NUM_TRACKS];
// Counters and next steps chosen at the last start that was not a repeat.
int tickCount_z[NUM_TRACKS];
u8 nextStep_z[NUM_TRACKS];
u32 isPlayPre;
int tickForMCK = -1;            // set to the clock divider on the first call
u32 isToBeOutputted;
// No start has happened since launch: the counters hold nothing to resume.
bool isFirstStart = true;
// The step set by hand that is kept even outside the play range.
u8 forcedStep[NUM_TRACKS] = { 255, 255, 255, 255 };

int Steps(int t) { return TrackSteps((u8) t); }

// Ticks per MIDI clock; falls back on timebase / 24 until start-up set it.
int ClockDivider()
{
    if (mckMag != 0)
        return mckMag;
    return std::max(1, timebase / 24);
}

bool InPlayRange(int t, int s)
{
    const int b = beginStep[t], e = endStep[t];
    return b <= e ? (s >= b && s <= e) : (s >= b || s <= e);
}

// The step before s within the play range, going round the range (and round
// the end of the track in a loop that wraps over it).
int PrevStep(int t, int s)
{
    const int steps = Steps(t);
    const int e = std::min<int>(endStep[t], steps - 1);
    if (s == beginStep[t] || !InPlayRange(t, s))
        return e;
    return s == 0 ? steps - 1 : s - 1;
}

// The resume alignment of one track: step back `a` ticks from the last tick
// played (c of step s), going back over SKIP steps.
void StepBackTicks(int t, int a, int& c, int& s)
{
    const int steps = Steps(t);
    while (a > 0)
    {
        if (c >= a)
        {
            c -= a;
            return;
        }
        // The tick that takes c below 0 steps back into the previous step.
        a -= std::max(c, 0) + 1;
        int n = 0;
        do
        {
            s = PrevStep(t, s);
        } while (GetStepState((u8) t, (u8) s) == ST_SKIP && ++n < steps);
        if (GetStepState((u8) t, (u8) s) == ST_SKIP)
        {
            c = 0;          // nothing playable to align with
            return;
        }
        c = StepLc((u8) t, (u8) s) - 1;
    }
}

// Wrap nextStep into the play range and pass over SKIP steps.
void WrapAroundAndSkipStep(int t)
{
    const int steps = Steps(t);
    if (steps <= 0)
        return;
    int s = nextStep[t];
    bool passed = false;
    for (int advances = 0;; )
    {
        if (advances == 0 && isReqPosChg[t] == 1)
        {
            forcedStep[t] = (u8) s;
            isReqPosChg[t] = 0;
        }
        else if (s != forcedStep[t])
        {
            if (s == endStep[t] + 1)
                s = beginStep[t];
            else if (s >= steps)
                s = 0;
            else
                forcedStep[t] = 255;
        }
        nextStep[t] = (u8) s;

        if (GetStepState((u8) t, (u8) s) != ST_SKIP)
        {
            isAllSkip[t] = 0;
            if (t == 0 && s <= nowStep[0])
                isReqLocate = 1;
            break;
        }
        // All-skip only once a whole cycle found nothing to play: coming back
        // round to the step now playing, or as many steps as the track has.
        if ((s == nowStep[t] && advances > 0) || advances >= steps)
        {
            isAllSkip[t] = 1;
            break;
        }
        s += 1;
        nextStep[t] = (u8) std::min(s, 255);
        passed = true;
        ++advances;
    }
    if (passed && playCursorOnStop < steps)
        dispBufLS[2][playCursorOnStop] = D_OFF;
}

// Song Position of track 0's next step: sent when it falls on a whole
// sixteenth, else left pending for a later tick.
void SendPosition()
{
    const int t = 0;
    long long P = 0;
    for (int s = 0; s < nextStep[t] && s < Steps(t); ++s)
        if (GetStepState((u8) t, (u8) s) != ST_SKIP)
            P += StepLc((u8) t, (u8) s);
    const long long U = 6LL * ClockDivider();
    if (P % U != 0)
    {
        isToBeOutputted = 1;
        return;
    }
    isToBeOutputted = 0;
    long long pos = P / U + syncOffset;
    if (pos < 0)
        pos = 0;
    // Song Position carries 14 bits; a later position cannot be told to the
    // receiver, and a wrapped one would send it somewhere wrong: send none.
    if (pos > 16383)
        return;
    SendMidiOut(MIDIOUT_SYNC, 0xF2, (u8) (pos & 0x7F), (u8) ((pos >> 7) & 0x7F));
}

void MidiClockAndPosition(bool startTick)
{
    const int mck = ClockDivider();
    if (startTick || tickForMCK < 0)
        tickForMCK = mck;
    tickForMCK += 1;
    if (tickForMCK >= mck)
    {
        SendMidiOut(MIDIOUT_SYNC, 0xF8, 0, 0);
        tickForMCK = 0;
    }
    if (tickCount[0] != 0)
    {
        if (isToBeOutputted)
            SendPosition();
    }
    else if (isReqContinue == 1)
    {
        SendPosition();
        SendMidiOut(MIDIOUT_SYNC, 0xFB, 0, 0);
        isReqContinue = 0;
    }
    else if (isReqLocate)
    {
        SendPosition();
        isReqLocate = 0;
    }
}

// Keep where this start begins, for a later repeat.
void RecordStart()
{
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        tickCount_z[t] = tickCount[t];
        nextStep_z[t] = nextStep[t];
    }
}

// Position requests resolved at the top of a tick.
void PositionRequests(bool startTick)
{
    if (reqRewind != 255)
    {
        if (startTick || reqRewind >= NUM_TRACKS || tickCount[reqRewind] == 0)
        {
            // Every track from its begin step: a position set by hand while
            // the rewind waited is overridden, and a start consumes the
            // clear-tick requests as every start does.
            for (int t = 0; t < NUM_TRACKS; ++t)
            {
                tickCount[t] = 0;
                nextStep[t] = beginStep[t];
                isStepMoved[t] = 0;
                isReqPosChg[t] = 0;
                isReqClrTick[t] = 0;
            }
            reqRewind = 255;
            if (startTick)
                RecordStart();
        }
        return;
    }
    if (!startTick)
    {
        for (int t = 0; t < NUM_TRACKS; ++t)
        {
            if (tickCount[t] != 0)
                continue;
            if (isStepMoved[t])
                isStepMoved[t] = 0;
            else
                nextStep[t] += 1;
        }
        return;
    }
    if (isReqRepeat == 1)
    {
        for (int t = 0; t < NUM_TRACKS; ++t)
        {
            tickCount[t] = tickCount_z[t];
            nextStep[t] = nextStep_z[t];
            isReqClrTick[t] = 0;
        }
        isReqRepeat = 0;
        return;
    }
    // Resume alignment: the active track restarts its current step from its
    // first tick; every other track keeps its phase relative to it.
    int last[NUM_TRACKS];
    for (int t = 0; t < NUM_TRACKS; ++t)
        last[t] = (tickCount[t] != 0 ? tickCount[t] : StepLc((u8) t, nowStep[t])) - 1;
    const int a = actvTrk < NUM_TRACKS ? last[actvTrk] : 0;
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        if (isReqClrTick[t] || isFirstStart)
        {
            tickCount[t] = 0;
            isReqClrTick[t] = 0;
            continue;
        }
        int c = last[t];
        int s = nowStep[t];
        if (Steps(t) > 0)
            StepBackTicks(t, a, c, s);
        tickCount[t] = std::max(c, 0);
        nextStep[t] = (u8) s;
    }
    RecordStart();
}

bool TrackMuted(int t) { return td[t].mute != 0 || isMute != 0; }

void StepStart(int t)
{
    const u8 s = nextStep[t];
    switch (GetStepState((u8) t, s))
    {
        case ST_TIE:
            if (TrackMuted(t))
                StepNoteOff((u8) t);
            break;
        case ST_ON:
            StepNoteOff((u8) t);
            if (!TrackMuted(t))
                StepNoteOn((u8) t, sd[t][s]);
            break;
        default:        // beyond the track, no length, SKIP, MUTE, OFF
            StepNoteOff((u8) t);
            break;
    }
}

void FollowBlock(int t)
{
    // A step set by hand beyond the track has no block to show.
    if (!isFollow[t] || nextStep[t] >= Steps(t))
        return;
    const u8 blk = nextStep[t] / 32;
    if (actvBlk[t] == blk)
        return;
    actvBlk[t] = blk;
    // The audition and the keys' notes are the active track's: another
    // track's block change leaves them alone.
    if (t == actvTrk)
    {
        PlayByStep(255);
        ReleaseKeyboardNotes();
    }
    DispByOpeStepPads();
    DispByOpeTopPads(viewMode);
}

// The keyboard's layer of the step that starts on the active track.
void KeyboardPlayingStep(int t)
{
    for (int row = 32; row < 64; row += 8)
        for (int p = row; p < row + 7; ++p)
            dispBufKey[2][p] = D_OFF;
    isSeqPlayUpper = isSeqPlayLower = isSeqPlayNonScale = 0;

    const u8 s = nextStep[t];
    const bool playable = GetStepState((u8) t, s) == ST_ON;
    for (int i = 0; i < 6; ++i)
        seqNoteNo[i] = playable ? sd[t][s].notes[i] : 255;
    if (!playable)
        return;
    for (int i = 0; i < 6; ++i)
    {
        const u8 n = seqNoteNo[i];
        if (n == 255)
            continue;
        if (n < key2note[t][0])
        {
            isSeqPlayLower = 1;
            continue;
        }
        if (n > key2note[t][NUM_KEYS - 1])
        {
            isSeqPlayUpper = 1;
            continue;
        }
        for (int k = 0; k < NUM_KEYS; ++k)
        {
            const u8 kn = key2note[t][k];
            if (kn == n)
            {
                dispBufKey[2][KEY2PAD[k]] = D_RED;
                break;
            }
            if (kn != 255 && kn > n)
            {
                isSeqPlayNonScale = 1;
                break;
            }
        }
    }
}

void ActiveTrackDisplay(int t)
{
    if (nowStep[t] < MAX_STEPS)
        dispBufLS[2][nowStep[t]] = D_OFF;
    if (!isAllSkip[t] && nextStep[t] < MAX_STEPS)
        dispBufLS[2][nextStep[t]] = D_RED;

    KeyboardPlayingStep(t);
    dispBufStateSeqP = GetStepState((u8) t, nextStep[t]) == ST_TIE ? 1 : 0;

    const int vm = viewMode;
    if (vm < 0 || vm >= NUM_MODES)
    {
        DispFinal(0);
        return;
    }
    if (isPlay != 1)
    {
        dispBuf[vm][PAD_PLAY] = D_OFF;
        dispBlink[vm][PAD_PLAY] = D_OFF;
    }
    else if (isAllSkip[t])
    {
        dispBuf[vm][PAD_PLAY] = D_OFF;
        dispBlink[vm][PAD_PLAY] = D_RED;
    }
    else
    {
        dispBuf[vm][PAD_PLAY] = D_RED;
        dispBlink[vm][PAD_PLAY] = D_OFF;
    }

    switch (vm)
    {
        case VM_MAIN:
            DispMergeStepPads(VM_MAIN);
            DispMergeKeyboard(viewMode);
            break;
        case VM_COMMAND:
            DispCmdMerge();
            break;
        case VM_SCALE:
            DispScaleMerge();
            break;
        case VM_PROPERTY:
            DispPropMerge(1);
            break;
        case VM_SNAPSHOT:
        {
            const int base = std::min<int>(actvBlk[t], 3) * 32;
            const bool cursor = isPlay == 1 || stepPhase == 2;
            for (int i = 0; i < 32; ++i)
            {
                const int s = base + i;
                disp_t d = dispBufLS[1][s] != D_OFF ? dispBufLS[1][s] : dispBufLS[0][s];
                if (cursor && dispBufLS[2][s] != D_OFF)
                    d = dispBufLS[2][s];
                dispBuf[VM_SNAPSHOT][STEP2PAD[i]] = d;
            }
            break;
        }
        default:
            break;
    }

    for (int p = 64; p < 72; ++p)
        dispBuf[vm][p] = dispBufByOpe[vm][p];
    if (midiCtrlType == 3)
        for (int p = 68; p < 72; ++p)
            dispBlink[vm][p] = D_OFF;

    if ((isPlay == 1 || stepPhase == 2) && actvTrk < NUM_TRACKS)
    {
        const int b = nextStep[actvTrk] / 32;
        if (b < 4 && b != actvBlk[actvTrk])
        {
            if (midiCtrlType == 3)
                dispBlink[vm][BLK2PAD[b]] = D_RED;
            else
                dispBuf[vm][BLK2PAD[b]] = D_RED;
        }
    }
    DispFinal(0);
}
} // namespace

u32 TickProc()
{
    LOGIC_LOCK;
    if (isPlay != 1)
    {
        isPlayPre = isPlay;
        return isPlay;
    }
    const bool startTick = isPlayPre != 1;

    PositionRequests(startTick);
    isFirstStart = false;

    for (int t = 0; t < NUM_TRACKS; ++t)
        if (startTick || tickCount[t] == 0)
            WrapAroundAndSkipStep(t);

    if (isSyncEn != 0)
        MidiClockAndPosition(startTick);

    u32 moved = 0;
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        if (tickCount[t] != 0 && !startTick)
        {
            const u8 s = nowStep[t];
            if (s < MAX_STEPS)
            {
                const int G = GatePoint(sd[t][s].gate, StepLc((u8) t, s));
                if (G <= tickCount[t] && GetStepState((u8) t, s) != ST_TIE)
                    StepNoteOff((u8) t);
            }
        }
        else
        {
            StepStart(t);
            RaiseScriptEvent((u32) E_PLAYPOS1 << t, nextStep[t]);
            FollowBlock(t);
            if (t == actvTrk)
                ActiveTrackDisplay(t);
            moved |= 1u << t;
            nowStep[t] = nextStep[t];
        }
        tickCount[t] += 1;
        if (tickCount[t] >= StepLc((u8) t, nowStep[t]))
            tickCount[t] = 0;
    }

    if (moved != 0)
        RaiseScriptEvent(E_PLAYPOS, (int) moved);
    isPlayPre = isPlay;
    return isPlay;
}
