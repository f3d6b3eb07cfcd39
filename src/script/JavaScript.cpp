#include "script/JavaScript.h"
#include "app/MainComponent.h"
#include "script/engine/ScriptEngine.h"
#include "logic/Logic.h"
#include "platform/PlatformCommon.h"
#include "platform/PlatformIF.h"
#include "shared/DefaultCode.h"
#include "shared/NameTables.h"
#include "shared/Version.h"
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <pthread.h>

namespace
{
// A run executes on a helper thread with a large stack: the engine stops its
// own recursion within part of it, and the rest is there for the framework's
// work beneath the engine.
constexpr size_t RUN_STACK_SIZE = 256u * 1024u * 1024u;

// Carries the natives' calls of a run from the helper thread over to the
// message thread, which waits for the run and carries them out one by one.
class RunChannel
{
public:
    // Helper thread: have the message thread run f, and wait for it; an
    // exception f throws there is thrown here.
    void call(const std::function<void()>& f)
    {
        std::exception_ptr thrown;
        {
            std::unique_lock<std::mutex> lock(mutex);
            pending = &f;
            cv.notify_all();
            cv.wait(lock, [this] { return pending == nullptr; });
            std::swap(thrown, pendingThrown);
        }
        if (thrown)
            std::rethrow_exception(thrown);
    }
    // Helper thread: the run is over.
    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        cv.notify_all();
    }
    // Message thread: carry out calls until the run is over.
    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            cv.wait(lock, [this] { return pending != nullptr || finished; });
            if (pending == nullptr)
                return;
            const auto* f = pending;
            lock.unlock();
            std::exception_ptr thrown;
            try
            {
                (*f)();
            }
            catch (...)
            {
                thrown = std::current_exception();
            }
            lock.lock();
            pendingThrown = thrown;
            pending = nullptr;
            cv.notify_all();
        }
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    const std::function<void()>* pending = nullptr;
    std::exception_ptr pendingThrown;
    bool finished = false;
};

// Set on a run's helper thread only.
thread_local RunChannel* runChannel = nullptr;

struct RunContext
{
    const std::function<void()>* body;
    RunChannel* channel;
    std::exception_ptr thrown;
};

void* RunEntry(void* p)
{
    auto* ctx = static_cast<RunContext*>(p);
    runChannel = ctx->channel;
    try
    {
        (*ctx->body)();
    }
    catch (...)
    {
        ctx->thrown = std::current_exception();
    }
    ctx->channel->finish();
    return nullptr;
}

// Run body on a helper thread with a large stack while this thread serves
// the natives' calls; if no such thread can be made, run it here. An
// exception that ends body is thrown here once both threads are done.
void RunOnLargeStack(const std::function<void()>& body)
{
    RunChannel channel;
    RunContext ctx { &body, &channel, nullptr };
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0)
    {
        started = pthread_attr_setstacksize(&attr, RUN_STACK_SIZE) == 0
                  && pthread_create(&thread, &attr, RunEntry, &ctx) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started)
    {
        body();
        return;
    }
    channel.serve();
    pthread_join(thread, nullptr);
    if (ctx.thrown)
        std::rethrow_exception(ctx.thrown);
}

// A native's work happens on the message thread: directly when called there,
// else handed over by the run's channel.
juce::var OnMessageThread(const std::function<juce::var()>& f)
{
    if (runChannel == nullptr)
        return f();
    juce::var result;
    const std::function<void()> call = [&] { result = f(); };
    runChannel->call(call);
    return result;
}

// The component a native was called on, or nullptr when it was not called as
// a method of "zelto".
JavaScript* OwnerOf(const juce::var::NativeFunctionArgs& a)
{
    if (auto* z = dynamic_cast<JavaScript::ZeltoClass*>(a.thisObject.getDynamicObject()))
        return z->owner;
    return nullptr;
}

bool Has(const juce::var::NativeFunctionArgs& a, int i) { return a.numArguments > i; }
// A number argument as JUCE converts a var to int; missing when absent.
int IntArg(const juce::var::NativeFunctionArgs& a, int i, int missing)
{
    return Has(a, i) ? (int) a.arguments[i] : missing;
}
juce::String TextArg(const juce::var::NativeFunctionArgs& a, int i)
{
    return Has(a, i) ? a.arguments[i].toString() : juce::String();
}
juce::var IntResult(std::optional<int> r) { return r ? juce::var(*r) : juce::var::undefined(); }
juce::var IntArray(const std::vector<int>& values)
{
    juce::Array<juce::var> arr;
    for (int v : values)
        arr.add(v);
    return arr;
}

