// The script engine of one run: a fresh Duktape heap with the program's
// dialect (standard JavaScript, the extras that stored scripts use, no
// regular expressions), native objects whose methods are juce::var
// functions, and executions within the run's limits.
#pragma once

#include <juce_core/juce_core.h>
#include <memory>

class DukEngine final
{
public:
    // Memory one engine may hold at once: room for an array of a million
    // numbers, and little enough that the engine's work in C on all it holds
    // (a JSON text of it, its garbage collections near the limit) stays well
    // within the time limit.
    static constexpr size_t MEMORY_LIMIT = (size_t) 24 << 20;
    // Values one native call may take in or give back (elements and
    // properties together), and how deeply nested.
    static constexpr int MAX_BRIDGE_VALUES = 1 << 18;
    static constexpr int MAX_BRIDGE_DEPTH = 64;
    // Values one clone may copy: far below what fills the memory, where the
    // engine would collect its garbage again and again before giving up.
    static constexpr int MAX_CLONE_VALUES = 1 << 17;
    // Longest `length` the array methods that walk it in one go accept, and
    // the shorter one for a sort (which compares as text, many times over).
    // (A walk over holes costs the engine a lookup through the prototypes
    // for each, some microseconds.)
    static constexpr double MAX_WALK_LENGTH = 1 << 17;
    static constexpr double MAX_SORT_LENGTH = 1 << 15;
    // Memory one JSON text may add while it is made.
    static constexpr size_t MAX_JSON_BYTES = (size_t) 4 << 20;

    DukEngine();
    // Destroys the heap, and with it everything the scripts made.
    ~DukEngine();

    // Makes the object's methods (juce::var native functions) and its other
    // properties a global object of that name. A method sees as its `this`
    // the object itself when called on that global object, else undefined.
    void registerNativeObject(const char* name, juce::DynamicObject* object);

    struct Outcome
    {
        bool failed = false;
        // The execution ended by one of the engine's limits: time, memory,
        // stack or recursion depth, or a fatal error.
        bool hitLimit = false;
        // "Line L: message" (L the line in the text of the code the lines
        // are of), or the message alone where no line is known.
        juce::String error;
    };
    // Compiles and runs code as a program of its own, named fileName in
    // errors, stopped after `seconds`. The line an error names is one of the
    // code named linesOf (the code's own by default: another where the code
    // calls functions of an earlier program).
    Outcome execute(const juce::String& code, const char* fileName, double seconds, const char* linesOf = nullptr);

    // Whether the engine can run code: made, and not given up after a fatal
    // error or a hard stop.
    bool usable() const;

    // The name a time-out gives in the error line.
    static constexpr const char* TIMEOUT_MESSAGE = "Execution timed-out";

    struct Run;

    // Longest text of a script's that goes whole into the program's log
    // (its window pane, the debug output); a longer one is cut there. Less
    // than the log pane keeps, so that the pane shows the mark of the cut.
    static constexpr int MAX_LOGGED_CHARS = 7000;
    // The text as it goes into the log: of a longer one its last
    // MAX_LOGGED_CHARS characters, after a line saying how many were left out.
    static juce::String ShortenedForLog(const juce::String& text);

private:
    std::unique_ptr<Run> run;

    JUCE_DECLARE_NON_COPYABLE(DukEngine)
};
