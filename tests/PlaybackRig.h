// A rig for playback tests: a plain four-track sequence set up directly in
// the sequence arrays, tracks routed to "MIDI Out" so that notes reach
// "Inst Out", and a tick-by-tick log of what reached the instrument and sync
// ports and which script events were raised.
#pragma once

#include "TestSupport.h"
#include <ostream>

struct Ev
{
    int tick;
    Bytes bytes;
    bool operator==(const Ev& o) const { return tick == o.tick && bytes == o.bytes; }
};
void PrintTo(const Ev& e, std::ostream* os);

struct StepStartEv
{
    int tick;
    int step;
    bool operator==(const StepStartEv& o) const { return tick == o.tick && step == o.step; }
};
void PrintTo(const StepStartEv& e, std::ostream* os);

class PlayRig : public LogicRig
{
public:
    // tb: ticks per quarter note. Four tracks of one block at "1/4", empty
    // steps, no loop, channel = track, route "MIDI Out", sync off.
    explicit PlayRig(int tb = 48);

    // The transport as the Play pad does it (start with nothing held / stop).
    // A stop is followed by one idle tick, as the timer ticks on.
    void start();
    void stop();

    // Run n ticks, logging what each produced.
    void run(int n);
    int tick = 0;                       // ticks run so far
    std::vector<Ev> instLog, syncLog;   // by tick
    std::vector<ScriptEventRecord> eventLog;
    std::vector<int> eventTicks;

    // Step starts of a track (from the play-position script events).
    std::vector<StepStartEv> starts(int trk) const;
    // Messages of the logs within [from, to).
    std::vector<Ev> instEv(int from = 0, int to = 1 << 30) const;
    std::vector<Ev> syncEv(int from = 0, int to = 1 << 30) const;
    void clearLogs();

private:
    size_t instSeen = 0, syncSeen = 0, eventsSeen = 0;
};

// Step helpers.
void SetNotes(int trk, int step, std::initializer_list<int> notes, int vel = 100);
// Set a play range (loop on) directly.
void SetRange(int trk, int begin, int end);
// Move a track by hand while stopped, as the step pads and the Loop pad do.
void MoveWhileStopped(int trk, int step);
