#include "script/DukBridge.h"
#include <duktape.h>
#include <pthread.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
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
} // namespace

// ===========================================================================
// The run's limits, the heap's user data
// ===========================================================================
struct DukEngine::Run
{
    Run() = default;
    // Frees the blocks left: none once the engine destroyed its heap, all of
    // them for a heap that was abandoned.
    ~Run()
    {
        for (BlockHeader* b = blocks.next; b != &blocks;)
        {
            BlockHeader* next = b->next;
            std::free(b);
            b = next;
        }
    }
    JUCE_DECLARE_NON_COPYABLE(Run)

    duk_context* ctx = nullptr;
    // Every block of the heap, in a ring through this head.
    BlockHeader blocks { &blocks, &blocks, 0 };

    // An execution is in progress (set inside execute() only: not while the
    // heap is made, set up or destroyed). Past its hard deadline (a little
    // after the time limit) it ends at once, the heap abandoned.
    bool executing = false;
    double hardDeadlineMs = 0.0;
    bool hardStopped = false;

    // Time: the deadline of the execution in progress; once it has passed
    // the check keeps saying so until the execution is over, so that no
    // script can catch its way past it.
    double deadlineMs = 0.0;
    bool timedOut = false;
    // Memory held (each block's size is kept in front of it) and whether an
    // allocation was refused during the execution in progress.
    size_t bytes = 0;
    // A lower cap for the built-in call in progress (0: none).
    size_t callCap = 0;
    // Blocks allocated (every so many small ones look at the time).
    unsigned allocCount = 0;
    bool allocRefused = false;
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

    // The script's own file name in errors.
    std::string fileName;
};