struct EventName
{
    const char* name;
    int value;
};
const EventName PRELUDE_EVENTS[] = {
    { "E_STARTUP\t\t", E_STARTUP },      { "E_TESTRUN\t\t", E_TESTRUN },
    { "E_TIMER\t\t", E_TIMER },          { "E_PLAYBACK\t\t", E_PLAYBACK },
    { "E_PLAYPOS1\t\t", E_PLAYPOS1 },    { "E_PLAYPOS2\t\t", E_PLAYPOS2 },
    { "E_PLAYPOS3\t\t", E_PLAYPOS3 },    { "E_PLAYPOS4\t\t", E_PLAYPOS4 },
    { "E_FUNCPAD\t\t", E_FUNCPAD },      { "E_MIDIIN_CTRL\t", E_MIDIIN_CTRL },
    { "E_MIDIIN_EXT\t", E_MIDIIN_EXT },  { "E_PLAYPOS\t\t", E_PLAYPOS },
    { "E_PCKEY_DN\t\t", E_PCKEY_DN },    { "E_PCKEY_UP\t\t", E_PCKEY_UP },
};

juce::String Prelude()
{
    juce::String s;
    for (const auto& e : PRELUDE_EVENTS)
        s << "var " << e.name << "= " << e.value << ";\n";
    return s;
}

const char* const CLOSING_STATEMENT = "zelto.save(zelto.regEvents, zelto.staticInt, zelto.showExecTime);";
} // namespace

// ===========================================================================
// The component
// ===========================================================================
JavaScript::JavaScript(juce::String fileName)
{
    setOpaque(true);

    codeEditor = std::make_unique<juce::CodeEditorComponent>(codeDocument, nullptr);
    addAndMakeVisible(*codeEditor);
    codeEditor->setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    codeEditor->setTabSize(4, true);
    codeEditor->setScrollbarThickness(10);

    addAndMakeVisible(logEditor);
    logEditor.setMultiLine(true, true);
    logEditor.setReadOnly(true);
    logEditor.setCaretVisible(false);
    logEditor.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    logEditor.setScrollBarThickness(10);

    addAndMakeVisible(testRunButton);
    testRunButton.onClick = [this] { TestRun(); };
    testRunButton.setButtonText("Test Run");

    addAndMakeVisible(argEditor);
    argEditor.setMultiLine(false, true);
    argEditor.setReadOnly(false);
    argEditor.setCaretVisible(true);
    argEditor.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));

    addAndMakeVisible(closeButton);
    closeButton.onClick = [this] { Close(); };
    closeButton.setButtonText("Close");

    scriptFileName = fileName;

    // The saved script; an empty file gives an empty editor, a missing or
    // unreadable one the sample.
    juce::String text(defaultCode);
    const juce::File file = ScriptFile();
    if (file.existsAsFile())
    {
        juce::FileInputStream in(file);
        juce::MemoryBlock data;
        if (in.openedOk() && in.readIntoMemoryBlock(data) == (size_t) file.getSize())
            text = juce::String::createStringFromData(data.getData(), (int) data.getSize());
    }
    codeEditor->loadContent(text);

    msCounterBase = juce::Time::getMillisecondCounter();
    setSize(500, 300);
    // The log pane wraps to its width even while no window shows it.
    LayOut();

    // From now on the logic's script events come here. The tick thread
    // raises under the logic lock, so the target changes under it too.
    LOGIC_LOCK;
    seams().raiseEvent = [this](u32 event, int datum) { RaiseEvent((int) event, datum); };
}

JavaScript::~JavaScript()
{
    {
        LOGIC_LOCK;
        seams().raiseEvent = [](u32, int) {};
    }
    const juce::String text = codeDocument.getAllContent();
    const auto* utf8 = text.toRawUTF8();
    const juce::File file = ScriptFile();
    file.getParentDirectory().createDirectory();
    WriteFileReplacing(file, utf8, text.getNumBytesAsUTF8());
}

juce::File JavaScript::ScriptFile() const
{
    return seams().settingsFolder().getChildFile(scriptFileName);
}

void JavaScript::lookAndFeelChanged()
{
    logEditor.applyFontToAllText(logEditor.getFont(), true);
}

void JavaScript::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    LayOut();
}

