// Our settings of the script engine. The build writes the engine's
// configuration header with this file included at its override marker, so
// these lines come after the engine's defaults and replace them.
//
// Every limit of a run comes from here and from the allocator and callbacks
// that DukRunLimits.cpp gives the engine:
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
// instruction) bring the time check forward.
#define ZELTO_SCRIPT_BULK_BYTES 4096
void ZeltoScriptBulkWork(void);
static inline void* ZeltoScriptMemcpy(void* to, const void* from, size_t n)
{
    void* r = memcpy(to, from, n);
    if (n >= ZELTO_SCRIPT_BULK_BYTES)
        ZeltoScriptBulkWork();
    return r;
}
static inline void* ZeltoScriptMemmove(void* to, const void* from, size_t n)
{
    void* r = memmove(to, from, n);
    if (n >= ZELTO_SCRIPT_BULK_BYTES)
        ZeltoScriptBulkWork();
    return r;
}
static inline int ZeltoScriptMemcmp(const void* a, const void* b, size_t n)
{
    const int r = memcmp(a, b, n);
    if (n >= ZELTO_SCRIPT_BULK_BYTES)
        ZeltoScriptBulkWork();
    return r;
}
#undef DUK_MEMCPY
#define DUK_MEMCPY ZeltoScriptMemcpy
#undef DUK_MEMMOVE
#define DUK_MEMMOVE ZeltoScriptMemmove
#undef DUK_MEMCMP
#define DUK_MEMCMP ZeltoScriptMemcmp

// A fatal error notes itself in the run's limits and leaves the engine as the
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
// Nesting in the compiler, JSON, CBOR, the garbage collector's marking and
// regular expressions (which scripts cannot run, see DukDialect.cpp).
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
#undef DUK_USE_MARK_AND_SWEEP_RECLIMIT
#define DUK_USE_MARK_AND_SWEEP_RECLIMIT 256
#undef DUK_USE_REGEXP_COMPILER_RECLIMIT
#define DUK_USE_REGEXP_COMPILER_RECLIMIT 10000
#undef DUK_USE_REGEXP_EXECUTOR_RECLIMIT
#define DUK_USE_REGEXP_EXECUTOR_RECLIMIT 10000

// Frames an error remembers: enough to reach the script's own line through
// natives nested in natives.
#undef DUK_USE_TRACEBACK_DEPTH
#define DUK_USE_TRACEBACK_DEPTH 32

// The callbacks, defined in DukRunLimits.cpp. The time-out check and the fatal
// note get the heap's user data, the run's limits; the stack check the
// engine's context.
int ZeltoScriptTimedOut(void* udata, duk_int_t* nextCountdown, duk_int_t* countdown);
int ZeltoScriptStackLow(void* ctx);
void ZeltoScriptFatalNote(void* udata, const char* msg);
