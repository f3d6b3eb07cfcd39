#include "script/DukRun.h"
#include <pthread.h>
#include <time.h>
#include <cstdlib>

namespace Duk
{
namespace
{
double MsOf(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1e-6;
}

// The run executing on this thread, for the callbacks that get no user data.
thread_local Run* executingRun = nullptr;
} // namespace

// The clock the framework's millisecond counter reads.
double NowMs() { return MsOf(CLOCK_MONOTONIC); }

Run& RunOf(duk_context* ctx)
{
    duk_memory_functions f;
    duk_get_memory_functions(ctx, &f);
    return *static_cast<Run*>(f.udata);
}

namespace
{
// The processor time this thread has used.
double ThreadCpuMs() { return MsOf(CLOCK_THREAD_CPUTIME_ID); }

// Past the time limit the execution has a little of its own processor time
// to end (the time-out thrown, the script's error turned into text); after
// that it ends at once, by the engine's fatal error, which no catch site of
// the engine or of the script stops: it leaves the engine mid-work (perhaps
// inside a garbage collection), so the heap is abandoned and nothing calls
// into it again (DukEngine::execute). The margin counts this thread's own
// work, not the clock: on a busy machine a thread kept waiting past the limit
// still gets to end with the line of its time-out.
void HardStopIfLate(Run& run, double now)
{
    if (!run.executing || now <= run.deadlineMs)
        return;
    const double cpu = ThreadCpuMs();
    if (run.lateSinceCpuMs < 0.0)
        run.lateSinceCpuMs = cpu;
    if (cpu - run.lateSinceCpuMs <= HARD_STOP_AFTER_MS)
        return;
    run.executing = false;
    run.hardStopped = run.timedOut = true;
    duk_fatal(run.ctx, "execution timeout");
}

// The same clock a few milliseconds behind at most, for the checks made at
// every call and bulk copy: reading it costs a fraction of reading the other.
double CoarseNowMs() { return MsOf(CLOCK_MONOTONIC_COARSE); }

// Work outside the instructions (a call, a bulk copy, an allocation) has
// gone on for a while since the engine's last time check: the hard stop, and
// the engine's check comes before its next instruction. Whether the deadline
// has passed.
bool CheckForward(Run& run, double now)
{
    HardStopIfLate(run, now);
    if (run.countdown != nullptr)
    {
        *run.countdown = 0;
        run.checkForward = true;
    }
    return now > run.deadlineMs;
}

// Whether the engine's time check is due for work seen elsewhere.
bool CheckDue(const Run& run, double now) { return run.executing && now - run.lastCheckMs >= CHECK_EVERY_MS; }

// Work seen outside the instructions that cannot end the work in progress:
// when the check is due, it comes forward (and the hard stop).
void WorkSeen(Run& run)
{
    const double now = CoarseNowMs();
    if (CheckDue(run, now))
        CheckForward(run, now);
}
} // namespace

void CheckTimeNow(duk_context* ctx)
{
    Run& run = RunOf(ctx);
    const double now = NowMs();
    HardStopIfLate(run, now);
    if (run.timedOut || now > run.deadlineMs)
    {
        run.timedOut = true;
        duk_range_error(ctx, "execution timeout");
    }
}

void CheckTime(duk_context* ctx, int step)
{
    if ((step & 255) == 0)
        CheckTimeNow(ctx);
}

// ---------------------------------------------------------------------------
// The allocator: a cap on the memory of one engine. It also keeps the time:
// a single instruction can copy a long text, and the engine checks the time
// only every so many instructions, so past the deadline a large block is
// refused (small ones still come, for the error that ends the execution).
namespace
{
constexpr size_t LARGE_BLOCK = (size_t) 4 << 10;

bool LateForLargeBlock(Run& run, size_t size)
{
    if (!run.timedOut)
    {
        if (size < LARGE_BLOCK && (++run.allocCount & 63) != 0)
            return false;
        const double now = NowMs();
        if (CheckDue(run, now))
            CheckForward(run, now);
        if (now <= run.deadlineMs)
            return false;
        run.timedOut = true;
        HardStopIfLate(run, now);
    }
    else
        HardStopIfLate(run, NowMs());   // every block, once late
    // Small blocks still come: refusing them makes the engine collect its
    // garbage again and again, and its next time check is near.
    return size >= LARGE_BLOCK;
}

void Link(Run& run, BlockHeader* block)
{
    block->prev = &run.blocks;
    block->next = run.blocks.next;
    run.blocks.next->prev = block;
    run.blocks.next = block;
}

void Unlink(BlockHeader* block)
{
    block->prev->next = block->next;
    block->next->prev = block->prev;
}
} // namespace

namespace
{
// An allocation refused at the memory cap. The engine then collects its
// garbage and asks again, up to ten times: a request granted after that was
// no limit reached, one still refused is (the engine's error names it, and
// the refusal stays noted should the error itself find no memory). Each
// refusal looks at the time, so that collections one after another at the
// cap do not hold the execution past its limit: once its margin past the
// limit is spent the next refusal ends it.
void RefuseAtCap(Run& run, size_t size)
{
    run.allocRefused = true;
    run.refusedAtCap = size;
    const double now = NowMs();
    if (now > run.deadlineMs && run.executing)
        run.timedOut = true;
    if (CheckDue(run, now) || run.timedOut)
        CheckForward(run, now);
}

void Granted(Run& run, size_t size)
{
    if (size >= run.refusedAtCap)
        run.refusedAtCap = 0;
}

size_t CapOf(const Run& run) { return run.callCap != 0 ? run.callCap : DukEngine::MEMORY_LIMIT; }
} // namespace

void* Alloc(void* udata, duk_size_t size)
{
    auto& run = *static_cast<Run*>(udata);
    if (size == 0)
        return nullptr;
    if (LateForLargeBlock(run, size))
    {
        run.allocRefused = true;
        return nullptr;
    }
    const size_t cap = CapOf(run);
    if (size > cap || run.bytes + size > cap)
    {
        RefuseAtCap(run, size);
        return nullptr;
    }
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (block == nullptr)
    {
        run.allocRefused = run.limitReached = true;
        return nullptr;
    }
    block->size = size;
    Link(run, block);
    run.bytes += size;
    Granted(run, size);
    return block + 1;
}

void Free(void* udata, void* ptr)
{
    if (ptr == nullptr)
        return;
    auto& run = *static_cast<Run*>(udata);
    auto* block = static_cast<BlockHeader*>(ptr) - 1;
    run.bytes -= block->size;
    Unlink(block);
    std::free(block);
    // Freeing can be long work of one instruction: an object on a chain of
    // prototypes, let go, takes its chain with it, and the engine looks for
    // a finalizer through the rest of the chain for each object it frees.
    if ((++run.freeCount & 63) == 0)
        WorkSeen(run);
}

void* Realloc(void* udata, void* ptr, duk_size_t size)
{
    if (ptr == nullptr)
        return Alloc(udata, size);
    if (size == 0)
    {
        Free(udata, ptr);
        return nullptr;
    }
    auto& run = *static_cast<Run*>(udata);
    auto* block = static_cast<BlockHeader*>(ptr) - 1;
    const size_t old = block->size;
    if (size > old && LateForLargeBlock(run, size))
    {
        run.allocRefused = true;
        return nullptr;
    }
    const size_t cap = CapOf(run);
    if (size > old && (size > cap || run.bytes - old + size > cap))
    {
        RefuseAtCap(run, size);
        return nullptr;
    }
    auto* moved = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + size));
    if (moved == nullptr)
    {
        run.allocRefused = run.limitReached = true;
        return nullptr;
    }
    // The neighbours in the list point at the block where it is now.
    moved->prev->next = moved;
    moved->next->prev = moved;
    moved->size = size;
    run.bytes = run.bytes - old + size;
    Granted(run, size);
    // A collection at the memory cap compacts every object it keeps: many
    // blocks made smaller in one step of the engine.
    if (size <= old && (++run.freeCount & 63) == 0)
        WorkSeen(run);
    return moved + 1;
}