void JavaScript::LayOut()
{
    const int W = juce::jmax(0, getWidth() - 16);
    const int H = juce::jmax(0, getHeight() - 16);
    const int logH = juce::jmin(100, H);
    logEditor.setBounds(8, 8, W, logH);

    const int rowH = juce::jmin(25, H);
    const int rowY = 8 + H - rowH;
    const int editY = 8 + logH + 8;
    codeEditor->setBounds(8, editY, W, juce::jmax(0, H - logH - 8 - 33));

    // The bottom row from the left; each piece takes what is left of it.
    int x = 8, left = W;
    auto take = [&](int want) {
        const int w = juce::jmin(want, left);
        const int at = x;
        x += w;
        left -= w;
        return juce::Rectangle<int>(at, rowY, w, rowH);
    };
    testRunButton.setBounds(take(100));
    take(8);
    argEditor.setBounds(take(50));
    take(16);
    spareButton.setBounds(take(100));
    const int closeW = juce::jmin(100, left);
    closeButton.setBounds(8 + W - closeW, rowY, closeW, rowH);
}

void JavaScript::resized() {}

void JavaScript::TestRun()
{
    RaiseEvent(E_TESTRUN, (int) LeadingDecimal(argEditor.getText()));
}

void JavaScript::Close()
{
    if (mainComponent != nullptr)
        if (auto* w = mainComponent->javaScriptWindow.getComponent())
            delete w;
}

void JavaScript::AppendLog(const juce::String& text)
{
    logEditor.moveCaretToEnd();
    InsertLogAtCaret(text);
}

namespace
{
// The text with a line break after every `limit` characters of a word; `run`
// is the length of the word that the text continues.
juce::String BreakLongWords(const juce::String& text, int run, int limit)
{
    std::string out;
    out.reserve(text.getNumBytesAsUTF8() + text.getNumBytesAsUTF8() / (size_t) limit + 1);
    auto p = text.getCharPointer();
    for (;;)
    {
        const auto start = p;
        const juce::juce_wchar c = p.getAndAdvance();
        if (c == 0)
            break;
        if (juce::CharacterFunctions::isWhitespace(c))
            run = 0;
        else if (++run > limit)
        {
            out += '\n';
            run = 1;
        }
        out.append(start.getAddress(), (size_t) (p.getAddress() - start.getAddress()));
    }
    return juce::String::fromUTF8(out.data(), (int) out.size());
}

// The part of text from the first line start within its last `keep`
// characters (the last `keep` characters when no line starts there).
juce::String LastLines(const juce::String& text, int keep)
{
    const int length = text.length();
    if (length <= keep)
        return text;
    const juce::String tail = text.substring(length - keep - 1);
    const int nl = tail.indexOfChar('\n');
    return nl >= 0 && nl + 1 < tail.length() ? tail.substring(nl + 1) : tail.substring(1);
}
} // namespace

void JavaScript::InsertLogAtCaret(const juce::String& text)
{
    const int at = logEditor.getHighlightedRegion().getStart();
    int run = 0;
    const juce::String before = logEditor.getTextInRange({ juce::jmax(0, at - LOG_WORD_LIMIT), at });
    for (auto p = before.getCharPointer().findTerminatingNull(); p != before.getCharPointer();)
    {
        if (juce::CharacterFunctions::isWhitespace(*--p))
            break;
        ++run;
    }
    // A text longer than the pane keeps: only its last lines could stay.
    logEditor.insertTextAtCaret(LastLines(BreakLongWords(text, run, LOG_WORD_LIMIT), LOG_PANE_KEEP));

    const int total = logEditor.getTotalNumChars();
    if (total <= LOG_PANE_LIMIT)
        return;
    // Drop the oldest text, up to the start of a line when one starts among
    // the characters that would stay.
    int cut = total - LOG_PANE_KEEP;
    const int nl = logEditor.getTextInRange({ cut - 1, total }).indexOfChar('\n');
    if (nl >= 0 && cut + nl < total)
        cut += nl;
    const auto selection = logEditor.getHighlightedRegion();
    logEditor.setHighlightedRegion({ 0, cut });
    logEditor.insertTextAtCaret({});
    // The caret (or selection) stays on the same text.
    const auto keptStart = juce::jmax(0, selection.getStart() - cut), keptEnd = juce::jmax(0, selection.getEnd() - cut);
    logEditor.setHighlightedRegion({ keptStart, keptEnd });
}

// ===========================================================================
// Events and timers
// ===========================================================================
void JavaScript::RaiseEvent(int type, int datum)
{
    if ((regEvents.load() & (u32) type) == 0)
        return;
    eventSlot.store(((uint64_t) (uint32_t) type << 32) | (uint32_t) datum);
    juce::MultiTimer::startTimer(0, 1);
}