namespace
{
using Run = DukEngine::Run;

double NowMs() { return juce::Time::getMillisecondCounterHiRes(); }

Run& RunOf(duk_context* ctx)
{
    duk_memory_functions f;
    duk_get_memory_functions(ctx, &f);
    return *static_cast<Run*>(f.udata);
}

// How long after the time limit an execution that still has not ended (work
// in C that reaches no time check, or a script catching its way on) is
// stopped outright.
constexpr double HARD_STOP_AFTER_MS = 100.0;

// Past the hard deadline the execution ends at once, by the engine's fatal
// error, which no catch site of the engine or of the script stops: it leaves
// the engine mid-work (perhaps inside a garbage collection), so the heap is
// abandoned and nothing calls into it again (DukEngine::execute).
void HardStopIfLate(Run& run, double now)
{
    if (!run.executing || now <= run.hardDeadlineMs)
        return;
    run.executing = false;
    run.hardStopped = run.timedOut = true;
    duk_fatal(run.ctx, "execution timeout");
}

// The time, now: past the deadline the execution ends.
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

// Every so many steps of our own loops over a script's values, the time.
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
constexpr size_t LARGE_BLOCK = (size_t) 4 << 10;

bool LateForLargeBlock(Run& run, size_t size)
{
    if (!run.timedOut)
    {
        if (size < LARGE_BLOCK && (++run.allocCount & 63) != 0)
            return false;
        const double now = NowMs();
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
    const size_t cap = run.callCap != 0 ? run.callCap : DukEngine::MEMORY_LIMIT;
    if (size > cap || run.bytes + size > cap)
    {
        run.allocRefused = run.limitReached = true;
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
    return block + 1;
}

void Free(void* udata, void* ptr)
{
    if (ptr == nullptr)
        return;
    auto* block = static_cast<BlockHeader*>(ptr) - 1;
    static_cast<Run*>(udata)->bytes -= block->size;
    Unlink(block);
    std::free(block);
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
    const size_t cap = run.callCap != 0 ? run.callCap : DukEngine::MEMORY_LIMIT;
    if (size > old && (size > cap || run.bytes - old + size > cap))
    {
        run.allocRefused = run.limitReached = true;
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
    return moved + 1;
}

// ---------------------------------------------------------------------------
// The native stack: the engine goes no deeper than this address on the
// thread that runs it, which leaves room below for the natives and the
// framework's work they do.
constexpr size_t STACK_RESERVE = (size_t) 1 << 20;
constexpr size_t STACK_MOST = (size_t) 6 << 20;
thread_local const char* stackLimit = nullptr;
// Whether the check found the stack low during the execution in progress.
thread_local bool stackWasLow = false;
// The engine notes the error it makes for a low stack through a call of our
// own (ErrorCreated): that one call gets through, within this reserve below
// the limit, so that the error stays the stack's.
constexpr size_t STACK_GRACE = (size_t) 256 << 10;
thread_local bool stackGrace = false;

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
} // namespace

int ZeltoScriptTimedOut(void* udata)
{
    auto& run = *static_cast<Run*>(udata);
    const double now = NowMs();
    HardStopIfLate(run, now);
    if (!run.timedOut && now > run.deadlineMs)
        run.timedOut = true;
    return run.timedOut ? 1 : 0;
}

int ZeltoScriptStackLow(void)
{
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

namespace
{
// ===========================================================================
// Text: the engine keeps characters beyond the Basic Multilingual Plane as
// surrogate pairs, each half a 3-byte sequence (CESU-8); the program keeps
// UTF-8.
// ===========================================================================

// One character of extended UTF-8 at p (before end): its code and length;
// -1 for a byte that starts nothing valid.
int32_t Decode(const unsigned char* p, const unsigned char* end, int& length)
{
    const unsigned char c = p[0];
    length = 1;
    if (c < 0x80)
        return c;
    int n;
    int32_t code;
    if ((c & 0xE0) == 0xC0) { n = 2; code = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; code = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; code = c & 0x07; }
    else return -1;
    if (end - p < n)
        return -1;
    for (int i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (p[i] & 0x3F);
    }
    length = n;
    return code;
}

void Encode(uint32_t code, std::string& out)
{
    if (code < 0x80)
        out += (char) code;
    else if (code < 0x800)
    {
        out += (char) (0xC0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += (char) (0xE0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3F));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
}

// The engine's text as valid UTF-8: pairs joined, lone halves and bytes that
// start nothing as U+FFFD.
juce::String FromEngineText(const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    bool plain = true;
    for (const auto* q = p; q < end; ++q)
        if (*q >= 0x80)
        {
            plain = false;
            break;
        }
    if (plain)
        return juce::String(juce::CharPointer_ASCII(data), (size_t) size);
    std::string out;
    out.reserve(size);
    while (p < end)
    {
        int n;
        int32_t code = Decode(p, end, n);
        p += n;
        if (code >= 0xD800 && code <= 0xDBFF && p < end)
        {
            int m;
            const int32_t low = Decode(p, end, m);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                p += m;
            }
        }
        if (code < 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            code = 0xFFFD;
        Encode((uint32_t) code, out);
    }
    return juce::String::fromUTF8(out.data(), (int) out.size());
}

juce::String TextAt(duk_context* ctx, duk_idx_t idx)
{
    duk_size_t size = 0;
    const char* data = duk_get_lstring(ctx, idx, &size);
    return data != nullptr ? FromEngineText(data, size) : juce::String();
}

// UTF-8 (valid, as the program's strings are) in the engine's form.
void PushUtf8(duk_context* ctx, const char* data, size_t size)
{
    bool astral = false;
    for (size_t i = 0; i < size; ++i)
        if ((unsigned char) data[i] >= 0xF0)
        {
            astral = true;
            break;
        }
    if (!astral)
    {
        duk_push_lstring(ctx, data, size);
        return;
    }
    std::string out;
    out.reserve(size + size / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end)
    {
        int n;
        int32_t code = Decode(p, end, n);
        p += n;
        if (code < 0)
            code = 0xFFFD;
        if (code >= 0x10000)
        {
            Encode((uint32_t) (0xD800 + ((code - 0x10000) >> 10)), out);
            Encode((uint32_t) (0xDC00 + ((code - 0x10000) & 0x3FF)), out);
        }
        else
            Encode((uint32_t) code, out);
    }
    duk_push_lstring(ctx, out.data(), out.size());
}

void PushText(duk_context* ctx, const juce::String& s)
{
    PushUtf8(ctx, s.toRawUTF8(), s.getNumBytesAsUTF8());
}

// ===========================================================================
// Values across the bridge
// ===========================================================================

juce::var NumberVar(double d)
{
    // An integral number is an int (an int64 where it needs one).
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
    {
        const auto i = (juce::int64) d;
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return juce::var((int) i);
        return juce::var(i);
    }
    return juce::var(d);
}

struct ToVar
{
    duk_context* ctx;
    std::vector<void*> path;
    int count = 0;

    // Every text is copied, however often the value refers to it: its bytes
    // count against the engine's memory, and each copy looks at the time.
    void TakeText(duk_idx_t idx)
    {
        duk_size_t size = 0;
        duk_get_lstring(ctx, idx, &size);
        Run& run = RunOf(ctx);
        run.bridgeBytes += (size_t) size;
        if (run.bytes + run.bridgeBytes > DukEngine::MEMORY_LIMIT)
        {
            run.limitReached = true;
            duk_range_error(ctx, "value too large for a native of the program (alloc failed)");
        }
        if (size >= 4096)
            CheckTimeNow(ctx);
    }

    juce::var operator()(duk_idx_t idx, int depth)
    {
        idx = duk_normalize_index(ctx, idx);
        switch (duk_get_type(ctx, idx))
        {
            case DUK_TYPE_NONE:
            case DUK_TYPE_UNDEFINED: return juce::var::undefined();
            case DUK_TYPE_NULL: return juce::var();
            case DUK_TYPE_BOOLEAN: return juce::var((bool) duk_get_boolean(ctx, idx));
            case DUK_TYPE_NUMBER: return NumberVar(duk_get_number(ctx, idx));
            case DUK_TYPE_STRING:
                if (duk_is_symbol(ctx, idx))
                    return juce::var::undefined();
                TakeText(idx);
                return juce::var(TextAt(ctx, idx));
            case DUK_TYPE_OBJECT: break;
            case DUK_TYPE_LIGHTFUNC:
            case DUK_TYPE_BUFFER: return juce::var(new juce::DynamicObject());
            default: return juce::var::undefined();
        }
        if (duk_is_function(ctx, idx))
            return juce::var(new juce::DynamicObject());
        // A String object is its text (not an object of one property per
        // character).
        if (duk_get_prop_string(ctx, idx, "\x82" "Value") && duk_is_string(ctx, -1) && !duk_is_symbol(ctx, -1))
        {
            TakeText(-1);
            juce::var text(TextAt(ctx, -1));
            duk_pop(ctx);
            return text;
        }
        duk_pop(ctx);

        if (++count > DukEngine::MAX_BRIDGE_VALUES)
            duk_range_error(ctx, "value too large for a native of the program");
        if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
            duk_range_error(ctx, "value nested too deeply for a native of the program");
        void* self = duk_get_heapptr(ctx, idx);
        for (void* p : path)
            if (p == self)
                duk_type_error(ctx, "cyclic value passed to a native of the program");
        path.push_back(self);

        juce::var result;
        if (duk_is_array(ctx, idx))
        {
            const double length = (double) duk_get_length(ctx, idx);
            if (length > DukEngine::MAX_BRIDGE_VALUES)
                duk_range_error(ctx, "value too large for a native of the program");
            juce::Array<juce::var> items;
            items.ensureStorageAllocated((int) length);
            for (duk_uarridx_t i = 0; i < (duk_uarridx_t) length; ++i)
            {
                CheckTime(ctx, ++count);
                if (count > DukEngine::MAX_BRIDGE_VALUES)
                    duk_range_error(ctx, "value too large for a native of the program");
                duk_get_prop_index(ctx, idx, i);
                items.add((*this)(-1, depth + 1));
                duk_pop(ctx);
            }
            result = juce::var(std::move(items));
        }
        else
        {
            juce::DynamicObject::Ptr object(new juce::DynamicObject());
            duk_enum(ctx, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
            while (duk_next(ctx, -1, 1))
            {
                CheckTime(ctx, ++count);
                if (count > DukEngine::MAX_BRIDGE_VALUES)
                    duk_range_error(ctx, "value too large for a native of the program");
                const juce::String key = TextAt(ctx, -2);
                juce::var value = (*this)(-1, depth + 1);
                if (key.isNotEmpty())
                    object->setProperty(juce::Identifier(key), value);
                duk_pop_2(ctx);
            }
            duk_pop(ctx);
            result = juce::var(object.get());
        }
        path.pop_back();
        return result;
    }
};

void PushVar(duk_context* ctx, const juce::var& v, int depth = 0)
{
    if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
        duk_range_error(ctx, "value nested too deeply from a native of the program");
    if (v.isUndefined())
        duk_push_undefined(ctx);
    else if (v.isVoid())
        duk_push_null(ctx);
    else if (v.isBool())
        duk_push_boolean(ctx, (bool) v);
    else if (v.isInt())
        duk_push_int(ctx, (int) v);
    else if (v.isInt64())
        duk_push_number(ctx, (double) (juce::int64) v);
    else if (v.isDouble())
        duk_push_number(ctx, (double) v);
    else if (v.isString())
        PushText(ctx, v.toString());
    else if (const auto* items = v.getArray())
    {
        duk_require_stack(ctx, 2);
        const duk_idx_t arr = duk_push_array(ctx);
        duk_uarridx_t i = 0;
        for (const auto& item : *items)
        {
            PushVar(ctx, item, depth + 1);
            duk_put_prop_index(ctx, arr, i++);
        }
    }
    else if (auto* object = v.getDynamicObject())
    {
        duk_require_stack(ctx, 2);
        const duk_idx_t obj = duk_push_object(ctx);
        for (const auto& p : object->getProperties())
        {
            if (p.value.isMethod())
                continue;
            PushVar(ctx, p.value, depth + 1);
            duk_put_prop_string(ctx, obj, p.name.toString().toRawUTF8());
        }
    }
    else
        duk_push_undefined(ctx);
}

// A native of a registered object: its arguments and `this` as juce::vars,
// its result back. An exception it throws becomes the script's error, thrown
// once every juce value of the call is gone.
duk_ret_t CallNative(duk_context* ctx)
{
    CheckTimeNow(ctx);
    char failure[256] = {};
    bool tooLarge = false;
    {
        Run& run = RunOf(ctx);
        // The texts of this call count until it returns.
        const RestoredOnExit<size_t> bridged(run.bridgeBytes);
        const auto& fn = run.natives[(size_t) duk_get_current_magic(ctx)];
        const duk_idx_t n = duk_get_top(ctx);

        juce::var self;
        duk_push_this(ctx);
        if (duk_is_object(ctx, -1))
        {
            void* p = duk_get_heapptr(ctx, -1);
            for (const auto& r : run.objects)
                if (r.heapPtr == p)
                    self = juce::var(r.object.get());
        }
        duk_pop(ctx);

        juce::Array<juce::var> args;
        juce::var result;
        try
        {
            args.ensureStorageAllocated((int) n);
            ToVar convert { ctx, {} };
            for (duk_idx_t i = 0; i < n; ++i)
                args.add(convert(i, 0));
        }
        catch (const std::bad_alloc&)
        {
            // The program's memory ran out: a limit of the run.
            run.limitReached = tooLarge = true;
            std::strncpy(failure, "value too large for a native of the program (alloc failed)", sizeof(failure) - 1);
        }
        try
        {
            if (failure[0] == 0)
                result = fn(juce::var::NativeFunctionArgs(self, args.begin(), args.size()));
        }
        catch (const std::bad_alloc&)
        {
            run.limitReached = true;
            std::strncpy(failure, "Out of memory", sizeof(failure) - 1);
        }
        catch (const std::exception& e)
        {
            std::strncpy(failure, e.what(), sizeof(failure) - 1);
            if (failure[0] == 0)
                std::strncpy(failure, "Error in a native of the program", sizeof(failure) - 1);
        }
        catch (...)
        {
            std::strncpy(failure, "Error in a native of the program", sizeof(failure) - 1);
        }
        if (failure[0] == 0)
        {
            PushVar(ctx, result);
            return 1;
        }
    }
    if (tooLarge)
        return duk_range_error(ctx, "%s", failure);
    return duk_generic_error(ctx, "%s", failure);
}

// ===========================================================================
// The dialect
// ===========================================================================

// Puts the function on top as a hidden (not enumerable) method of the
// object at idx.
void DefineHidden(duk_context* ctx, duk_idx_t obj, const char* name)
{
    obj = duk_normalize_index(ctx, obj);
    duk_push_string(ctx, name);
    duk_swap_top(ctx, -2);
    duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE
                               | DUK_DEFPROP_CLEAR_ENUMERABLE);
}

void DefineFunction(duk_context* ctx, duk_idx_t obj, const char* name, duk_c_function f, duk_idx_t nargs, int magic = 0)
{
    obj = duk_normalize_index(ctx, obj);
    duk_push_c_function(ctx, f, nargs);
    if (magic != 0)
        duk_set_magic(ctx, -1, magic);
    DefineHidden(ctx, obj, name);
}

// --- Math ------------------------------------------------------------------
duk_ret_t MathRandInt(duk_context* ctx)
{
    // From the first up to (not including) the larger of the two.
    const double from = std::trunc(duk_to_number(ctx, 0)), to = std::trunc(duk_to_number(ctx, 1));
    if (!std::isfinite(from) || !std::isfinite(to) || to <= from)
    {
        duk_push_number(ctx, std::isfinite(from) ? from : 0.0);
        return 1;
    }
    const double r = juce::Random::getSystemRandom().nextDouble();
    duk_push_number(ctx, std::floor(from + r * (to - from)));
    return 1;
}
duk_ret_t MathRange(duk_context* ctx)
{
    // The value kept within [low, high].
    const double v = duk_to_number(ctx, 0), low = duk_to_number(ctx, 1), high = duk_to_number(ctx, 2);
    duk_push_number(ctx, v < low ? low : (high < v ? high : v));
    return 1;
}
duk_ret_t MathOne(duk_context* ctx)
{
    const double x = duk_to_number(ctx, 0);
    double r = 0.0;
    switch (duk_get_current_magic(ctx))
    {
        case 1: r = x * x; break;
        case 2: r = x * (180.0 / juce::MathConstants<double>::pi); break;
        case 3: r = x * (juce::MathConstants<double>::pi / 180.0); break;
        case 4: r = x > 0 ? 1.0 : (x < 0 ? -1.0 : x); break;
        case 5: r = std::sinh(x); break;
        case 6: r = std::cosh(x); break;
        case 7: r = std::tanh(x); break;
        case 8: r = std::asinh(x); break;
        case 9: r = std::acosh(x); break;
        case 10: r = std::atanh(x); break;
        default: break;
    }
    duk_push_number(ctx, r);
    return 1;
}

// --- Values by value: contains, remove, clone -------------------------------
// Arrays are equal when their elements are, in order; other values when they
// are strictly equal.
bool SameValue(duk_context* ctx, duk_idx_t a, duk_idx_t b, int depth, int& steps)
{
    a = duk_normalize_index(ctx, a);
    b = duk_normalize_index(ctx, b);
    CheckTime(ctx, ++steps);
    if (duk_strict_equals(ctx, a, b))
        return true;
    if (!duk_is_array(ctx, a) || !duk_is_array(ctx, b))
        return false;
    if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
        duk_range_error(ctx, "Recursion too deep comparing arrays");
    const duk_size_t n = duk_get_length(ctx, a);
    if (n != duk_get_length(ctx, b))
        return false;
    if ((double) n > DukEngine::MAX_WALK_LENGTH)
        duk_range_error(ctx, "array too long to compare");
    duk_require_stack(ctx, 4);
    for (duk_uarridx_t i = 0; i < (duk_uarridx_t) n; ++i)
    {
        duk_get_prop_index(ctx, a, i);
        duk_get_prop_index(ctx, b, i);
        const bool same = SameValue(ctx, -2, -1, depth + 1, steps);
        duk_pop_2(ctx);
        if (!same)
            return false;
    }
    return true;
}

double WalkLength(duk_context* ctx, duk_idx_t obj)
{
    duk_get_prop_string(ctx, obj, "length");
    const double length = (double) duk_to_uint32(ctx, -1);
    duk_pop(ctx);
    if (length > DukEngine::MAX_WALK_LENGTH)
        duk_range_error(ctx, "array too long (more than %d elements)", (int) DukEngine::MAX_WALK_LENGTH);
    return length;
}

duk_ret_t ArrayContains(duk_context* ctx)
{
    duk_set_top(ctx, 1);
    duk_push_this(ctx);
    duk_to_object(ctx, 1);
    const double n = WalkLength(ctx, 1);
    int steps = 0;
    for (duk_uarridx_t i = 0; i < (duk_uarridx_t) n; ++i)
    {
        duk_get_prop_index(ctx, 1, i);
        const bool same = SameValue(ctx, -1, 0, 0, steps);
        duk_pop(ctx);
        if (same)
        {
            duk_push_true(ctx);
            return 1;
        }
    }
    duk_push_false(ctx);
    return 1;
}

duk_ret_t ArrayRemove(duk_context* ctx)
{
    // Every element equal to the value goes; the rest close up in order.
    duk_set_top(ctx, 1);
    duk_push_this(ctx);
    duk_to_object(ctx, 1);
    const double n = WalkLength(ctx, 1);
    int steps = 0;
    duk_uarridx_t kept = 0;
    for (duk_uarridx_t i = 0; i < (duk_uarridx_t) n; ++i)
    {
        duk_get_prop_index(ctx, 1, i);
        if (SameValue(ctx, -1, 0, 0, steps))
        {
            duk_pop(ctx);
            continue;
        }
        duk_put_prop_index(ctx, 1, kept++);
    }
    duk_push_number(ctx, (double) kept);
    duk_put_prop_string(ctx, 1, "length");
    return 0;
}

// A deep copy of arrays and plain objects; anything else is itself.
void PushClone(duk_context* ctx, duk_idx_t idx, int depth, std::vector<void*>& path, int& count)
{
    idx = duk_normalize_index(ctx, idx);
    if (!duk_is_object(ctx, idx) || duk_is_function(ctx, idx))
    {
        duk_dup(ctx, idx);
        return;
    }
    CheckTime(ctx, ++count);
    if (count > DukEngine::MAX_CLONE_VALUES)
        duk_range_error(ctx, "value too large to clone");
    if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
        duk_range_error(ctx, "Recursion too deep cloning a value");
    void* self = duk_get_heapptr(ctx, idx);
    for (void* p : path)
        if (p == self)
            duk_type_error(ctx, "cannot clone a value that holds itself");
    path.push_back(self);
    duk_require_stack(ctx, 4);
    if (duk_is_array(ctx, idx))
    {
        const double n = WalkLength(ctx, idx);
        const duk_idx_t copy = duk_push_array(ctx);
        for (duk_uarridx_t i = 0; i < (duk_uarridx_t) n; ++i)
        {
            duk_get_prop_index(ctx, idx, i);
            PushClone(ctx, -1, depth + 1, path, count);
            duk_put_prop_index(ctx, copy, i);
            duk_pop(ctx);
        }
    }
    else
    {
        const duk_idx_t copy = duk_push_object(ctx);
        duk_enum(ctx, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
        while (duk_next(ctx, -1, 1))
        {
            PushClone(ctx, -1, depth + 1, path, count);
            duk_remove(ctx, -2);        // the original value: key, clone
            duk_put_prop(ctx, copy);
        }
        duk_pop(ctx);
    }
    path.pop_back();
}

duk_ret_t ObjectClone(duk_context* ctx)
{
    duk_push_this(ctx);
    std::vector<void*> path;
    int count = 0;
    PushClone(ctx, -1, 0, path, count);
    return 1;
}

// --- Output for the developer: dump (the object as JSON) and trace ----------
duk_ret_t ObjectDump(duk_context* ctx)
{
    duk_push_this(ctx);
    duk_json_encode(ctx, -1);
    juce::Logger::outputDebugString(DukEngine::ShortenedForLog(TextAt(ctx, -1)));
    return 0;
}
duk_ret_t GlobalTrace(duk_context* ctx)
{
    duk_set_top(ctx, 1);
    duk_dup(ctx, 0);
    if (!duk_is_string(ctx, -1))
        duk_json_encode(ctx, -1);
    juce::Logger::outputDebugString(DukEngine::ShortenedForLog(TextAt(ctx, -1)));
    return 0;
}

// --- charToInt, Integer.parseInt, exec --------------------------------------
duk_ret_t GlobalCharToInt(duk_context* ctx)
{
    // The code of the first character (a whole character beyond the BMP).
    duk_to_string(ctx, 0);
    const juce::String s = TextAt(ctx, 0);
    duk_push_number(ctx, (double) s[0]);
    return 1;
}

duk_ret_t IntegerParseInt(duk_context* ctx)
{
    // "0x..." is hexadecimal, a leading 0 octal, anything else decimal: the
    // leading digits after blanks and a minus, as a 64-bit integer.
    duk_to_string(ctx, 0);
    const juce::String s = TextAt(ctx, 0).trim();
    juce::int64 v = 0;
    if (s[0] == '0' && s[1] == 'x')
        v = s.substring(2).getHexValue64();
    else
    {
        auto p = s.getCharPointer();
        const bool negative = *p == '-';
        if (negative)
            ++p;
        const int base = s[0] == '0' ? 8 : 10;
        uint64_t u = 0;
        for (; *p >= '0' && *p < (juce::juce_wchar) ('0' + base); ++p)
            u = u * (uint64_t) base + (uint64_t) (*p - '0');
        v = (juce::int64) (negative ? 0 - u : u);
    }
    duk_push_number(ctx, (double) v);
    return 1;
}

duk_ret_t GlobalExec(duk_context* ctx)
{
    // The text as a program of its own in the global scope.
    duk_set_top(ctx, 1);
    duk_to_string(ctx, 0);
    duk_push_string(ctx, "exec");
    duk_compile(ctx, 0);
    duk_call(ctx, 0);
    return 0;
}

// --- Regular expressions: refused -------------------------------------------
// The engine's matcher runs in C, unbounded by the time limit, for up to a
// billion steps: scripts get a clear error instead.
constexpr const char* NO_REGEXP = "regular expressions are not supported in Zelto scripts";

duk_ret_t RegExpRefused(duk_context* ctx) { return duk_type_error(ctx, "%s", NO_REGEXP); }

bool IsRegExp(duk_context* ctx, duk_idx_t idx)
{
    // Only a regular expression holds compiled bytecode under this internal
    // key, which no script can name.
    return duk_is_object(ctx, idx) && duk_has_prop_string(ctx, idx, "\x82" "Bytecode");
}

// The original of a replaced built-in, kept in the global stash by name.
void PushOriginal(duk_context* ctx, const char* key)
{
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, key);
    duk_remove(ctx, -2);
}

// Calls the original (stash key) with `this` from thisIdx (this call's own
// `this` when DUK_INVALID_INDEX) and the arguments 0..n-1 of this call.
duk_ret_t CallOriginal(duk_context* ctx, const char* key, duk_idx_t n, duk_idx_t thisIdx = DUK_INVALID_INDEX)
{
    if (thisIdx != DUK_INVALID_INDEX)
        thisIdx = duk_normalize_index(ctx, thisIdx);
    PushOriginal(ctx, key);
    if (thisIdx == DUK_INVALID_INDEX)
        duk_push_this(ctx);
    else
        duk_dup(ctx, thisIdx);
    for (duk_idx_t i = 0; i < n; ++i)
        duk_dup(ctx, i);
    duk_call_method(ctx, n);
    return 1;
}

// --- Built-ins that do much work in C in one call ---------------------------
// The engine checks the time only every so many instructions, and a built-in
// working in C counts as one: each of these checks the time when called, and
// those that walk a `length` or search a text refuse work that one call could
// not finish within the limit. What they bound is what the built-in itself
// will see: an array-like object whose `length` could read differently the
// next time is first copied into a real array (one read of its length), and
// a text is first made the text the built-in would make of it.
enum class Guard
{
    TIME,       // the time only
    WALK,       // the time; the length `this` has bounded
    SORT,       // as WALK, with the shorter bound of a sort
    CONCAT,     // our own concat, bounded by the length of its result
    ARGS,       // the time; the array-like argument at `arg` bounded (arguments of a call)
    PATTERN,    // the time; a regular expression as first argument refused
    SEARCH,     // as PATTERN; text length times searched length bounded
    CASE,       // the time; the text's length bounded
    OUTPUT,     // the time; the memory the call may add bounded (a JSON text)
};

struct Guarded
{
    const char* holder;     // a global object, or its prototype when `proto`
    bool proto;
    const char* name;
    Guard guard;
    // WALK, SORT: 1 when the method changes the elements of its `this`, 2
    // when its length as well; ARGS: the argument.
    int arg = 0;
};

const Guarded GUARDED[] = {
    { "Array", true, "concat", Guard::CONCAT },     { "Array", true, "join", Guard::WALK },
    { "Array", true, "toLocaleString", Guard::WALK }, { "Array", true, "reverse", Guard::WALK, 1 },
    { "Array", true, "slice", Guard::WALK },        { "Array", true, "sort", Guard::SORT, 1 },
    { "Array", true, "splice", Guard::WALK, 2 },    { "Array", true, "shift", Guard::WALK, 2 },
    { "Array", true, "unshift", Guard::WALK, 2 },   { "Array", true, "indexOf", Guard::WALK },
    { "Array", true, "lastIndexOf", Guard::WALK },  { "Array", true, "every", Guard::WALK },
    { "Array", true, "some", Guard::WALK },         { "Array", true, "forEach", Guard::WALK },
    { "Array", true, "map", Guard::WALK },          { "Array", true, "filter", Guard::WALK },
    { "Array", true, "reduce", Guard::WALK },       { "Array", true, "reduceRight", Guard::WALK },
    { "Array", true, "fill", Guard::WALK, 1 },      { "Array", true, "copyWithin", Guard::WALK, 1 },
    { "Array", true, "includes", Guard::WALK },     { "Array", true, "find", Guard::WALK },
    { "Array", true, "findIndex", Guard::WALK },
    { "String", true, "replace", Guard::SEARCH },   { "String", true, "split", Guard::SEARCH },
    { "String", true, "indexOf", Guard::SEARCH },   { "String", true, "lastIndexOf", Guard::SEARCH },
    { "String", true, "includes", Guard::SEARCH },  { "String", true, "startsWith", Guard::PATTERN },
    { "String", true, "endsWith", Guard::PATTERN }, { "String", true, "repeat", Guard::TIME },
    { "String", true, "concat", Guard::TIME },      { "String", true, "slice", Guard::TIME },
    { "String", true, "substring", Guard::TIME },   { "String", true, "substr", Guard::TIME },
    { "String", true, "toUpperCase", Guard::CASE }, { "String", true, "toLowerCase", Guard::CASE },
    { "String", true, "toLocaleUpperCase", Guard::CASE }, { "String", true, "toLocaleLowerCase", Guard::CASE },
    { "String", true, "trim", Guard::TIME },        { "String", false, "fromCharCode", Guard::TIME },
    { "JSON", false, "stringify", Guard::OUTPUT },    { "JSON", false, "parse", Guard::TIME },
    { "Object", false, "keys", Guard::TIME },       { "Object", false, "getOwnPropertyNames", Guard::TIME },
    { "Function", true, "apply", Guard::ARGS, 1 },  { "Reflect", false, "apply", Guard::ARGS, 2 },
    { "Reflect", false, "construct", Guard::ARGS, 1 },
};
constexpr int NUM_GUARDED = (int) (sizeof(GUARDED) / sizeof(GUARDED[0]));

// Most text bytes times searched bytes one search may compare.
constexpr double MAX_SEARCH_WORK = 1 << 28;
// Longest text a case conversion takes: the engine converts each character
// beyond ASCII through its tables, about a microsecond apiece.
constexpr double MAX_CASE_CHARS = 1 << 16;
constexpr double MAX_CASE_ASCII = 1 << 22;

// Stash key of the well-known symbol that makes an object spread in concat.
constexpr const char* SPREADABLE_KEY = "Symbol.isConcatSpreadable";

void StashKey(char (&key)[48], const Guarded& g)
{
    std::snprintf(key, sizeof(key), "%s%s.%s", g.holder, g.proto ? ".prototype" : "", g.name);
}

double LengthOf(duk_context* ctx, duk_idx_t obj)
{
    duk_get_prop_string(ctx, obj, "length");
    const double length = (double) duk_to_uint32(ctx, -1);
    duk_pop(ctx);
    return length;
}

[[noreturn]] void TooLong(duk_context* ctx, const char* name, double most)
{
    duk_range_error(ctx, "array too long for %s (more than %d elements)", name, (int) most);
    std::abort();   // not reached: the engine's error unwinds
}

// Copies obj[0..length) into a new real array on top, holes kept as holes:
// its `length` is read once, and bounded.
void PushArrayCopy(duk_context* ctx, duk_idx_t obj, double most, const char* name)
{
    obj = duk_normalize_index(ctx, obj);
    const double length = LengthOf(ctx, obj);
    if (length > most)
        TooLong(ctx, name, most);
    duk_require_stack(ctx, 3);
    const duk_idx_t copy = duk_push_array(ctx);
    for (duk_uarridx_t i = 0; i < (duk_uarridx_t) length; ++i)
    {
        CheckTime(ctx, (int) i + 1);
        if (duk_has_prop_index(ctx, obj, i))
        {
            duk_get_prop_index(ctx, obj, i);
            duk_put_prop_index(ctx, copy, i);
        }
    }
    duk_push_number(ctx, length);
    duk_put_prop_string(ctx, copy, "length");
}

// What a method that changes its `this` did to the copy, done to the object:
// its elements, and its length where the method sets one.
void WriteBack(duk_context* ctx, duk_idx_t obj, duk_idx_t copy, double oldLength, bool setsLength)
{
    obj = duk_normalize_index(ctx, obj);
    copy = duk_normalize_index(ctx, copy);
    const double length = setsLength ? (double) duk_get_length(ctx, copy) : oldLength;
    const double end = juce::jmax(length, oldLength);
    for (duk_uarridx_t i = 0; i < (duk_uarridx_t) end; ++i)
    {
        CheckTime(ctx, (int) i + 1);
        if (i < (duk_uarridx_t) length && duk_has_prop_index(ctx, copy, i))
        {
            duk_get_prop_index(ctx, copy, i);
            duk_put_prop_index(ctx, obj, i);
        }
        else
            duk_del_prop_index(ctx, obj, i);
    }
    if (!setsLength)
        return;
    duk_push_number(ctx, length);
    duk_put_prop_string(ctx, obj, "length");
}

// Array.prototype.concat, walking each spread value once by the length it
// had when its turn came.
duk_ret_t Concat(duk_context* ctx, duk_idx_t n)
{
    duk_push_this(ctx);
    if (duk_is_null_or_undefined(ctx, -1))
        return duk_type_error(ctx, "concat called on null or undefined");
    duk_to_object(ctx, -1);
    duk_insert(ctx, 0);                     // [this args...]
    const duk_idx_t items = n + 1;
    duk_require_stack(ctx, 4);
    const duk_idx_t result = duk_push_array(ctx);
    double length = 0.0;
    int steps = 0;
    for (duk_idx_t i = 0; i < items; ++i)
    {
        bool spread = false;
        if (duk_is_object(ctx, i))
        {
            duk_push_global_stash(ctx);
            duk_get_prop_string(ctx, -1, SPREADABLE_KEY);
            duk_remove(ctx, -2);
            duk_get_prop(ctx, i);
            spread = duk_is_undefined(ctx, -1) ? (bool) duk_is_array(ctx, i) : (bool) duk_to_boolean(ctx, -1);
            duk_pop(ctx);
        }
        if (!spread)
        {
            if (length + 1 > DukEngine::MAX_WALK_LENGTH)
                TooLong(ctx, "concat", DukEngine::MAX_WALK_LENGTH);
            duk_dup(ctx, i);
            duk_put_prop_index(ctx, result, (duk_uarridx_t) length);
            length += 1;
            continue;
        }
        const double add = LengthOf(ctx, i);
        if (length + add > DukEngine::MAX_WALK_LENGTH)
            TooLong(ctx, "concat", DukEngine::MAX_WALK_LENGTH);
        for (duk_uarridx_t k = 0; k < (duk_uarridx_t) add; ++k)
        {
            CheckTime(ctx, ++steps);
            if (duk_has_prop_index(ctx, i, k))
            {
                duk_get_prop_index(ctx, i, k);
                duk_put_prop_index(ctx, result, (duk_uarridx_t) length + k);
            }
        }
        length += add;
    }
    duk_push_number(ctx, length);
    duk_put_prop_string(ctx, result, "length");
    return 1;
}

duk_ret_t GuardedBuiltin(duk_context* ctx)
{
    CheckTimeNow(ctx);
    const Guarded& g = GUARDED[duk_get_current_magic(ctx)];
    const duk_idx_t n = duk_get_top(ctx);
    char key[48];
    StashKey(key, g);
    switch (g.guard)
    {
        case Guard::TIME: break;
        case Guard::CONCAT: return Concat(ctx, n);
        case Guard::WALK:
        case Guard::SORT:
        {
            const double most = g.guard == Guard::SORT ? DukEngine::MAX_SORT_LENGTH : DukEngine::MAX_WALK_LENGTH;
            duk_push_this(ctx);
            if (duk_is_null_or_undefined(ctx, -1))
                break;      // the built-in's own error
            if (duk_is_array(ctx, -1))
            {
                // A real array's length is a plain value, and the built-in
                // reads it before anything of the script's can run.
                if (LengthOf(ctx, -1) > most)
                    TooLong(ctx, g.name, most);
                break;
            }
            duk_to_object(ctx, -1);
            const duk_idx_t obj = duk_get_top_index(ctx);
            PushArrayCopy(ctx, obj, most, g.name);
            const double oldLength = (double) duk_get_length(ctx, -1);
            const duk_idx_t copy = duk_get_top_index(ctx);
            CallOriginal(ctx, key, n, copy);
            if (g.arg != 0)
            {
                WriteBack(ctx, obj, copy, oldLength, g.arg == 2);
                // The methods that give back their `this` give the object.
                if (duk_is_object(ctx, -1) && duk_get_heapptr(ctx, -1) == duk_get_heapptr(ctx, copy))
                {
                    duk_pop(ctx);
                    duk_dup(ctx, obj);
                }
            }
            return 1;
        }
        case Guard::ARGS:
            if (n > g.arg && duk_is_object(ctx, g.arg) && !duk_is_function(ctx, g.arg))
            {
                if (duk_is_array(ctx, g.arg))
                {
                    if (LengthOf(ctx, g.arg) > DukEngine::MAX_WALK_LENGTH)
                        TooLong(ctx, g.name, DukEngine::MAX_WALK_LENGTH);
                }
                else
                {
                    PushArrayCopy(ctx, g.arg, DukEngine::MAX_WALK_LENGTH, g.name);
                    duk_replace(ctx, g.arg);
                }
            }
            break;
        case Guard::PATTERN:
        case Guard::SEARCH:
        case Guard::CASE:
        {
            if (g.guard != Guard::CASE && n > 0 && IsRegExp(ctx, 0))
                return RegExpRefused(ctx);
            duk_push_this(ctx);
            if (duk_is_null_or_undefined(ctx, -1) || g.guard == Guard::PATTERN)
                break;      // the built-in's own error, or no search to bound
            // The texts as the built-in makes them, in its order, handed to
            // it made: nothing of the script's runs between bound and work.
            duk_to_string(ctx, -1);
            const double text = (double) duk_get_length(ctx, -1);
            duk_size_t size = 0;
            duk_get_lstring(ctx, -1, &size);
            const double bytes = (double) size;
            if (g.guard == Guard::CASE)
            {
                if (text > (bytes == text ? MAX_CASE_ASCII : MAX_CASE_CHARS))
                    return duk_range_error(ctx, "text too long for %s", g.name);
            }
            else if (n > 0 && !duk_is_undefined(ctx, 0))
            {
                duk_to_string(ctx, 0);
                duk_size_t searched = 0;
                duk_get_lstring(ctx, 0, &searched);
                if (std::strcmp(g.name, "replace") == 0 && n > 1 && !duk_is_function(ctx, 1))
                    duk_to_string(ctx, 1);
                if (bytes * (double) searched > MAX_SEARCH_WORK)
                    return duk_range_error(ctx, "text too long to search for so long a text");
            }
            return CallOriginal(ctx, key, n, -1);
        }
        case Guard::OUTPUT:
        {
            // A replacer list is walked by its length.
            if (n > 1 && duk_is_array(ctx, 1) && LengthOf(ctx, 1) > DukEngine::MAX_WALK_LENGTH)
                TooLong(ctx, g.name, DukEngine::MAX_WALK_LENGTH);
            // The lower cap lasts for the call, however it ends.
            Run& run = RunOf(ctx);
            const RestoredOnExit<size_t> capped(run.callCap);
            const size_t cap = run.bytes + DukEngine::MAX_JSON_BYTES;
            run.callCap = capped.saved != 0 ? juce::jmin(capped.saved, cap) : cap;
            return CallOriginal(ctx, key, n);
        }
    }
    return CallOriginal(ctx, key, n);
}

// Whether an error's message is that of one of the engine's limits.
bool NamesLimit(const juce::String& message)
{
    static const char* const limits[] = { "callstack limit", "C stack depth limit", "C call stack depth limit",
                                          "compiler recursion limit", "valstack limit", "alloc failed",
                                          "encode recursion limit", "decode recursion limit",
                                          "function call bound chain limit", "prototype chain limit" };
    for (auto* l : limits)
        if (message.contains(l))
            return true;
    return false;
}

// Called with every error as it is made: one made at a limit notes that the
// execution reached it, so that catching it changes nothing.
duk_ret_t ErrorCreated(duk_context* ctx)
{
    duk_set_top(ctx, 1);
    const duk_errcode_t code = duk_get_error_code(ctx, 0);
    if (code == DUK_ERR_RANGE_ERROR || code == DUK_ERR_ERROR)
    {
        duk_get_prop_string(ctx, 0, "message");
        if (duk_is_string(ctx, -1) && NamesLimit(TextAt(ctx, -1)))
            RunOf(ctx).limitReached = true;
        duk_pop(ctx);
    }
    return 1;
}

// Replaces obj[name] (obj on top) with f, keeping the original in the stash
// under key; nothing when there is no such method.
void Replace(duk_context* ctx, const char* name, const char* key, duk_c_function f, int magic)
{
    if (!duk_get_prop_string(ctx, -1, name) || !duk_is_function(ctx, -1))
    {
        duk_pop(ctx);
        return;
    }
    duk_push_global_stash(ctx);
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, key);
    duk_pop(ctx);
    DefineFunction(ctx, -1, name, f, DUK_VARARGS, magic);
}

// The whole dialect on a fresh heap, in a protected call.
duk_ret_t SetUpDialect(duk_context* ctx, void*)
{
    duk_push_global_object(ctx);                           // [global]

    // Math extras, and what the engine lacks of the standard set.
    duk_get_prop_string(ctx, -1, "Math");                  // [global Math]
    DefineFunction(ctx, -1, "randInt", MathRandInt, 2);
    DefineFunction(ctx, -1, "range", MathRange, 3);
    struct One { const char* name; int magic; };
    for (auto o : { One { "sqr", 1 }, One { "toDegrees", 2 }, One { "toRadians", 3 } })
        DefineFunction(ctx, -1, o.name, MathOne, 1, o.magic);
    for (auto o : { One { "sign", 4 }, One { "sinh", 5 }, One { "cosh", 6 }, One { "tanh", 7 }, One { "asinh", 8 },
                    One { "acosh", 9 }, One { "atanh", 10 } })
    {
        if (!duk_has_prop_string(ctx, -1, o.name))
            DefineFunction(ctx, -1, o.name, MathOne, 1, o.magic);
    }
    duk_pop(ctx);                                          // [global]

    // Integer.parseInt, charToInt, trace, exec.
    duk_push_object(ctx);
    DefineFunction(ctx, -1, "parseInt", IntegerParseInt, 1);
    DefineHidden(ctx, -2, "Integer");
    DefineFunction(ctx, -1, "charToInt", GlobalCharToInt, 1);
    DefineFunction(ctx, -1, "trace", GlobalTrace, 1);
    DefineFunction(ctx, -1, "exec", GlobalExec, 1);

    // Objects: clone, dump.
    duk_get_prop_string(ctx, -1, "Object");
    duk_get_prop_string(ctx, -1, "prototype");             // [global Object proto]
    DefineFunction(ctx, -1, "clone", ObjectClone, 0);
    DefineFunction(ctx, -1, "dump", ObjectDump, 0);
    duk_pop_2(ctx);

    // Arrays: contains, remove, and the bound on walking methods.
    duk_get_prop_string(ctx, -1, "Array");
    duk_get_prop_string(ctx, -1, "prototype");             // [global Array proto]
    DefineFunction(ctx, -1, "contains", ArrayContains, 1);
    DefineFunction(ctx, -1, "remove", ArrayRemove, 1);
    duk_pop_2(ctx);

    // Built-ins doing much work in one call, bounded.
    for (int i = 0; i < NUM_GUARDED; ++i)
    {
        const Guarded& g = GUARDED[i];
        duk_get_prop_string(ctx, -1, g.holder);
        if (g.proto)
            duk_get_prop_string(ctx, -1, "prototype");
        char key[48];
        StashKey(key, g);
        Replace(ctx, g.name, key, GuardedBuiltin, i);
        duk_pop_n(ctx, g.proto ? 2 : 1);
    }

    // No regular expressions.
    duk_get_prop_string(ctx, -1, "String");
    duk_get_prop_string(ctx, -1, "prototype");             // [global String proto]
    DefineFunction(ctx, -1, "match", RegExpRefused, DUK_VARARGS);
    DefineFunction(ctx, -1, "search", RegExpRefused, DUK_VARARGS);
    duk_pop_2(ctx);
    duk_get_prop_string(ctx, -1, "RegExp");
    duk_get_prop_string(ctx, -1, "prototype");             // [global RegExp proto]
    DefineFunction(ctx, -1, "exec", RegExpRefused, DUK_VARARGS);
    DefineFunction(ctx, -1, "test", RegExpRefused, DUK_VARARGS);
    duk_pop_2(ctx);
    DefineFunction(ctx, -1, "RegExp", RegExpRefused, DUK_VARARGS);

    // The symbol that spreads an object in concat, for our own concat.
    duk_get_prop_string(ctx, -1, "Symbol");
    duk_get_prop_string(ctx, -1, "isConcatSpreadable");
    duk_push_global_stash(ctx);
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, SPREADABLE_KEY);
    duk_pop_2(ctx);

    // Every error the engine makes passes our note of its limits.
    duk_get_prop_string(ctx, -1, "Duktape");
    duk_push_c_function(ctx, ErrorCreated, 1);
    duk_put_prop_string(ctx, -2, "errCreate");
    duk_pop(ctx);

    // The engine's own object is not part of the language scripts get, nor
    // are binary data and what makes it: typed arrays copy and fill in C,
    // beyond the time check.
    for (const char* name : { "Duktape", "ArrayBuffer", "DataView", "Int8Array", "Uint8Array", "Uint8ClampedArray",
                              "Int16Array", "Uint16Array", "Int32Array", "Uint32Array", "Float32Array", "Float64Array",
                              "TextEncoder", "TextDecoder", "CBOR" })
        duk_del_prop_string(ctx, -1, name);

    duk_pop(ctx);
    return 0;
}

// ---------------------------------------------------------------------------
// Errors

// The line of the first frame of the script in the error's stack, or 0.
int LineInStack(const juce::String& stack, const std::string& fileName)
{
    const juce::String mark = "(" + juce::String(fileName) + ":";
    for (const auto& line : juce::StringArray::fromLines(stack))
    {
        const int at = line.indexOf(mark);
        if (at >= 0)
        {
            const juce::String digits = line.substring(at + mark.length()).initialSectionContainingOnly("0123456789");
            if (digits.isNotEmpty())
                return digits.getIntValue();
        }
    }
    return 0;
}

// The line of the instruction at pc of the function at idx, from the
// engine's table of lines (a line per block of 64 instructions, then for each
// instruction a change coded in a few bits); 0 when it cannot tell.
int LineOfInstruction(duk_context* ctx, duk_idx_t func, uint32_t pc)
{
    constexpr uint32_t SKIP = 64;
    int line = 0;
    duk_get_prop_string(ctx, func, "\x82" "Pc2line");
    duk_size_t size = 0;
    const auto* data = static_cast<const uint8_t*>(duk_get_buffer(ctx, -1, &size));
    uint32_t hdr[3] = {};
    const size_t at = 4 + (size_t) (pc / SKIP) * 8;
    if (data != nullptr && size >= at + 8)
    {
        std::memcpy(&hdr[0], data, 4);
        std::memcpy(&hdr[1], data + at, 4);
        std::memcpy(&hdr[2], data + at + 4, 4);
    }
    if (data != nullptr && size >= at + 8 && pc < hdr[0] && hdr[2] <= size)
    {
        uint32_t current = hdr[1];
        size_t offset = hdr[2];
        uint32_t value = 0;
        int bits = 0;
        const auto take = [&](int n) {
            while (bits < n)
            {
                value = (value << 8) | (offset < size ? data[offset++] : 0u);
                bits += 8;
            }
            bits -= n;
            return (value >> bits) & ((1u << n) - 1u);
        };
        for (uint32_t n = pc % SKIP; n > 0; --n)
        {
            if (!take(1))
                continue;
            if (!take(1))
                current += take(2) + 1;
            else if (!take(1))
                current = current + take(8) - 0x80;
            else
            {
                const uint32_t high = take(16);
                current = (high << 16) + take(16);
            }
        }
        line = (int) current;
    }
    duk_pop(ctx);
    return line;
}

// The line a time-out of the engine's own check names: the check runs
// between two instructions of the script, and the engine names the one that
// comes before the next in the code, which for a loop can be the line above
// it; this names the next instruction's line, the one the script was on.
int TimeOutLine(duk_context* ctx, duk_idx_t err, const std::string& fileName)
{
    int line = 0;
    duk_get_prop_string(ctx, err, "\x82" "Tracedata");
    if (duk_is_array(ctx, -1))
    {
        const duk_size_t n = duk_get_length(ctx, -1);
        for (duk_uarridx_t i = 0; i + 1 < n; i += 2)
        {
            duk_get_prop_index(ctx, -1, i);
            if (!duk_is_function(ctx, -1))
            {
                duk_pop(ctx);
                continue;   // where in the engine's own code the error was made
            }
            duk_get_prop_string(ctx, -1, "fileName");
            const bool script = duk_is_string(ctx, -1) && fileName == duk_get_string(ctx, -1);
            duk_pop(ctx);
            if (script)
            {
                duk_get_prop_index(ctx, -2, i + 1);
                const double pc = std::fmod(duk_get_number(ctx, -1), 4294967296.0);
                duk_pop(ctx);
                line = LineOfInstruction(ctx, -1, (uint32_t) pc + 1);
            }
            duk_pop(ctx);
            break;          // only the frame the check stopped
        }
    }
    duk_pop(ctx);
    return line;
}

struct ErrorText
{
    bool timedOut = false;
    juce::String message;
    int line = 0;
};

// The thrown value (on top) as a message and a line; in a protected call,
// since toString and getters are the script's own.
duk_ret_t DescribeError(duk_context* ctx, void* udata)
{
    auto& out = *static_cast<ErrorText*>(udata);
    Run& run = RunOf(ctx);
    const duk_idx_t err = duk_normalize_index(ctx, -1);
    if (out.timedOut)
    {
        // The time-out's own error: only its line, and no script code may
        // run for it (the time check would stop it at once).
        out.message = DukEngine::TIMEOUT_MESSAGE;
        if (duk_is_error(ctx, err))
        {
            duk_get_prop_string(ctx, err, "message");
            const bool checked = duk_is_string(ctx, -1) && std::strcmp(duk_get_string(ctx, -1), "execution timeout") == 0;
            duk_pop(ctx);
            if (checked)
                out.line = TimeOutLine(ctx, err, run.fileName);
            duk_get_prop_string(ctx, err, "stack");
            if (out.line == 0 && duk_is_string(ctx, -1))
                out.line = LineInStack(TextAt(ctx, -1), run.fileName);
            duk_pop(ctx);
        }
    }
    else if (duk_is_error(ctx, err))
    {
        duk_get_prop_string(ctx, err, "stack");
        if (duk_is_string(ctx, -1))
            out.line = LineInStack(TextAt(ctx, -1), run.fileName);
        duk_pop(ctx);
        if (out.line == 0)
        {
            // A syntax error names the line it was found on.
            duk_get_prop_string(ctx, err, "lineNumber");
            if (duk_is_number(ctx, -1))
                out.line = duk_get_int(ctx, -1);
            duk_pop(ctx);
        }
        duk_dup(ctx, err);
        duk_to_string(ctx, -1);
        out.message = TextAt(ctx, -1);
        duk_pop(ctx);
        // The line goes in front, not after: a syntax error's message ends
        // with " (line N)" or " (line N, end of input)".
        const int at = out.message.lastIndexOf(" (line ");
        if (out.line > 0 && at > 0 && out.message.endsWithChar(')'))
            out.message = out.message.substring(0, at);
    }
    else
    {
        // A thrown value that is not an error object has no stack: no line.
        duk_dup(ctx, err);
        duk_to_string(ctx, -1);
        out.message = "Uncaught " + TextAt(ctx, -1);
        duk_pop(ctx);
    }
    return 0;
}

bool IsLimitMessage(const juce::String& message)
{
    // An error while handling an error: the engine was at a limit already.
    if (message.startsWith("DoubleError"))
        return true;
    if (!message.startsWith("RangeError") && !message.startsWith("Error"))
        return false;
    return NamesLimit(message);
}
} // namespace

// ===========================================================================
// The engine
// ===========================================================================
DukEngine::DukEngine() : run(std::make_unique<Run>())
{
    SetStackLimit();
    run->deadlineMs = NowMs() + 1000.0;
    run->ctx = duk_create_heap(Alloc, Realloc, Free, run.get(), nullptr);
    if (run->ctx == nullptr)
        return;
    try
    {
        if (duk_safe_call(run->ctx, SetUpDialect, nullptr, 0, 1) != DUK_EXEC_SUCCESS)
            juce::Logger::outputDebugString("Script engine set-up failed: " + TextAt(run->ctx, -1));
        duk_pop(run->ctx);
    }
    catch (const std::exception&)
    {
        // A fatal error: the heap cannot be used or destroyed safely.
        run->fatal = true;
    }
}

juce::String DukEngine::ShortenedForLog(const juce::String& text)
{
    juce::int64 length = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        ++length;
    if (length <= MAX_LOGGED_CHARS)
        return text;
    auto tail = text.getCharPointer();
    for (juce::int64 i = 0; i < length - MAX_LOGGED_CHARS; ++i)
        ++tail;
    return "[... " + juce::String(length - MAX_LOGGED_CHARS) + " characters left out]\n" + juce::String(tail);
}

DukEngine::~DukEngine()
{
    // A heap the engine left by a fatal error is not touched again: the Run
    // frees its blocks.
    if (run->ctx != nullptr && !run->fatal)
        duk_destroy_heap(run->ctx);
}

void DukEngine::registerNativeObject(const char* name, juce::DynamicObject* object)
{
    const juce::DynamicObject::Ptr keep(object);
    if (run->ctx == nullptr || run->fatal)
        return;
    struct Work
    {
        Run* run;
        const char* name;
        juce::DynamicObject* object;
    } work { run.get(), name, object };
    const auto body = [](duk_context* ctx, void* udata) -> duk_ret_t {
        auto& w = *static_cast<Work*>(udata);
        duk_push_global_object(ctx);
        const duk_idx_t obj = duk_push_object(ctx);
        w.run->objects.push_back({ duk_get_heapptr(ctx, obj), juce::DynamicObject::Ptr(w.object) });
        for (const auto& p : w.object->getProperties())
        {
            if (p.value.isMethod())
            {
                w.run->natives.push_back(p.value.getNativeFunction());
                duk_push_c_function(ctx, CallNative, DUK_VARARGS);
                duk_set_magic(ctx, -1, (duk_int_t) w.run->natives.size() - 1);
            }
            else
                PushVar(ctx, p.value);
            duk_put_prop_string(ctx, obj, p.name.toString().toRawUTF8());
        }
        duk_put_prop_string(ctx, -2, w.name);
        duk_pop(ctx);
        return 0;
    };
    try
    {
        duk_safe_call(run->ctx, body, &work, 0, 1);
        duk_pop(run->ctx);
    }
    catch (const std::exception&)
    {
        run->fatal = true;
    }
}

DukEngine::Outcome DukEngine::execute(const juce::String& code, const char* fileName, double seconds)
{
    Outcome outcome;
    if (run->ctx == nullptr || run->fatal)
    {
        outcome.failed = outcome.hitLimit = true;
        outcome.error = "The script engine could not be started";
        return outcome;
    }
    duk_context* ctx = run->ctx;
    run->fileName = fileName;
    run->timedOut = false;
    run->allocRefused = false;
    run->limitReached = false;
    stackWasLow = stackGrace = false;
    run->deadlineMs = NowMs() + seconds * 1000.0;
    run->hardDeadlineMs = run->deadlineMs + HARD_STOP_AFTER_MS;
    run->executing = true;
    try
    {
        duk_push_string(ctx, fileName);
        const std::string utf8(code.toRawUTF8(), code.getNumBytesAsUTF8());
        duk_int_t rc = DUK_EXEC_ERROR;
        // The source in the engine's form, so that characters beyond the BMP
        // in it are pairs like those the script makes.
        const auto compile = [](duk_context* c, void* udata) -> duk_ret_t {
            const auto& text = *static_cast<const std::string*>(udata);
            duk_push_string(c, duk_get_string(c, -1));      // file name
            duk_remove(c, -2);
            PushUtf8(c, text.data(), text.size());
            duk_swap_top(c, -2);
            duk_compile(c, 0);
            return 1;
        };
        rc = duk_safe_call(ctx, compile, const_cast<std::string*>(&utf8), 1, 1);
        if (rc == DUK_EXEC_SUCCESS)
            rc = duk_pcall(ctx, 0);
        if (rc != DUK_EXEC_SUCCESS)
        {
            outcome.failed = true;
            const bool timedOut = run->timedOut;
            ErrorText text;
            // Turning the thrown value into text may run the script's own
            // code: it gets what is left of the time, at least a little.
            if (!timedOut)
                run->deadlineMs = juce::jmax(run->deadlineMs, NowMs() + 100.0);
            text.timedOut = timedOut;
            const duk_int_t described = duk_safe_call(ctx, DescribeError, &text, 1, 1);
            if (described != DUK_EXEC_SUCCESS)
                text.message = run->timedOut ? juce::String(TIMEOUT_MESSAGE) + " (turning the thrown value into text)"
                                             : juce::String("Uncaught value that cannot be turned into text");
            outcome.hitLimit = IsLimitMessage(text.message);
            outcome.error = text.line > 0 ? "Line " + juce::String(text.line) + ": " + text.message : text.message;
        }
        duk_pop(ctx);
        // A limit reached counts, caught or not.
        outcome.hitLimit = outcome.hitLimit || run->timedOut || run->limitReached || stackWasLow;
    }
    catch (const std::exception& e)
    {
        // Only a fatal error of the engine gets here, the hard stop's among
        // them: leave the heap alone (it cannot even name the line).
        run->fatal = true;
        outcome.failed = outcome.hitLimit = true;
        outcome.error = run->hardStopped ? juce::String(TIMEOUT_MESSAGE)
                                         : juce::String("Script engine fatal error: ") + e.what();
    }
    run->executing = false;
    run->deadlineMs = NowMs() + 1000.0;
    run->timedOut = false;
    return outcome;
}
