// Our settings of the script engine. The build writes the engine's
// configuration header with this file included at its override marker, so
// these lines come after the engine's defaults and replace them.
//
// Every limit of a run comes from here and from the allocator and callbacks
// that DukRun.cpp gives the engine:
// - a time limit per execution, looked at about every millisecond of work
//   however much one instruction costs: the interrupt counter calls the
//   time-out check, which sets how many instructions come before the next
//   one by how fast they went; and the engine's other ways of working long
//   (calls, number conversions, copies and comparisons of many bytes,
//   allocations and frees) bring that check forward;
// - the native stack check: deep recursion through C ends in a RangeError
//   before the thread's stack runs out;
// - the recursion limits, written out;
// - a fatal handler that never returns into the engine.

// An error thrown by the engine unwinds C++ frames (our natives' values).
#define DUK_USE_CPP_EXCEPTIONS

// The time-out check is expanded only in the engine's interrupt handler,
// where `ctr` is the countdown it is about to start and `thr` the thread that
// keeps it: the check sets the countdown, and keeps where it is so that work
// seen elsewhere can end it early (as the engine itself does to interrupt at
// the next instruction).
#define DUK_USE_INTERRUPT_COUNTER
#undef DUK_USE_EXEC_TIMEOUT_CHECK
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) ZeltoScriptTimedOut((udata), &ctr, &thr->interrupt_counter)

// Expanded only in the engine's native stack check, which runs at every call,
// number conversion and level of JSON, with the thread as `thr`.
#undef DUK_USE_NATIVE_STACK_CHECK
#define DUK_USE_NATIVE_STACK_CHECK() ZeltoScriptStackLow((void*) thr)

// Copies and comparisons of many bytes (a comparison of two long texts is one
// instruction) bring the time check forward, every ZELTO_SCRIPT_BULK_CHUNK
// bytes of a long one: the first touch of a fresh block's pages makes even a
// copy cost milliseconds a megabyte.
#define ZELTO_SCRIPT_BULK_BYTES 4096
#define ZELTO_SCRIPT_BULK_CHUNK ((size_t) 256 << 10)
void ZeltoScriptBulkWork(void);
static inline void* ZeltoScriptMemcpy(void* to, const void* from, size_t n)
{
    for (size_t at = 0; at < n; at += ZELTO_SCRIPT_BULK_CHUNK)
    {
        const size_t part = n - at < ZELTO_SCRIPT_BULK_CHUNK ? n - at : ZELTO_SCRIPT_BULK_CHUNK;
        memcpy((char*) to + at, (const char*) from + at, part);
        if (n >= ZELTO_SCRIPT_BULK_BYTES)
            ZeltoScriptBulkWork();
    }
    return to;
}
static inline void* ZeltoScriptMemmove(void* to, const void* from, size_t n)
{
    // Overlapping parts move in the order that reads each byte before it is
    // written over: from the start when moving down, from the end when up.
    const int down = (char*) to < (const char*) from;
    for (size_t done = 0; done < n;)
    {
        const size_t part = n - done < ZELTO_SCRIPT_BULK_CHUNK ? n - done : ZELTO_SCRIPT_BULK_CHUNK;
        const size_t at = down ? done : n - done - part;
        memmove((char*) to + at, (const char*) from + at, part);
        done += part;
        if (n >= ZELTO_SCRIPT_BULK_BYTES)
            ZeltoScriptBulkWork();
    }
    return to;
}
static inline int ZeltoScriptMemcmp(const void* a, const void* b, size_t n)
{
    for (size_t at = 0; at < n; at += ZELTO_SCRIPT_BULK_CHUNK)
    {
        const size_t part = n - at < ZELTO_SCRIPT_BULK_CHUNK ? n - at : ZELTO_SCRIPT_BULK_CHUNK;
        const int r = memcmp((const char*) a + at, (const char*) b + at, part);
        if (n >= ZELTO_SCRIPT_BULK_BYTES)
            ZeltoScriptBulkWork();
        if (r != 0)
            return r;
    }
    return 0;
}
#undef DUK_MEMCPY
#define DUK_MEMCPY ZeltoScriptMemcpy
#undef DUK_MEMMOVE
#define DUK_MEMMOVE ZeltoScriptMemmove
#undef DUK_MEMCMP
#define DUK_MEMCMP ZeltoScriptMemcmp

