// Built-ins whose work is names times the depth of a prototype chain, each
// put in front of the function it replaces (the built-in, or its guard).
#pragma once

#include <duktape.h>

namespace Duk
{
// Object.defineProperties, Object.create, Object.assign and JSON.stringify
// (the global object on top).
void BoundChainWork(duk_context* ctx);
} // namespace Duk
