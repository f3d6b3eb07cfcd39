#include "script/DukGuardedBuiltins.h"
#include "script/DukDialect.h"
#include "script/DukRun.h"
#include "script/DukText.h"
#include <cstdio>
#include <cstring>

namespace Duk
{
namespace
{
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
// `this` when DUK_INVALID_INDEX) and the arguments 0..n-1 of this call. It
// moves them rather than copies them: a call (through apply, or a function
// bound with arguments of its own) may bring as many as the value stack
// holds. What sat above them stays, below the result: [args kept] becomes
// [kept result], each kept value n places lower.
duk_ret_t CallOriginal(duk_context* ctx, const char* key, duk_idx_t n, duk_idx_t thisIdx = DUK_INVALID_INDEX)
{
    if (thisIdx != DUK_INVALID_INDEX)
        thisIdx = duk_normalize_index(ctx, thisIdx);
    duk_require_stack(ctx, 3);
    const duk_idx_t kept = duk_get_top(ctx) - n;
    PushOriginal(ctx, key);
    if (thisIdx == DUK_INVALID_INDEX)
        duk_push_this(ctx);
    else
        duk_dup(ctx, thisIdx);
    // The kept values, the original and its `this` under the arguments, in
    // their order: each move shifts the arguments once.
    for (duk_idx_t i = 0; i < kept + 2; ++i)
        duk_insert(ctx, 0);
    duk_call_method(ctx, n);
    return 1;
}

// --- Built-ins that do much work in C in one call ---------------------------
// The engine checks the time only every so many instructions, and a built-in
// working in C counts as one: each of these checks the time when called, and
// those that walk a `length` or search a text refuse work that one call could
// not finish within the limit. What they bound is what the built-in itself
// will see: an object is handed to the built-in itself where its `length`
// reads the same the second time, else the built-in works on a copy made by
// one read of its length; a text is first made the text the built-in would
// make of it.
enum class Guard
{
    TIME,       // the time only
    WALK,       // the time; the length `this` has bounded
    SORT,       // as WALK, with the shorter bound of a sort
    CONCAT,     // our own concat, bounded by the length of its result
    ARGS,       // the time; the array-like argument at `argument` bounded (arguments of a call)
    PATTERN,    // the time; a regular expression as first argument refused
    SEARCH,     // as PATTERN; text length times searched length bounded
    CASE,       // the time; the text's length bounded
    OUTPUT,     // the time; the memory the call may add bounded (a JSON text)
    KEYS,       // the time; a text whose keys the call lists (one a character) bounded
};

// What a method changes of its `this`.
enum class Changes
{
    NOTHING,
    ELEMENTS,
    ELEMENTS_AND_LENGTH,
};

struct Guarded
{
    const char* holder;     // a global object, or its prototype when `proto`
    bool proto;
    const char* name;
    Guard guard;
    // WALK, SORT: what the method changes of its `this`.
    Changes changes = Changes::NOTHING;
    // ARGS, KEYS: the argument the guard looks at...
    int argument = 0;
    // ... KEYS: and every one after it (each source of assign).
    bool andEveryAfter = false;
};

const Guarded GUARDED[] = {
    { "Array", true, "concat", Guard::CONCAT },     { "Array", true, "join", Guard::WALK },
    { "Array", true, "toLocaleString", Guard::WALK },
    { "Array", true, "reverse", Guard::WALK, Changes::ELEMENTS },
    { "Array", true, "slice", Guard::WALK },        { "Array", true, "sort", Guard::SORT, Changes::ELEMENTS },
    { "Array", true, "splice", Guard::WALK, Changes::ELEMENTS_AND_LENGTH },
    { "Array", true, "shift", Guard::WALK, Changes::ELEMENTS_AND_LENGTH },
    { "Array", true, "unshift", Guard::WALK, Changes::ELEMENTS_AND_LENGTH },
    { "Array", true, "indexOf", Guard::WALK },
    { "Array", true, "lastIndexOf", Guard::WALK },  { "Array", true, "every", Guard::WALK },
    { "Array", true, "some", Guard::WALK },         { "Array", true, "forEach", Guard::WALK },
    { "Array", true, "map", Guard::WALK },          { "Array", true, "filter", Guard::WALK },
    { "Array", true, "reduce", Guard::WALK },       { "Array", true, "reduceRight", Guard::WALK },
    { "Array", true, "fill", Guard::WALK, Changes::ELEMENTS },
    { "Array", true, "copyWithin", Guard::WALK, Changes::ELEMENTS },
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
    { "Object", false, "keys", Guard::KEYS, Changes::NOTHING, 0 },
    { "Object", false, "getOwnPropertyNames", Guard::KEYS, Changes::NOTHING, 0 },
    { "Object", false, "assign", Guard::KEYS, Changes::NOTHING, 1, true },
    { "Object", false, "defineProperties", Guard::KEYS, Changes::NOTHING, 1 },
    { "Object", false, "create", Guard::KEYS, Changes::NOTHING, 1 },
    { "Reflect", false, "ownKeys", Guard::KEYS, Changes::NOTHING, 0 },
    { "Function", true, "apply", Guard::ARGS, Changes::NOTHING, 1 },
    { "Reflect", false, "apply", Guard::ARGS, Changes::NOTHING, 2 },
    { "Reflect", false, "construct", Guard::ARGS, Changes::NOTHING, 1 },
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
// Stash key of the comparator a sort without one gets.
constexpr const char* TEXT_ORDER_KEY = "sort.textOrder";
// Stash key of Object.isExtensible as the engine made it.
constexpr const char* IS_EXTENSIBLE_KEY = "sort.isExtensible";

// The order of a sort without a comparator as a comparator: the two values
// as texts, by their UTF-16 units (which their bytes in the engine's form
// follow, the shorter first where one begins the other).
duk_ret_t TextOrder(duk_context* ctx)
{
    duk_size_t na = 0, nb = 0;
    const char* a = duk_to_lstring(ctx, 0, &na);
    const char* b = duk_to_lstring(ctx, 1, &nb);
    int order = std::memcmp(a, b, juce::jmin(na, nb));
    if (order == 0)
        order = na < nb ? -1 : (na > nb ? 1 : 0);
    duk_push_int(ctx, order < 0 ? -1 : (order > 0 ? 1 : 0));
    return 1;
}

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

// Longest text a sort without a comparator compares in its own C: all its
// comparisons of such texts take less than the time check's interval.
constexpr duk_size_t MOST_UNTIMED_SORT_TEXT = 256;

// A sort without a comparator (argument 0 undefined) of the array at recv
// compares in C from start to end, beyond any time check but the hard stop.
// Where a comparison can take long (a long text; a value whose text the
// script makes, which may put long texts in the array meanwhile; a hole,
// which an inherited getter may fill), it gets the text order as its
// comparator: each comparison is then a call, and each call a time check.
// (Which elements a sort reads, and how often, is the implementation's.) A
// getter read here may change the array: its length is bounded after this.
void TimedOrderIfNeeded(duk_context* ctx, duk_idx_t recv, double most)
{
    if (!duk_is_undefined(ctx, 0))
        return;
    recv = duk_normalize_index(ctx, recv);
    const double walked = LengthOf(ctx, recv);
    if (walked > most)
        return;     // refused by the bound
    const auto length = (duk_uarridx_t) walked;
    bool timed = false;
    for (duk_uarridx_t i = 0; i < length && !timed; ++i)
    {
        CheckTime(ctx, (int) i + 1);
        if (!duk_get_prop_index(ctx, recv, i))
            timed = true;
        else if (duk_is_string(ctx, -1))
        {
            duk_size_t bytes = 0;
            duk_get_lstring(ctx, -1, &bytes);
            timed = bytes > MOST_UNTIMED_SORT_TEXT;
        }
        else
            timed = duk_check_type_mask(ctx, -1, DUK_TYPE_MASK_OBJECT | DUK_TYPE_MASK_BUFFER | DUK_TYPE_MASK_LIGHTFUNC);
        duk_pop(ctx);
    }
    if (!timed)
        return;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, TEXT_ORDER_KEY);
    duk_remove(ctx, -2);
    duk_replace(ctx, 0);
}

// Whether the object takes new properties (neither frozen, nor sealed, nor
// closed to them).
bool IsExtensible(duk_context* ctx, duk_idx_t obj)
{
    obj = duk_normalize_index(ctx, obj);
    duk_require_stack(ctx, 2);
    PushOriginal(ctx, IS_EXTENSIBLE_KEY);
    duk_dup(ctx, obj);
    duk_call(ctx, 1);
    const bool extensible = duk_to_boolean(ctx, -1) != 0;
    duk_pop(ctx);
    return extensible;
}

[[noreturn]] void TooLong(duk_context* ctx, const char* name, double most)
{
    duk_range_error(ctx, "array too long for %s (more than %d elements)", name, (int) most);
    std::abort();   // not reached: the engine's error unwinds
}

// A text, or a String object, whose keys a built-in lists: one a character,
// each made a text of its own and put in a table that grows as they come
// (the table's every growth is one long step in C). Its length bounded as
// an array's.
void BoundKeysOfText(duk_context* ctx, duk_idx_t idx, const char* name)
{
    const double length = TextLength(ctx, idx);
    if (length > DukEngine::MAX_WALK_LENGTH)
        duk_range_error(ctx, "text too long for %s (more than %d characters)", name, (int) DukEngine::MAX_WALK_LENGTH);
}

// Whether the built-in, reading the object's `length` itself, reads what we
// read: a data property (the object's own or inherited) holding a plain
// value, found without running any of the script's code. An accessor runs
// the script's code at every read, as an object held there does when made a
// number. A proxy's handler runs at every read, and to this look-up a proxy
// shows neither own properties nor a prototype: an object on whose chain no
// `length` is found does not count either.
bool LengthReadsTheSameAgain(duk_context* ctx, duk_idx_t obj)
{
    // Deeper than the engine follows a prototype chain.
    constexpr int MOST_PROTOTYPES = 10000;
    duk_require_stack(ctx, 4);
    duk_dup(ctx, obj);
    for (int depth = 0; depth < MOST_PROTOTYPES; ++depth)
    {
        duk_push_string(ctx, "length");
        duk_get_prop_desc(ctx, -2, 0);          // [holder desc]
        if (duk_is_object(ctx, -1))
        {
            const bool data = duk_get_prop_string(ctx, -1, "value") != 0;
            const bool plain = duk_check_type_mask(ctx, -1, DUK_TYPE_MASK_UNDEFINED | DUK_TYPE_MASK_NULL | DUK_TYPE_MASK_BOOLEAN
                                                                  | DUK_TYPE_MASK_NUMBER | DUK_TYPE_MASK_STRING);
            duk_pop_3(ctx);
            return data && plain;
        }
        duk_pop(ctx);
        duk_get_prototype(ctx, -1);
        duk_remove(ctx, -2);
        if (!duk_is_object(ctx, -1))
            break;
    }
    duk_pop(ctx);
    return false;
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

// What a method that changes its `this` did to a copy (`after`, once the
// same as `before`), done to the object.
struct WriteBack
{
    duk_idx_t obj, before, after;
    double oldLength, newLength;
    bool setsLength;
    // Elements below this index are written.
    duk_uarridx_t done = 0;

    // Whether the method changed element i: set or deleted it, or put
    // another value there.
    bool Changed(duk_context* ctx, duk_uarridx_t i) const
    {
        const bool had = i < (duk_uarridx_t) oldLength && duk_has_prop_index(ctx, before, i);
        const bool has = i < (duk_uarridx_t) newLength && duk_has_prop_index(ctx, after, i);
        if (had != has)
            return true;
        if (!has)
            return false;
        duk_get_prop_index(ctx, before, i);
        duk_get_prop_index(ctx, after, i);
        const bool same = duk_samevalue(ctx, -2, -1) != 0;
        duk_pop_2(ctx);
        return !same;
    }

    // Element i of `from` (below `length`) put on the object, or the
    // object's deleted where `from` has none.
    void Put(duk_context* ctx, duk_idx_t from, double length, duk_uarridx_t i) const
    {
        if (i < (duk_uarridx_t) length && duk_has_prop_index(ctx, from, i))
        {
            duk_get_prop_index(ctx, from, i);
            duk_put_prop_index(ctx, obj, i);
        }
        else
            duk_del_prop_index(ctx, obj, i);
    }

    duk_uarridx_t End() const { return (duk_uarridx_t) juce::jmax(oldLength, newLength); }

    // Only what the method changed is written, in order, then the length
    // where the method sets one.
    static duk_ret_t Write(duk_context* ctx, void* udata)
    {
        auto& w = *static_cast<WriteBack*>(udata);
        for (w.done = 0; w.done < w.End(); ++w.done)
        {
            CheckTime(ctx, (int) w.done + 1);
            if (w.Changed(ctx, w.done))
                w.Put(ctx, w.after, w.newLength, w.done);
        }
        if (w.setsLength)
        {
            duk_push_number(ctx, w.newLength);
            duk_put_prop_string(ctx, w.obj, "length");
        }
        return 0;
    }

    // After a write that failed: the elements written before it as they
    // were, as far as they can be.
    static duk_ret_t Undo(duk_context* ctx, void* udata)
    {
        const auto& w = *static_cast<const WriteBack*>(udata);
        for (duk_uarridx_t i = 0; i < w.done; ++i)
        {
            CheckTime(ctx, (int) i + 1);
            if (w.Changed(ctx, i))
                w.Put(ctx, w.before, w.oldLength, i);
        }
        return 0;
    }
};

// The method's changes to the copy written to the object: all of them, or,
// where a write fails, none (the error is thrown on), so that no value the
// object held is lost to a change that did not complete.
void WriteChanges(duk_context* ctx, duk_idx_t obj, duk_idx_t before, duk_idx_t after, bool setsLength)
{
    WriteBack w { duk_normalize_index(ctx, obj), duk_normalize_index(ctx, before), duk_normalize_index(ctx, after),
                  (double) duk_get_length(ctx, before), 0.0, setsLength };
    w.newLength = setsLength ? (double) duk_get_length(ctx, w.after) : w.oldLength;
    if (duk_safe_call(ctx, WriteBack::Write, &w, 0, 1) == DUK_EXEC_SUCCESS)
    {
        duk_pop(ctx);
        return;
    }
    duk_safe_call(ctx, WriteBack::Undo, &w, 0, 1);
    duk_pop(ctx);
    duk_throw(ctx);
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
    duk_idx_t n = duk_get_top(ctx);
    if (g.guard == Guard::SORT && n == 0)
    {
        duk_push_undefined(ctx);    // no comparator, as an argument
        n = 1;
    }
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
            duk_to_object(ctx, -1);
            duk_idx_t obj = duk_get_top_index(ctx);
            bool itself = LengthReadsTheSameAgain(ctx, obj);
            if (itself && g.guard == Guard::SORT)
            {
                // A sort looks at its elements first, which may run the
                // script's getters, and they may change the length: bounded
                // before, and looked at again after.
                if (LengthOf(ctx, obj) > most)
                    TooLong(ctx, g.name, most);
                TimedOrderIfNeeded(ctx, obj, most);
                // The engine's sort writes elements that end where they
                // began, which an object closed to new properties (frozen,
                // sealed) may refuse: it sorts a copy, and only what moved is
                // written.
                itself = LengthReadsTheSameAgain(ctx, obj) && IsExtensible(ctx, obj);
            }
            if (itself)
            {
                // Nothing of the script's runs between this read and the
                // built-in's: it gets the object itself (its own `this`).
                if (LengthOf(ctx, obj) > most)
                    TooLong(ctx, g.name, most);
                break;
            }
            // A copy by one read of the length; a method that changes its
            // `this` changes a second copy, and what it changed is written
            // back.
            PushArrayCopy(ctx, obj, most, g.name);
            duk_idx_t before = duk_get_top_index(ctx);
            duk_idx_t after = before;
            if (g.changes != Changes::NOTHING)
            {
                PushArrayCopy(ctx, before, most, g.name);
                after = duk_get_top_index(ctx);
            }
            if (g.guard == Guard::SORT)
            {
                // An inherited getter read for a hole may change the copy.
                TimedOrderIfNeeded(ctx, after, most);
                if (LengthOf(ctx, after) > most)
                    TooLong(ctx, g.name, most);
            }
            CallOriginal(ctx, key, n, after);
            obj -= n;
            before -= n;
            after -= n;
            if (g.changes != Changes::NOTHING)
            {
                WriteChanges(ctx, obj, before, after, g.changes == Changes::ELEMENTS_AND_LENGTH);
                // The methods that give back their `this` give the object.
                if (duk_is_object(ctx, -1) && duk_get_heapptr(ctx, -1) == duk_get_heapptr(ctx, after))
                {
                    duk_pop(ctx);
                    duk_dup(ctx, obj);
                }
            }
            return 1;
        }
        case Guard::ARGS:
            if (n > g.argument && duk_is_object(ctx, g.argument))
            {
                // The list itself where the built-in reads the length we
                // read, else a copy (the built-in would read each element
                // once, as the copy does).
                if (LengthReadsTheSameAgain(ctx, g.argument))
                {
                    if (LengthOf(ctx, g.argument) > DukEngine::MAX_WALK_LENGTH)
                        TooLong(ctx, g.name, DukEngine::MAX_WALK_LENGTH);
                }
                else
                {
                    PushArrayCopy(ctx, g.argument, DukEngine::MAX_WALK_LENGTH, g.name);
                    duk_replace(ctx, g.argument);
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
        case Guard::KEYS:
            for (duk_idx_t i = g.argument; i < (g.andEveryAfter ? n : juce::jmin(n, g.argument + 1)); ++i)
                BoundKeysOfText(ctx, i, g.name);
            break;
        case Guard::OUTPUT:
        {
            // A replacer list, bounded by its length. (Of a proxy the
            // built-in takes the elements its handler lists, never reading
            // its length; nor does this.)
            if (n > 1 && duk_is_array(ctx, 1) && LengthReadsTheSameAgain(ctx, 1)
                && LengthOf(ctx, 1) > DukEngine::MAX_WALK_LENGTH)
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

// Replaces obj[name] (obj on top) with f, of the same name and length, keeping
// the original in the stash under key; nothing when there is no such method.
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
    DefineInPlaceOf(ctx, -1, name, f, magic);
}

// Keeps holder.name (holder a global, the global object on top) in the
// stash under key, as the engine made it.
void KeepInStash(duk_context* ctx, const char* holder, const char* name, const char* key)
{
    duk_get_prop_string(ctx, -1, holder);
    duk_get_prop_string(ctx, -1, name);
    duk_push_global_stash(ctx);
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, key);
    duk_pop_2(ctx);
}
} // namespace

void GuardBuiltins(duk_context* ctx)
{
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

    // The symbol that spreads an object in concat, for our own concat, and
    // the engine's own look at whether an object takes new properties.
    KeepInStash(ctx, "Symbol", "isConcatSpreadable", SPREADABLE_KEY);
    KeepInStash(ctx, "Object", "isExtensible", IS_EXTENSIBLE_KEY);

    duk_push_global_stash(ctx);
    duk_push_c_function(ctx, TextOrder, 2);
    duk_put_prop_string(ctx, -2, TEXT_ORDER_KEY);
    duk_pop(ctx);
}
} // namespace Duk
