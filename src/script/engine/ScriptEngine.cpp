/*
  ==============================================================================

   This file is part of the JUCE library.
   Copyright (c) 2022 - Raw Material Software Limited

   JUCE is an open source library subject to commercial or open-source
   licensing.

   The code included in this file is provided under the terms of the ISC license
   http://www.isc.org/downloads/software-support-policy/isc-license. Permission
   To use, copy, modify, and/or distribute this software for any purpose with or
   without fee is hereby granted provided that the above copyright notice and
   this permission notice appear in all copies.

   JUCE IS PROVIDED "AS IS" WITHOUT ANY WARRANTY, AND ALL WARRANTIES, WHETHER
   EXPRESSED OR IMPLIED, INCLUDING MERCHANTABILITY AND FITNESS FOR PURPOSE, ARE
   DISCLAIMED.

  ==============================================================================
*/

// The project's copy of the framework's interpreter (juce_Javascript.cpp of
// JUCE 7.0.5, licence above), renamed ScriptEngine. What differs:
// - Recursion is bounded by the stack it uses (2 MB), in the parser, at run
//   time and in the engine's own recursive helpers ("Recursion too deep"),
//   and one parse builds at most maxOperatorChain operators in its
//   left-to-right chains, so that no tree is too deep to destroy.
// - The time limit is also checked inside the interpreter's own loops: array
//   fills, the array and string methods, equality, cloning and JSON.
// - Arrays hold at most maxArrayLength elements and strings at most
//   maxStringBytes bytes.
// - Equality, clone and JSON.stringify are the interpreter's own, bounded
//   like the rest; a value that contains itself gives an error, not a crash.
//   Assignments no longer compare the old value with the new one.
// - Every array and object a run makes is kept in one list, so that letting
//   go of one never recurses through a deep structure, and the end of the
//   engine empties them all, cycles included. At most maxLiveObjects of them
//   may be in use at once.
// - Integer arithmetic, shifts, literals and the natives' index arguments
//   have no undefined behaviour (64-bit integers wrap, shift counts are taken
//   modulo 32, out-of-range indexes read nothing).
// - Every exception ends execute with a failed result.

#include "script/engine/ScriptEngine.h"
#include <pthread.h>
#include <unordered_set>
#include <vector>

using namespace juce;

namespace
{

// The table lists each operator once, with a name and its text. matchNextToken tries the entries
// in this order and takes the first whose text matches, so an operator must come before any
// shorter operator that is its prefix: "===" before "==" before "=", and ">>>" before ">>=" before
// ">>" before ">=" before ">". If a longer operator is moved after its prefix, it can no longer be
// read.
#define JUCE_JS_OPERATORS(X) \
    X(semicolon,     ";")        X(dot,          ".")       X(comma,        ",") \
    X(openParen,     "(")        X(closeParen,   ")")       X(openBrace,    "{")    X(closeBrace, "}") \
    X(openBracket,   "[")        X(closeBracket, "]")       X(colon,        ":")    X(question,   "?") \
    X(typeEquals,    "===")      X(equals,       "==")      X(assign,       "=") \
    X(typeNotEquals, "!==")      X(notEquals,    "!=")      X(logicalNot,   "!") \
    X(plusEquals,    "+=")       X(plusplus,     "++")      X(plus,         "+") \
    X(minusEquals,   "-=")       X(minusminus,   "--")      X(minus,        "-") \
    X(timesEquals,   "*=")       X(times,        "*")       X(divideEquals, "/=")   X(divide,     "/") \
    X(moduloEquals,  "%=")       X(modulo,       "%")       X(xorEquals,    "^=")   X(bitwiseXor, "^") \
    X(andEquals,     "&=")       X(logicalAnd,   "&&")      X(bitwiseAnd,   "&") \
    X(orEquals,      "|=")       X(logicalOr,    "||")      X(bitwiseOr,    "|") \
    X(leftShiftEquals,    "<<=") X(lessThanOrEqual,  "<=")  X(leftShift,    "<<")   X(lessThan,   "<") \
    X(rightShiftUnsigned, ">>>") X(rightShiftEquals, ">>=") X(rightShift,   ">>")   X(greaterThanOrEqual, ">=")  X(greaterThan,  ">")

// A keyword is matched only after a whole identifier has been read, and only when the identifier's
// length equals the keyword's. So "iffy" and "variable" stay identifiers, and the order of this
// table does not matter.
#define JUCE_JS_KEYWORDS(X) \
    X(var,      "var")      X(if_,     "if")     X(else_,  "else")   X(do_,       "do")       X(null_,     "null") \
    X(while_,   "while")    X(for_,    "for")    X(break_, "break")  X(continue_, "continue") X(undefined, "undefined") \
    X(function, "function") X(return_, "return") X(true_,  "true")   X(false_,    "false")    X(new_,      "new") \
    X(typeof_,  "typeof")

namespace TokenTypes
{
    // Each token type is a distinct static pointer to its text, and the parser compares token
    // types by pointer. getTokenName relies on the "$" prefix of eof, literal and identifier to
    // print those three without quotes.
    #define JUCE_DECLARE_JS_TOKEN(name, str)  static const char* const name = str;
    // Expands to one named constant for each keyword and each operator in the tables above.
    JUCE_JS_KEYWORDS  (JUCE_DECLARE_JS_TOKEN)
    JUCE_JS_OPERATORS (JUCE_DECLARE_JS_TOKEN)
    JUCE_DECLARE_JS_TOKEN (eof,        "$eof")
    JUCE_DECLARE_JS_TOKEN (literal,    "$literal")
    JUCE_DECLARE_JS_TOKEN (identifier, "$identifier")
}

// An error raised away from a code location; the caller that knows the
// location reports it there.
struct ScriptError
{
    // Holds the bare message. at() adds the line and column where it catches the error; execute
    // reports it without a position when nothing caught it earlier.
    String message;
};

// Operators built from left to right in one parse, at most.
constexpr int maxOperatorChain = 100000;
// Arrays and objects a run may have in use at once (131,072; the list that
// keeps them holds at most half as many again between two sweeps): this
// bounds its memory and the time it takes to let go of them at the end.
constexpr size_t maxLiveObjects = (size_t) 1 << 17;
// Reported by tick() and Scope::checkTimeOut once a sweep in keep() has found more live arrays and
// objects than maxLiveObjects.
const char* const tooManyObjectsMessage = "Too many arrays and objects";
} // namespace

//==============================================================================
struct ScriptEngine::RootObject   : public DynamicObject
{
    // The root object is the global scope of every script and also holds the engine's state. The
    // methods set here are global functions that scripts reach by name through
    // Scope::findSymbolInParentScopes.
    RootObject()
    {
        // exec and eval do something only when their this is the root; see exec at the end of the
        // struct.
        setMethod ("exec",       exec);
        setMethod ("eval",       eval);
        setMethod ("trace",      trace);
        setMethod ("charToInt",  charToInt);
        // The same native function is also reachable as Integer.parseInt, through the class
        // registered by the engine's constructor.
        setMethod ("parseInt",   IntegerClass::parseInt);
        // The parser turns "typeof x" into a call of the global named typeof (see parseTypeof), so
        // the operator is carried out by this native function.
        setMethod ("typeof",     typeof_internal);
        setMethod ("parseFloat", parseFloat);
    }

    // The deadline for the current execution, compared with the clock by checkTime and
    // Scope::checkTimeOut. execute sets it to now plus maximumExecutionTime. A value equal to the
    // default Time reads as an interruption rather than a time-out.
    Time timeout;
    // Below this stack address the interpreter goes no deeper.
    const char* stackLimit = nullptr;
    // Every array and object made by the scripts of this engine.
    std::vector<var> made;
    // The size of made at which keep() next sweeps. sweep() moves it on so that sweeps stay at
    // least 4096 entries apart, and apart in proportion to what survives.
    size_t sweepAt = 4096;
    // Set when more of them are in use than maxLiveObjects.
    bool tooManyObjects = false;
    // Counts tick() calls so that the clock is read only on every 256th call. Only its low eight
    // bits are tested, so wrapping does no harm.
    uint32 ticks = 0;

    // The engine running on this thread, if any.
    static RootObject*& active()
    {
        // Being thread_local, each thread sees only the engine it is running. The value is null
        // when no engine runs on this thread, and then every check below does nothing.
        static thread_local RootObject* current = nullptr;
        return current;
    }

    using Args = const var::NativeFunctionArgs&;
    using TokenType = const char*;

    // The whole text is parsed before any of it runs, so a syntax error anywhere means no
    // statement runs. The tree is destroyed when this statement ends.
    void execute (const String& code)
    {
        ExpressionTreeBuilder tb (code);
        // The outermost Scope has no parent and uses the root as both root and scope object, so
        // top-level var statements and assignments to unknown names all become root properties. No
        // return slot is passed, so a top-level return just ends the run.
        std::unique_ptr<BlockStatement> (tb.parseStatementList())->perform (Scope ({}, *this, *this), nullptr);
    }

    //==============================================================================
    [[noreturn]] static void fail (const String& message)
    {
        // Thrown by helpers that do not know their place in the script; at() turns it into a
        // located error, or execute turns it into a failed result.
        throw ScriptError { message };
    }

    static const char* stackHere() noexcept
    {
        // The address of the current frame. Like StackLimitFromHere, the check below assumes the
        // stack grows toward lower addresses, so a lower address means a deeper call.
        return static_cast<const char*> (__builtin_frame_address (0));
    }

    // Stops a recursion that has used up the interpreter's share of the stack.
    static void checkStack()
    {
        // With no engine active on this thread, there is no limit to check.
        if (auto* r = active())
            if (stackHere() < r->stackLimit)
                fail ("Recursion too deep");
    }

    // Raises the time limit as a ScriptError, without a location. Code below the expression tree
    // uses it; statements use Scope::checkTimeOut, which reports the line.
    static void checkTime()
    {
        if (auto* r = active())
            if (Time::getCurrentTime() > r->timeout)
                fail (r->timeout == Time() ? "Interrupted" : "Execution timed-out");
    }

    // For the interpreter's own loops: the time limit, checked every 256 steps.
    static void tick()
    {
        if (auto* r = active())
        {
            // The clock is read on the 256th, 512th and later calls, so a tight native loop does
            // not pay for a clock read on each step.
            if ((++r->ticks & 255) == 0)
                checkTime();

            // This flag is checked on every call because it costs only a load. Once a sweep has
            // set it, every later step of any native loop fails.
            if (r->tooManyObjects)
                fail (tooManyObjectsMessage);
        }
    }

    static void checkArrayLength (int64 n)
    {
        // The parameter is int64 so that a size plus a count, as push and splice compute it,
        // cannot overflow before the check.
        if (n > ScriptEngine::maxArrayLength)
            fail ("Array too long");
    }

    static void checkStringBytes (size_t n)
    {
        // n counts UTF-8 bytes: callers pass getNumBytesAsUTF8 totals or a stream's data size.
        if (n > ScriptEngine::maxStringBytes)
            fail ("String too long");
    }

    // Keeps an array or object made by a script until it is no longer used
    // anywhere else; so the last reference to a structure never goes inside
    // the structure, and destroying one never recurses into another.
    static const var& keep (const var& v)
    {
        // Only arrays and objects are kept, since numbers and strings hold no other values. The
        // root itself is never kept: made is the root's own member, and keeping the root would
        // make it hold itself.
        if (auto* r = active())
            if ((v.getObject() != nullptr || v.isArray()) && v.getObject() != r)
            {
                // made adds one reference of its own, so referencesTo reads 1 for an entry that
                // nothing else uses.
                r->made.push_back (v);

                // Example: with sweepAt at 4096, the 4096th kept value triggers a sweep. If 1,000
                // values survive it, sweepAt stays 4096; if 10,000 survive, it becomes 20,000.
                if (r->made.size() >= r->sweepAt)
                {
                    r->sweep();
                    // The flag is set only after a sweep, so it counts values still in use; tick()
                    // and checkTimeOut then end the run. A later sweep that finds fewer clears it
                    // again.
                    r->tooManyObjects = r->made.size() > maxLiveObjects;
                }
            }

        // Returns its argument, so a caller can wrap a value it is about to return.
        return v;
    }

    // The object that holds an array value and counts its references. A var
    // does not hand it out, so it is found from the array inside it, where the
    // framework's holder (a reference-counted object with the array as its
    // only member) keeps it; checked once against a value of known count.
    struct ArrayHolderLayout  : public ReferenceCountedObject
    {
        // The array is the only member, placed after the reference-counted base as in the holder
        // described above, so its offset from that base can be measured on this struct.
        Array<var> array;
    };

    static ReferenceCountedObject* arrayHolder (Array<var>* array) noexcept
    {
        // Measured once, on a local instance: the distance in bytes from the counted base to the
        // array.
        static const auto offset = []
        {
            ArrayHolderLayout h;
            return reinterpret_cast<char*> (&h.array) - reinterpret_cast<char*> (static_cast<ReferenceCountedObject*> (&h));
        }();

        // Walks back from the array the var hands out to the object that counts the array's
        // references. The result means something only when arrayHolderKnown() is true.
        return reinterpret_cast<ReferenceCountedObject*> (reinterpret_cast<char*> (array) - offset);
    }

    static bool arrayHolderKnown()
    {
        static const bool known = []
        {
            // A fresh array held by one var has a count of 1. A second var sharing it must raise
            // the count to 2. If the layout differs, counts read from the wrong place will not
            // match both.
            var a { Array<var> {} };
            auto* holder = arrayHolder (a.getArray());

            // A first count other than 1 means the measured offset does not find the holder.
            if (holder->getReferenceCount() != 1)
                return false;

            var b (a);
            // Copying a var that holds an array shares the holder, so the count must now read 2.
            return holder->getReferenceCount() == 2;
        }();

        // Computed on first use by a static initialiser, then fixed for the life of the program.
        return known;
    }

    // How many references a kept value has (an array when its holder is not
    // known: always in use).
    static int referencesTo (const var& v) noexcept
    {
        // An object held by a var is itself reference counted, so its count is read directly.
        if (auto* o = v.getObject())
            return o->getReferenceCount();

        // When the layout is unknown, an array reports 2. sweep then never lets it go, and it
        // stays kept until releaseAll.
        if (auto* array = v.getArray())
            return arrayHolderKnown() ? arrayHolder (array)->getReferenceCount() : 2;

        // Neither array nor object: there is nothing to count. keep never adds such a value.
        return 0;
    }

