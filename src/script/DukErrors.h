// Errors of an execution: which of them are the engine's limits, and a thrown
// value as the line of the log ("Line L: message").
#pragma once

#include <juce_core/juce_core.h>
#include <duktape.h>

namespace Duk
{
// Called with every error as it is made: one made at a limit notes that the
// execution reached it, so that catching it changes nothing.
duk_ret_t ErrorCreated(duk_context* ctx);

struct ErrorText
{
    bool timedOut = false;
    juce::String message;
    int line = 0;
};

// The thrown value (on top) as a message and a line; in a protected call,
// since toString and getters are the script's own.
duk_ret_t DescribeError(duk_context* ctx, void* udata);

// Whether an error's text says the engine was at one of its limits.
bool IsLimitMessage(const juce::String& message);
} // namespace Duk
