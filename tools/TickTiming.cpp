// Measures the tick clock on its real thread: every tick's error against the
// ideal grid (min, median, p99, p99.9, max), the ticks more than 1 ms late,
// the drift at the end, and the scheduling the thread got.
// Usage: zelto_ticktiming [seconds=30] [bpm=120] [timebase=48]
//
// With --paced: four tracks play 1/16 notes at 120 bpm, timebase 48, to a
// virtual instrument port while the display goes to a virtual controller
// port, once with the Launchpad MK1 (type 0) and once with the General
// Controller (type 4) pausing pauseMs after each changed pad; prints, side
// by side, the ticks' lateness, the notes more than 1 ms late at the port
// and the pauses the tick thread slept.
// Usage: zelto_ticktiming --paced [seconds=30] [pauseMs=20]
#include "app/TickClock.h"
#include "logic/Logic.h"
#include "platform/MidiDev.h"
#include "platform/MidiPorts.h"
#include "platform/PlatformCommon.h"
#include <juce_events/juce_events.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
// Returns a fixed label for each of the five policies it knows; any other value, such as a failed
// query, gives "unknown".
const char* PolicyName(int policy)
{
    switch (policy)
    {
        case SCHED_OTHER: return "SCHED_OTHER";
        case SCHED_FIFO: return "SCHED_FIFO";
        case SCHED_RR: return "SCHED_RR";
        case SCHED_BATCH: return "SCHED_BATCH";
        case SCHED_IDLE: return "SCHED_IDLE";
        default: return "unknown";
    }
}
// One run of the paced comparison.
struct PacedRun
{
    // Tick figures are in milliseconds against the grid, where tick k is due 1 s plus k periods
    // after the clock's start time.
    size_t ticks = 0;
    double medianMs = 0, p99Ms = 0, maxMs = 0;
    int ticksLate = 0;
    size_t notes = 0;
    int notesLate = 0;
    double notesMaxMs = 0;
    int tickPauses = 0;
    size_t ctrlMessages = 0;
};

// Where the tick thread is: the grid time of the tick it runs (seconds after
// the clock's start time), and whether the calling thread is the tick thread.
thread_local bool onTickThread = false;
// Written by the tick callback before it runs the tick, so a note sent during that tick is
// measured against that tick's grid time.
thread_local double tickDue = 0.0;
// Set only while RunPaced runs a clock, and cleared before it returns; NoteStampPort reads it only
// on the tick thread.
TickClock* runningClock = nullptr;

// The instrument port: each note-on's lateness against the grid time of the
// tick that sent it.
class NoteStampPort : public MidiOutPort
{
public:
    // late refers to the backend's noteLate vector, so the lateness is written straight into the
    // backend's vector.
    NoteStampPort(std::unique_ptr<MidiOutPort> p, std::vector<double>& l) : port(std::move(p)), late(l) {}
    void send(const juce::MidiMessage& m) override
    {
        // Only note-ons sent from the tick thread are timed, and only while the reserved capacity
        // lasts, so push_back never reallocates on the tick thread.
        if (onTickThread && m.isNoteOn() && late.size() < late.capacity())
            late.push_back((runningClock->now() - runningClock->startTime - tickDue) * 1000.0);
        port->send(m);
    }
    MidiPortInfo info() const override { return port->info(); }

private:
    std::unique_ptr<MidiOutPort> port;
    std::vector<double>& late;
};

class PacedBackend : public VirtualMidiBackend
{
public:
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override
    {
        auto p = VirtualMidiBackend::openOutput(device);
        // Only the port named "Inst" is wrapped; "Ctrl" and any other port are returned unwrapped.
        if (p != nullptr && device.name == "Inst")
            return std::make_unique<NoteStampPort>(std::move(p), noteLate);
        return p;
    }
    std::vector<double> noteLate;
};