bool LimitReached(const Run& run) { return run.limitReached || run.refusedAtCap != 0; }

// ---------------------------------------------------------------------------
// The native stack: the engine goes no deeper than this address on the
// thread that runs it, which leaves room below for the natives and the
// framework's work they do, and for a garbage collection.
namespace
{
constexpr size_t STACK_MOST = (size_t) 6 << 20;
thread_local const char* stackLimit = nullptr;
// Whether the check found the stack low during the execution in progress.
thread_local bool stackWasLow = false;
// The engine notes the error it makes for a low stack through a call of our
// own (ErrorCreated): that one call gets through, within this reserve below
// the limit, so that the error stays the stack's.
constexpr size_t STACK_GRACE = (size_t) 256 << 10;
thread_local bool stackGrace = false;
// A collection can start at any allocation, below the limit within the
// grace included, and its marking recurses up to the engine's marking depth
// (DuktapeOverrides.h), each level a frame of at most so many bytes: some
// 250 in the sanitizer build, 100 in a release build.
constexpr size_t MARKING_STACK = (size_t) DUK_USE_MARK_AND_SWEEP_RECLIMIT * ZELTO_SCRIPT_MARKING_FRAME;
// Below the limit: the grace, a collection from its end, and room for the
// natives and what they call.
constexpr size_t STACK_RESERVE = STACK_GRACE + MARKING_STACK + ((size_t) 512 << 10);
} // namespace

