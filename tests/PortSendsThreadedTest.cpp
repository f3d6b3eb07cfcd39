// Controller and note output against a running tick thread: the General
// Controller's paced resend never holds the logic lock through its pauses,
// two threads never send to one port at the same time, and a port let go of
// while a send is in it is freed on the message thread.
#include "DisplayRig.h"
#include "PlaybackRig.h"
#include "SettingsTestSupport.h"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
// Time bounds hold where the code runs at its own speed, not under the
// thread sanitizer.
#if defined(__SANITIZE_THREAD__)
constexpr bool kTimeBounds = false;
#else
constexpr bool kTimeBounds = true;
#endif
} // namespace

// A full resend to the General Controller with a 1 ms pause after each pad:
// the pauses are waited out by the controller's own sender, never by the
// thread that composed the pads nor by the tick thread, and the tick runs
// through every one of them. The messages keep their order.
TEST(PacedControllerThreaded, TicksRunThroughTheResendPauses)
{
    progctrlIntervalEn = 0;
    progctrlIntervalRT = 1;
    DisplayRig rig(4, false);

    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> pauses { 0 }, pausesWithoutTick { 0 }, pausesOnLogicThreads { 0 };
    std::atomic<TickThread*> ticker { nullptr };
    seams().sleepMs = [&](int ms) {
        TickThread* t = ticker.load();
        if (t == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        pauses.fetch_add(1);
        if (std::this_thread::get_id() == mainThread || std::this_thread::get_id() == t->id() || LogicLockHeld())
            pausesOnLogicThreads.fetch_add(1);
        // Once one pause saw no tick the fault is shown: wait no more.
        const auto deadline = Clock::now() + std::chrono::milliseconds(pausesWithoutTick.load() ? 0 : 500);
        const int before = t->count();
        while (t->count() < before + 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (t->count() < before + 1)
            pausesWithoutTick.fetch_add(1);
    };

    TickThread tick(100);
    ticker = &tick;
    {
        LOGIC_LOCK;
        isReqRefreshDisp = 1;
        DispFinal(0);           // every pad, composed under the lock
    }
    DrainPacedCtrl();
    tick.stop();
    ticker = nullptr;

    EXPECT_EQ(pauses.load(), NUM_PADS);
    EXPECT_EQ(pausesWithoutTick.load(), 0);
    EXPECT_EQ(pausesOnLogicThreads.load(), 0);
    ByteList expected;
    for (int p = 0; p < NUM_PADS; ++p)
        expected.push_back(B({ 0x90, p, dispByte[D_OFF] }));
    EXPECT_EQ(rig.ctrl(), expected);
    std::printf("longest tick during the resend: %lld us\n", tick.longestUs());
}

// Pads composed on two threads while a paced send is under way leave in
// the order they were composed, none lost.
TEST(PacedControllerThreaded, MergesOfBothThreadsAllLeaveInOrder)
{
    progctrlIntervalEn = 0;
    progctrlIntervalRT = 1;
    DisplayRig rig(4, false);
    seams().sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::microseconds(ms * 100)); };
    DispFinal(0);
    rig.clearPorts();

    std::thread other([] {
        for (int p = 0; p < 16; ++p)
        {
            LOGIC_LOCK;
            dispBuf[VM_MAIN][p] = D_RED;
            DispFinal(0);
        }
    });
    for (int p = 16; p < 32; ++p)
    {
        LOGIC_LOCK;
        dispBuf[VM_MAIN][p] = D_GREEN;
        DispFinal(0);
    }
    other.join();

    const ByteList sent = rig.ctrl();
    ASSERT_EQ(sent.size(), 32u) << Hex(sent);
    int lastRed = -1, lastGreen = 15;
    for (auto& m : sent)
    {
        ASSERT_EQ(m.size(), 3u);
        int& last = m[2] == dispByte[D_RED] ? lastRed : lastGreen;
        EXPECT_EQ(m[1], last + 1) << Hex(sent);
        last = m[1];
    }
}