    // Lets go of the kept values nothing else uses. From the newest back, so
    // a structure built inside out goes in one pass.
    void sweep()
    {
        // Example: [[[1]]] is kept innermost first. Walking from the newest, the unused outer
        // array is dropped first. That releases the middle array, whose count reads 1 when the
        // loop reaches it, and so on inward, all in one pass.
        for (size_t i = made.size(); i-- > 0;)
            if (referencesTo (made[i]) <= 1)
                made[i] = var();

        // Dropped slots became void. Removing them keeps the survivors in their order, oldest
        // first.
        made.erase (std::remove_if (made.begin(), made.end(), [] (const var& v) { return v.isVoid(); }), made.end());
        // Example: 200,000 survivors give 200,000 + 65,536 = 265,536, and 3,000 survivors give
        // 4,096. The next sweep thus comes after at most maxLiveObjects / 2 more values have been
        // kept, or after 4096 if that is larger.
        sweepAt = jmax ((size_t) 4096, made.size() + jmin (made.size(), maxLiveObjects / 2));
    }

    // Lets go of every kept array and object, from the newest back, each
    // emptied first: that breaks every cycle, and what it held is still kept
    // (or no array or object), so nothing goes deeper than one level.
    void releaseAll()
    {
        // Walks from the newest back, as sweep does, so values built inside out are freed in one
        // pass.
        for (size_t i = made.size(); i-- > 0;)
        {
            var v;
            // The value is taken out of the list first, so the list no longer counts it.
            v.swapWith (made[i]);

            if (auto* array = v.getArray())
            {
                Array<var> contents;
                // The elements move into a local array and are destroyed when it goes out of
                // scope. Each element is a plain value or a kept array or object whose own
                // contents this loop empties, before or after this one. So no destruction reaches
                // more than one level down.
                contents.swapWith (*array);
                // Dropping v frees the now empty holder, unless something else still references
                // it.
                v = var();
            }
            else if (auto* o = v.getDynamicObject())
            {
                // Moving the properties out leaves the object empty even if other references keep
                // it alive, which breaks any cycle that ran through it.
                NamedValueSet contents (std::move (o->getProperties()));
                v = var();
            }
        }

        // clear plus shrink_to_fit also returns the list's own storage, since the engine is
        // ending.
        made.clear();
        made.shrink_to_fit();
    }

    // Sets a property without comparing the old value with the new one (which
    // for arrays goes through them element by element).
    static void setPropertyOf (DynamicObject& o, const Identifier& name, const var& value)
    {
        // Assigning through the pointer leaves the property's name and position unchanged. Only a
        // new name goes through setProperty.
        if (auto* v = getPropertyPointer (o, name))
            *v = value;
        else
            o.setProperty (name, value);
    }

    // An index as an int; a number beyond the int range is no index (-1).
    static int toIndex (const var& key) noexcept
    {
        // Example: 3.7 reads as 3 and -0.5 as 0. 3e9 is out of range and gives -1, and so does
        // NaN, for which both comparisons fail.
        if (key.isDouble())
        {
            const double d = key;
            return (d > -2147483649.0 && d < 2147483648.0) ? (int) d : -1;
        }

        return (int) key;
    }

    //==============================================================================
    // The engine's == on two values: arrays element by element, anything else
    // as var compares it.
    static bool valuesEqual (const var& a, const var& b)
    {
        // Only the left value decides the path: if it is not an array, var's own == compares the
        // two values, even when the right one is an array.
        auto* x = a.getArray();

        if (x == nullptr)
            return a == b;

        auto* y = b.getArray();

        // The same array on both sides is equal without recursing, including an array that
        // contains itself.
        if (x == y)
            return true;

        if (y == nullptr || x->size() != y->size())
            return false;

        // Nested arrays recurse only here, so the stack check guards arrays nested as deep as the
        // script made them. Two distinct arrays that each contain themselves recurse until this
        // check fails with "Recursion too deep".
        checkStack();

        for (int i = 0; i < x->size(); ++i)
        {
            // One tick per element compared, so comparing long arrays stays within the time limit.
            tick();

            if (! valuesEqual (x->getReference (i), y->getReference (i)))
                return false;
        }

        return true;
    }

    static var cloneValue (const var& v)
    {
        // Every nested level and every element passes the stack and time checks, so cloning a
        // value that contains itself ends in an error rather than recursing without bound.
        checkStack();
        tick();

        if (auto* array = v.getArray())
        {
            Array<var> copy;
            // Reserving the exact size first means the copy never regrows while it is filled.
            copy.ensureStorageAllocated (array->size());

            for (auto& e : *array)
                copy.add (cloneValue (e));

            // The copy is kept like any array a script makes, so it counts toward maxLiveObjects
            // and is released with the engine.
            return keep (var (std::move (copy)));
        }

        // A function is copied by re-parsing its source text (see FunctionObject's copy
        // constructor). It is tested before the DynamicObject case because a FunctionObject is a
        // DynamicObject too.
        if (auto* fo = dynamic_cast<FunctionObject*> (v.getObject()))
            return keep (var (fo->clone().get()));

        if (auto* o = v.getDynamicObject())
        {
            DynamicObject::Ptr copy (new DynamicObject());

            // Only the object's own properties are copied, each deeply; a property named prototype
            // is copied like any other.
            for (auto& p : o->getProperties())
                copy->setProperty (p.name, cloneValue (p.value));

            return keep (var (copy.get()));
        }

        // All remaining values are copied by var::clone.
        return v.clone();
    }

    //==============================================================================
    // JSON text as the framework writes it, with the checks of the engine: a
    // value that contains itself is an error, and so is text beyond the size
    // limit.
    struct JSONWriter
    {
        // Collects the text. Its data size is the byte count that checkSize compares with
        // maxStringBytes.
        MemoryOutputStream out;
        // The containers being written at the moment, outermost first. A container met again while
        // it is still on this path contains itself.
        std::vector<const void*> path;
        // With true, values come out as "[1, 2]" on one line; with false, each element goes on its
        // own line, indented two spaces per level.
        bool allOnOneLine;

        explicit JSONWriter (bool oneLine) : allOnOneLine (oneLine) {}

        // Indentation is spaces only; write adds two for each level of nesting.
        void spaces (int n)   { out.writeRepeatedByte (' ', (size_t) n); }

        // Compares the bytes written so far with maxStringBytes; write calls it before and after
        // each value.
        void checkSize()
        {
            checkStringBytes (out.getDataSize());
        }

        void enter (const void* container)
        {
            // The stack is checked first, so very deep nesting without a cycle fails with
            // "Recursion too deep" instead of exhausting the stack.
            checkStack();

            // Only the current path is searched, not everything written so far. One container
            // written twice side by side is therefore no error; only one that appears inside
            // itself is.
            if (std::find (path.begin(), path.end(), container) != path.end())
                fail ("JSON.stringify: the value contains itself");

            // write pops the container again after its closing bracket, so siblings never see each
            // other on the path.
            path.push_back (container);
        }

        void write (const var& v, int indent)
        {
            // The tick keeps long outputs within the time limit. The size check before each value
            // stops a text that has already grown past the limit before more is added.
            tick();
            checkSize();

            if (auto* array = v.getArray())
            {
                // Example: with allOnOneLine false and indent 0, [1, [2]] is written as "[",
                // newline, two spaces, "1,", newline, two spaces, then the inner array at indent 2
                // ("[", newline, four spaces, "2", newline, two spaces, "]"), then newline and
                // "]".
                enter (array);
                out << '[';

                // An empty array is written as "[]" with no line break, in either mode.
                if (! array->isEmpty())
                {
                    if (! allOnOneLine)
                        out << newLine;

                    for (int i = 0; i < array->size(); ++i)
                    {
                        if (! allOnOneLine)
                            spaces (indent + 2);

                        write (array->getReference (i), indent + 2);

                        if (i < array->size() - 1)
                        {
                            if (allOnOneLine)  out << ", ";
                            else               out << ',' << newLine;
                        }
                        else if (! allOnOneLine)
                            out << newLine;
                    }

                    if (! allOnOneLine)
                        spaces (indent);
                }

                out << ']';
                path.pop_back();
            }
            else if (v.getDynamicObject() != nullptr && dynamic_cast<FunctionObject*> (v.getObject()) == nullptr)
            {
                // This branch takes only DynamicObjects that are not functions. A FunctionObject
                // goes to the last branch, where var's own JSON output writes it through its
                // writeAsJSON.
                auto* o = v.getDynamicObject();
                enter (o);
                // Unlike an array, an object always breaks the line after its brace when not on
                // one line, so an empty object at indent 0 is "{", newline, "}".
                out << '{';

                if (! allOnOneLine)
                    out << newLine;

                const auto& props = o->getProperties();

                for (int i = 0; i < props.size(); ++i)
                {
                    if (! allOnOneLine)
                        spaces (indent + 2);

                    // Names go through JSON::toString, so they come out quoted and escaped.
                    out << JSON::toString (props.getName (i).toString()) << ": ";
                    write (props.getValueAt (i), indent + 2);

                    if (i < props.size() - 1)
                    {
                        if (allOnOneLine)  out << ", ";
                        else               out << ',' << newLine;
                    }
                    else if (! allOnOneLine)
                        out << newLine;
                }

                if (! allOnOneLine)
                    spaces (indent);

                out << '}';
                path.pop_back();
            }
            else
            {
                // Numbers, texts, truth values, functions: none holds another value.
                out << JSON::toString (v, allOnOneLine);
            }

            // The check after the value catches a single long string or number that passes the
            // limit on its own.
            checkSize();
        }
    };

    static String toJSON (const var& v, bool allOnOneLine = false)
    {
        // A fresh writer for each call, so its path starts empty.
        JSONWriter w (allOnOneLine);
        w.write (v, 0);
        return w.out.toString();
    }

    var evaluate (const String& code)
    {
        ExpressionTreeBuilder tb (code);
        // Parses one expression and evaluates it in the root scope; the tree is freed when the
        // call returns.
        return ExpPtr (tb.parseExpression())->getResult (Scope ({}, *this, *this));
    }

    //==============================================================================
    static bool areTypeEqual (const var& a, const var& b)
    {
        // Example: 1 === 1.0 is false, because an int and a double are different var types. Since
        // hasSameTypeAs is tested first, undefined and void match only when both sides have the
        // same one of the two types.
        return a.hasSameTypeAs (b) && isFunction (a) == isFunction (b)
                && (((a.isUndefined() || a.isVoid()) && (b.isUndefined() || b.isVoid())) || valuesEqual (a, b));
    }

    // Example: "$identifier" prints as identifier, and "+=" as '+='.
    static String getTokenName (TokenType t)                  { return t[0] == '$' ? String (t + 1) : ("'" + String (t) + "'"); }
    static bool isFunction (const var& v) noexcept            { return dynamic_cast<FunctionObject*> (v.getObject()) != nullptr; }
    // Truth values count as numbers, so (1 < 2) + 1 gives 2.
    static bool isNumeric (const var& v) noexcept             { return v.isInt() || v.isDouble() || v.isInt64() || v.isBool(); }
    static bool isNumericOrUndefined (const var& v) noexcept  { return isNumeric (v) || v.isUndefined(); }
    // Reads only the leading octal digits: "017" gives 15, "019" gives 1 and "9" gives 0.
    static int64 getOctalValue (const String& s)              { BigInteger b; b.parseString (s.initialSectionContainingOnly ("01234567"), 8); return b.toInt64(); }
    // The identifier is made once and reused on every lookup.
    static Identifier getPrototypeIdentifier()                { static const Identifier i ("prototype"); return i; }
    // Returns a pointer into the object's own property set, or null when the name is absent. The
    // pointer is valid only until that set changes.
    static var* getPropertyPointer (DynamicObject& o, const Identifier& i) noexcept   { return o.getProperties().getVarPointer (i); }

    //==============================================================================
    struct CodeLocation
    {
        // location is a position inside program. Each tree node copies its CodeLocation, and
        // throwError counts the text up to that position.
        CodeLocation (const String& code) noexcept        : program (code), location (program.getCharPointer()) {}
        CodeLocation (const CodeLocation& other) noexcept : program (other.program), location (other.location) {}

        void throwError (const String& message) const
        {
            int col = 1, line = 1;

            for (auto i = program.getCharPointer(); i < location && ! i.isEmpty(); ++i)
            {
                ++col;
                if (*i == '\n')  { col = 1; ++line; }
            }

            // Thrown as a String; execute catches it and returns a failed Result carrying this
            // text.
            throw "Line " + String (line) + ", column " + String (col) + " : " + message;
        }

        String program;
        String::CharPointerType location;
    };

    //==============================================================================
    struct Scope
    {
        // Scopes live on the C++ stack for the length of one call. parent is the caller's scope,
        // so a function sees the variables of whatever scope called it, not of the place where it
        // was defined.
        Scope (const Scope* p, ReferenceCountedObjectPtr<RootObject> rt, DynamicObject::Ptr scp) noexcept
            : parent (p), root (std::move (rt)),
              scope (std::move (scp)) {}

        const Scope* const parent;
        // Held counted, so the root outlives any scope that refers to it.
        ReferenceCountedObjectPtr<RootObject> root;
        // The object whose properties are this scope's variables: the root at top level, and a
        // fresh object for each function call.
        DynamicObject::Ptr scope;

        // For a.b(), the function b is looked up in this order: a's own property, then along a's
        // prototype chain, then the String or Array class for a string or an array, then the
        // Object class. This is how "x".split and [1].push resolve.
        var findFunctionCall (const CodeLocation& location, const var& targetObject, const Identifier& functionName) const
        {
            if (auto* o = targetObject.getDynamicObject())
            {
                // A found property is returned whether or not it is a function; invokeFunction
                // raises the error if it is not.
                if (auto* prop = getPropertyPointer (*o, functionName))
                    return *prop;

                // Each step follows the current object's property named prototype, as NewOperator
                // sets it.
                for (auto* p = o->getProperty (getPrototypeIdentifier()).getDynamicObject(); p != nullptr;
                     p = p->getProperty (getPrototypeIdentifier()).getDynamicObject())
                {
                    if (auto* prop = getPropertyPointer (*p, functionName))
                        return *prop;
                }

                // if there's a class with an overridden DynamicObject::hasMethod, this avoids an error
                if (o->hasMethod (functionName))
                    return {};
            }

            // Strings and arrays have no properties of their own, so their methods come from the
            // classes registered on the root under String and Array.
            if (targetObject.isString())
                if (auto* m = findRootClassProperty (StringClass::getClassName(), functionName))
                    return *m;

            if (targetObject.isArray())
                if (auto* m = findRootClassProperty (ArrayClass::getClassName(), functionName))
                    return *m;

            // Any value, objects included, can reach the Object class's dump and clone, as in [1,
            // 2].clone().
            if (auto* m = findRootClassProperty (ObjectClass::getClassName(), functionName))
                return *m;

            // throwError always throws; the return after it only satisfies the compiler.
            location.throwError ("Unknown function '" + functionName.toString() + "'");
            return {};
        }

