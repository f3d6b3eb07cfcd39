// The controller output's paced sender: a queue drained by one low-priority
// thread of its own, so that the pause after each General Controller message
// delays only the controller's own messages, never a tick, a note or the
// windows. Queuing is a short step under a small lock of its own.
//
// The realtime tick queues a pad's colour under the logic lock. The queue's
// lock inherits priority, so a sender preempted while it holds the lock runs
// at the tick's priority until it lets go; and the tick wakes the sender by a
// post that takes no lock at all (a condition variable's signal takes the
// condition's own internal lock, which inherits nothing). Only the threads
// that wait for the sender to be idle use a condition, on the queue's lock.
#include "platform/PlatformCommon.h"
#include "logic/Logic.h"
#include "shared/PriorityMutex.h"
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Waits until posted. Posting takes no lock: the tick wakes the sender
// without ever waiting on it.
class Wakeup
{
public:
    Wakeup() { sem_init(&sem, 0, 0); }
    ~Wakeup() { sem_destroy(&sem); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    void post() { sem_post(&sem); }
    void wait()
    {
        while (sem_wait(&sem) != 0 && errno == EINTR)
        {
        }
    }

private:
    sem_t sem;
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
        pthread_cond_init(&idle, nullptr);
        for (auto& w : waitingAt)
            w = NONE;
    }

    ~CtrlSender()
    {
        end();
        pthread_cond_destroy(&idle);
    }

    void start()
    {
        std::lock_guard<PriorityMutex> g(lock);
        startUnderLock();
    }

    // Forget what waits, let the message being sent and its pause end, and
    // join the thread. Queuing afterwards starts it again.
    void end()
    {
        std::thread ending;
        {
            std::lock_guard<PriorityMutex> g(lock);
            if (!thread.joinable())
                return;
            stopping = true;
            popped += queue.size();
            queue.clear();
            ending = std::move(thread);
        }
        wake.post();
        ending.join();
        std::lock_guard<PriorityMutex> g(lock);
        // What was queued while the thread ended is dropped with the rest.
        popped += queue.size();
        queue.clear();
        busy = false;
        stopping = false;
        pthread_cond_broadcast(&idle);
    }

    void queuePad(int pad, const juce::MidiMessage& message, bool hasMessage, int pauseMs)
    {
        bool wakeIt = false;
        {
            std::lock_guard<PriorityMutex> g(lock);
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
            wake.post();
    }

    void queueOthers(const std::vector<juce::MidiMessage>& messages, int pauseMs)
    {
        bool wakeIt = false;
        {
            std::lock_guard<PriorityMutex> g(lock);
            for (const auto& m : messages)
                wakeIt = push({ m, true, pauseMs, -1 }) || wakeIt;
        }
        if (wakeIt)
            wake.post();
    }

    bool queueBehind(const juce::MidiMessage& message)
    {
        {
            std::lock_guard<PriorityMutex> g(lock);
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
        std::lock_guard<PriorityMutex> g(lock);
        while (!queue.empty() || busy)
            pthread_cond_wait(&idle, &lock.native());
    }

    void drop(bool waitIdle)
    {
        std::lock_guard<PriorityMutex> g(lock);
        popped += queue.size();
        queue.clear();
        if (waitIdle && std::this_thread::get_id() != thread.get_id())
            while (busy)
                pthread_cond_wait(&idle, &lock.native());
    }

    size_t waiting()
    {
        std::lock_guard<PriorityMutex> g(lock);
        return queue.size() + (busy ? 1u : 0u);
    }

    bool inheritsPriority() const { return lock.inheritsPriority(); }

private:
    static constexpr u64 NONE = ~(u64) 0;

    // Under lock. True when the sender waits for work and must be woken (it
    // looks at the queue again by itself after every message).
    bool push(PacedItem item)
    {
        startUnderLock();
        const bool wakeIt = queue.empty() && !busy;
        const u64 at = popped + queue.size();
        if (item.pad >= 0 && item.pad < NUM_PADS)
            waitingAt[item.pad] = at;
        else
            padsFrom = at + 1;
        queue.push_back(std::move(item));
        return wakeIt;
    }

    // Under lock. The thread runs from the first message queued (or an
    // explicit start, which the program makes at its start) until end(), and
    // again from the next message queued. A message with nothing queued ahead
    // of it goes out at once and needs no thread.
    void startUnderLock()
    {
        if (!thread.joinable() && !stopping)
            thread = std::thread([this] { run(); });
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "Zelto ctrl out");
        // Below the tick, the message and the audio threads, also when the
        // realtime tick queued the first message and so made the thread.
        sched_param normal {};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        setpriority(PRIO_PROCESS, (id_t) syscall(SYS_gettid), 10);
        std::unique_lock<PriorityMutex> g(lock);
        for (;;)
        {
            while (!stopping && queue.empty())
            {
                g.unlock();
                wake.wait();
                g.lock();
            }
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
            pthread_cond_broadcast(&idle);
        }
    }

    PriorityMutex lock;
    Wakeup wake;                    // work queued or stopping
    pthread_cond_t idle;            // busy ended (waits on lock)
    std::deque<PacedItem> queue;
    u64 popped = 0;                 // items taken off the front since start
    u64 padsFrom = 0;               // the position after the last non-pad item
    u64 waitingAt[NUM_PADS];        // position of each pad's last item
    bool busy = false;              // an item is being sent or paused after
    bool stopping = false;          // the thread is asked to end
    std::thread thread;             // joinable while the thread runs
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

void StartPacedCtrl()
{
    sender().start();
}

void EndPacedCtrl()
{
    sender().end();
}

bool PacedCtrlLockInheritsPriority()
{
    return sender().inheritsPriority();
}
