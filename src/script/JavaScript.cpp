#include "script/JavaScript.h"
#include "app/MainComponent.h"
#include "script/DukBridge.h"
#include "logic/Logic.h"
#include "platform/Paths.h"
#include "platform/PlatformCommon.h"
#include "platform/PlatformIF.h"
#include <new>
#include "shared/DefaultCode.h"
#include "shared/NameTables.h"
#include "shared/Version.h"
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <utility>
#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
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

} // namespace

juce::String JavaScript::Prelude()
{
    juce::String s;
    for (const auto& e : PRELUDE_EVENTS)
        s << "var " << e.name << "= " << e.value << ";\n";
    return s;
}

namespace
{
// The script's name in the engine: its errors name lines of its own text.
const char* const SCRIPT_NAME = "Zelto.js";

// Dropped events are reported at most this often while the script falls
// behind.
constexpr uint32_t DROP_REPORT_MS = 1000;

// Play positions report a state: a later one replaces one still waiting.
constexpr int PLAY_POSITIONS = E_PLAYPOS1 | E_PLAYPOS2 | E_PLAYPOS3 | E_PLAYPOS4 | E_PLAYPOS;
} // namespace

// Wakes the message loop for the next run. The framework's message queue on
// Linux hands out every queued message, including those posted meanwhile,
// before the loop looks at the window system again: a script run started from
// a message (a timer) while the next is already due would keep the window
// from ever seeing a click. Runs are started from a descriptor of their own
// instead, which the loop watches beside the window system's and reads in the
// same pass: between two runs the window's input is always handled.
struct JavaScript::Waker : private juce::AsyncUpdater
{
    explicit Waker(std::function<void()> pass) : onPass(std::move(pass))
    {
#if JUCE_LINUX || JUCE_BSD
        if (::pipe(fds) == 0)
        {
            for (int fd : fds)
            {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
            juce::LinuxEventLoop::registerFdCallback(fds[0], [alive = alive](int) {
                if (auto* w = alive->load())
                    w->Pass();
            });
        }
        else
            fds[0] = fds[1] = -1;
#endif
    }

    ~Waker() override
    {
        alive->store(nullptr);
        cancelPendingUpdate();
#if JUCE_LINUX || JUCE_BSD
        if (fds[0] >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(fds[0]);
            ::close(fds[0]);
            ::close(fds[1]);
        }
#endif
    }

    // Any thread; never waits.
    void Wake()
    {
        if (pending.exchange(true))
            return;
#if JUCE_LINUX || JUCE_BSD
        if (fds[1] >= 0)
        {
            const char one = 1;
            [[maybe_unused]] const auto n = ::write(fds[1], &one, 1);
            return;
        }
#endif
        triggerAsyncUpdate();
    }

private:
    void Pass()
    {
#if JUCE_LINUX || JUCE_BSD
        char drained[64];
        while (::read(fds[0], drained, sizeof drained) > 0)
        {
        }
#endif
        pending = false;
        onPass();
    }
    void handleAsyncUpdate() override { Pass(); }

    std::function<void()> onPass;
    int fds[2] = { -1, -1 };
    std::atomic<bool> pending { false };
    // Read by the loop's callback, which may outlive this object briefly.
    std::shared_ptr<std::atomic<Waker*>> alive = std::make_shared<std::atomic<Waker*>>(this);
};

// ===========================================================================
// The component
// ===========================================================================
namespace
{
bool IsSurrogate(juce::juce_wchar c) { return c >= 0xD800 && c <= 0xDFFF; }

// UTF-16 after its byte-order mark (b holds the whole file, mark included):
// pairs of surrogates join into the character beyond the first plane they
// stand for. False when the text cannot be decoded whole: an odd number of
// bytes, a surrogate without its partner, or a NUL.
bool DecodeUtf16(const uint8_t* b, size_t n, juce::String& text)
{
    if (n % 2 != 0)
        return false;
    const bool bigEndian = b[0] == 0xFE;
    const auto unitAt = [&](size_t i) {
        return (juce::juce_wchar) (bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]));
    };
    std::vector<juce::juce_wchar> chars;
    chars.reserve(n / 2);
    for (size_t i = 2; i < n; i += 2)
    {
        juce::juce_wchar c = unitAt(i);
        if (c == 0)
            return false;
        if (IsSurrogate(c))
        {
            if (c >= 0xDC00 || i + 2 >= n)
                return false;
            const juce::juce_wchar low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        chars.push_back(c);
    }
    chars.push_back(0);
    text = juce::String(juce::CharPointer_UTF32(chars.data()));
    return true;
}

// UTF-8 text (a byte-order mark allowed) that decodes without loss: the
// decoded text gives back the same bytes, and holds no NUL and no surrogate
// (which no UTF-8 reader accepts).
bool DecodesWhole(const juce::MemoryBlock& data, const juce::String& text)
{
    const auto* b = static_cast<const uint8_t*>(data.getData());
    const size_t n = data.getSize();
    const size_t skip = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    const size_t bytes = n - skip;
    if (text.getNumBytesAsUTF8() != bytes || (bytes != 0 && std::memcmp(text.toRawUTF8(), b + skip, bytes) != 0))
        return false;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (IsSurrogate(p.getAndAdvance()))
            return false;
    return true;
}

// Read the script file whole and decode it. False, with what is wrong, when
// it cannot be read (unreadable) or its bytes cannot be decoded (problem).
bool ReadScriptText(const juce::File& file, juce::String& text, juce::String& unreadable, juce::String& problem)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
    {
        unreadable = in.getStatus().getErrorMessage();
        return false;
    }
    juce::MemoryBlock data;
    if (in.readIntoMemoryBlock(data) != (size_t) file.getSize() || in.getStatus().failed())
    {
        unreadable = "a read failed";
        return false;
    }
    // UTF-16 with its byte-order mark, else UTF-8. Bytes that are not UTF-8
    // never reach the framework's decoder.
    const auto* b = static_cast<const uint8_t*>(data.getData());
    const size_t n = data.getSize();
    const bool utf16 = n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
    bool decoded = false;
    if (utf16)
        decoded = DecodeUtf16(b, n, text);
    else if (juce::CharPointer_UTF8::isValidString(static_cast<const char*>(data.getData()), (int) n))
    {
        text = juce::String::createStringFromData(data.getData(), (int) n);
        decoded = DecodesWhole(data, text);
    }
    if (!decoded)
    {
        problem = "it is not UTF-8 or UTF-16 text";
        return false;
    }
    return true;
}
} // namespace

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

    // The saved script; an empty file gives an empty editor, a missing one
    // the sample. One that cannot be decoded is put aside as .bad, one that
    // cannot be read stays as it is; the window tells either, and the editor
    // shows the sample.
    juce::String text(defaultCode);
    const juce::File file = ScriptFile();
    const juce::String instead = "The script window shows the sample script instead.";
    juce::String unreadable = WhyUnreadable(file), problem;
    if (unreadable.isEmpty() && file.existsAsFile() && !ReadScriptText(file, text, unreadable, problem))
        text = defaultCode;
    if (unreadable.isNotEmpty())
        TellUnreadableFile(file, unreadable, instead);
    else if (problem.isNotEmpty())
        PutDamagedFileAside(file, problem, instead);
    codeEditor->loadContent(text);

    msCounterBase = juce::Time::getMillisecondCounter();
    setSize(500, 300);
    // The log pane wraps to its width even while no window shows it.
    LayOut();

    waker = std::make_unique<Waker>([this] { DeliverNext(); });

    // From now on the logic's script events come here. The tick thread
    // raises under the logic lock, so the target changes under it too.
    LOGIC_LOCK;
    seams().raiseEvent = [this](u32 event, int datum) { RaiseEvent((int) event, datum); };
    seams().raiseMidiEvent = [this](u32 event, int datum, std::vector<u8> bytes) {
        RaiseEvent((int) event, datum, std::move(bytes));
    };
}

