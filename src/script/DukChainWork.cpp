#include "script/DukChainWork.h"
#include "script/DukBridge.h"
#include "script/DukDialect.h"
#include "script/DukRun.h"
#include "script/DukText.h"

namespace Duk
{
namespace
{
// Where the engine looks a name up on an object, it follows the object's
// chain of prototypes, up to 10,000 of them, in C: a built-in that looks up
// many names works names times depth without a time check between. Each of
// these looks up one name at a time itself, with the time looked at between,
// or bounds the names it is given.

// Names a JSON text's list of keys may hold: the encoder looks up each on
// every object it writes, through up to 10,000 prototypes (some 15 ms of C
// for one object at this bound), and looks at the time between objects.
constexpr int MAX_JSON_KEYS = 1024;

// The fields of a property descriptor, in the order the engine reads them.
const char* const DESCRIPTOR_FIELDS[] = { "value", "writable", "get", "set", "enumerable", "configurable" };


// The descriptors of props (own keys, symbols too, in the engine's order) as
// the built-in reads them, on top: for each key an object without prototype
// holding as its own the fields the descriptor has, its own or inherited, so
// that the built-in finds each at once. A value that is no object ends the
// copy with itself: the built-in refuses it there, after the ones before.
void PushDescriptorsRead(duk_context* ctx, duk_idx_t props)
{
    props = duk_normalize_index(ctx, props);
    duk_require_stack(ctx, 8);
    const duk_idx_t read = duk_push_bare_object(ctx);
    duk_enum(ctx, props, DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_INCLUDE_SYMBOLS);
    while (duk_next(ctx, -1, 1))                    // [read enum key desc]
    {
        CheckTimeNow(ctx);
        if (!duk_is_object(ctx, -1))
        {
            duk_put_prop(ctx, read);
            break;
        }
        const duk_idx_t desc = duk_get_top_index(ctx);
        duk_push_bare_object(ctx);                  // [read enum key desc fields]
        for (const char* field : DESCRIPTOR_FIELDS)
        {
            if (duk_get_prop_string(ctx, desc, field))
                duk_put_prop_string(ctx, -2, field);
            else
                duk_pop(ctx);
            CheckTimeNow(ctx);
        }
        duk_remove(ctx, desc);                      // [read enum key fields]
        duk_put_prop(ctx, read);
    }
    duk_pop(ctx);                                   // [read]
}

// The list of keys of a JSON text as the encoder takes it from an array (its
// indices and its prototypes', in order; texts, numbers and objects, which
// the encoder makes texts of where they are String or Number objects), as a
// new array without prototype, on top: bounded, and read once.
void PushKeyList(duk_context* ctx, duk_idx_t list)
{
    list = duk_normalize_index(ctx, list);
    duk_require_stack(ctx, 6);
    const duk_idx_t keys = duk_push_bare_array(ctx);
    duk_uarridx_t n = 0;
    duk_enum(ctx, list, DUK_ENUM_ARRAY_INDICES_ONLY | DUK_ENUM_SORT_ARRAY_INDICES);
    while (duk_next(ctx, -1, 1))                    // [keys enum index value]
    {
        CheckTime(ctx, (int) n + 1);
        if ((duk_is_string(ctx, -1) && !duk_is_symbol(ctx, -1)) || duk_is_number(ctx, -1) || duk_is_object(ctx, -1))
        {
            if (n == MAX_JSON_KEYS)
                duk_range_error(ctx, "too many keys for stringify (more than %d)", MAX_JSON_KEYS);
            duk_put_prop_index(ctx, keys, n++);
        }
        else
            duk_pop(ctx);
        duk_pop(ctx);
    }
    duk_pop(ctx);
}

// Object.assign one property at a time, as the built-in does it: each put
// looks up the name through the target's prototypes (for a setter), with the
// time looked at between. A text (a String object's too) gives a property of
// each character, bounded as the keys of a text are.
duk_ret_t Assign(duk_context* ctx, duk_idx_t n)
{
    if (n < 1)
        return duk_type_error(ctx, "assign needs a target");
    for (duk_idx_t i = 1; i < n; ++i)
        if (TextLength(ctx, i) > DukEngine::MAX_WALK_LENGTH)
            return duk_range_error(ctx, "text too long for assign (more than %d characters)",
                                   (int) DukEngine::MAX_WALK_LENGTH);
    duk_to_object(ctx, 0);
    duk_require_stack(ctx, 4);
    for (duk_idx_t i = 1; i < n; ++i)
    {
        if (duk_is_null_or_undefined(ctx, i))
            continue;
        duk_to_object(ctx, i);
        duk_enum(ctx, i, DUK_ENUM_OWN_PROPERTIES_ONLY);
        while (duk_next(ctx, -1, 1))                // [... enum key value]
        {
            CheckTimeNow(ctx);
            duk_put_prop(ctx, 0);
        }
        duk_pop(ctx);
    }
    duk_dup(ctx, 0);
    return 1;
}

enum Bounded
{
    DEFINE_PROPERTIES,
    CREATE,
    STRINGIFY,
    ASSIGN,
};

struct BoundedBuiltin
{
    const char* holder;
    const char* name;
    Bounded bounded;
};

const BoundedBuiltin BOUNDED[] = {
    { "Object", "defineProperties", DEFINE_PROPERTIES },
    { "Object", "create", CREATE },
    { "JSON", "stringify", STRINGIFY },
    { "Object", "assign", ASSIGN },
};

// Hidden key of the function a bounded one calls (the built-in, or the guard
// in front of it), kept on the bounded function itself.
constexpr const char* PREVIOUS_KEY = "\xff" "previous";

duk_ret_t BoundedCall(duk_context* ctx)
{
    const duk_idx_t n = duk_get_top(ctx);
    const Bounded bounded = BOUNDED[duk_get_current_magic(ctx)].bounded;
    if (bounded == ASSIGN)
        return Assign(ctx, n);
    if (n > 1)
    {
        if (bounded == STRINGIFY)
        {
            if (duk_is_array(ctx, 1) && !duk_is_function(ctx, 1))
            {
                PushKeyList(ctx, 1);
                duk_replace(ctx, 1);
            }
        }
        else if (duk_is_object(ctx, 1) && TextLength(ctx, 1) <= 0.0)
        {
            PushDescriptorsRead(ctx, 1);
            duk_replace(ctx, 1);
        }
    }
    // The function it calls and this go below the arguments, which are not
    // copied: a call takes as many arguments as the value stack holds.
    duk_require_stack(ctx, 3);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, PREVIOUS_KEY);
    duk_remove(ctx, -2);
    duk_insert(ctx, 0);
    duk_push_this(ctx);
    duk_insert(ctx, 1);
    duk_call_method(ctx, n);
    return 1;
}
} // namespace

void BoundChainWork(duk_context* ctx)
{
    int magic = 0;
    for (const auto& b : BOUNDED)
    {
        duk_get_prop_string(ctx, -1, b.holder);        // [global holder]
        duk_get_prop_string(ctx, -1, b.name);          // [global holder previous]
        DefineInPlaceOf(ctx, -2, b.name, BoundedCall, magic++);
        duk_get_prop_string(ctx, -2, b.name);          // [global holder previous bounded]
        duk_swap_top(ctx, -2);
        duk_put_prop_string(ctx, -2, PREVIOUS_KEY);
        duk_pop_2(ctx);
    }
}
} // namespace Duk