        // The classes are ordinary root properties, so a script that assigns to the global String,
        // Array or Object changes where methods are found.
        var* findRootClassProperty (const Identifier& className, const Identifier& propName) const
        {
            if (auto* cls = root->getProperty (className).getDynamicObject())
                return getPropertyPointer (*cls, propName);

            return nullptr;
        }

        // Looks in this scope's object, then in each parent up to the top. A name found nowhere
        // reads as undefined, not as an error.
        var findSymbolInParentScopes (const Identifier& name) const
        {
            if (auto v = getPropertyPointer (*scope, name))
                return *v;

            return parent != nullptr ? parent->findSymbolInParentScopes (name)
                                     : var::undefined();
        }

        // When the call's this is null or this scope, calls the function found in this scope's own
        // property of that name. Otherwise, or if that finds nothing, it searches each
        // object-valued property of the scope recursively as a nested Scope. It reports whether a
        // call was made.
        bool findAndInvokeMethod (const Identifier& function, const var::NativeFunctionArgs& args, var& result) const
        {
            auto* target = args.thisObject.getDynamicObject();

            if (target == nullptr || target == scope.get())
            {
                if (auto* m = getPropertyPointer (*scope, function))
                {
                    if (auto fo = dynamic_cast<FunctionObject*> (m->getObject()))
                    {
                        result = fo->invoke (*this, args);
                        return true;
                    }
                }
            }

            const auto& props = scope->getProperties();

            // Each nested object is tried with this scope as its parent; the first match in
            // property order makes the call.
            for (int i = 0; i < props.size(); ++i)
                if (auto* o = props.getValueAt (i).getDynamicObject())
                    if (Scope (this, *root, *o).findAndInvokeMethod (function, args, result))
                        return true;

            return false;
        }

        // Unlike findAndInvokeMethod, calls the given function value directly, and only when the
        // call's this is null or this scope.
        bool invokeMethod (const var& m, const var::NativeFunctionArgs& args, var& result) const
        {
            if (isFunction (m))
            {
                auto* target = args.thisObject.getDynamicObject();

                if (target == nullptr || target == scope.get())
                {
                    if (auto fo = dynamic_cast<FunctionObject*> (m.getObject()))
                    {
                        result = fo->invoke (*this, args);
                        return true;
                    }
                }
            }

            return false;
        }

