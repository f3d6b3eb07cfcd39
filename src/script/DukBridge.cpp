#include "script/DukBridge.h"
#include "script/DukDialect.h"
#include "script/DukErrors.h"
#include "script/DukRun.h"
#include "script/DukText.h"
#include "script/DukValues.h"
#include <string>

using namespace Duk;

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
    // Characters counted by the bytes that start them, the kept ones from the
    // end: one pass over a long text, with no decoding.
    const char* start = text.toRawUTF8();
    const size_t bytes = text.getNumBytesAsUTF8();
    juce::int64 length = 0;
    for (size_t i = 0; i < bytes; ++i)
        length += (static_cast<unsigned char>(start[i]) & 0xC0) != 0x80;
    if (length <= MAX_LOGGED_CHARS)
        return text;
    size_t tail = bytes;
    for (int kept = 0; kept < MAX_LOGGED_CHARS;)
        kept += (static_cast<unsigned char>(start[--tail]) & 0xC0) != 0x80;
    return "[... " + juce::String(length - MAX_LOGGED_CHARS) + " characters left out]\n"
           + juce::String(juce::CharPointer_UTF8(start + tail));
}

DukEngine::~DukEngine()
{
    // The heap goes with its blocks, which the Run frees, without calling
    // the engine: nothing in the heap needs the engine's own destruction
    // (its finalizers are not the scripts': the engine's object is not
    // theirs), and that destruction looks for finalizers through every
    // object's chain of prototypes, which for an object on a chain of 10,000
    // takes seconds for a heap of them. A heap the engine left by a fatal
    // error goes the same way.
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

bool DukEngine::usable() const { return run->ctx != nullptr && !run->fatal; }

DukEngine::Outcome DukEngine::execute(const juce::String& code, const char* fileName, double seconds, const char* linesOf)
{
    Outcome outcome;
    if (!usable())
    {
        outcome.failed = outcome.hitLimit = true;
        outcome.error = "The script engine could not be started";
        return outcome;
    }
    duk_context* ctx = run->ctx;
    run->codeName = fileName;
    run->fileName = linesOf != nullptr ? linesOf : fileName;
    BeginExecution(*run, seconds);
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
        outcome.hitLimit = outcome.hitLimit || run->timedOut || LimitReached(*run) || StackWasLow();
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
    EndExecution(*run);
    return outcome;
}
