// The program's dialect: standard JavaScript with the extras stored scripts
// use (Math's, Integer.parseInt, charToInt, trace, exec, contains, remove,
// clone, dump), without regular expressions, without the engine's own object
// and binary data, and with the built-ins that work long in C guarded.
#pragma once

#include <duktape.h>

namespace Duk
{
// Puts the function on top as a hidden (not enumerable) method of the
// object at idx.
void DefineHidden(duk_context* ctx, duk_idx_t obj, const char* name);

// Puts f as a hidden method of that name on the object at idx, named and
// with a length as the engine's own functions are: `length` when given, else
// its number of arguments (0 for any number).
void DefineFunction(duk_context* ctx, duk_idx_t obj, const char* name, duk_c_function f, duk_idx_t nargs, int magic = 0,
                    duk_int_t length = -1);

// Puts f (taking any number of arguments) in place of the object's method of
// that name, with that method's length: a replaced built-in looks as it did.
void DefineInPlaceOf(duk_context* ctx, duk_idx_t obj, const char* name, duk_c_function f, int magic = 0);

// What a regular expression gets: a clear error.
duk_ret_t RegExpRefused(duk_context* ctx);

// The whole dialect on a fresh heap, in a protected call.
duk_ret_t SetUpDialect(duk_context* ctx, void*);
} // namespace Duk
