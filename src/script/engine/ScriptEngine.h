// The script interpreter: JUCE's small JavaScript interpreter, kept in the
// project with the limits a run needs inside the interpreter itself (see
// ScriptEngine.cpp for what differs from the framework's copy).
#pragma once

#include <juce_core/juce_core.h>

class ScriptEngine final
{
public:
    // A root namespace with the Object, Array, String, Math, JSON and Integer
    // classes.
    ScriptEngine();
    // Also lets go of every array and object the scripts made, cycles
    // included, without deep recursion.
    ~ScriptEngine();

    // Parses and runs code. A syntax error, an error thrown at run time, the
    // time limit, too deep a recursion, a value beyond the size limits, or an
    // exception from a native (out of memory included) gives a failed result
    // with one line of text.
    juce::Result execute(const juce::String& code);

    // Adds a native object to the root namespace (reference-counted).
    void registerNativeObject(const juce::Identifier& name, juce::DynamicObject* object);

    // How long one execute may run.
    juce::RelativeTime maximumExecutionTime;

    // Largest array a script can make (1,048,576 elements, 16 MB of values)
    // and largest string (4 MB of UTF-8): far beyond what a script of this
    // program needs, and small enough that memory stays bounded and one
    // operation on them stays well within the time limit.
    static constexpr int maxArrayLength = 1 << 20;
    static constexpr size_t maxStringBytes = (size_t) 1 << 22;

    struct RootObject;

private:
    const juce::ReferenceCountedObjectPtr<RootObject> root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScriptEngine)
};
