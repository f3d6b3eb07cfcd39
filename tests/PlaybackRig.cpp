/*
 * Drives the logic one TickProc at a time and stamps each new instrument-port message, sync-port
 * message and script event with the tick it appeared on. The query methods then filter those logs.
 * The constructor sets the tick resolution, routes every track to the instrument port and loads
 * the default sequence. start and stop imitate the Play pad. The free helpers write notes, play
 * ranges and hand-set positions straight into the sequence arrays under LOGIC_LOCK.
 */
#include "PlaybackRig.h"

void PrintTo(const Ev& e, std::ostream* os) { *os << "@" << e.tick << " [" << Hex(e.bytes) << "]"; }
void PrintTo(const StepStartEv& e, std::ostream* os) { *os << "@" << e.tick << " step " << e.step; }

PlayRig::PlayRig(int tb)
{
    LOGIC_LOCK;
    timebase = (u16) tb;
    // Divides ticks per quarter by 24, so 48 gives 2 and 96 gives 4.
    mckMag = (u8) (tb / 24);
    isSyncEn = 0;
    syncOffset = 0;
    actvTrk = 0;
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        routingType[t] = 2;
        actvBlk[t] = 0;
    }
    // The default sequence: one block of empty steps at "1/4" per track, no
    // loop, channel = track (its channel messages are not part of the tests).
    InitSequence(0);
    clearPorts();
    drainSynth();
    // Enabled after the ports are cleared, so the per-track play-position events that starts()
    // reads are raised from then on.
    regEvents = E_STARTUP | E_PLAYPOS1 | E_PLAYPOS2 | E_PLAYPOS3 | E_PLAYPOS4 | E_PLAYPOS;
}

void PlayRig::start()
{
    LOGIC_LOCK;
    isReqContinue = 1;
    isPlay = 1;
    for (auto& f : isFollow)
        f = 1;
}

void PlayRig::stop()
{
    LOGIC_LOCK;
    isPlay = 0;
    for (u8 t = 0; t < NUM_TRACKS; ++t)
        StepNoteOff(t);
    if (isSyncEn)
        SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);
    run(1);     // the timer ticks on while stopped
}

void PlayRig::run(int n)
{
    for (int i = 0; i < n; ++i)
    {
        TickProc();
        // inst() returns everything sent so far. instSeen keeps the count already logged, so each
        // tick appends only its new messages.
        auto in = LogicRig::inst();
        for (; instSeen < in.size(); ++instSeen)
            instLog.push_back({ tick, in[instSeen] });
        auto sy = LogicRig::sync();
        for (; syncSeen < sy.size(); ++syncSeen)
            syncLog.push_back({ tick, sy[syncSeen] });
        for (; eventsSeen < events.size(); ++eventsSeen)
        {
            eventLog.push_back(events[eventsSeen]);
            eventTicks.push_back(tick);
        }
        // Incremented after logging, so output of the first tick run carries tick 0.
        ++tick;
    }
}

std::vector<StepStartEv> PlayRig::starts(int trk) const
{
    std::vector<StepStartEv> out;
    for (size_t i = 0; i < eventLog.size(); ++i)
        if (eventLog[i].event == (u32) E_PLAYPOS1 << trk)
            out.push_back({ eventTicks[i], eventLog[i].datum });
    return out;
}

static std::vector<Ev> Slice(const std::vector<Ev>& log, int from, int to)
{
    std::vector<Ev> out;
    for (auto& e : log)
        if (e.tick >= from && e.tick < to)
            out.push_back(e);
    return out;
}

std::vector<Ev> PlayRig::instEv(int from, int to) const { return Slice(instLog, from, to); }
std::vector<Ev> PlayRig::syncEv(int from, int to) const { return Slice(syncLog, from, to); }

// The seen counters and tick stay as they are: later ticks keep counting up, and messages already
// seen are not logged again.
void PlayRig::clearLogs()
{
    instLog.clear();
    syncLog.clear();
    eventLog.clear();
    eventTicks.clear();
}

void SetNotes(int trk, int step, std::initializer_list<int> notes, int vel)
{
    LOGIC_LOCK;
    auto& st = sd[trk][step];
    int i = 0;
    for (int n : notes)
        st.notes[i++] = (u8) n;
    // Unused slots of the six are set to 255, which leaves them empty.
    for (; i < 6; ++i)
        st.notes[i] = 255;
    st.velocity = (u8) vel;
}

void SetRange(int trk, int begin, int end)
{
    LOGIC_LOCK;
    td[trk].loopBegin = (u8) begin;
    td[trk].loopEnd = (u8) end;
    td[trk].loopOn = 1;
    // Called after the loop fields are written, since it works from them.
    SetPlayRange((u8) trk);
}

void MoveWhileStopped(int trk, int step)
{
    LOGIC_LOCK;
    nextStep[trk] = (u8) step;
    // Requests a position change and a tick clear, which the logic acts on later.
    isReqPosChg[trk] = 1;
    isReqClrTick[trk] = 1;
}