        // Called once per loop iteration and once per function call. It enforces the time limit,
        // the object limit and the stack depth there, reporting the line and column of the loop or
        // call.
        void checkTimeOut (const CodeLocation& location) const
        {
            if (Time::getCurrentTime() > root->timeout)
                location.throwError (root->timeout == Time() ? "Interrupted" : "Execution timed-out");

            if (root->tooManyObjects)
                location.throwError (tooManyObjectsMessage);

            checkDepth (location);
        }

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Scope)
    };

    // The located form of checkStack, used by the parser and by every tree node that recurses.
    static void checkDepth (const CodeLocation& location)
    {
        if (auto* r = active())
            if (stackHere() < r->stackLimit)
                location.throwError ("Recursion too deep");
    }

    // Runs f; an error it raises is reported at location.
    template <typename Fn>
    static auto at (const CodeLocation& location, Fn&& f) -> decltype (f())
    {
        try
        {
            return f();
        }
        catch (ScriptError& e)
        {
            // A ScriptError becomes a String error with this location's line and column prefixed,
            // as if the script had failed at this expression.
            location.throwError (e.message);
        }
        catch (std::bad_alloc&)
        {
            // A failed allocation inside a native function or helper ends the run with a located
            // "Out of memory" instead of escaping the engine.
            location.throwError ("Out of memory");
        }
        catch (std::exception& e)
        {
            location.throwError (String (e.what()));
        }

        // throwError always throws, so this return is never reached; it only gives the function a
        // value of f's type.
        return {};
    }

    //==============================================================================
    struct Statement
    {
        // Every node keeps the location where it was parsed, so errors at run time point at that
        // place in the text.
        Statement (const CodeLocation& l) noexcept : location (l) {}
        virtual ~Statement() {}

        // ok is 0, so a caller can test "if (auto r = perform (...))" for any of the other three
        // codes.
        enum ResultCode  { ok = 0, returnWasHit, breakWasHit, continueWasHit };
        // The base statement does nothing. The parser uses it for an empty statement, a missing
        // else and the empty parts of a loop.
        virtual ResultCode perform (const Scope&, var*) const  { return ok; }

        CodeLocation location;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Statement)
    };

    struct Expression  : public Statement
    {
        Expression (const CodeLocation& l) noexcept : Statement (l) {}

        // The base expression yields undefined. The parser uses it for the undefined keyword, a
        // missing var initialiser and a bare return.
        virtual var getResult (const Scope&) const            { return var::undefined(); }
        // Only names, dot and subscript expressions and ?: override this, so "1 = 2" parses but
        // fails when it runs.
        virtual void assign (const Scope&, const var&) const  { location.throwError ("Cannot assign to this expression!"); }

        // An expression used as a statement is evaluated for its effects, and its value is
        // dropped.
        ResultCode perform (const Scope& s, var*) const override  { getResult (s); return ok; }
    };

    using ExpPtr = std::unique_ptr<Expression>;

    struct BlockStatement  : public Statement
    {
        BlockStatement (const CodeLocation& l) noexcept : Statement (l) {}

        ResultCode perform (const Scope& s, var* returnedValue) const override
        {
            // Checked once per block, so nested blocks, and recursion through them, stay above the
            // stack limit.
            checkDepth (location);

            // The first statement that returns, breaks or continues ends the block and passes its
            // code up to the enclosing loop or function.
            for (auto* statement : statements)
                if (auto r = statement->perform (s, returnedValue))
                    return r;

            return ok;
        }

        OwnedArray<Statement> statements;
    };

    struct IfStatement  : public Statement
    {
        IfStatement (const CodeLocation& l) noexcept : Statement (l) {}

        ResultCode perform (const Scope& s, var* returnedValue) const override
        {
            checkDepth (location);
            // The condition counts as true or false by var's bool conversion. A missing else is an
            // empty Statement, so falseBranch is never null.
            return (condition->getResult(s) ? trueBranch : falseBranch)->perform (s, returnedValue);
        }

        ExpPtr condition;
        std::unique_ptr<Statement> trueBranch, falseBranch;
    };

    struct VarStatement  : public Statement
    {
        VarStatement (const CodeLocation& l) noexcept : Statement (l) {}

        ResultCode perform (const Scope& s, var*) const override
        {
            checkDepth (location);
            // The name goes into the innermost scope's object and replaces any value already
            // there. Blocks make no scope of their own, so a var inside a nested block still lands
            // in the function's scope or the root.
            setPropertyOf (*s.scope, name, initialiser->getResult (s));
            return ok;
        }

        Identifier name;
        ExpPtr initialiser;
    };

    struct LoopStatement  : public Statement
    {
        LoopStatement (const CodeLocation& l, bool isDo) noexcept : Statement (l), isDoLoop (isDo) {}

        ResultCode perform (const Scope& s, var* returnedValue) const override
        {
            // For while and do loops, the parser supplies an empty initialiser and iterator, so
            // all four parts are always present.
            initialiser->perform (s, nullptr);

            // A do loop enters the first time without testing its condition; later the condition
            // is tested at the bottom, after the iterator.
            while (isDoLoop || condition->getResult (s))
            {
                // Each iteration checks the clock, the object limit and the stack, so "while (1)
                // {}" ends with "Execution timed-out" after maximumExecutionTime.
                s.checkTimeOut (location);
                auto r = body->perform (s, returnedValue);

                // A return ends the loop and passes its code on, so the enclosing function sees
                // returnWasHit. A break ends only the loop, which then reports ok.
                if (r == returnWasHit)   return r;
                if (r == breakWasHit)    break;

                // The iterator also runs after a continue, so a for loop's step is never skipped.
                iterator->perform (s, nullptr);

                if (isDoLoop && r != continueWasHit && ! condition->getResult (s))
                    break;
            }

            return ok;
        }

        std::unique_ptr<Statement> initialiser, iterator, body;
        ExpPtr condition;
        bool isDoLoop;
    };

    struct ReturnStatement  : public Statement
    {
        ReturnStatement (const CodeLocation& l, Expression* v) noexcept : Statement (l), returnValue (v) {}

        ResultCode perform (const Scope& s, var* ret) const override
        {
            checkDepth (location);
            // The value is evaluated only when there is a slot for it. At top level, where execute
            // passes none, return ends the run without evaluating its expression.
            if (ret != nullptr)  *ret = returnValue->getResult (s);
            return returnWasHit;
        }

        ExpPtr returnValue;
    };

    struct BreakStatement  : public Statement
    {
        BreakStatement (const CodeLocation& l) noexcept : Statement (l) {}
        // Outside any loop, a break or continue ends the enclosing blocks up to the function body
        // or the run, and a function then returns void.
        ResultCode perform (const Scope&, var*) const override  { return breakWasHit; }
    };

    struct ContinueStatement  : public Statement
    {
        ContinueStatement (const CodeLocation& l) noexcept : Statement (l) {}
        ResultCode perform (const Scope&, var*) const override  { return continueWasHit; }
    };

    struct LiteralValue  : public Expression
    {
        LiteralValue (const CodeLocation& l, const var& v) noexcept : Expression (l), value (v) {}
        // Holds a number, string, void or function object. Array and object literals are separate
        // nodes that build a new container each time they run.
        var getResult (const Scope&) const override   { return value; }
        var value;
    };

    struct UnqualifiedName  : public Expression
    {
        UnqualifiedName (const CodeLocation& l, const Identifier& n) noexcept : Expression (l), name (n) {}

        // A name found nowhere reads as undefined rather than raising an error.
        var getResult (const Scope& s) const override  { return s.findSymbolInParentScopes (name); }

        void assign (const Scope& s, const var& newValue) const override
        {
            // Only the innermost scope is checked. A name that is not local to it is written to
            // the root, even if an enclosing caller's scope has it, so assigning to an undeclared
            // name makes a global.
            if (auto* v = getPropertyPointer (*s.scope, name))
                *v = newValue;
            else
                setPropertyOf (*s.root, name, newValue);
        }

        Identifier name;
    };

    struct DotOperator  : public Expression
    {
        DotOperator (const CodeLocation& l, ExpPtr& p, const Identifier& c) noexcept : Expression (l), parent (p.release()), child (c) {}

        var getResult (const Scope& s) const override
        {
            checkDepth (location);
            auto p = parent->getResult (s);
            static const Identifier lengthID ("length");

            // length is answered for arrays and strings before any property lookup; on an object
            // it is an ordinary property.
            if (child == lengthID)
            {
                if (auto* array = p.getArray())   return array->size();
                // String length counts characters, not bytes.
                if (p.isString())                 return p.toString().length();
            }

            // Only own properties are read here; prototypes are followed only for method calls, in
            // Scope::findFunctionCall.
            if (auto* o = p.getDynamicObject())
                if (auto* v = getPropertyPointer (*o, child))
                    return *v;

            // A property of a number, string or undefined reads as undefined rather than raising
            // an error.
            return var::undefined();
        }

        void assign (const Scope& s, const var& newValue) const override
        {
            checkDepth (location);

            // Setting a property on anything that is not a DynamicObject, such as a number or an
            // array, fails with "Cannot assign to this expression!".
            if (auto* o = parent->getResult (s).getDynamicObject())
                setPropertyOf (*o, child, newValue);
            else
                Expression::assign (s, newValue);
        }

        ExpPtr parent;
        Identifier child;
    };

    struct ArraySubscript  : public Expression
    {
        ArraySubscript (const CodeLocation& l) noexcept : Expression (l) {}

        var getResult (const Scope& s) const override
        {
            checkDepth (location);
            auto arrayVar = object->getResult (s); // must stay alive for the scope of this method
            auto key = index->getResult (s);

            // Numeric keys index arrays, with toIndex turning doubles and out-of-range values into
            // an int. An index outside the array reads a default var through Array's operator[].
            if (const auto* array = arrayVar.getArray())
                if (key.isInt() || key.isInt64() || key.isDouble())
                    return (*array) [toIndex (key)];

            // String keys read an object's own properties. Any other combination, such as a string
            // key on an array, gives undefined.
            if (auto* o = arrayVar.getDynamicObject())
                if (key.isString())
                    if (auto* v = getPropertyPointer (*o, Identifier (key)))
                        return *v;

            return var::undefined();
        }

        void assign (const Scope& s, const var& newValue) const override
        {
            checkDepth (location);
            auto arrayVar = object->getResult (s); // must stay alive for the scope of this method
            auto key = index->getResult (s);

            if (auto* array = arrayVar.getArray())
            {
                if (key.isInt() || key.isInt64() || key.isDouble())
                {
                    // Example: toIndex of 3e9 is -1, which passes the check below; Array::set
                    // ignores a negative index, so the assignment changes nothing.
                    const int i = toIndex (key);

                    // The index is refused before any filling, so one assignment can never grow an
                    // array past maxArrayLength elements.
                    if (i >= ScriptEngine::maxArrayLength)
                        location.throwError ("Array index too large");

                    // Example: for a = [1, 2], a[5] = 9 adds undefined at 2, 3 and 4, then set
                    // appends 9 at index 5, giving length 6.
                    if (array->size() < i)
                    {
                        // The gap up to the index fills with undefined, within the time limit.
                        array->ensureStorageAllocated (i + 1);

                        while (array->size() < i)
                        {
                            array->add (var::undefined());

                            // The clock is checked each time the size reaches a multiple of
                            // 65,536, so filling a large gap stays within the time limit.
                            if ((array->size() & 0xffff) == 0)
                                s.checkTimeOut (location);
                        }
                    }

                    // After the gap is filled, i is at most the size, so set either appends or
                    // replaces.
                    array->set (i, newValue);
                    return;
                }
            }

            if (auto* o = arrayVar.getDynamicObject())
            {
                // An empty string cannot name an Identifier, so such a key falls through to the
                // error below.
                if (key.isString() && key.toString().isNotEmpty())
                {
                    setPropertyOf (*o, Identifier (key), newValue);
                    return;
                }
            }

            // Reached by numbers, strings, void, and by non-numeric keys on arrays; all end in the
            // "Cannot assign" error.
            Expression::assign (s, newValue);
        }

        ExpPtr object, index;
    };

    struct BinaryOperatorBase  : public Expression
    {
        // Takes ownership of both operands from the parser's pointers, which are left empty.
        BinaryOperatorBase (const CodeLocation& l, ExpPtr& a, ExpPtr& b, TokenType op) noexcept
            : Expression (l), lhs (a.release()), rhs (b.release()), operation (op) {}

        ExpPtr lhs, rhs;
        // The operator's token, used only to name the operator in error messages.
        TokenType operation;
    };

    struct BinaryOperator  : public BinaryOperatorBase
    {
        BinaryOperator (const CodeLocation& l, ExpPtr& a, ExpPtr& b, TokenType op) noexcept
            : BinaryOperatorBase (l, a, b, op) {}

        // Each operation overrides only the type combinations it accepts. The defaults raise "'op'
        // is not allowed on the ... type", or, for two undefined values, give undefined.
        virtual var getWithUndefinedArg() const                           { return var::undefined(); }
        virtual var getWithDoubles (double, double) const                 { return throwError ("Double"); }
        virtual var getWithInts (int64, int64) const                      { return throwError ("Integer"); }
        virtual var getWithArrayOrObject (const var& a, const var&) const { return throwError (a.isArray() ? "Array" : "Object"); }
        virtual var getWithStrings (const String&, const String&) const   { return throwError ("String"); }

        var getResult (const Scope& s) const override
        {
            checkDepth (location);
            // Both operands are always evaluated, the left one first, before their types are
            // looked at.
            var a (lhs->getResult (s)), b (rhs->getResult (s));

            // When both operands are undefined or void, == and != give true and false; every other
            // operator gives undefined.
            if ((a.isUndefined() || a.isVoid()) && (b.isUndefined() || b.isVoid()))
                return getWithUndefinedArg();

            // Example: 7 + 2 stays an integer, while 7 + 2.0 becomes the double 9.0.
            if (isNumericOrUndefined (a) && isNumericOrUndefined (b))
                return (a.isDouble() || b.isDouble()) ? getWithDoubles (a, b) : getWithInts (a, b);

            // Only the left operand decides this branch. [1] == 1 goes to getWithArrayOrObject,
            // while 1 == [1] falls through to comparing texts.
            if (a.isArray() || a.isObject())
                return getWithArrayOrObject (a, b);

            // Every other case compares or joins texts, so 1 + "2" gives "12".
            return getWithStrings (a.toString(), b.toString());
        }

        // 64-bit integer arithmetic that wraps instead of overflowing.
        static int64 wrap (uint64 v) noexcept  { return (int64) v; }

        // throwError always throws; the empty return only gives the function its type.
        var throwError (const char* typeName) const
            { location.throwError (getTokenName (operation) + " is not allowed on the " + typeName + " type"); return {}; }
    };

    struct EqualsOp  : public BinaryOperator
    {
        EqualsOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::equals) {}
        // undefined == undefined is true.
        var getWithUndefinedArg() const override                               { return true; }
        var getWithDoubles (double a, double b) const override                 { return a == b; }
        var getWithInts (int64 a, int64 b) const override                      { return a == b; }
        var getWithStrings (const String& a, const String& b) const override   { return a == b; }
        // Arrays are compared element by element, and any other object as var's == compares it.
        // at() turns a depth or time error from inside into one located here.
        var getWithArrayOrObject (const var& a, const var& b) const override   { return at (location, [&] { return var (valuesEqual (a, b)); }); }
    };

    struct NotEqualsOp  : public BinaryOperator
    {
        NotEqualsOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::notEquals) {}
        var getWithUndefinedArg() const override                               { return false; }
        var getWithDoubles (double a, double b) const override                 { return a != b; }
        var getWithInts (int64 a, int64 b) const override                      { return a != b; }
        var getWithStrings (const String& a, const String& b) const override   { return a != b; }
        var getWithArrayOrObject (const var& a, const var& b) const override   { return at (location, [&] { return var (! valuesEqual (a, b)); }); }
    };

    struct LessThanOp  : public BinaryOperator
    {
        LessThanOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::lessThan) {}
        var getWithDoubles (double a, double b) const override                 { return a < b; }
        var getWithInts (int64 a, int64 b) const override                      { return a < b; }
        // Texts compare in String's order, character by character, so "10" < "9" is true.
        var getWithStrings (const String& a, const String& b) const override   { return a < b; }
    };

    struct LessThanOrEqualOp  : public BinaryOperator
    {
        LessThanOrEqualOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::lessThanOrEqual) {}
        var getWithDoubles (double a, double b) const override                 { return a <= b; }
        var getWithInts (int64 a, int64 b) const override                      { return a <= b; }
        var getWithStrings (const String& a, const String& b) const override   { return a <= b; }
    };

    struct GreaterThanOp  : public BinaryOperator
    {
        GreaterThanOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::greaterThan) {}
        var getWithDoubles (double a, double b) const override                 { return a > b; }
        var getWithInts (int64 a, int64 b) const override                      { return a > b; }
        var getWithStrings (const String& a, const String& b) const override   { return a > b; }
    };

    struct GreaterThanOrEqualOp  : public BinaryOperator
    {
        GreaterThanOrEqualOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::greaterThanOrEqual) {}
        var getWithDoubles (double a, double b) const override                 { return a >= b; }
        var getWithInts (int64 a, int64 b) const override                      { return a >= b; }
        var getWithStrings (const String& a, const String& b) const override   { return a >= b; }
    };

    struct AdditionOp  : public BinaryOperator
    {
        AdditionOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::plus) {}
        var getWithDoubles (double a, double b) const override                 { return a + b; }
        // Example: 9223372036854775807 + 1 wraps to -9223372036854775808 instead of overflowing.
        var getWithInts (int64 a, int64 b) const override                      { return wrap ((uint64) a + (uint64) b); }
        var getWithStrings (const String& a, const String& b) const override
        {
            // The combined size is checked before concatenating, so a text longer than
            // maxStringBytes is never built.
            checkBytes (a.getNumBytesAsUTF8() + b.getNumBytesAsUTF8());
            return a + b;
        }

        void checkBytes (size_t n) const
        {
            if (n > ScriptEngine::maxStringBytes)
                location.throwError ("String too long");
        }
    };

    struct SubtractionOp  : public BinaryOperator
    {
        SubtractionOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::minus) {}
        var getWithDoubles (double a, double b) const override { return a - b; }
        // Example: 0 - (-9223372036854775808) wraps back to -9223372036854775808, which is also
        // what unary minus gives for that value.
        var getWithInts (int64 a, int64 b) const override      { return wrap ((uint64) a - (uint64) b); }
    };

    struct MultiplyOp  : public BinaryOperator
    {
        MultiplyOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::times) {}
        var getWithDoubles (double a, double b) const override { return a * b; }
        // Products wrap too: 4294967296 * 4294967296 gives 0.
        var getWithInts (int64 a, int64 b) const override      { return wrap ((uint64) a * (uint64) b); }
    };

    struct DivideOp  : public BinaryOperator
    {
        DivideOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::divide) {}
        var getWithDoubles (double a, double b) const override  { return b != 0 ? a / b : std::numeric_limits<double>::infinity(); }
        // Integer division yields a double, so 7 / 2 is 3.5. A zero divisor yields positive
        // infinity.
        var getWithInts (int64 a, int64 b) const override       { return b != 0 ? var ((double) a / (double) b) : var (std::numeric_limits<double>::infinity()); }
    };

    struct ModuloOp  : public BinaryOperator
    {
        ModuloOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::modulo) {}
        var getWithDoubles (double a, double b) const override  { return b != 0 ? fmod (a, b) : std::numeric_limits<double>::infinity(); }
        // x % -1 is always 0, and returning it directly avoids the overflow of
        // -9223372036854775808 % -1. C++ % takes the sign of the dividend, so -7 % 3 is -1.
        var getWithInts (int64 a, int64 b) const override       { return b == -1 ? var ((int64) 0) : b != 0 ? var (a % b) : var (std::numeric_limits<double>::infinity()); }
    };

    struct BitwiseOrOp  : public BinaryOperator
    {
        BitwiseOrOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::bitwiseOr) {}
        // The bitwise operators exist only for integers and truth values; on a double they fail
        // with "not allowed on the Double type".
        var getWithInts (int64 a, int64 b) const override   { return a | b; }
    };

    struct BitwiseAndOp  : public BinaryOperator
    {
        BitwiseAndOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::bitwiseAnd) {}
        var getWithInts (int64 a, int64 b) const override   { return a & b; }
    };

    struct BitwiseXorOp  : public BinaryOperator
    {
        BitwiseXorOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::bitwiseXor) {}
        var getWithInts (int64 a, int64 b) const override   { return a ^ b; }
    };

    struct LeftShiftOp  : public BinaryOperator
    {
        LeftShiftOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::leftShift) {}
        // Shifts work on 32 bits: the count is taken modulo 32 and the result is an int. For
        // example, 1 << 33 is 2 and 1 << 31 is -2147483648.
        var getWithInts (int64 a, int64 b) const override   { return (int) ((uint32) a << (b & 31)); }
    };

    struct RightShiftOp  : public BinaryOperator
    {
        RightShiftOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::rightShift) {}
        // The left value is cut to 32 bits first and then shifted arithmetically, so -8 >> 1 is
        // -4.
        var getWithInts (int64 a, int64 b) const override   { return ((int) a) >> (b & 31); }
    };

    struct RightShiftUnsignedOp  : public BinaryOperator
    {
        RightShiftUnsignedOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperator (l, a, b, TokenTypes::rightShiftUnsigned) {}
        // The value is shifted as an unsigned 32-bit number and read back as an int. So -8 >>> 28
        // is 15, while -8 >>> 0 stays -8.
        var getWithInts (int64 a, int64 b) const override   { return (int) (((uint32) a) >> (b & 31)); }
    };

    struct LogicalAndOp  : public BinaryOperatorBase
    {
        LogicalAndOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, TokenTypes::logicalAnd) {}
        // Uses C++ && on the two vars: the right side is evaluated only when the left is true, and
        // the result is a truth value, not either operand.
        var getResult (const Scope& s) const override       { checkDepth (location); return lhs->getResult (s) && rhs->getResult (s); }
    };

    struct LogicalOrOp  : public BinaryOperatorBase
    {
        LogicalOrOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, TokenTypes::logicalOr) {}
        // Likewise, the right side runs only when the left is false, and the result is a truth
        // value.
        var getResult (const Scope& s) const override       { checkDepth (location); return lhs->getResult (s) || rhs->getResult (s); }
    };

    struct TypeEqualsOp  : public BinaryOperatorBase
    {
        TypeEqualsOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, TokenTypes::typeEquals) {}
        // Both sides are evaluated before comparing; at() reports a recursion or time error from
        // comparing deep arrays at this expression.
        var getResult (const Scope& s) const override       { checkDepth (location); auto a = lhs->getResult (s), b = rhs->getResult (s); return at (location, [&] { return var (areTypeEqual (a, b)); }); }
    };

    struct TypeNotEqualsOp  : public BinaryOperatorBase
    {
        TypeNotEqualsOp (const CodeLocation& l, ExpPtr& a, ExpPtr& b) noexcept : BinaryOperatorBase (l, a, b, TokenTypes::typeNotEquals) {}
        var getResult (const Scope& s) const override       { checkDepth (location); auto a = lhs->getResult (s), b = rhs->getResult (s); return at (location, [&] { return var (! areTypeEqual (a, b)); }); }
    };

    struct ConditionalOp  : public Expression
    {
        ConditionalOp (const CodeLocation& l) noexcept : Expression (l) {}

        // Only the chosen branch is evaluated.
        var getResult (const Scope& s) const override              { checkDepth (location); return (condition->getResult (s) ? trueBranch : falseBranch)->getResult (s); }
        // Lets a conditional be assigned to: (c ? a : b) = 1 sets either a or b.
        void assign (const Scope& s, const var& v) const override  { (condition->getResult (s) ? trueBranch : falseBranch)->assign (s, v); }

        ExpPtr condition, trueBranch, falseBranch;
    };

    struct Assignment  : public Expression
    {
        Assignment (const CodeLocation& l, ExpPtr& dest, ExpPtr& source) noexcept : Expression (l), target (dest.release()), newValue (source.release()) {}

        var getResult (const Scope& s) const override
        {
            checkDepth (location);
            // The right side is evaluated before the target, so in a[i] = i++ the index is read
            // after the increment.
            auto value = newValue->getResult (s);
            target->assign (s, value);
            // Returning the value lets assignments chain; the parser nests a = b = 3 to the right,
            // so both get 3.
            return value;
        }

        ExpPtr target, newValue;
    };

    struct SelfAssignment  : public Expression
    {
        SelfAssignment (const CodeLocation& l, Expression* dest, Expression* source) noexcept
            : Expression (l), target (dest), newValue (source) {}

        var getResult (const Scope& s) const override
        {
            checkDepth (location);
            // newValue is an operator node whose left operand is target itself. Evaluating it
            // reads the target, combines, and the result is written back. The target's own
            // subexpressions therefore run twice: once to read, once to write.
            auto value = newValue->getResult (s);
            target->assign (s, value);
            return value;
        }

        Expression* target; // Careful! this pointer aliases a sub-term of newValue!
        ExpPtr newValue;
        TokenType op;
    };

    struct PostAssignment  : public SelfAssignment
    {
        PostAssignment (const CodeLocation& l, Expression* dest, Expression* source) noexcept : SelfAssignment (l, dest, source) {}

        var getResult (const Scope& s) const override
        {
            checkDepth (location);
            // Example: with x at 5, x++ reads 5, writes 6 and yields 5.
            auto oldValue = target->getResult (s);
            target->assign (s, newValue->getResult (s));
            return oldValue;
        }
    };

    struct FunctionCall  : public Expression
    {
        FunctionCall (const CodeLocation& l) noexcept : Expression (l) {}

        var getResult (const Scope& s) const override
        {
            // For a.b(...), a is evaluated once and becomes this. b is then looked up on that
            // value, so methods of strings and arrays resolve through their classes.
            if (auto* dot = dynamic_cast<DotOperator*> (object.get()))
            {
                auto thisObject = dot->parent->getResult (s);
                return invokeFunction (s, s.findFunctionCall (location, thisObject, dot->child), thisObject);
            }

            auto function = object->getResult (s);
            // A plain call passes the current scope object as this: the root at top level, or the
            // calling function's scope object.
            return invokeFunction (s, function, var (s.scope.get()));
        }

        var invokeFunction (const Scope& s, const var& function, const var& thisObject) const
        {
            // The check runs before the arguments are evaluated, so deep recursion stops here with
            // the call's location.
            s.checkTimeOut (location);
            Array<var> argVars;

            // Arguments are evaluated left to right, all before the call.
            for (auto* a : arguments)
                argVars.add (a->getResult (s));

            const var::NativeFunctionArgs args (thisObject, argVars.begin(), argVars.size());

            // Native functions run inside at(), so their ScriptErrors and allocation failures get
            // this location. A returned array or object is kept.
            if (var::NativeFunction nativeFunction = function.getNativeFunction())
                return at (location, [&] { return keep (nativeFunction (args)); });

            // Script functions are called directly; errors inside them already carry their own
            // locations.
            if (auto* fo = dynamic_cast<FunctionObject*> (function.getObject()))
                return fo->invoke (s, args);

            // As a last resort, an object whose hasMethod accepts the name handles the call
            // through invokeMethod; findFunctionCall returned void for this case rather than
            // failing.
            if (auto* dot = dynamic_cast<DotOperator*> (object.get()))
                if (auto* o = thisObject.getDynamicObject())
                    if (o->hasMethod (dot->child)) // allow an overridden DynamicObject::invokeMethod to accept a method call.
                        return at (location, [&] { return keep (o->invokeMethod (dot->child, args)); });

            // throwError always throws, so the return after it is never reached.
            location.throwError ("This expression is not a function!"); return {};
        }

        ExpPtr object;
        OwnedArray<Expression> arguments;
    };

    struct NewOperator  : public FunctionCall
    {
        NewOperator (const CodeLocation& l) noexcept : FunctionCall (l) {}

        var getResult (const Scope& s) const override
        {
            // new X(...) first evaluates X. Anything that is neither a function nor an object
            // gives undefined, and the arguments are not evaluated.
            var classOrFunc = object->getResult (s);
            const bool isFunc = isFunction (classOrFunc);

            if (! (isFunc || classOrFunc.getDynamicObject() != nullptr))
                return var::undefined();

            DynamicObject::Ptr newObject (new DynamicObject());
            // The new object is kept at once, so it counts toward the limit while the constructor
            // runs.
            keep (newObject.get());

            // With a function, the function runs with the new object as this, and its return value
            // is dropped. With an object, that object becomes the new one's prototype and the
            // arguments are not evaluated.
            if (isFunc)
                invokeFunction (s, classOrFunc, newObject.get());
            else
                newObject->setProperty (getPrototypeIdentifier(), classOrFunc);

            return newObject.get();
        }
    };

    struct ObjectDeclaration  : public Expression
    {
        ObjectDeclaration (const CodeLocation& l) noexcept : Expression (l) {}

        var getResult (const Scope& s) const override
        {
            checkDepth (location);
            DynamicObject::Ptr newObject (new DynamicObject());
            // Properties are set in their written order; a repeated name keeps its first position
            // and takes the last value.
            keep (newObject.get());

            for (int i = 0; i < names.size(); ++i)
                setPropertyOf (*newObject, names.getUnchecked(i), initialisers.getUnchecked(i)->getResult (s));

            return newObject.get();
        }

        Array<Identifier> names;
        OwnedArray<Expression> initialisers;
    };

    struct ArrayDeclaration  : public Expression
    {
        ArrayDeclaration (const CodeLocation& l) noexcept : Expression (l) {}

        var getResult (const Scope& s) const override
        {
            checkDepth (location);
            Array<var> a;

            // Elements are evaluated in order into a local array, which is kept only once
            // complete.
            for (int i = 0; i < values.size(); ++i)
                a.add (values.getUnchecked(i)->getResult (s));

            return keep (var (std::move (a)));
        }

        OwnedArray<Expression> values;
    };

    //==============================================================================
    struct FunctionObject  : public DynamicObject
    {
        FunctionObject() noexcept {}

        // A copy shares no tree with the original: it re-parses the source text into new
        // parameters and a new body.
        FunctionObject (const FunctionObject& other)  : DynamicObject(), functionCode (other.functionCode)
        {
            ExpressionTreeBuilder tb (functionCode);
            tb.parseFunctionParamsAndBody (*this);
        }

        // Returns a copy made by re-parsing; cloneValue uses it for function values.
        DynamicObject::Ptr clone() override    { return *new FunctionObject (*this); }

        void writeAsJSON (OutputStream& out, int /*indentLevel*/, bool /*allOnOneLine*/, int /*maximumDecimalPlaces*/) override
        {
            // Not valid JSON: the word function followed by the source text as written.
            out << "function " << functionCode;
        }

        var invoke (const Scope& s, const var::NativeFunctionArgs& args) const
        {
            // Each call gets a fresh scope object, kept like any object, holding this and the
            // parameters. var statements in the body add to it.
            DynamicObject::Ptr functionRoot (new DynamicObject());
            keep (functionRoot.get());

            static const Identifier thisIdent ("this");
            setPropertyOf (*functionRoot, thisIdent, args.thisObject);

            // Missing arguments read undefined and extra ones are ignored, so f(1) for f(a, b)
            // leaves b undefined.
            for (int i = 0; i < parameters.size(); ++i)
                setPropertyOf (*functionRoot, parameters.getReference(i),
                               i < args.numArguments ? args.arguments[i] : var::undefined());

            var result;
            // The new scope's parent is the caller's scope s, so names not found locally are
            // looked up along the caller's chain.
            body->perform (Scope (&s, s.root, functionRoot), &result);
            // result stays void unless a return statement runs.
            return result;
        }

        String functionCode;
        Array<Identifier> parameters;
        std::unique_ptr<Statement> body;
    };

    //==============================================================================
    struct TokenIterator
    {
        // skip() reads the first token at once, so currentType is valid from construction on.
        TokenIterator (const String& code) : location (code), p (code.getCharPointer()) { skip(); }

        void skip()
        {
            skipWhitespaceAndComments();
            // The location is set after whitespace and comments, so errors point at the first
            // character of the token.
            location.location = p;
            currentType = matchNextToken();
            // Each token ticks, so parsing a huge text stays within the time limit of the run
            // doing the parse; at() gives any error this token's location.
            at (location, [] { tick(); return 0; });
        }

        void match (TokenType expected)
        {
            // Example message: "Found identifier when expecting ';'".
            if (currentType != expected)
                location.throwError ("Found " + getTokenName (currentType) + " when expecting " + getTokenName (expected));

            skip();
        }

        // matchIf consumes the token only when it matches, which is how the parser tries
        // alternatives in turn.
        bool matchIf (TokenType expected)                                 { if (currentType == expected)  { skip(); return true; } return false; }
        bool matchesAny (TokenType t1, TokenType t2) const                { return currentType == t1 || currentType == t2; }
        bool matchesAny (TokenType t1, TokenType t2, TokenType t3) const  { return matchesAny (t1, t2) || currentType == t3; }

        CodeLocation location;
        TokenType currentType;
        // The value of the last literal or identifier token: a number, a string, or the
        // identifier's name.
        var currentValue;

    private:
        // The read position in the code; skip() copies it into location.location at the start of
        // each token.
        String::CharPointerType p;

        // A name starts with a letter or underscore and continues with letters, digits or
        // underscores; $ is not accepted.
        static bool isIdentifierStart (juce_wchar c) noexcept   { return CharacterFunctions::isLetter (c)        || c == '_'; }
        static bool isIdentifierBody  (juce_wchar c) noexcept   { return CharacterFunctions::isLetterOrDigit (c) || c == '_'; }

        TokenType matchNextToken()
        {
            if (isIdentifierStart (*p))
            {
                auto end = p;
                // The first character is known to be a valid start, so the scan begins at the next
                // one.
                while (isIdentifierBody (*++end)) {}

                auto len = (size_t) (end - p);
                // Example: reading "if(" gives len 2 and matches if. Reading "iffy" gives len 4;
                // no keyword has that length, so it becomes an identifier.
                #define JUCE_JS_COMPARE_KEYWORD(name, str) if (len == sizeof (str) - 1 && matchToken (TokenTypes::name, len)) return TokenTypes::name;
                JUCE_JS_KEYWORDS (JUCE_JS_COMPARE_KEYWORD)

                currentValue = String (p, end); p = end;
                return TokenTypes::identifier;
            }

            if (p.isDigit())
            {
                // Order matters here. "0x1F" is hex, "0.5" and "1e3" are floats, "017" is octal
                // (15), and only a plain "12" reaches the decimal reader. "08" fails inside the
                // octal reader.
                if (parseHexLiteral() || parseFloatLiteral() || parseOctalLiteral() || parseDecimalLiteral())
                    return TokenTypes::literal;

                location.throwError ("Syntax error in numeric constant");
            }

            // A quote starts a string. A dot followed by a digit starts a float such as ".5"; a
            // lone dot falls through to the operator table.
            if (parseStringLiteral (*p) || (*p == '.' && parseFloatLiteral()))
                return TokenTypes::literal;

            #define JUCE_JS_COMPARE_OPERATOR(name, str) if (matchToken (TokenTypes::name, sizeof (str) - 1)) return TokenTypes::name;
            JUCE_JS_OPERATORS (JUCE_JS_COMPARE_OPERATOR)

            if (! p.isEmpty())
                location.throwError ("Unexpected character '" + String::charToString (*p) + "' in source");

            // Only the end of the text gets here; any other unmatched character has already raised
            // "Unexpected character".
            return TokenTypes::eof;
        }

        bool matchToken (TokenType name, size_t len) noexcept
        {
            // compareUpTo compares only len characters, so a longer token that begins with this
            // text also matches. That is why the operator table lists longer texts first.
            if (p.compareUpTo (CharPointer_ASCII (name), (int) len) != 0) return false;
            p += (int) len;  return true;
        }

        void skipWhitespaceAndComments()
        {
            for (;;)
            {
                // Whitespace and comments may alternate, so the loop repeats until neither starts
                // at p.
                p.incrementToEndOfWhitespace();

                if (*p == '/')
                {
                    auto c2 = p[1];

                    // A line comment runs up to its newline, which the next pass skips as
                    // whitespace.
                    if (c2 == '/')  { p = CharacterFunctions::find (p, (juce_wchar) '\n'); continue; }

                    if (c2 == '*')
                    {
                        // The location is set to where the comment starts, so an unterminated
                        // comment is reported where it opens.
                        location.location = p;
                        p = CharacterFunctions::find (p + 2, CharPointer_ASCII ("*/"));
                        if (p.isEmpty()) location.throwError ("Unterminated '/*' comment");
                        p += 2; continue;
                    }
                }

                break;
            }
        }

        bool parseStringLiteral (juce_wchar quoteType)
        {
            if (quoteType != '"' && quoteType != '\'')
                return false;

            // Quoted strings are read with JSON's rules for escapes, and the reader moves p past
            // the closing quote.
            auto r = JSON::parseQuotedString (p, currentValue);
            if (r.failed()) location.throwError (r.getErrorMessage());
            return true;
        }

        bool parseHexLiteral()
        {
            // Only "0x" or "0X" followed by at least one hex digit is read as hex.
            if (*p != '0' || (p[1] != 'x' && p[1] != 'X')) return false;

            auto t = ++p;
            auto first = CharacterFunctions::getHexDigitValue (*++t);
            if (first < 0) return false;
            auto v = (uint64) first;

            for (;;)
            {
                auto digit = CharacterFunctions::getHexDigitValue (*++t);
                if (digit < 0) break;
                // Digits beyond sixteen wrap the uint64, and the result is read as int64, so
                // "0xFFFFFFFFFFFFFFFF" is -1.
                v = v * 16 + (uint64) digit;
            }

            currentValue = (int64) v; p = t;
            return true;
        }

        bool parseFloatLiteral()
        {
            int numDigits = 0;
            auto t = p;
            while (t.isDigit())  { ++t; ++numDigits; }

            // Accepts digits, an optional point with digits, and an optional exponent. A plain
            // "12" is refused here, so the integer readers get it.
            const bool hasPoint = (*t == '.');

            if (hasPoint)
                while ((++t).isDigit())  ++numDigits;

            if (numDigits == 0)
                return false;

            auto c = *t;
            const bool hasExponent = (c == 'e' || c == 'E');

            if (hasExponent)
            {
                c = *++t;
                if (c == '+' || c == '-')  ++t;
                // An exponent must have digits, so "1e" is not read as a float.
                if (! t.isDigit()) return false;
                while ((++t).isDigit()) {}
            }

            if (! (hasExponent || hasPoint)) return false;

            // getDoubleValue reads from p itself; t only marks where the number ends.
            currentValue = CharacterFunctions::getDoubleValue (p);  p = t;
            return true;
        }

        bool parseOctalLiteral()
        {
            auto t = p;
            if (*t != '0') return false;  // first digit of octal must be 0
            uint64 v = 0;

            for (;;)
            {
                // Example: "0755" gives 7 * 64 + 5 * 8 + 5 = 493, and "0" alone gives 0.
                auto digit = (int) (*++t - '0');
                if (isPositiveAndBelow (digit, 8))        v = v * 8 + (uint64) digit;
                else if (isPositiveAndBelow (digit, 10))  location.throwError ("Decimal digit in octal constant");
                else break;
            }

            currentValue = (int64) v;  p = t;
            return true;
        }

        bool parseDecimalLiteral()
        {
            uint64 v = 0;

            for (;; ++p)
            {
                auto digit = (int) (*p - '0');
                // More than nineteen digits wrap modulo 2^64, and the int64 conversion reads the
                // result, so 18446744073709551615 becomes -1.
                if (isPositiveAndBelow (digit, 10))  v = v * 10 + (uint64) digit;
                else break;
            }

            // Always an int64 literal, never a double, whatever its size.
            currentValue = (int64) v;
            return true;
        }
    };

    //==============================================================================
    struct ExpressionTreeBuilder  : private TokenIterator
    {
        ExpressionTreeBuilder (const String code)  : TokenIterator (code) {}

        // Parses statements up to a closing brace or the end of the text. The brace is not
        // consumed; parseBlock matches it.
        BlockStatement* parseStatementList()
        {
            std::unique_ptr<BlockStatement> b (new BlockStatement (location));

            while (currentType != TokenTypes::closeBrace && currentType != TokenTypes::eof)
                b->statements.add (parseStatement());

            return b.release();
        }

        void parseFunctionParamsAndBody (FunctionObject& fo)
        {
            // Parameters are plain names separated by commas: "(a, b)" gives a and b, "()" gives
            // none.
            match (TokenTypes::openParen);

            while (currentType != TokenTypes::closeParen)
            {
                auto paramName = currentValue.toString();
                match (TokenTypes::identifier);
                fo.parameters.add (paramName);

                if (currentType != TokenTypes::closeParen)
                    match (TokenTypes::comma);
            }

            match (TokenTypes::closeParen);
            // The body must be a braced block.
            fo.body.reset (parseBlock());
        }

        Expression* parseExpression()
        {
            // Precedence, from loosest to tightest: assignment and ?:, then &&, ||, &, | and ^ all
            // at one level, then comparisons, shifts, + and -, *, / and %, and finally unary
            // operators. So a & b == c groups as a & (b == c), and a || b && c as (a || b) && c.
            checkDepth (location);
            ExpPtr lhs (parseLogicOperator());

            // After a full logic expression, one ?:, = or compound operator makes it the left
            // side. Each of these parses its right side with parseExpression, so they group to the
            // right, as in a = b = c.
            if (matchIf (TokenTypes::question))          return parseTernaryOperator (lhs);
            if (matchIf (TokenTypes::assign))            { ExpPtr rhs (parseExpression()); return new Assignment (location, lhs, rhs); }
            if (matchIf (TokenTypes::plusEquals))        return parseInPlaceOpExpression<AdditionOp> (lhs);
            if (matchIf (TokenTypes::minusEquals))       return parseInPlaceOpExpression<SubtractionOp> (lhs);
            if (matchIf (TokenTypes::timesEquals))       return parseInPlaceOpExpression<MultiplyOp> (lhs);
            if (matchIf (TokenTypes::divideEquals))      return parseInPlaceOpExpression<DivideOp> (lhs);
            if (matchIf (TokenTypes::moduloEquals))      return parseInPlaceOpExpression<ModuloOp> (lhs);
            if (matchIf (TokenTypes::leftShiftEquals))   return parseInPlaceOpExpression<LeftShiftOp> (lhs);
            if (matchIf (TokenTypes::rightShiftEquals))  return parseInPlaceOpExpression<RightShiftOp> (lhs);

            // Only +=, -=, *=, /=, %=, <<= and >>= are compound assignments here. Other assignment
            // tokens in the table reach the next match unconsumed and fail there.
            return lhs.release();
        }

    private:
        // Counted across the whole parse, not per chain, so the limit bounds the total number of
        // left-to-right operators in one text.
        int operatorsInChains = 0;

        void throwError (const String& err) const  { location.throwError (err); }

        // Counts an operator that a left-to-right chain adds on top of the
        // ones before it.
        void chained()
        {
            // Each binary operator built by the loops below counts; assignments and ?: do not. The
            // 100,001st such operator anywhere in the text fails with "Too many operators".
            if (++operatorsInChains > maxOperatorChain)
                throwError ("Too many operators");
        }

        template <typename OpType>
        Expression* parseInPlaceOpExpression (ExpPtr& lhs)
        {
            // The right side is parsed first. lhs is then moved into the new operator node, and
            // bareLHS keeps pointing at it as the assignment's target.
            ExpPtr rhs (parseExpression());
            Expression* bareLHS = lhs.get(); // careful - bare pointer is deliberately aliased
            // Example: x += 2 becomes a SelfAssignment whose target is x and whose value is
            // AdditionOp(x, 2); the addition owns the only x node.
            return new SelfAssignment (location, bareLHS, new OpType (location, lhs, rhs));
        }

        BlockStatement* parseBlock()
        {
            match (TokenTypes::openBrace);
            std::unique_ptr<BlockStatement> b (parseStatementList());
            match (TokenTypes::closeBrace);
            return b.release();
        }

        Statement* parseStatement()
        {
            // Each statement checks the stack, because statements nest recursively through blocks,
            // ifs and loops.
            checkDepth (location);

            // A brace at statement level always opens a block, so an object literal cannot start a
            // statement.
            if (currentType == TokenTypes::openBrace)   return parseBlock();
            if (matchIf (TokenTypes::var))              return parseVar();
            if (matchIf (TokenTypes::if_))              return parseIf();
            if (matchIf (TokenTypes::while_))           return parseDoOrWhileLoop (false);
            if (matchIf (TokenTypes::do_))              return parseDoOrWhileLoop (true);
            if (matchIf (TokenTypes::for_))             return parseForLoop();
            if (matchIf (TokenTypes::return_))          return parseReturn();
            if (matchIf (TokenTypes::break_))           return new BreakStatement (location);
            if (matchIf (TokenTypes::continue_))        return new ContinueStatement (location);
            if (matchIf (TokenTypes::function))         return parseFunction();
            // An empty statement ";" becomes a base Statement, which does nothing.
            if (matchIf (TokenTypes::semicolon))        return new Statement (location);
            if (matchIf (TokenTypes::plusplus))         return parsePreIncDec<AdditionOp>();
            if (matchIf (TokenTypes::minusminus))       return parsePreIncDec<SubtractionOp>();

            // A statement starting with ( or [ is read as one factor with its suffixes, such as
            // (f)() or [1, 2].push(3). No binary operator may follow it.
            if (matchesAny (TokenTypes::openParen, TokenTypes::openBracket))
                return matchEndOfStatement (parseFactor());

            // A statement may also start with a name, a literal or a minus sign. Any other start,
            // such as ! or typeof, is refused.
            if (matchesAny (TokenTypes::identifier, TokenTypes::literal, TokenTypes::minus))
                return matchEndOfStatement (parseExpression());

            throwError ("Found " + getTokenName (currentType) + " when expecting a statement");
            return nullptr;
        }

        // The semicolon may be left off only at the very end of the text.
        Expression* matchEndOfStatement (Expression* ex)  { ExpPtr e (ex); if (currentType != TokenTypes::eof) match (TokenTypes::semicolon); return e.release(); }
        Expression* matchCloseParen (Expression* ex)      { ExpPtr e (ex); match (TokenTypes::closeParen); return e.release(); }

        Statement* parseIf()
        {
            std::unique_ptr<IfStatement> s (new IfStatement (location));
            match (TokenTypes::openParen);
            s->condition.reset (parseExpression());
            match (TokenTypes::closeParen);
            s->trueBranch.reset (parseStatement());
            // Without an else, the false branch is an empty statement.
            s->falseBranch.reset (matchIf (TokenTypes::else_) ? parseStatement() : new Statement (location));
            return s.release();
        }

        Statement* parseReturn()
        {
            // "return;" returns undefined. Otherwise the expression is read, and its semicolon is
            // optional.
            if (matchIf (TokenTypes::semicolon))
                return new ReturnStatement (location, new Expression (location));

            auto* r = new ReturnStatement (location, parseExpression());
            matchIf (TokenTypes::semicolon);
            return r;
        }

        Statement* parseVar()
        {
            checkDepth (location);
            std::unique_ptr<VarStatement> s (new VarStatement (location));
            s->name = parseIdentifier();
            // Without "=", the variable starts as undefined.
            s->initialiser.reset (matchIf (TokenTypes::assign) ? parseExpression() : new Expression (location));

            // "var a = 1, b = 2;" becomes a block of two var statements, the rest of the list
            // parsed recursively.
            if (matchIf (TokenTypes::comma))
            {
                std::unique_ptr<BlockStatement> block (new BlockStatement (location));
                block->statements.add (std::move (s));
                block->statements.add (parseVar());
                return block.release();
            }

            // A semicolon is required after the last name.
            match (TokenTypes::semicolon);
            return s.release();
        }

        Statement* parseFunction()
        {
            Identifier name;
            auto fn = parseFunctionDefinition (name);

            if (name.isNull())
                throwError ("Functions defined at statement-level must have a name");

            // A named function statement becomes an assignment that runs where it stands. Only
            // statements after it can call the function, and it lands in the innermost scope or
            // the root, as UnqualifiedName::assign decides.
            ExpPtr nm (new UnqualifiedName (location, name)), value (new LiteralValue (location, fn));
            return new Assignment (location, nm, value);
        }

        Statement* parseForLoop()
        {
            std::unique_ptr<LoopStatement> s (new LoopStatement (location, false));
            match (TokenTypes::openParen);
            // The initialiser is a full statement and consumes its own semicolon: "var i = 0;", or
            // for "for (;;)" the first ";" read as an empty statement.
            s->initialiser.reset (parseStatement());

            // A second ";" right after the initialiser means no condition, and the loop runs while
            // true.
            if (matchIf (TokenTypes::semicolon))
                s->condition.reset (new LiteralValue (location, true));
            else
            {
                s->condition.reset (parseExpression());
                match (TokenTypes::semicolon);
            }

            // An empty third part becomes an empty statement.
            if (matchIf (TokenTypes::closeParen))
                s->iterator.reset (new Statement (location));
            else
            {
                s->iterator.reset (parseExpression());
                match (TokenTypes::closeParen);
            }

            s->body.reset (parseStatement());
            return s.release();
        }

        Statement* parseDoOrWhileLoop (bool isDoLoop)
        {
            std::unique_ptr<LoopStatement> s (new LoopStatement (location, isDoLoop));
            // While and do loops get empty statements as initialiser and iterator, which
            // LoopStatement runs as no-ops.
            s->initialiser.reset (new Statement (location));
            s->iterator.reset (new Statement (location));

            if (isDoLoop)
            {
                // A do loop's body must be a braced block, followed by "while (condition)". A ";"
                // after that is read as the next, empty, statement.
                s->body.reset (parseBlock());
                match (TokenTypes::while_);
            }

            match (TokenTypes::openParen);
            s->condition.reset (parseExpression());
            match (TokenTypes::closeParen);

            if (! isDoLoop)
                s->body.reset (parseStatement());

            return s.release();
        }

        Identifier parseIdentifier()
        {
            Identifier i;
            // The name is read before match checks the token; if the token is no identifier, match
            // raises the error and i is never used.
            if (currentType == TokenTypes::identifier)
                i = currentValue.toString();

            match (TokenTypes::identifier);
            return i;
        }

        var parseFunctionDefinition (Identifier& functionName)
        {
            // Remembered so that the function's source text can be cut from the program once its
            // body has been parsed.
            auto functionStart = location.location;

            if (currentType == TokenTypes::identifier)
                functionName = parseIdentifier();

            std::unique_ptr<FunctionObject> fo (new FunctionObject());
            parseFunctionParamsAndBody (*fo);
            // The source runs from the name or opening parenthesis to where the next token begins.
            // writeAsJSON prints this text, and the copy constructor re-parses it.
            fo->functionCode = String (functionStart, location.location);
            return var (fo.release());
        }

        Expression* parseFunctionCall (FunctionCall* call, ExpPtr& function)
        {
            std::unique_ptr<FunctionCall> s (call);
            // The callee expression moves into the call node.
            s->object = std::move (function);
            match (TokenTypes::openParen);

            // Arguments are full expressions separated by commas; a trailing comma before the
            // closing parenthesis is accepted.
            while (currentType != TokenTypes::closeParen)
            {
                s->arguments.add (parseExpression());
                if (currentType != TokenTypes::closeParen)
                    match (TokenTypes::comma);
            }

            return matchCloseParen (s.release());
        }

        Expression* parseSuffixes (Expression* e)
        {
            // Suffixes repeat, each wrapping the expression so far: a.b[0](1) becomes a call of a
            // subscript of a dot. The recursion is one level per suffix, so checkDepth bounds long
            // chains.
            ExpPtr input (e);
            checkDepth (location);

            if (matchIf (TokenTypes::dot))
                return parseSuffixes (new DotOperator (location, input, parseIdentifier()));

            if (currentType == TokenTypes::openParen)
                return parseSuffixes (parseFunctionCall (new FunctionCall (location), input));

            if (matchIf (TokenTypes::openBracket))
            {
                std::unique_ptr<ArraySubscript> s (new ArraySubscript (location));
                s->object = std::move (input);
                s->index.reset (parseExpression());
                match (TokenTypes::closeBracket);
                return parseSuffixes (s.release());
            }

            // x++ and x-- end the suffixes; nothing after them is read as a suffix.
            if (matchIf (TokenTypes::plusplus))   return parsePostIncDec<AdditionOp> (input);
            if (matchIf (TokenTypes::minusminus)) return parsePostIncDec<SubtractionOp> (input);

            return input.release();
        }

        Expression* parseFactor()
        {
            checkDepth (location);

            if (currentType == TokenTypes::identifier)  return parseSuffixes (new UnqualifiedName (location, parseIdentifier()));
            if (matchIf (TokenTypes::openParen))        return parseSuffixes (matchCloseParen (parseExpression()));
            // true and false become the ints 1 and 0, so typeof true is "number" and true == 1.
            if (matchIf (TokenTypes::true_))            return parseSuffixes (new LiteralValue (location, (int) 1));
            if (matchIf (TokenTypes::false_))           return parseSuffixes (new LiteralValue (location, (int) 0));
            // null is a void var, so typeof null is "void".
            if (matchIf (TokenTypes::null_))            return parseSuffixes (new LiteralValue (location, var()));
            // undefined becomes the base Expression, which yields undefined.
            if (matchIf (TokenTypes::undefined))        return parseSuffixes (new Expression (location));

            if (currentType == TokenTypes::literal)
            {
                // The value is copied before skip() reads the next token, which overwrites
                // currentValue.
                var v (currentValue); skip();
                return parseSuffixes (new LiteralValue (location, v));
            }

            if (matchIf (TokenTypes::openBrace))
            {
                std::unique_ptr<ObjectDeclaration> e (new ObjectDeclaration (location));

                while (currentType != TokenTypes::closeBrace)
                {
                    // A member name may be an identifier or a quoted string; match refuses a
                    // number as a name.
                    auto memberName = currentValue.toString();
                    match ((currentType == TokenTypes::literal && currentValue.isString())
                             ? TokenTypes::literal : TokenTypes::identifier);
                    match (TokenTypes::colon);

                    // Names and initialisers are stored in parallel and evaluated in this order
                    // each time the literal runs.
                    e->names.add (memberName);
                    e->initialisers.add (parseExpression());

                    if (currentType != TokenTypes::closeBrace)
                        match (TokenTypes::comma);
                }

                match (TokenTypes::closeBrace);
                return parseSuffixes (e.release());
            }

            if (matchIf (TokenTypes::openBracket))
            {
                std::unique_ptr<ArrayDeclaration> e (new ArrayDeclaration (location));

                while (currentType != TokenTypes::closeBracket)
                {
                    // Elements are full expressions separated by commas; a trailing comma before
                    // "]" is accepted.
                    e->values.add (parseExpression());

                    if (currentType != TokenTypes::closeBracket)
                        match (TokenTypes::comma);
                }

                match (TokenTypes::closeBracket);
                return parseSuffixes (e.release());
            }

            if (matchIf (TokenTypes::function))
            {
                Identifier name;
                var fn = parseFunctionDefinition (name);

                // A function in an expression must be unnamed. Its value is one function object,
                // shared by every evaluation of this literal.
                if (name.isValid())
                    throwError ("Inline functions definitions cannot have a name");

                return new LiteralValue (location, fn);
            }

            if (matchIf (TokenTypes::new_))
            {
                // After new, only a name, optionally dotted, may follow, and then an argument list
                // in parentheses is required.
                ExpPtr name (new UnqualifiedName (location, parseIdentifier()));

                while (matchIf (TokenTypes::dot))
                    name.reset (new DotOperator (location, name, parseIdentifier()));

                return parseFunctionCall (new NewOperator (location), name);
            }

            throwError ("Found " + getTokenName (currentType) + " when expecting an expression");
            return nullptr;
        }

        template <typename OpType>
        Expression* parsePreIncDec()
        {
            // The addition node owns the factor through lhs, while e remains the assignment's
            // target, so ++x yields the new value.
            Expression* e = parseFactor(); // careful - bare pointer is deliberately aliased
            ExpPtr lhs (e), one (new LiteralValue (location, (int) 1));
            return new SelfAssignment (location, e, new OpType (location, lhs, one));
        }

        template <typename OpType>
        Expression* parsePostIncDec (ExpPtr& lhs)
        {
            // x++ yields the old value through PostAssignment, and x + 1 is written back.
            Expression* e = lhs.release(); // careful - bare pointer is deliberately aliased
            ExpPtr lhs2 (e), one (new LiteralValue (location, (int) 1));
            return new PostAssignment (location, e, new OpType (location, lhs2, one));
        }

        Expression* parseTypeof()
        {
            std::unique_ptr<FunctionCall> f (new FunctionCall (location));
            // typeof becomes a call of the root's native typeof with the operand as its only
            // argument.
            f->object.reset (new UnqualifiedName (location, "typeof"));
            f->arguments.add (parseUnary());
            return f.release();
        }

        Expression* parseUnary()
        {
            checkDepth (location);

            // Unary minus is 0 - x and follows subtraction's rules, so -"a" fails with "'-' is not
            // allowed on the String type".
            if (matchIf (TokenTypes::minus))       { ExpPtr a (new LiteralValue (location, (int) 0)), b (parseUnary()); return new SubtractionOp   (location, a, b); }
            // ! is 0 == x, so !0 is true and !5 is false.
            if (matchIf (TokenTypes::logicalNot))  { ExpPtr a (new LiteralValue (location, (int) 0)), b (parseUnary()); return new EqualsOp        (location, a, b); }
            if (matchIf (TokenTypes::plusplus))    return parsePreIncDec<AdditionOp>();
            if (matchIf (TokenTypes::minusminus))  return parsePreIncDec<SubtractionOp>();
            if (matchIf (TokenTypes::typeof_))     return parseTypeof();

            return parseFactor();
        }

        // Each pass reads the next operand, counts the operator and makes the tree so far its left
        // side. So a * b / c is (a * b) / c, and the tree grows leftward without recursion.
        Expression* parseMultiplyDivide()
        {
            ExpPtr a (parseUnary());

            for (;;)
            {
                if (matchIf (TokenTypes::times))        { ExpPtr b (parseUnary()); chained(); a.reset (new MultiplyOp (location, a, b)); }
                else if (matchIf (TokenTypes::divide))  { ExpPtr b (parseUnary()); chained(); a.reset (new DivideOp   (location, a, b)); }
                else if (matchIf (TokenTypes::modulo))  { ExpPtr b (parseUnary()); chained(); a.reset (new ModuloOp   (location, a, b)); }
                else break;
            }

            return a.release();
        }

        Expression* parseAdditionSubtraction()
        {
            ExpPtr a (parseMultiplyDivide());

            for (;;)
            {
                if (matchIf (TokenTypes::plus))            { ExpPtr b (parseMultiplyDivide()); chained(); a.reset (new AdditionOp    (location, a, b)); }
                else if (matchIf (TokenTypes::minus))      { ExpPtr b (parseMultiplyDivide()); chained(); a.reset (new SubtractionOp (location, a, b)); }
                else break;
            }

            return a.release();
        }

        Expression* parseShiftOperator()
        {
            ExpPtr a (parseAdditionSubtraction());

            for (;;)
            {
                // The right side of a shift is a whole expression and takes everything after the
                // operator: a << b + c is a << (b + c), and a << b == c is a << (b == c).
                if (matchIf (TokenTypes::leftShift))                { ExpPtr b (parseExpression()); chained(); a.reset (new LeftShiftOp          (location, a, b)); }
                else if (matchIf (TokenTypes::rightShift))          { ExpPtr b (parseExpression()); chained(); a.reset (new RightShiftOp         (location, a, b)); }
                else if (matchIf (TokenTypes::rightShiftUnsigned))  { ExpPtr b (parseExpression()); chained(); a.reset (new RightShiftUnsignedOp (location, a, b)); }
                else break;
            }

            return a.release();
        }

        Expression* parseComparator()
        {
            ExpPtr a (parseShiftOperator());

            for (;;)
            {
                // Comparisons chain left to right, so 1 < 2 < 3 compares the truth value of 1 < 2
                // with 3.
                if (matchIf (TokenTypes::equals))                  { ExpPtr b (parseShiftOperator()); chained(); a.reset (new EqualsOp             (location, a, b)); }
                else if (matchIf (TokenTypes::notEquals))          { ExpPtr b (parseShiftOperator()); chained(); a.reset (new NotEqualsOp          (location, a, b)); }
                else if (matchIf (TokenTypes::typeEquals))         { ExpPtr b (parseShiftOperator()); chained(); a.reset (new TypeEqualsOp         (location, a, b)); }
                else if (matchIf (TokenTypes::typeNotEquals))      { ExpPtr b (parseShiftOperator()); chained(); a.reset (new TypeNotEqualsOp      (location, a, b)); }
                else if (matchIf (TokenTypes::lessThan))           { ExpPtr b (parseShiftOperator()); chained(); a.reset (new LessThanOp           (location, a, b)); }
                else if (matchIf (TokenTypes::lessThanOrEqual))    { ExpPtr b (parseShiftOperator()); chained(); a.reset (new LessThanOrEqualOp    (location, a, b)); }
                else if (matchIf (TokenTypes::greaterThan))        { ExpPtr b (parseShiftOperator()); chained(); a.reset (new GreaterThanOp        (location, a, b)); }
                else if (matchIf (TokenTypes::greaterThanOrEqual)) { ExpPtr b (parseShiftOperator()); chained(); a.reset (new GreaterThanOrEqualOp (location, a, b)); }
                else break;
            }

            return a.release();
        }

        Expression* parseLogicOperator()
        {
            ExpPtr a (parseComparator());

            for (;;)
            {
                if (matchIf (TokenTypes::logicalAnd))       { ExpPtr b (parseComparator()); chained(); a.reset (new LogicalAndOp (location, a, b)); }
                else if (matchIf (TokenTypes::logicalOr))   { ExpPtr b (parseComparator()); chained(); a.reset (new LogicalOrOp  (location, a, b)); }
                else if (matchIf (TokenTypes::bitwiseAnd))  { ExpPtr b (parseComparator()); chained(); a.reset (new BitwiseAndOp (location, a, b)); }
                else if (matchIf (TokenTypes::bitwiseOr))   { ExpPtr b (parseComparator()); chained(); a.reset (new BitwiseOrOp  (location, a, b)); }
                else if (matchIf (TokenTypes::bitwiseXor))  { ExpPtr b (parseComparator()); chained(); a.reset (new BitwiseXorOp (location, a, b)); }
                else break;
            }

            return a.release();
        }

        // The condition is already parsed. Both branches are full expressions, so either may
        // contain an assignment, as in c ? a = 1 : b = 2.
        Expression* parseTernaryOperator (ExpPtr& condition)
        {
            std::unique_ptr<ConditionalOp> e (new ConditionalOp (location));
            e->condition = std::move (condition);
            e->trueBranch.reset (parseExpression());
            match (TokenTypes::colon);
            e->falseBranch.reset (parseExpression());
            return e.release();
        }

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpressionTreeBuilder)
    };

    //==============================================================================
    static var get (Args a, int index) noexcept            { return index < a.numArguments ? a.arguments[index] : var(); }
    // int64 values count as integers too, which keeps them on the integer path of the Math
    // functions.
    static bool isInt (Args a, int index) noexcept         { return get (a, index).isInt() || get (a, index).isInt64(); }
    // A missing argument reads as a void var and converts as var converts it.
    static int getInt (Args a, int index) noexcept         { return get (a, index); }
    static double getDouble (Args a, int index) noexcept   { return get (a, index); }
    static String getString (Args a, int index) noexcept   { return get (a, index).toString(); }

    //==============================================================================
    struct ObjectClass  : public DynamicObject
    {
        ObjectClass()
        {
            setMethod ("dump",  dump);
            setMethod ("clone", cloneFn);
        }

        static Identifier getClassName()            { static const Identifier i ("Object"); return i; }
        // DBG writes only in debug builds, so dump does nothing in a release build.
        static var dump  ([[maybe_unused]] Args a)  { DBG (toJSON (a.thisObject)); return var::undefined(); }
        // A deep copy, made by cloneValue, of the value the method was called on.
        static var cloneFn (Args a)                 { return cloneValue (a.thisObject); }
    };

    //==============================================================================
    struct ArrayClass  : public DynamicObject
    {
        ArrayClass()
        {
            // Each of these acts on the array it was called on, found as this; called on anything
            // else, it returns its fallback value.
            setMethod ("contains", contains);
            setMethod ("remove",   remove);
            setMethod ("join",     join);
            setMethod ("push",     push);
            setMethod ("splice",   splice);
            setMethod ("indexOf",  indexOf);
        }

        static Identifier getClassName()   { static const Identifier i ("Array"); return i; }

        static var contains (Args a)
        {
            if (auto* array = a.thisObject.getArray())
            {
                auto target = get (a, 0);

                for (auto& v : *array)
                {
                    tick();

                    // Uses the engine's equality, so arrays inside are compared by content:
                    // [[1]].contains([1]) is true.
                    if (valuesEqual (v, target))
                        return true;
                }
            }

            return false;
        }

        static var remove (Args a)
        {
            if (auto* array = a.thisObject.getArray())
            {
                auto target = get (a, 0);

                // Walking from the end means that removing an element shifts no index still to be
                // visited, so every equal element is removed.
                for (int i = array->size(); --i >= 0;)
                {
                    tick();

                    if (valuesEqual (array->getReference (i), target))
                        array->remove (i);
                }
            }

            return var::undefined();
        }

        static var join (Args a)
        {
            StringArray strings;
            const auto separator = getString (a, 0);
            const auto separatorBytes = separator.getNumBytesAsUTF8();
            size_t bytes = 0;

            if (auto* array = a.thisObject.getArray())
                for (auto& v : *array)
                {
                    tick();
                    strings.add (v.toString());
                    // Each piece and one separator are counted as the pieces are made, so the join
                    // is refused before a text past maxStringBytes is built.
                    bytes += strings.getReference (strings.size() - 1).getNumBytesAsUTF8() + separatorBytes;
                    checkStringBytes (bytes);
                }

            return strings.joinIntoString (separator);
        }

        static var push (Args a)
        {
            if (auto* array = a.thisObject.getArray())
            {
                // The length is checked before anything is added, so a push that would pass
                // maxArrayLength adds nothing; otherwise it returns the new length.
                checkArrayLength ((int64) array->size() + a.numArguments);

                for (int i = 0; i < a.numArguments; ++i)
                    array->add (a.arguments[i]);

                return array->size();
            }

            return var::undefined();
        }

        static var splice (Args a)
        {
            if (auto* array = a.thisObject.getArray())
            {
                auto arraySize = array->size();
                int start = get (a, 0);

                // Example on an array of 5: start -2 gives 3, start -9 gives 0, and start 8 gives
                // 5.
                if (start < 0)
                    start = jmax (0, arraySize + start);
                else if (start > arraySize)
                    start = arraySize;

                // The count is clamped to what lies after start. Without a count, everything from
                // start on is removed.
                const int num = a.numArguments > 1 ? jlimit (0, arraySize - start, getInt (a, 1))
                                                   : arraySize - start;

                // The final length is checked before anything changes.
                checkArrayLength ((int64) arraySize - num + jmax (0, a.numArguments - 2));
                Array<var> itemsRemoved;
                itemsRemoved.ensureStorageAllocated (num);

                for (int i = 0; i < num; ++i)
                {
                    tick();
                    itemsRemoved.add (array->getReference (start + i));
                }

                // Example: [a, b, c, d].splice(1, 2, x) removes b and c, inserts x at 1 and
                // returns [b, c], leaving [a, x, d].
                array->removeRange (start, num);

                for (int i = 2; i < a.numArguments; ++i)
                {
                    tick();
                    array->insert (start++, get (a, i));
                }

                return var (std::move (itemsRemoved));
            }

            return var::undefined();
        }

        static var indexOf (Args a)
        {
            if (auto* array = a.thisObject.getArray())
            {
                auto target = get (a, 0);

                // The search starts at the second argument, with negative values counting as 0.
                for (int i = jmax (0, a.numArguments > 1 ? getInt (a, 1) : 0); i < array->size(); ++i)
                {
                    tick();

                    if (valuesEqual (array->getReference(i), target))
                        return i;
                }
            }

            return -1;
        }
    };

    //==============================================================================
    struct StringClass  : public DynamicObject
    {
        StringClass()
        {
            setMethod ("substring",     substring);
            setMethod ("indexOf",       indexOf);
            setMethod ("charAt",        charAt);
            setMethod ("charCodeAt",    charCodeAt);
            setMethod ("fromCharCode",  fromCharCode);
            setMethod ("split",         split);
        }

        static Identifier getClassName()  { static const Identifier i ("String"); return i; }

        // Makes a one-character string from a character code.
        static var fromCharCode (Args a)  { return String::charToString (static_cast<juce_wchar> (getInt (a, 0))); }
        // Takes the text from the first index up to, but not including, the second, as
        // String::substring takes them.
        static var substring (Args a)     { return a.thisObject.toString().substring (getInt (a, 0), getInt (a, 1)); }
        // The character index of the first occurrence, or -1.
        static var indexOf (Args a)       { return a.thisObject.toString().indexOf (getString (a, 0)); }
        static var charCodeAt (Args a)
        {
            // Past the end reads the terminating 0, as the framework's did.
            const auto text = a.thisObject.toString();
            const int p = getInt (a, 0);
            // Example: for "ab", charCodeAt(2) reads the terminating 0, and charCodeAt(3) gives 0
            // from the range test.
            return p >= 0 && p <= text.length() ? (int) text[p] : 0;
        }

        static var charAt (Args a)
        {
            const int p = getInt (a, 0);
            // INT_MAX is refused because p + 1 would overflow. Past the end, substring gives an
            // empty string.
            return p < 0 || p == std::numeric_limits<int>::max() ? String() : a.thisObject.toString().substring (p, p + 1);
        }

        static var split (Args a)
        {
            auto str = a.thisObject.toString();
            auto sep = getString (a, 0);
            StringArray strings;

            Array<var> array;
            const auto add = [&] (const String& piece)
            {
                tick();
                checkArrayLength (array.size() + 1);
                array.add (piece);
            };

            if (sep.isNotEmpty())
            {
                // At each occurrence of the separator's first character, as
                // the framework's tokeniser splits.
                const auto breakChar = sep[0];

                // Example: "a,b,,c".split(",") gives ["a", "b", "", "c"], "a,".split(",") gives
                // ["a", ""], and "a;b".split(";;") splits at each ";", since only the separator's
                // first character counts.
                if (str.isNotEmpty())
                    for (auto t = str.getCharPointer();;)
                    {
                        auto end = t;

                        while (! end.isEmpty() && *end != breakChar)
                            ++end;

                        // add ticks and checks the array length for each piece, so a huge split
                        // stays within both limits.
                        add (String (t, end));

                        if (end.isEmpty())
                            break;

                        t = ++end;
                    }
            }
            else // special-case for empty separator: split all chars separately
                for (auto pos = str.getCharPointer(); ! pos.isEmpty(); ++pos)
                    add (String::charToString (*pos));

            // Nothing to split gives no array at all, as it always did.
            return array.isEmpty() ? var() : var (std::move (array));
        }
    };

    //==============================================================================
    struct MathClass  : public DynamicObject
    {
        MathClass()
        {
            setMethod ("abs",       Math_abs);              setMethod ("round",     Math_round);
            setMethod ("random",    Math_random);           setMethod ("randInt",   Math_randInt);
            setMethod ("min",       Math_min);              setMethod ("max",       Math_max);
            setMethod ("range",     Math_range);            setMethod ("sign",      Math_sign);
            setMethod ("toDegrees", Math_toDegrees);        setMethod ("toRadians", Math_toRadians);
            setMethod ("sin",       Math_sin);              setMethod ("asin",      Math_asin);
            setMethod ("sinh",      Math_sinh);             setMethod ("asinh",     Math_asinh);
            setMethod ("cos",       Math_cos);              setMethod ("acos",      Math_acos);
            setMethod ("cosh",      Math_cosh);             setMethod ("acosh",     Math_acosh);
            setMethod ("tan",       Math_tan);              setMethod ("atan",      Math_atan);
            setMethod ("tanh",      Math_tanh);             setMethod ("atanh",     Math_atanh);
            setMethod ("log",       Math_log);              setMethod ("log10",     Math_log10);
            setMethod ("exp",       Math_exp);              setMethod ("pow",       Math_pow);
            setMethod ("sqr",       Math_sqr);              setMethod ("sqrt",      Math_sqrt);
            setMethod ("ceil",      Math_ceil);             setMethod ("floor",     Math_floor);

            // The constants are plain properties of the Math object, so a script may overwrite
            // them for the rest of the engine's life.
            setProperty ("PI",      MathConstants<double>::pi);
            setProperty ("E",       MathConstants<double>::euler);
            setProperty ("SQRT2",   MathConstants<double>::sqrt2);
            setProperty ("SQRT1_2", std::sqrt (0.5));
            setProperty ("LN2",     std::log (2.0));
            setProperty ("LN10",    std::log (10.0));
            setProperty ("LOG2E",   std::log (MathConstants<double>::euler) / std::log (2.0));
            setProperty ("LOG10E",  std::log (MathConstants<double>::euler) / std::log (10.0));
        }

        static var Math_random    (Args)   { return Random::getSystemRandom().nextDouble(); }
        static var Math_randInt (Args a)
        {
            // From the first up to (not including) the larger of the two.
            const int from = getInt (a, 0);
            // The length is computed in 64 bits, so the range cannot overflow. Example: randInt(3,
            // 7) gives length 4 and scales a 32-bit random r to 3 + ((r * 4) >> 32), one of 3 to
            // 6. When the second argument is not above the first, length is 0 and the result is
            // the first.
            const auto length = (uint64) ((int64) jmax (from, getInt (a, 1)) - from);
            const auto r = (uint64) (uint32) Random::getSystemRandom().nextInt();
            return (int) (from + (int64) ((r * length) >> 32));
        }

        static var Math_abs (Args a)
        {
            if (! isInt (a, 0))
                return std::abs (getDouble (a, 0));

            const int v = getInt (a, 0);
            // The absolute value of -2147483648 does not fit an int, so it is returned as the
            // int64 2147483648.
            return v == std::numeric_limits<int>::min() ? var (-(int64) v) : var (std::abs (v));
        }
        // An integer is already round; only doubles are rounded, to an int.
        static var Math_round     (Args a) { return isInt (a, 0) ? var (roundToInt (getInt (a, 0))) : var (roundToInt (getDouble (a, 0))); }
        static var Math_sign      (Args a) { return isInt (a, 0) ? var (sign       (getInt (a, 0))) : var (sign       (getDouble (a, 0))); }
        // range(x, low, high) clamps x into [low, high]; the first argument alone decides between
        // integers and doubles.
        static var Math_range     (Args a) { return isInt (a, 0) ? var (jlimit (getInt (a, 1), getInt (a, 2), getInt (a, 0))) : var (jlimit (getDouble (a, 1), getDouble (a, 2), getDouble (a, 0))); }
        // Both arguments must be integers for an integer result; otherwise both are compared as
        // doubles.
        static var Math_min       (Args a) { return (isInt (a, 0) && isInt (a, 1)) ? var (jmin (getInt (a, 0), getInt (a, 1))) : var (jmin (getDouble (a, 0), getDouble (a, 1))); }
        static var Math_max       (Args a) { return (isInt (a, 0) && isInt (a, 1)) ? var (jmax (getInt (a, 0), getInt (a, 1))) : var (jmax (getDouble (a, 0), getDouble (a, 1))); }
        static var Math_toDegrees (Args a) { return radiansToDegrees (getDouble (a, 0)); }
        static var Math_toRadians (Args a) { return degreesToRadians (getDouble (a, 0)); }
        static var Math_sin       (Args a) { return std::sin   (getDouble (a, 0)); }
        static var Math_asin      (Args a) { return std::asin  (getDouble (a, 0)); }
        static var Math_cos       (Args a) { return std::cos   (getDouble (a, 0)); }
        static var Math_acos      (Args a) { return std::acos  (getDouble (a, 0)); }
        static var Math_sinh      (Args a) { return std::sinh  (getDouble (a, 0)); }
        static var Math_cosh      (Args a) { return std::cosh  (getDouble (a, 0)); }
        static var Math_tan       (Args a) { return std::tan   (getDouble (a, 0)); }
        static var Math_tanh      (Args a) { return std::tanh  (getDouble (a, 0)); }
        static var Math_atan      (Args a) { return std::atan  (getDouble (a, 0)); }
        static var Math_log       (Args a) { return std::log   (getDouble (a, 0)); }
        static var Math_log10     (Args a) { return std::log10 (getDouble (a, 0)); }
        static var Math_exp       (Args a) { return std::exp   (getDouble (a, 0)); }
        static var Math_pow       (Args a) { return std::pow   (getDouble (a, 0), getDouble (a, 1)); }
        // Squares its argument.
        static var Math_sqr       (Args a) { return square (getDouble (a, 0)); }
        static var Math_sqrt      (Args a) { return std::sqrt  (getDouble (a, 0)); }
        static var Math_ceil      (Args a) { return std::ceil  (getDouble (a, 0)); }
        static var Math_floor     (Args a) { return std::floor (getDouble (a, 0)); }

        // We can't use the std namespace equivalents of these functions without breaking
        // compatibility with older versions of OS X.
        static var Math_asinh     (Args a) { return asinh (getDouble (a, 0)); }
        static var Math_acosh     (Args a) { return acosh (getDouble (a, 0)); }
        static var Math_atanh     (Args a) { return atanh (getDouble (a, 0)); }

        static Identifier getClassName()   { static const Identifier i ("Math"); return i; }
        // Zero gives zero; for doubles the results are -1.0, 0.0 and 1.0.
        template <typename Type> static Type sign (Type n) noexcept  { return n > 0 ? (Type) 1 : (n < 0 ? (Type) -1 : 0); }
    };

    //==============================================================================
    struct JSONClass  : public DynamicObject
    {
        JSONClass()                        { setMethod ("stringify", stringify); }
        static Identifier getClassName()   { static const Identifier i ("JSON"); return i; }
        // Always the indented multi-line form.
        static var stringify (Args a)      { return toJSON (get (a, 0)); }
    };

    //==============================================================================
    struct IntegerClass  : public DynamicObject
    {
        IntegerClass()                     { setMethod ("parseInt",  parseInt); }
        static Identifier getClassName()   { static const Identifier i ("Integer"); return i; }

        static var parseInt (Args a)
        {
            auto s = getString (a, 0).trim();

            // Example: "0x1F" gives 31, "017" gives 15 and "12ab" gives 12. Only a lowercase x
            // marks hex, so "0X1F" goes to the octal reader and gives 0.
            return s[0] == '0' ? (s[1] == 'x' ? s.substring(2).getHexValue64() : getOctalValue (s))
                               : decimalValue (s);
        }

        // The framework's reading of a decimal number, wrapping where its
        // negation of the lowest number would overflow.
        static int64 decimalValue (const String& s)
        {
            // trim has already removed leading white space. A single leading minus is accepted,
            // and reading stops at the first non-digit, so "" gives 0.
            auto p = s.getCharPointer().findEndOfWhitespace();
            const bool negative = *p == '-';

            if (negative)
                ++p;

            uint64 v = 0;

            for (; p.isDigit(); ++p)
                v = v * 10 + (uint64) (*p - '0');

            // Negating in unsigned arithmetic wraps: "-9223372036854775808" reads 2^63 and gives
            // the lowest int64 rather than overflowing.
            return (int64) (negative ? 0 - v : v);
        }
    };

    //==============================================================================
    static var trace (Args a)        { Logger::outputDebugString (toJSON (a.thisObject)); return var::undefined(); }
    // The first character's code; an empty string gives 0.
    static var charToInt (Args a)    { return (int) (getString (a, 0)[0]); }
    // Converts as var converts: a number passes through, and a string is read as a double.
    static var parseFloat (Args a)   { return getDouble (a, 0); }

    static var typeof_internal (Args a)
    {
        // The order of the tests matters: a truth value counts as "number", and a function object,
        // though also an object, is caught before "object".
        var v (get (a, 0));

        // Void, which null produces, gives "void"; undefined itself falls through to "undefined"
        // at the end.
        if (v.isVoid())                      return "void";
        if (v.isString())                    return "string";
        if (isNumeric (v))                   return "number";
        if (isFunction (v) || v.isMethod())  return "function";
        if (v.isObject())                    return "object";

        return "undefined";
    }

    static var exec (Args a)
    {
        // Acts only when this is the root, which holds for a plain call at top level; inside a
        // function, this is the function's scope object and the call does nothing. The text runs
        // in the root scope on the same thread, under the same limits, and an error in it ends the
        // outer run too.
        if (auto* root = dynamic_cast<RootObject*> (a.thisObject.getObject()))
            root->execute (getString (a, 0));

        return var::undefined();
    }

    static var eval (Args a)
    {
        // Evaluates one expression in the root scope and returns its value, on the same conditions
        // as exec.
        if (auto* root = dynamic_cast<RootObject*> (a.thisObject.getObject()))
            return root->evaluate (getString (a, 0));

        return var::undefined();
    }
};