void SetStackLimit()
{
    // The thread's stack does not move: find its lowest address once.
    thread_local const char* lowest = nullptr;
    thread_local bool known = false;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (!known)
    {
        known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0)
        {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0)
                lowest = static_cast<const char*>(addr);
            pthread_attr_destroy(&attr);
        }
    }
    const char* limit = here - STACK_MOST;
    if (lowest != nullptr && here > lowest + STACK_RESERVE && limit < lowest + STACK_RESERVE)
        limit = lowest + STACK_RESERVE;
    stackLimit = limit;
}

bool StackWasLow() { return stackWasLow; }

void BeginExecution(Run& run, double seconds)
{
    run.timedOut = false;
    run.allocRefused = false;
    run.limitReached = false;
    run.refusedAtCap = 0;
    stackWasLow = stackGrace = false;
    const double now = NowMs();
    run.deadlineMs = now + seconds * 1000.0;
    run.lateSinceCpuMs = -1.0;
    run.lastCheckMs = now;
    run.checkForward = false;
    run.executing = true;
    executingRun = &run;
}

void EndExecution(Run& run)
{
    executingRun = nullptr;
    run.executing = false;
    run.deadlineMs = NowMs() + 1000.0;
    run.timedOut = false;
}
} // namespace Duk

using namespace Duk;

int ZeltoScriptTimedOut(void* udata, duk_int_t* nextCountdown, duk_int_t* countdown)
{
    auto& run = *static_cast<Run*>(udata);
    run.countdown = countdown;
    const double now = NowMs();
    HardStopIfLate(run, now);
    if (!run.timedOut && now > run.deadlineMs)
        run.timedOut = true;
    if (run.timedOut)
        return 1;
    // The next check after about a millisecond of instructions at the pace
    // they went since this one: fewer at once when they went slowly, up to
    // twice as many when fast. When the check came forward, the time went to
    // work outside the instructions and says nothing of their pace.
    const double elapsed = now - run.lastCheckMs;
    duk_int_t n = run.interval;
    if (!run.checkForward)
    {
        if (elapsed > CHECK_EVERY_MS)
            n = (duk_int_t) juce::jmax(1.0, (double) n * CHECK_EVERY_MS / elapsed);
        else if (elapsed < CHECK_EVERY_MS / 2)
            n = juce::jmin(n * 2, MOST_INSTRUCTIONS_UNCHECKED);
    }
    run.checkForward = false;
    run.interval = n;
    run.lastCheckMs = now;
    *nextCountdown = n;
    return 0;
}

void ZeltoScriptBulkWork(void)
{
    if (Run* run = executingRun)
        WorkSeen(*run);
}

int ZeltoScriptStackLow(void* ctx)
{
    // Every call, number conversion and level of JSON: the time, and past
    // the deadline the work in C in progress ends (the engine's own check
    // ends the instructions after it).
    Run* run = executingRun;
    if (run != nullptr)
    {
        const double now = CoarseNowMs();
        if (CheckDue(*run, now) && CheckForward(*run, now) && !run->timedOut)
        {
            run->timedOut = true;
            duk_range_error(static_cast<duk_context*>(ctx), "execution timeout");
        }
    }

    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (stackLimit == nullptr || here >= stackLimit)
        return 0;
    if (stackGrace && here >= stackLimit - STACK_GRACE)
    {
        stackGrace = false;
        return 0;
    }
    stackWasLow = stackGrace = true;
    return 1;
}

void ZeltoScriptFatalNote(void* udata, const char* msg)
{
    if (udata != nullptr)
        static_cast<Run*>(udata)->fatal = true;
    juce::Logger::outputDebugString(juce::String("Script engine fatal error: ") + (msg != nullptr ? msg : ""));
}