void JavaScript::timerCallback(int timerID)
{
    juce::MultiTimer::stopTimer(timerID);
    if (timerID == 0)
    {
        // Stopped before reading: a raise from now on brings a further run.
        const uint64_t slot = eventSlot.load();
        eventType = (int) (uint32_t) (slot >> 32);
        eventMsg = (int) (uint32_t) slot;
        runScript();
    }
    else if ((regEvents.load() & E_TIMER) != 0)
    {
        // The timer's own run; an event waiting for timer 0 stays in the slot.
        eventType = E_TIMER;
        eventMsg = timerID;
        runScript();
    }
}

// ===========================================================================
// The run
// ===========================================================================
void JavaScript::runScript()
{
    const juce::String prelude = Prelude();
    const juce::String code = codeDocument.getAllContent();
    juce::Result result = juce::Result::ok();
    double start = 0.0, end = 0.0;

    // The whole engine lives on the run's thread: building, the three
    // executions and the destruction of whatever the script built. An
    // exception the engine does not turn into an error of its own (one while
    // building it, say) ends the run with its own error line.
    const auto failWith = [&](const juce::String& message) {
        result = juce::Result::fail(message);
        end = juce::Time::getMillisecondCounterHiRes();
    };
    try
    {
        RunOnLargeStack([&] {
            auto engine = std::make_unique<ScriptEngine>();
            engine->maximumExecutionTime = juce::RelativeTime::seconds(1.0);
            auto* zelto = new ZeltoClass(this);
            engine->registerNativeObject("zelto", zelto);
            start = juce::Time::getMillisecondCounterHiRes();
            engine->execute(prelude);
            result = engine->execute(code);
            engine->execute(CLOSING_STATEMENT);
            end = juce::Time::getMillisecondCounterHiRes();
            engine.reset();
        });
    }
    catch (const std::bad_alloc&)
    {
        failWith("Out of memory");
    }
    catch (const std::exception& e)
    {
        failWith(juce::String(e.what()));
    }
    catch (...)
    {
        failWith("Unknown error");
    }

    ++execCount;
    if (result.failed())
        InsertLogAtCaret(result.getErrorMessage() + "\n");
    else if (showExecTime > 0)
        InsertLogAtCaret("(Execution count: " + juce::String(execCount) + ", Execution time: "
                         + juce::String(end - start, 2) + " ms)\n");
}

// ===========================================================================
// The native object
// ===========================================================================
JavaScript::ZeltoClass::ZeltoClass(JavaScript* o) : owner(o)
{
    setMethod("save", save);
    setMethod("log", log);
    setMethod("staticInts", staticInts);
    setMethod("staticIntArray", staticIntArray);
    setMethod("setTimer", setTimer);
    setMethod("getMsgArray", getMsgArray);
    setMethod("getInfo", getInfo);
    setMethod("generalProp", generalProp);
    setMethod("trackProp", trackProp);
    setMethod("stepProp", stepProp);
    setMethod("stepNotes", stepNotes);
    setMethod("replaceStepNote", replaceStepNote);
    setMethod("playKeyboard", playKeyboard);
    setMethod("playback", playback);
    setMethod("playPos", playPos);
    setMethod("trkBlk", trkBlk);
    setMethod("midiOut", midiOut);

    setProperty("showExecTime", o->showExecTime);
    setProperty("eventType", o->eventType);
    setProperty("regEvents", (int) regEvents.load());
    setProperty("eventMsg", o->eventMsg);
    setProperty("staticInt", o->staticInt);
}

juce::var JavaScript::ZeltoClass::save(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        if (auto* js = OwnerOf(a))
        {
            // A missing argument leaves its member as it is.
            if (Has(a, 0))
            {
                const u32 before = regEvents.load();
                regEvents = (u32) (int) a.arguments[0] | (u32) (E_STARTUP | E_TESTRUN);
                // An input the script takes now is cut from the sequencer.
                const u32 taken = regEvents.load() & ~before;
                u8 cut = 0;
                if ((taken & (E_PCKEY_DN | E_PCKEY_UP)) != 0 && (before & (E_PCKEY_DN | E_PCKEY_UP)) == 0)
                    cut |= InBit(IN_PCKEY);
                if ((taken & E_MIDIIN_EXT) != 0)
                    cut |= InBit(IN_EXTKB);
                if (cut != 0)
                    CancelHeldInput(cut);
            }
            if (Has(a, 1))
                js->staticInt = (int) a.arguments[1];
            if (Has(a, 2))
                js->showExecTime = (int) a.arguments[2];
        }
        return juce::var::undefined();
    });
}