namespace
{
// The tick procedure on a thread of its own at a fixed grid, as the tick
// clock runs it (with the same realtime scheduling, where the system grants
// it): how late each tick started against the grid, and how long the longest
// one took (its wait for the logic lock included).
class GridTicker
{
public:
    explicit GridTicker(std::chrono::microseconds period)
        : thread([this, period] {
              // The tick clock asks for round-robin at 8 of 10 (juce's scale).
              const int lo = sched_get_priority_min(SCHED_RR), hi = sched_get_priority_max(SCHED_RR);
              sched_param param {};
              param.sched_priority = lo + (hi - lo) * 8 / 10;
              realtime = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
              started = true;
              auto due = Clock::now();
              while (!done.load())
              {
                  due += period;
                  std::this_thread::sleep_until(due);
                  const auto t0 = Clock::now();
                  long long cpuUs = 0, waitUs = 0;
                  {
                      LOGIC_LOCK;
                      const auto locked = Clock::now();
                      const long long cpu0 = ThreadCpuUs();
                      TickProc();
                      cpuUs = ThreadCpuUs() - cpu0;
                      waitUs = std::chrono::duration_cast<std::chrono::microseconds>(locked - t0).count();
                  }
                  const auto t1 = Clock::now();
                  Keep(latest, std::chrono::duration_cast<std::chrono::microseconds>(t0 - due).count());
                  Keep(longest, std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count());
                  Keep(longestCost, waitUs + cpuUs);
                  Keep(longestWait, waitUs);
                  ticks.fetch_add(1);
                  if (t1 > due + period)
                      due = t1;     // a stall is not caught up in a burst
              }
          })
    {
    }
    ~GridTicker() { stop(); }
    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }
    std::thread::id id() const { return thread.get_id(); }
    // Did the thread get realtime scheduling? (Once it has started.)
    bool isRealtime() const
    {
        while (!started.load())
            std::this_thread::yield();
        return realtime.load();
    }
    long long latestUs() const { return latest.load(); }
    long long longestUs() const { return longest.load(); }
    long long longestCostUs() const { return longestCost.load(); }
    long long longestWaitUs() const { return longestWait.load(); }
    int count() const { return ticks.load(); }
    // Processor time of the calling thread.
    static long long ThreadCpuUs()
    {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return (long long) ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
    }

private:
    static void Keep(std::atomic<long long>& most, long long v)
    {
        if (v > most.load())
            most.store(v);
    }
    std::atomic<bool> done { false }, started { false }, realtime { false };
    std::atomic<long long> latest { 0 }, longest { 0 }, longestCost { 0 }, longestWait { 0 };
    std::atomic<int> ticks { 0 };
    std::thread thread;
};

// Four tracks playing on a tick grid of 2 ms, the controller switchable on
// the Controller page, a 20 ms pause after each paced message, and the
// pauses counted by the thread that waits them out.
struct PlayingSwitchRig : PlayRig
{
    explicit PlayingSwitchRig(u32 from)
    {
        isTimerStart = true;
        UseController(from);
        SetDispVal();
        page = std::make_unique<ControllerPageContents>();     // showing the type
        progctrlIntervalEn = 1;
        progctrlIntervalSE = 20;
        progctrlIntervalRT = 20;
        for (int t = 0; t < NUM_TRACKS; ++t)
            for (int st = 0; st < 32; ++st)
                SetNotes(t, st, { 48 + t * 5 + st % 4 });
        // The rig's records are not for two threads.
        seams().raiseEvent = [](u32, int) {};
        seams().requestRepaint = [] {};
        seams().statusMon = [](const juce::String&) {};
        seams().statusMon2 = [](const juce::String&) {};
        seams().sleepMs = [this](int ms) {
            GridTicker* t = ticker.load();
            if (std::this_thread::get_id() == messageThread)
                pausesOnMessageThread.fetch_add(1);
            else if (t != nullptr && std::this_thread::get_id() == t->id())
                pausesOnTick.fetch_add(1);
            else
                senderPauses.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        start();
        ticker = &tick;
        PumpUntil([&] { return tick.count() > 20; });
    }
    ~PlayingSwitchRig()
    {
        tick.stop();
        ticker = nullptr;
        stop();
        DropPacedCtrl(true);
    }

    // Switch the type on the page; how long the message thread took, and
    // the processor time it used for it (switchCpuUs).
    std::chrono::microseconds switchTo(u32 type)
    {
        const auto t0 = Clock::now();
        const long long cpu0 = GridTicker::ThreadCpuUs();
        page->ctrlType.setSelectedId((int) type + 1, juce::sendNotificationSync);
        switchCpuUs = GridTicker::ThreadCpuUs() - cpu0;
        switched = Clock::now();
        return std::chrono::duration_cast<std::chrono::microseconds>(switched - t0);
    }
    // Run the message loop until the controller's sender is done (each
    // round first calls between()); how long the sending took.
    template <typename F>
    std::chrono::milliseconds pumpWhileSending(F between)
    {
        while (PacedCtrlWaiting() > 0 && Clock::now() - switched < std::chrono::seconds(20))
        {
            between();
            Pump(10);
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - switched);
    }

    std::unique_ptr<ControllerPageContents> page;
    const std::thread::id messageThread = std::this_thread::get_id();
    std::atomic<GridTicker*> ticker { nullptr };
    std::atomic<int> senderPauses { 0 }, pausesOnTick { 0 }, pausesOnMessageThread { 0 };
    Clock::time_point switched;
    long long switchCpuUs = 0;
    GridTicker tick { std::chrono::milliseconds(2) };
};
} // namespace