//==============================================================================
namespace
{
// The lowest stack address the interpreter may use from here: 2 MB below (at
// most half of what is left of this thread's stack). That is some thousand
// levels of a script's own recursion, and few enough frames that an error
// thrown from the deepest of them unwinds in a moment.
const char* StackLimitFromHere()
{
    const auto* here = static_cast<const char*> (__builtin_frame_address (0));
    void* low = nullptr;
    size_t size = 0;
    pthread_attr_t attr;

    // pthread_getattr_np is a GNU extension; it reports the lowest address and the size of this
    // thread's stack.
    if (pthread_getattr_np (pthread_self(), &attr) == 0)
    {
        pthread_attr_getstack (&attr, &low, &size);
        pthread_attr_destroy (&attr);
    }

    const auto* bottom = static_cast<const char*> (low);

    // When the bottom is unknown, the limit is a fixed 256 KB below here.
    if (bottom == nullptr || here <= bottom)
        return here - (256 << 10);

    // Example: with 8 MB left below here, half is 4 MB, so the limit is 2 MB down; with 1 MB left,
    // it is 512 KB down.
    return here - jmin ((size_t) (here - bottom) / 2, (size_t) 2 << 20);
}
} // namespace

// Fifteen seconds is the engine's own default time limit; the owner may set another before calling
// execute.
ScriptEngine::ScriptEngine()  : maximumExecutionTime (15.0), root (new RootObject())
{
    // The classes become root properties under their names. Scope::findFunctionCall finds String,
    // Array and Object there, and scripts reach Math, JSON and Integer as globals.
    registerNativeObject (RootObject::ObjectClass  ::getClassName(),  new RootObject::ObjectClass());
    registerNativeObject (RootObject::ArrayClass   ::getClassName(),  new RootObject::ArrayClass());
    registerNativeObject (RootObject::StringClass  ::getClassName(),  new RootObject::StringClass());
    registerNativeObject (RootObject::MathClass    ::getClassName(),  new RootObject::MathClass());
    registerNativeObject (RootObject::JSONClass    ::getClassName(),  new RootObject::JSONClass());
    registerNativeObject (RootObject::IntegerClass ::getClassName(),  new RootObject::IntegerClass());
}

