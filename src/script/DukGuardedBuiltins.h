// The built-ins that do much work in C in one call, replaced by guards that
// check the time and bound the work one call may do.
#pragma once

#include <duktape.h>

namespace Duk
{
// Replaces the guarded built-ins of the global object on top, keeping the
// originals in the global stash.
void GuardBuiltins(duk_context* ctx);
} // namespace Duk