juce::var JavaScript::ZeltoClass::log(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        auto* js = OwnerOf(a);
        if (js == nullptr)
            return juce::String();
        if (a.numArguments == 0)
        {
            js->logEditor.clear();
            return juce::String();
        }
        juce::String text;
        for (int i = 0; i < a.numArguments; ++i)
            text << a.arguments[i].toString();
        if (a.numArguments == 1)
            text << "\r\n";
        js->AppendLog(text);
        return text;
    });
}

juce::var JavaScript::ZeltoClass::staticInts(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        auto* js = OwnerOf(a);
        const int i = IntArg(a, 0, -1);
        if (js == nullptr || i < 0 || i >= (int) juce::numElementsInArray(js->staticInts))
            return juce::var::undefined();
        if (Has(a, 1))
            js->staticInts[i] = (int) a.arguments[1];
        return js->staticInts[i];
    });
}

juce::var JavaScript::ZeltoClass::staticIntArray(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        auto* js = OwnerOf(a);
        const int i = IntArg(a, 0, -1);
        if (js == nullptr || i < 0 || i >= (int) juce::numElementsInArray(js->staticIntArray))
            return juce::var::undefined();
        auto& kept = js->staticIntArray[i];
        if (Has(a, 1))
            if (const auto* arr = a.arguments[1].getArray())
            {
                kept.clear();
                for (const auto& v : *arr)
                    kept.push_back((int) v);
            }
        return IntArray(kept);
    });
}

juce::var JavaScript::ZeltoClass::setTimer(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        auto* js = OwnerOf(a);
        if (js == nullptr || !Has(a, 1))
            return juce::var::undefined();
        const int n = (int) a.arguments[0], ms = (int) a.arguments[1];
        if (n < 1 || ms < 0)
            return juce::var::undefined();
        if (ms > 0)
            js->startScriptTimer(n, ms);
        else
            js->stopScriptTimer(n);
        return js->getTimerInterval(n);
    });
}

juce::var JavaScript::ZeltoClass::getMsgArray(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        switch (IntArg(a, 0, 0))
        {
            case E_MIDIIN_CTRL: return IntArray(std::vector<int>(dataMidiInCtrl.begin(), dataMidiInCtrl.end()));
            case E_MIDIIN_EXT: return IntArray(std::vector<int>(dataMidiInExt.begin(), dataMidiInExt.end()));
            case E_PCKEY_DN:
            case E_PCKEY_UP:
                return IntArray(mainComponent != nullptr ? mainComponent->GetPressedPCKeys() : std::vector<int>());
            default: return juce::var::undefined();
        }
    });
}

juce::var JavaScript::ZeltoClass::getInfo(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        const juce::String key = TextArg(a, 0);
        const auto names = [](const char* const* table, int n) {
            juce::Array<juce::var> arr;
            for (int i = 0; i < n; ++i)
                arr.add(juce::String(table[i]));
            return juce::var(arr);
        };
        const auto now = [] { return juce::Time::getCurrentTime(); };
        const auto two = [](int v) { return juce::String::formatted("%02d", v); };

        if (key == "msCounter")
        {
            const uint32_t counter = juce::Time::getMillisecondCounter();
            auto* js = OwnerOf(a);
            return (int) (js != nullptr ? counter - js->msCounterBase : counter);
        }
        if (key == "toHex")
            return Has(a, 1) ? "0x" + juce::String::toHexString((juce::int64) LeadingDecimal(a.arguments[1].toString()))
                             : juce::String();
        if (key == "PCKeyName")
        {
            if (!Has(a, 1) || mainComponent == nullptr)
                return juce::var::undefined();
            const juce::String name = mainComponent->GetKeyName((int) a.arguments[1]);
            return name.isEmpty() ? juce::var::undefined() : juce::var(name);
        }
        if (key == "yyyy") return now().getYear();
        if (key == "MM") return two(now().getMonth() + 1);
        if (key == "dd") return two(now().getDayOfMonth());
        if (key == "HH") return two(now().getHours());
        if (key == "mm") return two(now().getMinutes());
        if (key == "ss") return two(now().getSeconds());
        if (key == "fff") return juce::String::formatted("%03d", now().getMilliseconds());
        if (key == "isScaleNote")
        {
            const int note = IntArg(a, 1, -1);
            if (note < 0 || note > 127)
                return juce::var::undefined();
            return ScriptIsScaleNote(note) ? 1 : 0;
        }
        if (key == "ScaleName") return names(scaleName, 26);
        if (key == "RootName") return names(rootName, 12);
        if (key == "NoteValName") return names(noteValName, 6);
        if (key == "StepStatusName") return names(stepStatusName, 5);
        if (key == "StepTimeMagVal")
            return IntArray({ 11, 12, 13, 14, 21, 23, 31, 32, 34, 41, 43, 51, 61, 71, 81 });
        if (key == "Version") return zeltoVersionNumber;
        return juce::var::undefined();
    });
}

