// Values across the bridge: the script's values as juce::vars for the
// natives of the registered objects, and their results back.
#pragma once

#include <juce_core/juce_core.h>
#include <duktape.h>

namespace Duk
{
// The value on top of the engine's stack.
void PushVar(duk_context* ctx, const juce::var& v, int depth = 0);

// A native of a registered object: its arguments and `this` as juce::vars,
// its result back. An exception it throws becomes the script's error, thrown
// once every juce value of the call is gone.
duk_ret_t CallNative(duk_context* ctx);
} // namespace Duk