// Runs one timed playback with controller type type and returns its figures; tickPauses is reset
// here, so each run counts only its own pauses.
PacedRun RunPaced(u32 type, int pauseMs, double seconds, std::atomic<int>& tickPauses)
{
    const int tempo = 120, tb = 48;
    // At 120 bpm and timebase 48: 60 / 5760 s, about 10.417 ms, or 96 ticks a second.
    const double period = 60.0 / ((double) tb * tempo);
    auto backend = std::make_shared<PacedBackend>();
    backend->addOutput("Ctrl");
    backend->addOutput("Inst");
    // Room for 64 note-ons a second plus 64; for 30 s that is 1984 entries.
    backend->noteLate.reserve((size_t) (seconds * 64.0) + 64);
    setMidiPortBackend(backend);
    MidiDev dev(nullptr);
    // Alerts are dropped so a failed port selection does not stop the run.
    dev.showAlert = [](const juce::String&, const juce::String&) {};
    // Points at the local dev; it is cleared before RunPaced returns and dev goes out of scope.
    deviceTargets.midiDev = &dev;
    dev.poll();
    dev.selectDevice(dev.midiOutCtrl, false, "Ctrl");
    dev.selectDevice(dev.midiOutInst, false, "Inst");

    {
        LOGIC_LOCK;
        bpm = (u16) tempo;
        timebase = (u16) tb;
        // 48 / 24 gives 2.
        mckMag = (u8) (tb / 24);
        isSyncEn = 0;
        midiCtrlType = type;
        MakeTable();
        progctrlIntervalEn = 0;
        // The pause in milliseconds that the header describes for the General Controller, limited
        // to 0..20 by main.
        progctrlIntervalRT = (u8) pauseMs;
        isAutoResume = 0;       // the start-up picture, no sequence file
        InitLogic();
        SetDispVal();
        actvTrk = 0;
        for (int t = 0; t < NUM_TRACKS; ++t)
        {
            routingType[t] = 2;
            actvBlk[t] = 0;
            td[t].noteVal = 4;      // "1/16"
            for (int st = 0; st < STEPS_PER_BLOCK; ++st)
            {
                auto& step = sd[t][st];
                // Every note slot is filled with 255 before slot 0 gets its pitch; for example,
                // track 2 at step 6 gets 48 + 14 + 1 = 63.
                std::fill(std::begin(step.notes), std::end(step.notes), (u8) 255);
                step.notes[0] = (u8) (48 + t * 7 + st % 5);
                step.velocity = 100;
            }
            isFollow[t] = 1;
        }
        DispByOpe();
        // The play flags are set last, after the table, logic and display are set up, and still
        // under the lock.
        isReqContinue = 1;
        isPlay = 1;
    }

    TickClock clock;
    runningClock = &clock;
    // Sized ahead so the callback only stores into it; 30 s at about 10.417 ms per tick gives 3072
    // + 16 = 3088 slots.
    std::vector<double> tickTimes((size_t) ((seconds + 2.0) / period) + 16);
    size_t count = 0;
    clock.onTick = [&] {
        onTickThread = true;
        // count still holds this tick's index here, because it is incremented only after the store
        // below.
        tickDue = 1.0 + (double) count * period;
        if (count < tickTimes.size())
            tickTimes[count++] = clock.now() - clock.startTime;
        TickProc();
    };
    tickPauses = 0;
    clock.start(clock.now());
    clock.startTicking();
    // The extra second covers the grid's 1 s offset, so about seconds' worth of grid ticks fall in
    // the run.
    juce::Thread::sleep((int) ((seconds + 1.0) * 1000.0));
    // Ticking stops before isPlay is cleared, so no tick runs with playback switched off partway.
    clock.stopTicking();
    {
        LOGIC_LOCK;
        isPlay = 0;
    }
    DrainPacedCtrl();

    PacedRun r;
    r.tickPauses = tickPauses.load();
    r.ticks = count;
    std::vector<double> errors;
    for (size_t k = 0; k < count; ++k)
    {
        errors.push_back((tickTimes[k] - (1.0 + (double) k * period)) * 1000.0);
        if (errors.back() > 1.0)
            ++r.ticksLate;
    }
    std::sort(errors.begin(), errors.end());
    // The index is p times the count, rounded down, capped at the last entry; with 3000 errors,
    // p99 reads entry 2970. An empty run gives 0.
    auto pct = [&](double p) { return errors.empty() ? 0.0 : errors[std::min(errors.size() - 1, (size_t) (p * (double) errors.size()))]; };
    r.medianMs = pct(0.5);
    r.p99Ms = pct(0.99);
    r.maxMs = errors.empty() ? 0.0 : errors.back();
    r.notes = backend->noteLate.size();
    for (double late : backend->noteLate)
    {
        if (late > 1.0)
            ++r.notesLate;
        r.notesMaxMs = std::max(r.notesMaxMs, late);
    }
    // Counts the entries the backend recorded for the "Ctrl" port.
    r.ctrlMessages = backend->sentBytes("Ctrl").size();

    DropPacedCtrl(true);
    deviceTargets.midiDev = nullptr;
    runningClock = nullptr;
    return r;
}

