#include "script/DukErrors.h"
#include "script/DukRun.h"
#include "script/DukText.h"
#include <cmath>
#include <cstring>
#include <string>

namespace Duk
{
namespace
{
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

} // namespace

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

namespace
{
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

} // namespace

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
        if (out.line == 0 && run.codeName == run.fileName)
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
} // namespace Duk