// Switching the controller type to and from the General Controller while
// four tracks play: the 128 paced clears take their 2.6 s on the
// controller's own sender, and the tick waits for the logic lock no longer
// than the switch runs on the processor: however loaded the machine, a
// holder preempted by other work is run at the tick's priority until it lets
// go. (That holds where the tick runs realtime, as the tick clock asks; where
// the system refuses it every thread competes at normal priority, and the
// times are only shown.)
TEST(PacedControllerThreaded, TypeSwitchWhilePlayingHoldsUpNoTick)
{
    struct Case { u32 from, to; };
    for (const auto& c : { Case { 4, 0 }, Case { 0, 4 } })
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        PlayingSwitchRig rig(c.from);
        rig.switchTo(c.to);
        ASSERT_EQ(midiCtrlType, c.to);
        const auto sending = rig.pumpWhileSending([] {});
        rig.tick.stop();

        EXPECT_GE(rig.senderPauses.load(), 128);
        EXPECT_GE(sending, std::chrono::milliseconds(128 * 20)) << "the clears are paced";
        EXPECT_EQ(rig.pausesOnTick.load(), 0);
        EXPECT_EQ(rig.pausesOnMessageThread.load(), 0);
        // What the switch can cost a tick: its wait for the logic lock and its
        // own run (a pause slept inside it is counted above); the time the
        // machine gives other processes is not the switch's. Under the thread
        // sanitizer everything runs many times slower and the time bounds
        // measure the machine: there the test checks the threads only.
        // The margin is the scheduler's: waking the tick once the lock is free.
        const bool bounded = kTimeBounds && rig.tick.isRealtime() && logicMutex().inheritsPriority();
        if (bounded)
        {
            EXPECT_LT(rig.tick.longestWaitUs(), rig.switchCpuUs + 5000) << "the longest wait for the lock";
        }
        std::printf("%s: switch %lld us of processor time; costliest tick %lld us (lock wait %lld); longest on the "
                    "wall clock %lld us, latest start %lld us\n",
                    bounded ? "realtime tick, lock inherits priority" : "times not bounded here", rig.switchCpuUs,
                    rig.tick.longestCostUs(), rig.tick.longestWaitUs(), rig.tick.longestUs(), rig.tick.latestUs());
    }
}

// While the paced clears of a type switch leave (2.6 s), the message thread
// answers every event: the switch itself (which waits for nothing: under
// 50 ms of processor time), and a pad press and release posted every 10 ms.
TEST(PacedControllerThreaded, TheMessageThreadAnswersDuringThePacedClears)
{
    struct Case { u32 from, to; };
    for (const auto& c : { Case { 4, 0 }, Case { 0, 4 } })
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        PlayingSwitchRig rig(c.from);
        const auto switching = rig.switchTo(c.to);
        ASSERT_EQ(midiCtrlType, c.to);

        std::atomic<long long> slowestUs { 0 };
        std::atomic<int> answered { 0 };
        int posted = 0;
        const auto sending = rig.pumpWhileSending([&] {
            const auto postedAt = Clock::now();
            juce::MessageManager::callAsync([&, postedAt] {
                rig.tap(32);
                const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - postedAt).count();
                if (us > slowestUs.load())
                    slowestUs.store(us);
                answered.fetch_add(1);
            });
            ++posted;
        });
        PumpUntil([&] { return answered.load() == posted; });

        EXPECT_GE(sending, std::chrono::milliseconds(128 * 20)) << "the clears are paced";
        EXPECT_EQ(rig.pausesOnMessageThread.load(), 0);
        EXPECT_GT(posted, 100);
        EXPECT_EQ(answered.load(), posted);
        // How soon the message thread answers on the wall clock is the
        // machine's to give (it runs at normal priority): what the switch can
        // promise is that it waits for nothing, so its processor time is
        // bounded instead (not under the thread sanitizer, see above).
        if (kTimeBounds)
        {
            EXPECT_LT(rig.switchCpuUs, 50000);
        }
        std::printf("switch %lld us (%lld us of processor time), slowest answer %lld us\n", (long long) switching.count(),
                    rig.switchCpuUs, slowestUs.load());
    }
}

