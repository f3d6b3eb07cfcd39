// One run of the engine: its state (the heap's user data: the heap's blocks,
// its time and memory, the natives, the registered objects and the names of
// the code), the allocator that caps its memory, the time checks with the
// hard stop past the time limit, and the native stack check.
#pragma once

#include "script/DukBridge.h"
#include <duktape.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace Duk
{
// A value of the run put back as it was when the scope ends, however it ends.
template <typename T>
struct RestoredOnExit
{
    explicit RestoredOnExit(T& v) : place(v), saved(v) {}
    ~RestoredOnExit() { place = saved; }
    JUCE_DECLARE_NON_COPYABLE(RestoredOnExit)
    T& place;
    const T saved;
};

// In front of every block the engine holds: its size, and its place in the
// list of the heap's blocks (which frees a heap the engine was stopped in
// without calling the engine). The engine's blocks stay 16-byte aligned.
struct alignas(16) BlockHeader
{
    BlockHeader* prev;
    BlockHeader* next;
    size_t size;
};
static_assert(sizeof(BlockHeader) % 16 == 0, "blocks must stay aligned");
} // namespace Duk

// ===========================================================================
// The run's state, the heap's user data
// ===========================================================================
struct DukEngine::Run
{
    Run() = default;
    // Frees the heap: every block of it.
    ~Run()
    {
        for (Duk::BlockHeader* b = blocks.next; b != &blocks;)
        {
            Duk::BlockHeader* next = b->next;
            std::free(b);
            b = next;
        }
    }
    JUCE_DECLARE_NON_COPYABLE(Run)

    duk_context* ctx = nullptr;
    // Every block of the heap, in a ring through this head.
    Duk::BlockHeader blocks { &blocks, &blocks, 0 };

    // An execution is in progress (set inside execute() only: not while the
    // heap is made, set up or destroyed). Once it has used a little of its
    // thread's processor time past the time limit, it ends at once, the heap
    // abandoned: the thread's processor time when the limit was first seen
    // passed (negative: not yet), and whether that stop came.
    bool executing = false;
    double lateSinceCpuMs = -1.0;
    bool hardStopped = false;

    // Time: the deadline of the execution in progress; once it has passed
    // the check keeps saying so until the execution is over, so that no
    // script can catch its way past it.
    double deadlineMs = 0.0;
    bool timedOut = false;
    // The engine's time check: when it last ran, how many instructions it
    // let run until the next one, and the engine's countdown to it (known
    // from the first check on; set to 0 to bring the check forward). Whether
    // the next check was brought forward by work outside the instructions.
    double lastCheckMs = 0.0;
    duk_int_t interval = 1;
    duk_int_t* countdown = nullptr;
    bool checkForward = false;
    // Memory held (each block's size is kept in front of it) and whether an
    // allocation was refused during the execution in progress.
    size_t bytes = 0;
    // A lower cap for the built-in call in progress (0: none).
    size_t callCap = 0;
    // Blocks allocated and freed (every so many look at the time).
    unsigned allocCount = 0;
    unsigned freeCount = 0;
    bool allocRefused = false;
    // The size of the last allocation refused at the memory cap and not yet
    // granted when the engine asked again after collecting (0: none).
    size_t refusedAtCap = 0;
    bool fatal = false;
    // The execution in progress reached one of the engine's limits (memory,
    // stack, recursion, call depth), whether or not the script caught it.
    bool limitReached = false;
    // Text bytes the native call in progress has taken from the script.
    size_t bridgeBytes = 0;

    // The natives of the registered objects, by index (the functions'
    // "magic" number), and the objects with their heap pointers.
    std::vector<juce::var::NativeFunction> natives;
    struct Registered
    {
        void* heapPtr;
        juce::DynamicObject::Ptr object;
    };
    std::vector<Registered> objects;

    // The name of the code executing, and of the code whose lines its
    // errors name.
    std::string codeName;
    std::string fileName;
};

namespace Duk
{
using Run = DukEngine::Run;

double NowMs();

// A lower cap on the heap for the built-in call in progress (a JSON text the
// engine makes in C): what the heap holds now and `more`, for as long as
// this lasts, however the call ends.
struct CallCap
{
    CallCap(Run& run, size_t more) : capped(run.callCap)
    {
        const size_t cap = run.bytes + more;
        run.callCap = capped.saved != 0 ? juce::jmin(capped.saved, cap) : cap;
    }
    RestoredOnExit<size_t> capped;
};

Run& RunOf(duk_context* ctx);

// How much of its thread's processor time an execution that still has not
// ended past the time limit (work in C that reaches no time check, or a
// script catching its way on) may use before it is stopped outright.
constexpr double HARD_STOP_AFTER_MS = 100.0;

// The time check's pace: about every millisecond of the script's work, and
// never more than so many instructions apart, since one instruction the
// engine does in C without a call, a large copy or an allocation (a lookup
// through a chain of 10,000 prototypes, a character of a long text beyond
// ASCII, a sparse array shortened) can cost up to a few milliseconds.
constexpr double CHECK_EVERY_MS = 1.0;
constexpr duk_int_t MOST_INSTRUCTIONS_UNCHECKED = 64;

// The time, now: past the deadline the execution ends.
void CheckTimeNow(duk_context* ctx);

// Every so many steps of our own loops over a script's values, the time.
void CheckTime(duk_context* ctx, int step);

// The allocator of a run's heap (its user data the Run).
void* Alloc(void* udata, duk_size_t size);
void* Realloc(void* udata, void* ptr, duk_size_t size);
void Free(void* udata, void* ptr);

// Whether the execution in progress reached one of the engine's limits: an
// error that names one was made, or an allocation at the memory cap stayed
// refused after the engine collected its garbage.
bool LimitReached(const Run& run);

// An execution of the run starts on this thread; the execution on this
// thread ends.
void BeginExecution(Run& run, double seconds);
void EndExecution(Run& run);

// The native stack's limit for executions on this thread.
void SetStackLimit();
// Whether the stack check found the stack low during the execution.
bool StackWasLow();
} // namespace Duk