// A fatal error notes itself in the run's state and leaves the engine as the
// engine's own C++ fatal exception, which no protected call catches (the
// macro is expanded only inside the engine, where that class is defined).
#undef DUK_USE_FATAL_HANDLER
#define DUK_USE_FATAL_HANDLER(udata, msg) \
    do { ZeltoScriptFatalNote((udata), (msg)); throw duk_fatal_exception((msg)); } while (0)

// Calls in progress (scripts' own functions) and native calls nested through
// getters, toString, eval and the like.
#undef DUK_USE_CALLSTACK_LIMIT
#define DUK_USE_CALLSTACK_LIMIT 10000
#undef DUK_USE_NATIVE_CALL_RECLIMIT
#define DUK_USE_NATIVE_CALL_RECLIMIT 500
#undef DUK_USE_VALSTACK_LIMIT
#define DUK_USE_VALSTACK_LIMIT 1000000L
// Nesting in the compiler, JSON, CBOR and regular expressions (which scripts
// cannot run, see DukDialect.cpp).
#undef DUK_USE_COMPILER_RECLIMIT
#define DUK_USE_COMPILER_RECLIMIT 2500
#undef DUK_USE_JSON_ENC_RECLIMIT
#define DUK_USE_JSON_ENC_RECLIMIT 1000
#undef DUK_USE_JSON_DEC_RECLIMIT
#define DUK_USE_JSON_DEC_RECLIMIT 1000
#undef DUK_USE_CBOR_ENC_RECLIMIT
#define DUK_USE_CBOR_ENC_RECLIMIT 1000
#undef DUK_USE_CBOR_DEC_RECLIMIT
#define DUK_USE_CBOR_DEC_RECLIMIT 1000
// Marking recurses in C up to this depth; an object deeper in a structure
// than that is marked later, by a scan of the whole heap for each so many
// levels: a chain of 200,000 objects costs a collection 7 such scans in a
// release build (800 at the engine's own 256), 25 in a sanitizer or debug
// build, whose frames are larger. The native stack keeps room for it below
// the stack check's limit (DukRun.cpp), since a collection can start
// at any allocation, the deepest a script reaches included.
#undef DUK_USE_MARK_AND_SWEEP_RECLIMIT
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define DUK_USE_MARK_AND_SWEEP_RECLIMIT 32768
#define ZELTO_SCRIPT_MARKING_FRAME 128
#else
#define DUK_USE_MARK_AND_SWEEP_RECLIMIT 8192
#define ZELTO_SCRIPT_MARKING_FRAME 320
#endif
#undef DUK_USE_REGEXP_COMPILER_RECLIMIT
#define DUK_USE_REGEXP_COMPILER_RECLIMIT 10000
#undef DUK_USE_REGEXP_EXECUTOR_RECLIMIT
#define DUK_USE_REGEXP_EXECUTOR_RECLIMIT 10000

// Frames an error remembers: enough to reach the script's own line through
// natives nested in natives.
#undef DUK_USE_TRACEBACK_DEPTH
#define DUK_USE_TRACEBACK_DEPTH 32

// The callbacks, defined in DukRun.cpp. The time-out check and the fatal
// note get the heap's user data, the run's state; the stack check the
// engine's context.
int ZeltoScriptTimedOut(void* udata, duk_int_t* nextCountdown, duk_int_t* countdown);
int ZeltoScriptStackLow(void* ctx);
void ZeltoScriptFatalNote(void* udata, const char* msg);
