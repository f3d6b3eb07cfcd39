// The controller output's paced sender: a queue drained by one low-priority
// thread of its own, so that the pause after each General Controller message
// delays only the controller's own messages, never a tick, a note or the
// windows. Queuing is a short step under a small lock of its own.
#include "platform/PlatformCommon.h"
#include "logic/Logic.h"
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The queue's lock, taken by the realtime tick (a pad's colour) and by the
// low-priority sender: it inherits priority, so a sender preempted while it
// holds the lock runs at the tick's priority until it lets go. (A plain lock
// where the system offers none that inherits.)
class QueueMutex
{
public:
    QueueMutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0 || pthread_mutex_init(&mutex, &attr) != 0
            || !works())
            pthread_mutex_init(&mutex, nullptr);
        pthread_mutexattr_destroy(&attr);
    }
    ~QueueMutex() { pthread_mutex_destroy(&mutex); }
    QueueMutex(const QueueMutex&) = delete;
    QueueMutex& operator=(const QueueMutex&) = delete;
    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }
    bool try_lock() { return pthread_mutex_trylock(&mutex) == 0; }

private:
    bool works()
    {
        if (pthread_mutex_lock(&mutex) != 0)
        {
            pthread_mutex_destroy(&mutex);
            return false;
        }
        pthread_mutex_unlock(&mutex);
        return true;
    }
    pthread_mutex_t mutex;
};

struct PacedItem
{
    juce::MidiMessage message;
    bool hasMessage;
    int pauseMs;
    int pad;            // the pad it lights, -1 for any other message
};

class CtrlSender
{
public:
    CtrlSender()
    {
        for (auto& w : waitingAt)
            w = NONE;
        thread = std::thread([this] { run(); });
    }

    ~CtrlSender()
    {
        {
            std::lock_guard<QueueMutex> g(lock);
            stopping = true;
            queue.clear();
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void queuePad(int pad, const juce::MidiMessage& message, bool hasMessage, int pauseMs)
    {
        bool wakeIt = false;
        {
            std::lock_guard<QueueMutex> g(lock);
            // A pad still waiting behind the last other message takes its
            // newer value in place: at most one waiting entry per pad there,
            // and the controller still ends on the newest colour.
            if (pad >= 0 && pad < NUM_PADS && waitingAt[pad] != NONE && waitingAt[pad] >= popped
                && waitingAt[pad] >= padsFrom)
            {
                auto& item = queue[(size_t) (waitingAt[pad] - popped)];
                item.message = message;
                item.hasMessage = hasMessage;
                item.pauseMs = pauseMs;
                return;
            }
            wakeIt = push({ message, hasMessage, pauseMs, pad });
        }
        if (wakeIt)
            wake.notify_one();
    }

    void queueOthers(const std::vector<juce::MidiMessage>& messages, int pauseMs)
    {
        bool wakeIt = false;
        {
            std::lock_guard<QueueMutex> g(lock);
            for (const auto& m : messages)
                wakeIt = push({ m, true, pauseMs, -1 }) || wakeIt;
        }
        if (wakeIt)
            wake.notify_one();
    }

    bool queueBehind(const juce::MidiMessage& message)
    {
        {
            std::lock_guard<QueueMutex> g(lock);
            // Busy stays set through the pause of the last message taken.
            if (queue.empty() && !busy)
                return false;
            push({ message, true, 0, -1 });
        }
        // The sender is busy or has work: it looks at the queue again itself.
        return true;
    }

    void drain()
    {
        if (std::this_thread::get_id() == thread.get_id())
            return;     // the sender itself (a seam that looks at the port)
        std::unique_lock<QueueMutex> g(lock);
        idle.wait(g, [this] { return queue.empty() && !busy; });
    }

    void drop(bool waitIdle)
    {
        std::unique_lock<QueueMutex> g(lock);
        popped += queue.size();
        queue.clear();
        if (waitIdle && std::this_thread::get_id() != thread.get_id())
            idle.wait(g, [this] { return !busy; });
    }

    size_t waiting()
    {
        std::lock_guard<QueueMutex> g(lock);
        return queue.size() + (busy ? 1u : 0u);
    }

private:
    static constexpr u64 NONE = ~(u64) 0;

    // Under lock. True when the sender waits for work and must be woken (it
    // looks at the queue again by itself after every message).
    bool push(PacedItem item)
    {
        const bool wakeIt = queue.empty() && !busy;
        const u64 at = popped + queue.size();
        if (item.pad >= 0 && item.pad < NUM_PADS)
            waitingAt[item.pad] = at;
        else
            padsFrom = at + 1;
        queue.push_back(std::move(item));
        return wakeIt;
    }

    void run()
    {
        // Below the tick, the message and the audio threads.
        setpriority(PRIO_PROCESS, (id_t) syscall(SYS_gettid), 10);
        std::unique_lock<QueueMutex> g(lock);
        for (;;)
        {
            wake.wait(g, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            PacedItem item = std::move(queue.front());
            queue.pop_front();
            ++popped;
            busy = true;
            g.unlock();
            if (item.hasMessage)
                SendToCtrlNow(item.message);
            if (item.pauseMs > 0)
                seams().sleepMs(item.pauseMs);
            g.lock();
            busy = false;
            if (queue.empty())
                idle.notify_all();
        }
    }

    QueueMutex lock;
    std::condition_variable_any wake, idle;
    std::deque<PacedItem> queue;
    u64 popped = 0;                 // items taken off the front since start
    u64 padsFrom = 0;               // the position after the last non-pad item
    u64 waitingAt[NUM_PADS];        // position of each pad's last item
    bool busy = false;              // an item is being sent or paused after
    bool stopping = false;
    std::thread thread;
};

CtrlSender& sender()
{
    static CtrlSender s;
    return s;
}
} // namespace

void QueuePacedPad(int pad, const juce::MidiMessage& message, bool hasMessage, int pauseMs)
{
    sender().queuePad(pad, message, hasMessage, pauseMs);
}

void QueuePacedCtrl(const std::vector<juce::MidiMessage>& messages, int pauseMs)
{
    sender().queueOthers(messages, pauseMs);
}

bool QueueBehindPacedCtrl(const juce::MidiMessage& message)
{
    return sender().queueBehind(message);
}

void DrainPacedCtrl()
{
    sender().drain();
}

void DropPacedCtrl(bool waitIdle)
{
    sender().drop(waitIdle);
}

size_t PacedCtrlWaiting()
{
    return sender().waiting();
}