ScriptEngine::~ScriptEngine()
{
    // Every kept array and object is emptied first, which breaks cycles among them, before the
    // root's own properties are cleared.
    root->releaseAll();
    // Clearing the properties releases the globals, functions and classes the root holds.
    root->getProperties().clear();
}

void ScriptEngine::registerNativeObject (const Identifier& name, DynamicObject* object)
{
    // Replaces any root property of the same name; scripts see the object as a global of that
    // name.
    root->setProperty (name, object);
}

Result ScriptEngine::execute (const String& code)
{
    // This engine is the one running on this thread until the code is done.
    struct Running
    {
        // Saves the engine that was active on this thread and restores it when execute returns or
        // throws, so one engine may run inside another engine's native call.
        explicit Running (RootObject* r) : outer (RootObject::active())  { RootObject::active() = r; }
        ~Running()                                                         { RootObject::active() = outer; }
        RootObject* const outer;
    } running (root.get());

    // A nested execute of the same engine keeps the outer call's limit, so re-entering does not
    // grant a fresh share of stack; any other call measures its limit from here.
    if (running.outer != root.get())
        root->stackLimit = StackLimitFromHere();

    try
    {
        // The deadline is set anew for every execute, nested ones included.
        root->timeout = Time::getCurrentTime() + maximumExecutionTime;
        root->execute (code);
    }
    catch (String& error)
    {
        // Located script errors arrive as Strings from CodeLocation::throwError.
        return Result::fail (error);
    }
    catch (ScriptError& error)
    {
        // A ScriptError that no at() turned into a located error is reported without a position.
        return Result::fail (error.message);
    }
    catch (std::bad_alloc&)
    {
        return Result::fail ("Out of memory");
    }
    catch (std::exception& e)
    {
        return Result::fail (String (e.what()));
    }
    catch (...)
    {
        // Anything else thrown still ends execute with a failed result instead of leaving the
        // engine.
        return Result::fail ("Unknown error");
    }

    return Result::ok();
}

JUCE_END_IGNORE_WARNINGS_MSVC