namespace
{
// An output port that notices two sends inside it at once.
class OverlapPort : public MidiOutPort
{
public:
    OverlapPort(std::unique_ptr<MidiOutPort> p, std::atomic<int>& o) : port(std::move(p)), overlaps(o) {}
    void send(const juce::MidiMessage& message) override
    {
        if (inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        // A real encoder takes a while: a little work, not the scheduler's
        // turns (a yield on a loaded machine can give the processor away for
        // a whole time slice).
        for (int i = 0; i < 2000; ++i)
            work.fetch_add(1, std::memory_order_relaxed);
        port->send(message);
        inside.fetch_sub(1);
    }
    MidiPortInfo info() const override { return port->info(); }

private:
    std::unique_ptr<MidiOutPort> port;
    std::atomic<int>& overlaps;
    std::atomic<int> inside { 0 };
    std::atomic<int> work { 0 };
};

class OverlapBackend : public VirtualMidiBackend
{
public:
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override
    {
        auto p = VirtualMidiBackend::openOutput(device);
        return p == nullptr ? nullptr : std::make_unique<OverlapPort>(std::move(p), overlaps);
    }
    std::atomic<int> overlaps { 0 };
};
} // namespace

// PANIC on the message thread while the tick thread plays six-note chords to
// the instrument port: the two never send inside the port at once.
TEST(PortSendsThreaded, PanicAndPlaybackNeverSendAtOnce)
{
    PlayRig rig(48);
    auto backend = std::make_shared<OverlapBackend>();
    backend->addOutput(INST_OUT);
    // The instrument port closed, and opened again on the observing back end.
    ASSERT_TRUE(rig.midiDev->selectDevice(rig.midiDev->midiOutInst, false, ""));
    setMidiPortBackend(backend);
    ASSERT_TRUE(rig.midiDev->selectDevice(rig.midiDev->midiOutInst, false, INST_OUT));
    {
        LOGIC_LOCK;
        for (int s = 0; s < 32; ++s)
        {
            for (int i = 0; i < 6; ++i)
                sd[0][s].notes[i] = (u8) (40 + i * 2);
            sd[0][s].lenDiv = 8;    // 6 ticks a step
        }
        isReqContinue = 1;
        isPlay = 1;
    }
    TickThread ticker;
    for (int i = 0; i < 200; ++i)
        AllSoundOff(MIDIOUT_INST);
    ticker.stop();
    EXPECT_EQ(backend->overlaps.load(), 0);
    EXPECT_GT(backend->sentBytes(INST_OUT).size(), 200u * 32u);
}

namespace
{
// What became of the slow port: the send held inside it, and the thread
// that destroyed it.
struct SlowPortLog
{
    std::mutex lock;
    std::condition_variable changed;
    bool holdNext = false;          // the next send waits inside until let go
    bool inside = false;            // a send waits inside
    std::thread::id heldOn;         // the thread of that send
    int destroyed = 0;
    std::thread::id destroyedOn;
    bool destroyedUnderLogicLock = false;

    // Hold the next send inside the port.
    void holdNextSend()
    {
        std::lock_guard<std::mutex> g(lock);
        holdNext = true;
    }
    // Wait (generously) until a send is held inside; false if none came.
    bool awaitHeldSend()
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(60), [this] { return inside; });
    }
    void letGo()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            inside = false;
        }
        changed.notify_all();
    }
};

// An output port whose send can be held inside it, as a slow device or a
// busy MIDI server holds a real one, and which notes who destroyed it.
class SlowPort : public MidiOutPort
{
public:
    SlowPort(std::unique_ptr<MidiOutPort> p, std::shared_ptr<SlowPortLog> l) : port(std::move(p)), log(std::move(l)) {}
    ~SlowPort() override
    {
        std::lock_guard<std::mutex> g(log->lock);
        ++log->destroyed;
        log->destroyedOn = std::this_thread::get_id();
        log->destroyedUnderLogicLock = LogicLockHeld();
    }
    void send(const juce::MidiMessage& message) override
    {
        {
            std::unique_lock<std::mutex> g(log->lock);
            if (log->holdNext)
            {
                log->holdNext = false;
                log->inside = true;
                log->heldOn = std::this_thread::get_id();
                log->changed.notify_all();
                log->changed.wait(g, [this] { return !log->inside; });
            }
        }
        port->send(message);
    }
    MidiPortInfo info() const override { return port->info(); }

private:
    std::unique_ptr<MidiOutPort> port;
    std::shared_ptr<SlowPortLog> log;
};