juce::var JavaScript::ZeltoClass::generalProp(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        return IntResult(ScriptGeneralProp(TextArg(a, 0), IntArg(a, 1, 65535)));
    });
}

juce::var JavaScript::ZeltoClass::trackProp(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        return IntResult(ScriptTrackProp(IntArg(a, 0, -1), TextArg(a, 1), IntArg(a, 2, 65535)));
    });
}

juce::var JavaScript::ZeltoClass::stepProp(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        if (!Has(a, 1))
            return juce::var::undefined();
        return IntResult(ScriptStepProp(IntArg(a, 0, -1), IntArg(a, 1, -1), TextArg(a, 2), IntArg(a, 3, 65535)));
    });
}

juce::var JavaScript::ZeltoClass::stepNotes(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        std::vector<int> notes;
        if (Has(a, 2))
        {
            if (const auto* arr = a.arguments[2].getArray())
            {
                for (int i = 0; i < arr->size() && i < 6; ++i)
                    notes.push_back((int) arr->getReference(i));
            }
            else if ((int) a.arguments[2] >= 0)
            {
                for (int i = 2; i < a.numArguments && i < 8; ++i)
                    notes.push_back((int) a.arguments[i]);
            }
        }
        const auto result = ScriptStepNotes(IntArg(a, 0, -1), IntArg(a, 1, -1), Has(a, 2) ? &notes : nullptr);
        return result ? IntArray(*result) : juce::var::undefined();
    });
}

juce::var JavaScript::ZeltoClass::replaceStepNote(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        return ScriptReplaceStepNote(IntArg(a, 0, -1), IntArg(a, 1, -1), IntArg(a, 2, -1), IntArg(a, 3, -1));
    });
}

juce::var JavaScript::ZeltoClass::playKeyboard(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        // A missing key or note is not a key or note at all.
        return IntResult(ScriptPlayKeyboard(IntArg(a, 0, -1), IntArg(a, 1, -1), IntArg(a, 2, 0)));
    });
}

juce::var JavaScript::ZeltoClass::playback(const Args& a)
{
    return OnMessageThread([&]() -> juce::var { return ScriptPlayback(IntArg(a, 0, 0)); });
}

juce::var JavaScript::ZeltoClass::playPos(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        std::vector<int> steps;
        for (int i = 0; i < a.numArguments && i < NUM_TRACKS; ++i)
            steps.push_back((int) a.arguments[i]);
        return IntArray(ScriptPlayPos(steps));
    });
}

juce::var JavaScript::ZeltoClass::trkBlk(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        const auto opt = [&](int i) { return Has(a, i) ? std::optional<int>((int) a.arguments[i]) : std::nullopt; };
        return ScriptTrkBlk(opt(0), opt(1));
    });
}

juce::var JavaScript::ZeltoClass::midiOut(const Args& a)
{
    return OnMessageThread([&]() -> juce::var {
        std::vector<u8> bytes;
        for (int i = 1; i < a.numArguments; ++i)
        {
            if (const auto* arr = a.arguments[i].getArray())
                for (const auto& v : *arr)
                    bytes.push_back((u8) ((int) v & 0xFF));
            else
                bytes.push_back((u8) ((int) a.arguments[i] & 0xFF));
        }
        return ScriptMidiOut(TextArg(a, 0), bytes);
    });
}

// ===========================================================================
// The window
// ===========================================================================
JavaScriptWindow::JavaScriptWindow(JavaScript& content)
    : juce::DocumentWindow("ZELTO JavaScript Interpreter", juce::Colours::black, juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar(true);
    setResizable(true, true);
    setContentNonOwned(&content, true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

JavaScriptWindow::~JavaScriptWindow()
{
    clearContentComponent();
}

void JavaScriptWindow::closeButtonPressed()
{
    delete this;
}
