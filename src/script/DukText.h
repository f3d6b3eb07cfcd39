// Text between the engine's form and the program's: the engine keeps
// characters beyond the Basic Multilingual Plane as surrogate pairs, each half
// a 3-byte sequence (CESU-8); the program keeps UTF-8.
#pragma once

#include <juce_core/juce_core.h>
#include <duktape.h>
#include <functional>

namespace Duk
{
// The engine's text as valid UTF-8: pairs joined, lone halves and bytes that
// start nothing as U+FFFD. A long text is made in parts, with `between`
// called after each (to look at the time).
juce::String FromEngineText(const char* data, size_t size, const std::function<void()>& between = {});

// The text at idx (none where it is not one).
juce::String TextAt(duk_context* ctx, duk_idx_t idx);

// The same, for a script's text on its way to the program: a long one is
// converted in parts, the time looked at between them and after it.
juce::String TimedTextAt(duk_context* ctx, duk_idx_t idx);

// UTF-8 (valid, as the program's strings are) in the engine's form.
void PushUtf8(duk_context* ctx, const char* data, size_t size);

void PushText(duk_context* ctx, const juce::String& s);
// The length of the text of a text, or of a String object's own text (not
// one it inherits), read without running the script; -1 for other values.
double TextLength(duk_context* ctx, duk_idx_t idx);
} // namespace Duk