JavaScript::~JavaScript()
{
    StopForExit();
    waker.reset();
    FileFailure failure;
    if (saveAtExit && !SaveScriptFile(failure))
        juce::Logger::writeToLog("Not saved: " + failure.Describe());
}

void JavaScript::StopForExit()
{
    {
        LOGIC_LOCK;
        seams().raiseEvent = [](u32, int) {};
        seams().raiseMidiEvent = [](u32, int, std::vector<u8>) {};
    }
    ReleaseScriptInput();
}

bool JavaScript::SaveScriptFile(FileFailure& failure)
{
    const juce::String text = codeDocument.getAllContent();
    if (writtenText && *writtenText == text && ScriptFile().existsAsFile())
        return true;
    // Before this run wrote anything: a file that already holds the text, as
    // UTF-8, is left as it is (one in another encoding is written as UTF-8).
    juce::MemoryBlock onDisk;
    if (!writtenText && ScriptFile().existsAsFile() && ScriptFile().loadFileAsData(onDisk)
        && onDisk.getSize() == text.getNumBytesAsUTF8()
        && (onDisk.getSize() == 0 || std::memcmp(onDisk.getData(), text.toRawUTF8(), onDisk.getSize()) == 0))
        return true;
    if (!WriteExitFile(ScriptFile(), text.toRawUTF8(), text.getNumBytesAsUTF8(), false, failure))
        return false;
    writtenText = text;
    return true;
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
    // After a stop the script starts afresh: its start-up run registers its
    // events again.
    if (std::exchange(stoppedByLimit, false))
        RaiseEvent(E_STARTUP, 0);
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

void JavaScript::InsertLogAtCaret(const juce::String& whole)
{
    // A script's text may be megabytes: only a bounded part reaches the pane.
    static_assert(DukEngine::MAX_LOGGED_CHARS + DukEngine::MAX_LOGGED_CHARS / LOG_WORD_LIMIT + 64 < LOG_PANE_KEEP);
    const juce::String text = DukEngine::ShortenedForLog(whole);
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
    RaiseEvent(type, datum, {});
}

void JavaScript::RaiseEvent(int type, int datum, std::vector<uint8_t> bytes)
{
    if ((regEvents.load() & (u32) type) == 0)
        return;
    WaitingEvent e;
    e.type = type;
    e.datum = datum;
    e.bytes = std::move(bytes);
    Wait(std::move(e));
}

void JavaScript::Wait(WaitingEvent e)
{
    {
        std::lock_guard<PriorityMutex> hold(eventLock);
        // Asked again under the lock: nothing gets in once a stop has
        // dropped what waited.
        if ((regEvents.load() & (u32) e.type) == 0)
            return;
        e.order = nextOrder++;
        if ((e.type & PLAY_POSITIONS) != 0)
        {
            // The last one wins; the slot keeps its place in line.
            if (slot.type != 0)
                e.order = slot.order;
            slot = std::move(e);
        }
        else
        {
            if (e.type == E_TIMER)
                for (size_t i = 0; i < queueCount; ++i)
                {
                    const auto& w = queue[(queueHead + i) % queue.size()];
                    if (w.type == E_TIMER && w.datum == e.datum)
                        return;  // that timer's run is still to come
                }
            if (queueCount == queue.size())
            {
                // Full: the oldest goes.
                queueHead = (queueHead + 1) % queue.size();
                --queueCount;
                if (droppedEvents++ == 0)
                    firstDropMs = juce::Time::getMillisecondCounter();
            }
            queue[(queueHead + queueCount) % queue.size()] = std::move(e);
            ++queueCount;
        }
    }
    if (waker != nullptr)
        waker->Wake();
}

bool JavaScript::TakeOldest(WaitingEvent& e)
{
    if (queueCount > 0 && (slot.type == 0 || queue[queueHead].order < slot.order))
    {
        e = std::exchange(queue[queueHead], WaitingEvent());
        queueHead = (queueHead + 1) % queue.size();
        --queueCount;
        return true;
    }
    if (slot.type == 0)
        return false;
    e = std::exchange(slot, WaitingEvent());
    return true;
}

bool JavaScript::HasWaiting()
{
    std::lock_guard<PriorityMutex> hold(eventLock);
    return queueCount > 0 || slot.type != 0;
}

bool JavaScript::DeliverNext()
{
    // A run never starts inside another.
    if (running)
        return false;
    WaitingEvent e;
    int dropped = 0;
    bool taken = false;
    {
        // The tick raises its play positions under the logic lock: taken
        // first, so a run never sees half a tick's events.
        LOGIC_LOCK;
        std::lock_guard<PriorityMutex> hold(eventLock);
        taken = TakeOldest(e);
        // Drops are counted in one line once the script has caught up, or
        // once a second while it cannot.
        if (droppedEvents > 0
            && (queueCount == 0 || juce::Time::getMillisecondCounter() - firstDropMs >= DROP_REPORT_MS))
            dropped = std::exchange(droppedEvents, 0);
    }
    if (dropped > 0)
        InsertLogAtCaret(juce::String(dropped) + (dropped == 1 ? " script event was" : " script events were")
                         + " dropped: the script did not keep up with its events.\n");
    if (!taken)
        return false;

    eventType = e.type;
    eventMsg = e.datum;
    if (e.type == E_MIDIIN_CTRL)
        dataMidiInCtrl = std::move(e.bytes);
    else if (e.type == E_MIDIIN_EXT)
        dataMidiInExt = std::move(e.bytes);
    running = true;
    runScript();
    running = false;
    if (lastRunHitLimit)
        StopScript();
    if (HasWaiting())
        waker->Wake();
    return true;
}

void JavaScript::StopScript()
{
    {
        std::lock_guard<PriorityMutex> hold(eventLock);
        regEvents = E_STARTUP | E_TESTRUN;
        for (auto& w : queue)
            w = WaitingEvent();
        queueHead = queueCount = 0;
        slot = WaitingEvent();
        droppedEvents = 0;
    }
    for (int n : std::set<int>(scriptTimers))
        stopScriptTimer(n);
    // What the script holds is let go, as a cut: no note outlives the script.
    ReleaseScriptInput();
    stoppedByLimit = true;
    InsertLogAtCaret("Script stopped: a run reached its limit. Its events and timers are off until "
                     "Test Run starts it again.\n");
}

void JavaScript::ReleaseScriptInput()
{
    // Takes the logic lock itself; never called during a run.
    CancelHeldInput(InBit(IN_SCRIPT));
    // The notes it started through its MIDI output end on their ports.
    for (int p = 0; p < 2; ++p)
        for (int ch = 0; ch < 16; ++ch)
            for (int n = 0; n < 128 && outNotes[p][ch].any(); ++n)
                if (outNotes[p][ch].test((size_t) n))
                {
                    outNotes[p][ch].reset((size_t) n);
                    ScriptMidiOut(OUT_PORTS[p], { (u8) (0x80 | ch), (u8) n, 0 });
                }
}

void JavaScript::startScriptTimer(int n, int ms)
{
    juce::MultiTimer::startTimer(n, ms);
    scriptTimers.insert(n);
}

void JavaScript::stopScriptTimer(int n)
{
    juce::MultiTimer::stopTimer(n);
    scriptTimers.erase(n);
}

void JavaScript::timerCallback(int timerID)
{
    // Every timer fires once; a script that wants more sets it again.
    stopScriptTimer(timerID);
    RaiseEvent(E_TIMER, timerID);
}

// ===========================================================================
// The run
// ===========================================================================
void JavaScript::runScript()
{
    static const juce::String prelude = Prelude();
    const juce::String code = codeDocument.getAllContent();
    DukEngine::Outcome result, closing;
    double start = 0.0, end = 0.0;
    lastRunHitLimit = false;

    // A fresh engine for the run, on this thread: its own stack check keeps
    // the script's recursion within part of this thread's stack. An
    // exception that escapes the engine (memory, while building it) ends the
    // run with its own error line.
    try
    {
        DukEngine engine;
        juce::DynamicObject::Ptr zelto(new ZeltoClass(this));
        engine.registerNativeObject("zelto", zelto.get());
        start = juce::Time::getMillisecondCounterHiRes();
        const auto prior = engine.execute(prelude, "prelude", maximumExecutionTime);
        result = engine.execute(code, SCRIPT_NAME, maximumExecutionTime);
        // The closing statement calls the script's save when the script
        // replaced it: its errors name the script's lines. After a fatal end
        // of the script there is nothing left to save with.
        if (engine.usable())
            closing = engine.execute(CLOSING_STATEMENT, "closing", maximumExecutionTime, SCRIPT_NAME);
        end = juce::Time::getMillisecondCounterHiRes();
        lastRunHitLimit = prior.hitLimit || result.hitLimit || closing.hitLimit;
    }
    catch (const std::bad_alloc&)
    {
        result.failed = true;
        result.error = "Out of memory";
        end = juce::Time::getMillisecondCounterHiRes();
        lastRunHitLimit = true;
    }

    ++execCount;
    // A closing statement that failed (a save the script replaced or
    // removed) kept nothing of the run: said like the script's own errors.
    if (result.failed)
        InsertLogAtCaret(result.error + "\n");
    if (closing.failed)
        InsertLogAtCaret(closing.error + "\n");
    if (!result.failed && !closing.failed && showExecTime > 0)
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
    setMethod("midiOut", [this](const Args& a) { return midiOut(a); });

    setProperty("showExecTime", o->showExecTime);
    setProperty("eventType", o->eventType);
    setProperty("regEvents", (int) regEvents.load());
    setProperty("eventMsg", o->eventMsg);
    setProperty("staticInt", o->staticInt);
}

juce::var JavaScript::ZeltoClass::save(const Args& a)
{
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
}

juce::var JavaScript::ZeltoClass::log(const Args& a)
{
    auto* js = OwnerOf(a);
    if (js == nullptr)
        return juce::String();
    if (a.numArguments == 0)
    {
        js->logEditor.clear();
        return juce::String();
    }
    // Made in one block: a script's texts may be megabytes.
    juce::StringArray parts;
    size_t bytes = 2;
    for (int i = 0; i < a.numArguments; ++i)
    {
        parts.add(a.arguments[i].toString());
        bytes += parts[i].getNumBytesAsUTF8();
    }
    if (a.numArguments == 1)
        parts.add("\r\n");
    juce::String text;
    text.preallocateBytes(bytes);
    for (const auto& part : parts)
        text += part;
    js->AppendLog(text);
    return text;
}

juce::var JavaScript::ZeltoClass::staticInts(const Args& a)
{
    auto* js = OwnerOf(a);
    const int i = IntArg(a, 0, -1);
    if (js == nullptr || i < 0 || i >= (int) juce::numElementsInArray(js->staticInts))
        return juce::var::undefined();
    if (Has(a, 1))
        js->staticInts[i] = (int) a.arguments[1];
    return js->staticInts[i];
}

juce::var JavaScript::ZeltoClass::staticIntArray(const Args& a)
{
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
}

juce::var JavaScript::ZeltoClass::setTimer(const Args& a)
{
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
}

juce::var JavaScript::ZeltoClass::getMsgArray(const Args& a)
{
    switch (IntArg(a, 0, 0))
    {
        case E_MIDIIN_CTRL: return IntArray(std::vector<int>(dataMidiInCtrl.begin(), dataMidiInCtrl.end()));
        case E_MIDIIN_EXT: return IntArray(std::vector<int>(dataMidiInExt.begin(), dataMidiInExt.end()));
        case E_PCKEY_DN:
        case E_PCKEY_UP:
            return IntArray(mainComponent != nullptr ? mainComponent->GetPressedPCKeys() : std::vector<int>());
        default: return juce::var::undefined();
    }
}

juce::var JavaScript::ZeltoClass::getInfo(const Args& a)
{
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
}

juce::var JavaScript::ZeltoClass::generalProp(const Args& a)
{
    return IntResult(ScriptGeneralProp(TextArg(a, 0), IntArg(a, 1, 65535)));
}

juce::var JavaScript::ZeltoClass::trackProp(const Args& a)
{
    return IntResult(ScriptTrackProp(IntArg(a, 0, -1), TextArg(a, 1), IntArg(a, 2, 65535)));
}

juce::var JavaScript::ZeltoClass::stepProp(const Args& a)
{
    if (!Has(a, 1))
        return juce::var::undefined();
    return IntResult(ScriptStepProp(IntArg(a, 0, -1), IntArg(a, 1, -1), TextArg(a, 2), IntArg(a, 3, 65535)));
}

juce::var JavaScript::ZeltoClass::stepNotes(const Args& a)
{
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
}

juce::var JavaScript::ZeltoClass::replaceStepNote(const Args& a)
{
    return ScriptReplaceStepNote(IntArg(a, 0, -1), IntArg(a, 1, -1), IntArg(a, 2, -1), IntArg(a, 3, -1));
}

juce::var JavaScript::ZeltoClass::playKeyboard(const Args& a)
{
    // A missing key or note is not a key or note at all.
    return IntResult(ScriptPlayKeyboard(IntArg(a, 0, -1), IntArg(a, 1, -1), IntArg(a, 2, 0)));
}

juce::var JavaScript::ZeltoClass::playback(const Args& a)
{
    return ScriptPlayback(IntArg(a, 0, 0));
}

juce::var JavaScript::ZeltoClass::playPos(const Args& a)
{
    std::vector<int> steps;
    for (int i = 0; i < a.numArguments && i < NUM_TRACKS; ++i)
        steps.push_back((int) a.arguments[i]);
    return IntArray(ScriptPlayPos(steps));
}

juce::var JavaScript::ZeltoClass::trkBlk(const Args& a)
{
    const auto opt = [&](int i) { return Has(a, i) ? std::optional<int>((int) a.arguments[i]) : std::nullopt; };
    return ScriptTrkBlk(opt(0), opt(1));
}

namespace
{
// What bytes sent as one message do to the notes of a port: they may hold
// several messages, a repeated status left out, with system messages
// between them.
void FollowNotes(std::bitset<128> (&channels)[16], const std::vector<u8>& bytes)
{
    u8 status = 0;
    u8 data[2] = {};
    int have = 0;
    for (const u8 b : bytes)
    {
        if (b >= 0xF8)
            continue;   // real time: anywhere, and no end of a message
        if (b >= 0x80)
        {
            // A channel status is kept for the messages that leave it out;
            // a system one (a system exclusive's data among them) ends it.
            status = b < 0xF0 ? b : 0;
            have = 0;
            continue;
        }
        if (status == 0)
            continue;
        data[have++] = b;
        const u8 kind = status & 0xF0;
        if (have < (kind == 0xC0 || kind == 0xD0 ? 1 : 2))
            continue;
        have = 0;
        auto& notes = channels[status & 0x0F];
        if (kind == 0x90 && data[1] != 0)
            notes.set(data[0]);
        else if (kind == 0x80 || kind == 0x90)
            notes.reset(data[0]);
        else if (kind == 0xB0 && (data[0] == 120 || data[0] >= 123))
            notes.reset();  // all sound off, all notes off, and the mode changes that end every note
    }
}
} // namespace

juce::var JavaScript::ZeltoClass::midiOut(const Args& a)
{
    std::vector<u8> bytes;
    for (int i = 1; i < a.numArguments; ++i)
    {
        if (const auto* arr = a.arguments[i].getArray())
            for (const auto& v : *arr)
                bytes.push_back((u8) ((int) v & 0xFF));
        else
            bytes.push_back((u8) ((int) a.arguments[i] & 0xFF));
    }
    const juce::String port = TextArg(a, 0);
    const int sent = ScriptMidiOut(port, bytes);
    if (sent > 0)
        FollowNotes(owner->outNotes[port == OUT_PORTS[0] ? 0 : 1], bytes);
    return sent;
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