// The rig's devices and one more; the ports of one device are slow.
class SlowBackend : public VirtualMidiBackend
{
public:
    explicit SlowBackend(juce::String slowDevice) : slow(std::move(slowDevice))
    {
        for (auto* name : { CTRL_OUT, INST_OUT, SYNC_OUT, "Other Out" })
            addOutput(name);
    }
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override
    {
        auto p = VirtualMidiBackend::openOutput(device);
        if (p == nullptr || device.name != slow)
            return p;
        return std::make_unique<SlowPort>(std::move(p), log);
    }
    const juce::String slow;
    const std::shared_ptr<SlowPortLog> log = std::make_shared<SlowPortLog>();
};
} // namespace

// A port whose send is under way on the tick (a note, the clock) or on the
// controller's paced sender when the device is unplugged, or the port is
// changed on the settings page: the send finishes on the port, and the port
// is destroyed on the message thread, never on the sending thread and never
// under the logic lock (closing a port may stop the MIDI back end's thread).
TEST(PortSendsThreaded, APortLetGoMidSendIsFreedOnTheMessageThread)
{
    enum class From { tick, pacedSender };
    enum class How { unplugged, changed };
    struct Case
    {
        const char* what;
        const char* device;
        From from;
        How how;
    };
    const Case cases[] = {
        { "instrument port unplugged during a note", INST_OUT, From::tick, How::unplugged },
        { "sync port unplugged during the clock", SYNC_OUT, From::tick, How::unplugged },
        { "controller port unplugged during a paced send", CTRL_OUT, From::pacedSender, How::unplugged },
        { "controller port changed during a paced send", CTRL_OUT, From::pacedSender, How::changed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlayRig rig(48);
        auto& dev = *rig.midiDev;
        auto& role = c.device == CTRL_OUT ? dev.midiOutCtrl : c.device == INST_OUT ? dev.midiOutInst : dev.midiOutSync;
        // The role's port closed, and opened again on the slow back end.
        auto backend = std::make_shared<SlowBackend>(c.device);
        ASSERT_TRUE(dev.selectDevice(role, false, ""));
        setMidiPortBackend(backend);
        dev.poll();     // "Other Out" comes into the list
        ASSERT_TRUE(dev.selectDevice(role, false, c.device));
        auto& log = *backend->log;
        ASSERT_EQ(log.destroyed, 0);

        const auto messageThread = std::this_thread::get_id();
        std::unique_ptr<TickThread> ticker;
        log.holdNextSend();
        if (c.from == From::tick)
        {
            isSyncEn = 1;
            for (int st = 0; st < 32; ++st)
                SetNotes(0, st, { 60 });
            rig.start();
            ticker = std::make_unique<TickThread>();
        }
        else
        {
            QueuePacedCtrl({ juce::MidiMessage(0x90, 1, 2) }, 0);
        }
        ASSERT_TRUE(log.awaitHeldSend());
        EXPECT_NE(log.heldOn, messageThread);
        if (ticker != nullptr)
        {
            EXPECT_EQ(log.heldOn, ticker->id());
        }

        if (c.how == How::unplugged)
        {
            backend->removeOutput(c.device);
            dev.poll();
        }
        else
        {
            EXPECT_TRUE(dev.selectDevice(role, false, "Other Out"));
        }
        EXPECT_EQ(role.name, c.how == How::unplugged ? "" : "Other Out");

        // The send finishes, and the sending thread is done with the port.
        log.letGo();
        if (ticker != nullptr)
            ticker->stop();
        DrainPacedCtrl();
        // The next device poll.
        dev.poll();

        std::lock_guard<std::mutex> g(log.lock);
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_EQ(log.destroyedOn, messageThread) << "destroyed on the sending thread";
        EXPECT_FALSE(log.destroyedUnderLogicLock);
    }
}

// The locks the tick can wait on inherit priority wherever the system lets
// the logic lock do so: the controller's paced queue and a port's sends.
TEST(PortSendsThreaded, TheLocksTheTickCanWaitOnInheritPriority)
{
    LogicRig rig;
    const auto port = openOutputPort({ INST_OUT, INST_OUT });
    ASSERT_NE(port, nullptr);
    const bool allowed = logicMutex().inheritsPriority();
    EXPECT_EQ(SendLockInheritsPriority(*port), allowed);
    EXPECT_EQ(PacedCtrlLockInheritsPriority(), allowed);
    std::printf("the system %s priority-inheriting locks\n", allowed ? "offers" : "refuses");
}