int RunPacedComparison(double seconds, int pauseMs)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::atomic<int> tickPauses { 0 };
    // Every call from the tick thread counts as a pause, even with ms 0, which does not sleep.
    seams().sleepMs = [&tickPauses](int ms) {
        if (onTickThread)
            tickPauses.fetch_add(1);
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    // The two runs go in this order and share one counter, which each run resets.
    const PacedRun lp = RunPaced(0, pauseMs, seconds, tickPauses);
    const PacedRun gc = RunPaced(4, pauseMs, seconds, tickPauses);
    // The backend and seams are restored only after both runs.
    setMidiPortBackend(nullptr);
    ResetSeams();

    double load[3] = { 0, 0, 0 };
    // The result is ignored; if the call fails, the figures print as 0.
    getloadavg(load, 3);
    std::printf("paced controller output: %.0f s each, 120 bpm, timebase 48, four tracks of 1/16 notes; "
                "General Controller pause %d ms\n", seconds, pauseMs);
    std::printf("%-28s %8s %9s %9s %9s %14s %14s %12s %10s\n", "case", "ticks", "median", "p99", "max",
                "ticks > 1 ms", "notes > 1 ms", "note max", "tick pauses");
    for (const auto* r : { &lp, &gc })
    {
        char late[32], notes[32];
        std::snprintf(late, sizeof late, "%d", r->ticksLate);
        std::snprintf(notes, sizeof notes, "%d of %zu", r->notesLate, r->notes);
        std::printf("%-28s %8zu %6.3f ms %6.3f ms %6.3f ms %14s %14s %9.3f ms %10d\n",
                    r == &lp ? "Launchpad (type 0)" : "General Controller (type 4)", r->ticks, r->medianMs, r->p99Ms,
                    r->maxMs, late, notes, r->notesMaxMs, r->tickPauses);
    }
    std::printf("controller messages: type 0 %zu, type 4 %zu\n", lp.ctrlMessages, gc.ctrlMessages);
    // For example, if type 0's p99 is 0.4 ms, type 4 passes up to 0.7 ms.
    const bool within = gc.p99Ms <= 1.5 * lp.p99Ms + 0.1;
    std::printf("type 4 p99 %s 1.5 x type 0's + 0.1 ms (%.3f ms); tick-thread pauses %d\n", within ? "within" : "OVER",
                1.5 * lp.p99Ms + 0.1, gc.tickPauses);
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    // Exit code 0 needs both the p99 bound and no tick-thread pauses in the type 4 run.
    return within && gc.tickPauses == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--paced") == 0)
    {
        // atof gives 0 for text that is not a number, which the check below rejects.
        const double seconds = argc > 2 ? atof(argv[2]) : 30.0;
        const int pauseMs = argc > 3 ? atoi(argv[3]) : 20;
        if (seconds <= 0.0 || pauseMs < 0 || pauseMs > 20)
        {
            std::fprintf(stderr, "usage: %s --paced [seconds > 0] [pauseMs 0..20]\n", argv[0]);
            return 2;
        }
        return RunPacedComparison(seconds, pauseMs);
    }
    const double seconds = argc > 1 ? atof(argv[1]) : 30.0;
    const int tempo = argc > 2 ? atoi(argv[2]) : 120;
    const int tb = argc > 3 ? atoi(argv[3]) : 48;
    // The bounds keep both values within the u16 range they are cast to below, and the timebase at
    // 24 or more.
    if (seconds <= 0.0 || tempo < 1 || tempo > 65535 || tb < 24 || tb > 65535)
    {
        std::fprintf(stderr, "usage: %s [seconds > 0] [bpm 1..65535] [timebase 24..65535]\n", argv[0]);
        return 2;
    }
    {
        LOGIC_LOCK;
        bpm = (u16) tempo;
        timebase = (u16) tb;
    }
    // For example, 120 bpm at timebase 48 gives about 10.417 ms.
    const double period = 60.0 / ((double) tb * tempo);

    TickClock clock;
    // Times are kept without allocating on the tick thread.
    std::vector<double> tickTimes((size_t) ((seconds + 2.0) / period) + 16);
    size_t count = 0;
    clock.onTick = [&] {
        if (count < tickTimes.size())
            tickTimes[count++] = clock.now() - clock.startTime;
        TickProc();
    };
    clock.start(clock.now());
    if (!clock.startTicking())
    {
        std::printf("the tick thread did not start\n");
        return 1;
    }
    juce::Thread::sleep((int) ((seconds + 1.0) * 1000.0));
    // Read before stopTicking, while the tick thread still exists.
    const int policy = clock.schedulingPolicy();
    const int priority = clock.schedulingPriority();
    clock.stopTicking();

    // This guard lets back(), front() and pct below assume a non-empty vector.
    if (count == 0)
    {
        std::printf("no ticks\n");
        return 1;
    }
    std::vector<double> errors(count);
    int late = 0;
    for (size_t k = 0; k < count; ++k)
    {
        // Tick k is due 1 s plus k periods after the start time; a positive error means the tick
        // was late.
        errors[k] = (tickTimes[k] - (1.0 + (double) k * period)) * 1000.0;
        if (errors[k] > 1.0)
            ++late;
    }
    // Taken from the unsorted vector, so it is the error of the last tick, not the largest.
    const double drift = errors.back();
    auto sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, (size_t) (p * (double) sorted.size()))]; };
    std::printf("ticks %zu over %.1f s at %d bpm, timebase %d (period %.4f ms, %.1f ticks/s)\n", count, seconds, tempo,
                tb, period * 1000.0, 1.0 / period);
    std::printf("error ms: min %.3f median %.3f p99 %.3f p99.9 %.3f max %.3f\n", sorted.front(), pct(0.5), pct(0.99),
                pct(0.999), sorted.back());
    std::printf("late > 1 ms: %d of %zu; drift at end %.3f ms\n", late, count, drift);
    std::printf("scheduling: %s priority %d\n", PolicyName(policy), priority);
    return 0;
}
