// The script component: the script file, the sample as a user meets it, the
// layout, event delivery through the slot and the timers, and the run.
#include "ScriptTestSupport.h"
#include "shared/DefaultCode.h"
#include <sys/resource.h>
#include <csignal>
#include <thread>

namespace
{
juce::MemoryBlock ReadBytes(const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData(mb);
    return mb;
}
bool SameBytes(const juce::File& f, const juce::String& text)
{
    const auto mb = ReadBytes(f);
    return mb.getSize() == text.getNumBytesAsUTF8()
           && std::memcmp(mb.getData(), text.toRawUTF8(), mb.getSize()) == 0;
}
} // namespace

// ---------------------------------------------------------------------------
// The script file

TEST(ScriptFile, NoFileGivesTheSampleWrittenBackExactlyAsUtf8)
{
    ScriptRig rig;
    EXPECT_EQ(juce::String(defaultCode).length(), 490);
    EXPECT_EQ(rig.js->codeDocument.getAllContent(), juce::String(defaultCode));
    EXPECT_FALSE(rig.js->codeDocument.getUndoManager().canUndo());
    rig.js.reset();
    EXPECT_TRUE(SameBytes(rig.scriptFile(), defaultCode));
    EXPECT_FALSE(rig.scriptFile().getSiblingFile("Zelto.js.tmp").exists());
}

TEST(ScriptFile, ReadsUtf8AndUtf16WithByteOrderMarkAndWritesUtf8)
{
    const juce::String text = juce::CharPointer_UTF8("zelto.log(\"\xc3\xa9t\xc3\xa9\");\r\n// \xe2\x99\xaa\n");
    struct Case { const char* name; bool bom16; bool bigEndian; };
    for (auto c : { Case { "UTF-8", false, false }, Case { "UTF-16 LE", true, false }, Case { "UTF-16 BE", true, true } })
    {
        SCOPED_TRACE(c.name);
        LogicRig base(false);
        const juce::File file = seams().settingsFolder().getChildFile("Zelto.js");
        file.getParentDirectory().createDirectory();
        juce::MemoryOutputStream out;
        if (c.bom16)
        {
            out.writeByte(c.bigEndian ? (char) 0xFE : (char) 0xFF);
            out.writeByte(c.bigEndian ? (char) 0xFF : (char) 0xFE);
            for (auto p = text.toUTF16(); *p != 0; ++p)
            {
                const auto u = (uint16_t) *p;
                out.writeByte((char) (c.bigEndian ? u >> 8 : u & 0xFF));
                out.writeByte((char) (c.bigEndian ? u & 0xFF : u >> 8));
            }
        }
        else
        {
            out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        ASSERT_TRUE(file.replaceWithData(out.getData(), out.getDataSize()));
        {
            JavaScript js("Zelto.js");
            EXPECT_EQ(js.codeDocument.getAllContent(), text);
        }
        EXPECT_TRUE(SameBytes(file, text));
    }
}

namespace
{
// UTF-16 code units as file bytes, after the byte-order mark.
std::string Utf16Bytes(std::initializer_list<uint16_t> units, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const uint16_t u : units)
    {
        out += (char) (bigEndian ? u >> 8 : u & 0xFF);
        out += (char) (bigEndian ? u & 0xFF : u >> 8);
    }
    return out;
}
} // namespace

// A character beyond the first plane (U+1F3B5, a surrogate pair in UTF-16)
// is read as one character and written back as its four UTF-8 bytes. A text
// that cannot be decoded whole (a lone surrogate, a NUL, surrogates encoded
// as UTF-8) is put aside as Zelto.js.bad and the sample takes its place.
TEST(ScriptFile, Utf16PairsJoinAndTextsThatCannotBeDecodedArePutAside)
{
    const juce::String note = juce::CharPointer_UTF8("// \xf0\x9f\x8e\xb5 a\n");
    struct FileCase
    {
        const char* name;
        std::string bytes;
        bool decodes;
    };
    const std::initializer_list<uint16_t> pair = { '/', '/', ' ', 0xD83C, 0xDFB5, ' ', 'a', '\n' };
    const FileCase cases[] = {
        { "UTF-16 LE pair", Utf16Bytes(pair, false), true },
        { "UTF-16 BE pair", Utf16Bytes(pair, true), true },
        { "UTF-16 LE lone high surrogate", Utf16Bytes({ 'a', 0xD83C, 'b' }, false), false },
        { "UTF-16 BE lone high surrogate", Utf16Bytes({ 'a', 0xD83C, 'b' }, true), false },
        { "UTF-16 LE high surrogate last", Utf16Bytes({ 'a', 0xD83C }, false), false },
        { "UTF-16 BE lone low surrogate", Utf16Bytes({ 'a', 0xDFB5, 'b' }, true), false },
        { "UTF-16 LE two high surrogates", Utf16Bytes({ 0xD83C, 0xD83C, 0xDFB5 }, false), false },
        { "UTF-16 LE NUL inside", Utf16Bytes({ 'a', 0, 'b' }, false), false },
        { "UTF-8 of a surrogate pair", "// \xed\xa0\xbc\xed\xbe\xb5\n", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogicRig base(false);
        const juce::File file = seams().settingsFolder().getChildFile("Zelto.js");
        const juce::File bad = file.getSiblingFile("Zelto.js.bad");
        file.getParentDirectory().createDirectory();
        bad.deleteFile();
        ASSERT_TRUE(file.replaceWithData(c.bytes.data(), c.bytes.size()));
        TakeFileNotices();
        {
            JavaScript js("Zelto.js");
            EXPECT_EQ(js.codeDocument.getAllContent(), c.decodes ? note : juce::String(defaultCode));
        }
        const auto notices = TakeFileNotices().joinIntoString("\n");
        EXPECT_EQ(notices.contains("Zelto.js.bad"), !c.decodes) << notices;
        const auto written = ReadBytes(file);
        const juce::String expected = c.decodes ? note : juce::String(defaultCode);
        EXPECT_TRUE(SameBytes(file, expected))
            << juce::String::toHexString(written.getData(), (int) written.getSize());
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(static_cast<const char*>(written.getData()),
                                                          (int) written.getSize()));
        if (c.decodes)
        {
            EXPECT_NE(juce::String::toHexString(written.getData(), (int) written.getSize()).indexOf("f0 9f 8e b5"), -1);
        }
        EXPECT_EQ(bad.existsAsFile(), !c.decodes);
        if (!c.decodes)
        {
            const auto kept = ReadBytes(bad);
            EXPECT_EQ(std::string(static_cast<const char*>(kept.getData()), kept.getSize()), c.bytes);
        }
    }
}

TEST(ScriptFile, EmptyFileGivesAnEmptyEditorAndASilentStartUpRun)
{
    LogicRig base(false);
    const juce::File file = seams().settingsFolder().getChildFile("Zelto.js");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(""));
    regEvents = E_STARTUP | E_TESTRUN;
    JavaScript js("Zelto.js");
    EXPECT_EQ(js.codeDocument.getAllContent(), "");
    js.RaiseEvent(E_STARTUP, 0);
    ASSERT_TRUE(ScriptRig::pumpUntil([&] { return js.execCount == 1; }));
    EXPECT_EQ(js.logEditor.getText(), "");
    EXPECT_EQ(regEvents.load(), 3u);
}

TEST(ScriptFile, UnreadableFileGivesTheSample)
{
    LogicRig base(false);
    const juce::File file = seams().settingsFolder().getChildFile("Zelto.js");
    ASSERT_TRUE(file.createDirectory());     // in the way, cannot be read as a file
    JavaScript js("Zelto.js");
    EXPECT_EQ(js.codeDocument.getAllContent(), juce::String(defaultCode));
}

TEST(ScriptFile, ShorterTextReplacesALongerFileWhole)
{
    LogicRig base(false);
    const juce::File file = seams().settingsFolder().getChildFile("Zelto.js");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(juce::String::repeatedString("// a long old script\n", 100)));
    {
        JavaScript js("Zelto.js");
        js.codeDocument.replaceAllContent("zelto.log(1);\n");
    }
    EXPECT_TRUE(SameBytes(file, "zelto.log(1);\n"));
}

// The new text goes to a temporary file first: a write cut short (here by the
// file-size limit) or a temporary name that cannot be used leaves the old
// file whole.
TEST(ScriptFile, FailedWriteKeepsTheOldFile)
{
    LogicRig base(false);
    const juce::File file = seams().settingsFolder().getChildFile("Zelto.js");
    file.getParentDirectory().createDirectory();
    const juce::String old = "zelto.log(\"old\");\n";
    ASSERT_TRUE(file.replaceWithData(old.toRawUTF8(), old.getNumBytesAsUTF8()));

    auto js = std::make_unique<JavaScript>("Zelto.js");
    js->codeDocument.replaceAllContent(juce::String::repeatedString("x", 4096));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    js.reset();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(SameBytes(file, old));

    const juce::File temp = file.getSiblingFile("Zelto.js.tmp");
    ASSERT_TRUE(temp.getChildFile("in the way").create());
    js = std::make_unique<JavaScript>("Zelto.js");
    js->codeDocument.replaceAllContent("new");
    js.reset();
    EXPECT_TRUE(SameBytes(file, old));
}

// ---------------------------------------------------------------------------
// The sample as a user meets it

TEST(ScriptSample, GreetsRegistersAndReportsPlaybackOnTestRun)
{
    ScriptRig rig;
    rig.js->RaiseEvent(E_STARTUP, 0);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 1; }));
    EXPECT_EQ(rig.log(), "Welcome to JavaScript Interpreter!\n\nPress the Test Run button to start playback.\n");
    EXPECT_EQ(regEvents.load(), 11u);

    rig.js->testRunButton.triggerClick();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 3; }));
    EXPECT_EQ(isPlay, 1);
    EXPECT_EQ(rig.log(), "Playing.\n");

    rig.js->testRunButton.triggerClick();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 5; }));
    EXPECT_EQ(isPlay, 0);
    EXPECT_EQ(rig.log(), "Stopped.\n");
    EXPECT_EQ(rig.drain(), 0);
}

// ---------------------------------------------------------------------------
// Layout and the argument field

TEST(ScriptLayout, ChildrenAtFullAndNarrowSizes)
{
    ScriptRig rig;
    using R = juce::Rectangle<int>;
    struct Case { int w, h; R log, code, run, arg, spare, close; };
    const Case cases[] = {
        { 500, 300, R(8, 8, 484, 100), R(8, 116, 484, 143), R(8, 267, 100, 25), R(116, 267, 50, 25),
          R(182, 267, 100, 25), R(392, 267, 100, 25) },
        // The spare slot keeps its place: "Close" gets what is left.
        { 350, 300, R(8, 8, 334, 100), R(8, 116, 334, 143), R(8, 267, 100, 25), R(116, 267, 50, 25),
          R(182, 267, 100, 25), R(282, 267, 60, 25) },
        { 200, 120, R(8, 8, 184, 100), R(8, 116, 184, 0), R(8, 87, 100, 25), R(116, 87, 50, 25),
          R(182, 87, 10, 25), R(192, 87, 0, 25) },
        { 10, 10, R(8, 8, 0, 0), R(8, 16, 0, 0), R(8, 8, 0, 0), R(8, 8, 0, 0), R(8, 8, 0, 0), R(8, 8, 0, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.w) + " x " + juce::String(c.h));
        rig.js->setSize(c.w, c.h);
        juce::Image image(juce::Image::ARGB, juce::jmax(1, c.w), juce::jmax(1, c.h), true);
        juce::Graphics g(image);
        rig.js->paint(g);
        EXPECT_EQ(rig.js->logEditor.getBounds(), c.log);
        EXPECT_EQ(rig.js->codeEditor->getBounds(), c.code);
        EXPECT_EQ(rig.js->testRunButton.getBounds(), c.run);
        EXPECT_EQ(rig.js->argEditor.getBounds(), c.arg);
        EXPECT_EQ(rig.js->spareButton.getBounds(), c.spare);
        EXPECT_EQ(rig.js->closeButton.getBounds(), c.close);
    }
    EXPECT_EQ(rig.js->spareButton.getParentComponent(), nullptr);
    EXPECT_EQ(rig.js->testRunButton.getButtonText(), "Test Run");
    EXPECT_EQ(rig.js->closeButton.getButtonText(), "Close");
}

TEST(ScriptLayout, SnapshotDrawsTheEditorLogAndButtons)
{
    ScriptRig rig;
    rig.js->logEditor.insertTextAtCaret("log line");
    const auto image = rig.js->createComponentSnapshot(rig.js->getLocalBounds());
    ASSERT_EQ(image.getWidth(), 500);
    ASSERT_EQ(image.getHeight(), 300);
    const auto background = image.getPixelAt(2, 2);
    EXPECT_EQ(background, rig.js->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    // The code editor and the log pane are not the window background.
    EXPECT_NE(image.getPixelAt(250, 200), background);
    EXPECT_NE(image.getPixelAt(450, 50), background);
    if (const char* dir = getenv("ZELTO_TEST_BINARY_DIR"))
    {
        juce::FileOutputStream out(juce::File(dir).getChildFile("script-component.png"));
        if (out.openedOk())
        {
            out.setPosition(0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream(image, out);
        }
    }
}

// ---------------------------------------------------------------------------
// The log pane: laid out from the start, long words and a long performance

namespace
{
// The longest run of characters without white space.
int LongestWord(const juce::String& text)
{
    int longest = 0, run = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        run = juce::CharacterFunctions::isWhitespace(*p) ? 0 : run + 1;
        longest = juce::jmax(longest, run);
    }
    return longest;
}
// A script line that builds a word of n characters "0123456789012..." in w.
juce::String WordOf(int n)
{
    return "var w = '0123456789'; while (w.length < " + juce::String(n) + ") w = w + w; w = w.substring(0, "
           + juce::String(n) + ");\n";
}
juce::String Digits(int n)
{
    return juce::String::repeatedString("0123456789", n / 10 + 1).substring(0, n);
}
} // namespace

// Never shown, the component has its layout already: the log pane wraps at
// its own width, so a short line takes one line of the pane, not one line per
// character.
TEST(ScriptLogPane, LaidOutAtConstructionSoLinesWrapAtThePaneWidthUnshown)
{
    ScriptRig rig;
    rig.js->maximumExecutionTime = 60.0;
    ASSERT_FALSE(rig.js->isShowing());
    EXPECT_EQ(rig.js->logEditor.getBounds(), juce::Rectangle<int>(8, 8, 484, 100));
    EXPECT_EQ(rig.js->codeEditor->getBounds(), juce::Rectangle<int>(8, 116, 484, 143));
    EXPECT_EQ(rig.js->closeButton.getBounds(), juce::Rectangle<int>(392, 267, 100, 25));

    rig.exec("zelto.log(); for (var i = 0; i < 50; ++i) zelto.log('line number ' + i);");
    ASSERT_EQ(rig.logLines().size(), 50) << rig.log().substring(0, 200);
    EXPECT_EQ(rig.logLines()[49], "line number 49");
    // 50 lines of the pane's font, each on one line (plus the empty last and
    // the pane's margins), not one line for each of their 700 characters.
    const float lineHeight = rig.js->logEditor.getFont().getHeight();
    EXPECT_LE(rig.js->logEditor.getTextHeight(), (int) std::ceil(55 * lineHeight));
}

// A long word goes into the pane in pieces of at most the word limit, all its
// characters kept in order, whether it comes in one call or a character at a
// time; what the script gets back is the word itself.
TEST(ScriptLogPane, ALongWordIsBrokenIntoPiecesOfAtMostTheWordLimit)
{
    ScriptRig rig;
    // Hundreds of calls in one run: a slow machine must not cut them short.
    rig.js->maximumExecutionTime = 60.0;
    const int limit = JavaScript::LOG_WORD_LIMIT;
    struct Case { const char* name; juce::String code; juce::String word; };
    const Case cases[] = {
        { "one call of 5120", "zelto.log();\n" + WordOf(5120) + "zelto.log(w);", Digits(5120) },
        { "a word continued over 700 calls",
          "zelto.log(); zelto.log('ab', 'c');\nfor (var i = 0; i < 150; ++i) zelto.log('x', '');",
          "abc" + juce::String::repeatedString("x", 150) },
        { "after a short word", "zelto.log(); zelto.log('one two ', '');\n" + WordOf(1000) + "zelto.log(w);",
          "one two " + Digits(1000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.exec(c.code);
        const juce::String text = rig.log();
        EXPECT_LE(LongestWord(text), limit);
        EXPECT_EQ(text.removeCharacters("\r\n"), c.word.removeCharacters("\r\n"));
        // Pieces are as long as the limit allows: only the last may be shorter.
        const auto lines = juce::StringArray::fromLines(text.trimCharactersAtEnd("\n"));
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (!lines[i].containsChar(' '))
            {
                EXPECT_EQ(lines[i].length(), limit) << i;
            }
    }
    rig.exec("zelto.log();\n" + WordOf(1000) + "zelto.staticInt = zelto.log(w).length;");
    EXPECT_EQ(rig.js->staticInt, 1002);
}

// However much a script logs, the pane keeps at most its limit: the oldest
// lines go, whole, and the newest stay in order.
TEST(ScriptLogPane, ThePaneKeepsItsNewestLinesWithinItsLimit)
{
    ScriptRig rig;
    // Hundreds of calls in one run: a slow machine must not cut them short.
    rig.js->maximumExecutionTime = 60.0;
    const int limit = JavaScript::LOG_PANE_LIMIT;
    const juce::String tail = " of a long performance, and some words to make it a longer line";
    rig.exec("zelto.log(); for (var i = 0; i < 100; ++i) zelto.log('line ' + i + '" + tail + "');");
    // The rest of a long performance, as zelto.log adds each line, until the
    // pane has taken twice its limit.
    const int count = 100 + 2 * limit / tail.length();
    for (int i = 100; i < count; ++i)
        rig.js->AppendLog("line " + juce::String(i) + tail + "\r\n");
    juce::String text = rig.log();
    EXPECT_LE(text.length(), limit);
    EXPECT_GE(text.length(), JavaScript::LOG_PANE_KEEP - 80);
    auto lines = rig.logLines();
    ASSERT_GT(lines.size(), 50);
    EXPECT_EQ(lines[lines.size() - 1], "line " + juce::String(count - 1) + tail);
    // Whole lines, consecutive up to the last.
    const int first = lines[0].fromFirstOccurrenceOf("line ", false, false).getIntValue();
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], "line " + juce::String(first + i) + tail) << i;

    // Runs go on adding lines; the bound holds across runs and for the run's
    // own lines at the caret.
    for (int run = 0; run < 5; ++run)
        rig.exec("for (var i = 0; i < 100; ++i) zelto.log('run line ' + i);\nnoSuchFunction();");
    EXPECT_LE(rig.log().length(), limit);
    // The run's error line comes last.
    EXPECT_TRUE(rig.logLines()[rig.logLines().size() - 1].startsWith("Line 2")) << rig.log().getLastCharacters(200);

    // One line far longer than the pane: its end stays.
    rig.js->AppendLog(Digits(655360) + "END\r\n");
    text = rig.log();
    EXPECT_LE(text.length(), limit);
    EXPECT_TRUE(text.trimEnd().endsWith("END")) << text.getLastCharacters(300);
    EXPECT_LE(LongestWord(text), JavaScript::LOG_WORD_LIMIT);
}

// A caret the user placed in the pane keeps its place in the text when the
// oldest lines go.
TEST(ScriptLogPane, TrimmingKeepsTheCaretOnItsText)
{
    ScriptRig rig;
    const juce::String marked = "MARK\n";
    juce::String start;
    while (start.length() < JavaScript::LOG_PANE_LIMIT - 100)
        start << "filler line\n";
    rig.js->logEditor.setText(start + marked);
    const int caret = start.length();
    rig.js->logEditor.setCaretPosition(caret);
    rig.js->InsertLogAtCaret(Digits(300) + "\n");
    const int now = rig.js->logEditor.getCaretPosition();
    EXPECT_LE(rig.log().length(), JavaScript::LOG_PANE_LIMIT);
    EXPECT_EQ(rig.js->logEditor.getTextInRange({ now, now + marked.length() }), marked);
}

TEST(ScriptLayout, TestRunArgumentIsTheLeadingDecimalNumber)
{
    ScriptRig rig;
    struct Case { const char* text; int datum; };
    const Case cases[] = { { "12abc", 12 }, { "-7", -7 }, { "abc", 0 }, { "", 0 }, { "  +5", 5 },
                           { " 3 4", 3 }, { "-", 0 }, { "4294967297", 1 } };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.text);
        rig.js->argEditor.setText(c.text);
        rig.js->testRunButton.triggerClick();
        const int before = rig.js->execCount;
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount > before; }));
        EXPECT_EQ(rig.js->eventType, (int) E_TESTRUN);
        EXPECT_EQ(rig.js->eventMsg, c.datum);
    }
}

// ---------------------------------------------------------------------------
// Events and timers

TEST(ScriptEvents, UnregisteredRaiseStartsNoRunAndABurstOfPlayPositionsGivesOneRunForTheLast)
{
    ScriptRig rig;
    rig.js->RaiseEvent(E_PLAYPOS1, 1);
    rig.js->RaiseEvent(E_PLAYBACK, 1);
    EXPECT_EQ(rig.drain(), 0) << "nothing waits";
    EXPECT_EQ(rig.js->execCount, 0);

    regEvents = E_STARTUP | E_TESTRUN | E_PLAYPOS1;
    for (int i = 0; i < 20; ++i)
        rig.js->RaiseEvent(E_PLAYPOS1, i);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 1; }));
    EXPECT_EQ(rig.drain(), 0);
    EXPECT_EQ(rig.js->eventType, (int) E_PLAYPOS1);
    EXPECT_EQ(rig.js->eventMsg, 19);
}

// Real ticks: tracks 1 and 2 at "1/4", tracks 3 and 4 at "1/2", so at tick 48
// only tracks 1 and 2 move.
TEST(ScriptEvents, PlayPositionEventsOfOneTickGiveOneRun)
{
    struct Case { u32 mask; int type; int msg; };
    const Case cases[] = {
        { E_PLAYPOS1 | E_PLAYPOS2, (int) E_PLAYPOS2, 1 },
        { E_PLAYPOS1 | E_PLAYPOS2 | E_PLAYPOS, (int) E_PLAYPOS, 3 },
        { E_PLAYPOS1, (int) E_PLAYPOS1, 1 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.mask);
        ScriptRig rig;
        td[2].noteVal = 1;
        td[3].noteVal = 1;
        regEvents = E_STARTUP | E_TESTRUN | c.mask;
        for (int t = 0; t < NUM_TRACKS; ++t)
            MoveWhileStopped(t, 0);
        rig.start();
        rig.PlayRig::run(48);
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 1; }));
        EXPECT_EQ(rig.drain(), 0);
        const int before = rig.js->execCount;
        rig.PlayRig::run(1);
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == before + 1; }));
        EXPECT_EQ(rig.drain(), 0) << "one run for the tick";
        EXPECT_EQ(rig.js->eventType, c.type);
        EXPECT_EQ(rig.js->eventMsg, c.msg);
        rig.stop();
    }
}

TEST(ScriptEvents, ScriptTimerFiresOnceAndOnlyWhenRegistered)
{
    ScriptRig rig;
    // Timer 1 fires (and stops) while the timer event is not registered.
    rig.js->startScriptTimer(1, 20);
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.js->isTimerRunning(1); }, 20000));
    EXPECT_EQ(rig.drain(), 0) << "nothing waits";
    EXPECT_EQ(rig.js->execCount, 0);

    regEvents = E_STARTUP | E_TESTRUN | E_TIMER;
    rig.js->startScriptTimer(3, 20);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 1; }, 20000));
    EXPECT_EQ(rig.drain(), 0) << "one run for the timer";
    EXPECT_EQ(rig.js->execCount, 1);
    EXPECT_EQ(rig.js->eventType, (int) E_TIMER);
    EXPECT_EQ(rig.js->eventMsg, 3);
    EXPECT_FALSE(rig.js->isTimerRunning(3));
}

// A script timer firing while an event waits leaves the waiting event its own
// run; the timer's run follows (when the timer event is registered).
TEST(ScriptEvents, ScriptTimerDoesNotOverwriteAWaitingEvent)
{
    for (bool timerRegistered : { true, false })
    {
        SCOPED_TRACE(timerRegistered);
        ScriptRig rig;
        regEvents = E_STARTUP | E_TESTRUN | E_PLAYBACK | (timerRegistered ? E_TIMER : 0u);
        rig.js->RaiseEvent(E_PLAYBACK, 1);
        rig.js->startScriptTimer(2, 1000);
        rig.js->timerCallback(2);
        EXPECT_FALSE(rig.js->isTimerRunning(2));
        ASSERT_TRUE(rig.js->DeliverNext());
        EXPECT_EQ(rig.js->eventType, (int) E_PLAYBACK);
        EXPECT_EQ(rig.js->eventMsg, 1);
        EXPECT_EQ(rig.js->DeliverNext(), timerRegistered);
        if (timerRegistered)
        {
            EXPECT_EQ(rig.js->eventType, (int) E_TIMER);
            EXPECT_EQ(rig.js->eventMsg, 2);
        }
        EXPECT_FALSE(rig.js->DeliverNext());
    }
}

// The tick thread and the message thread raise at the same time: every run
// sees a type with its own datum.
TEST(ScriptEvents, ThreadedRaisesKeepTypeAndDatumTogether)
{
    ScriptRig rig;
    regEvents = E_STARTUP | E_TESTRUN | E_PLAYBACK | E_PLAYPOS1;
    std::atomic<bool> stop { false };
    std::thread tick([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            LOGIC_LOCK;
            RaiseScriptEvent(E_PLAYPOS1, 1000 + (i % 1000));
        }
    });
    int mismatches = 0;
    for (int i = 0; i < 200; ++i)
    {
        rig.js->RaiseEvent(E_PLAYBACK, -1 - i);
        rig.js->DeliverNext();
        const bool ok = (rig.js->eventType == (int) E_PLAYBACK && rig.js->eventMsg < 0)
                        || (rig.js->eventType == (int) E_PLAYPOS1 && rig.js->eventMsg >= 1000);
        mismatches += ok ? 0 : 1;
    }
    stop = true;
    tick.join();
    EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------
// Runs

TEST(ScriptRun, EveryRunStartsFromNothingButTheKeptSettings)
{
    ScriptRig rig;
    rig.exec("var g = 5; E_TIMER = 5; zelto.staticInt = 7;");
    rig.exec("zelto.staticInt = (typeof g == 'undefined' ? 100 : 200) + E_TIMER + zelto.staticInt;");
    EXPECT_EQ(rig.js->staticInt, 111);
    EXPECT_EQ(rig.log(), "");

    // The prelude: every constant.
    rig.exec("zelto.staticInt = E_STARTUP + E_TESTRUN + E_TIMER + E_PLAYBACK + E_PLAYPOS1 + E_PLAYPOS2"
             " + E_PLAYPOS3 + E_PLAYPOS4 + E_FUNCPAD + E_MIDIIN_CTRL + E_MIDIIN_EXT + E_PLAYPOS"
             " + E_PCKEY_DN + E_PCKEY_UP;");
    EXPECT_EQ(rig.js->staticInt, 32767 - 512);

    // The properties carry the event and the kept values into the run.
    rig.js->showExecTime = 0;
    rig.exec("zelto.staticInt = zelto.eventType * 1000 + zelto.eventMsg + zelto.regEvents * 100000;", E_PLAYBACK, 1);
    EXPECT_EQ(rig.js->staticInt, 3 * 100000 + 8 * 1000 + 1);

    // Clearing the mask keeps start-up and Test Run registered.
    rig.exec("zelto.regEvents = 0;");
    EXPECT_EQ(regEvents.load(), 3u);
}

TEST(ScriptRun, ErrorIsLoggedAndTheSettingsAreStillSaved)
{
    ScriptRig rig;
    rig.exec("zelto.regEvents = E_PLAYBACK;\nzelto.staticInt = 4;\nnoSuchFunction();\n");
    EXPECT_EQ(regEvents.load(), 11u);
    EXPECT_EQ(rig.js->staticInt, 4);
    EXPECT_TRUE(rig.log().startsWith("Line 3: ReferenceError: ")) << rig.log();
    EXPECT_TRUE(rig.log().endsWith("\n"));
    EXPECT_EQ(rig.logLines().size(), 1);
    EXPECT_EQ(rig.js->execCount, 1);

    // A script that removes "zelto" loses only that run's settings.
    rig.exec("zelto.staticInt = 9; zelto = 0;");
    EXPECT_EQ(rig.js->staticInt, 4);
    EXPECT_EQ(rig.js->execCount, 2);
}

// A save the script replaced with one that fails keeps nothing of the run,
// and the log says why, as for any error of the script: the line in the
// script where it failed, or the time-out line (and the script is stopped).
TEST(ScriptRun, AClosingSaveThatFailsIsLoggedLikeAnyError)
{
    struct Failing
    {
        const char* save;
        const char* logged;
        bool hitLimit;
    };
    const Failing cases[] = {
        { "function () {\n  throw new Error('no room');\n}", "Line 3: Error: no room", false },
        { "function () {\n  var n = 0;\n  for (;;) { n++; }\n}", "Execution timed-out", true },
        { "function () {\n  return undefinedName;\n}", "Line 3: ReferenceError: identifier 'undefinedName' undefined",
          false },
        { "undefined", "TypeError: undefined not callable (property 'save' of [object Object])", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.save);
        ScriptRig rig;
        rig.js->maximumExecutionTime = 0.3;
        rig.js->showExecTime = 1;
        rig.exec(juce::String("zelto.staticInt = 5;\nzelto.save = ") + c.save + ";\n");
        EXPECT_EQ(rig.js->staticInt, 0);
        const juce::String line = rig.logLines()[0];
        EXPECT_TRUE(line == c.logged || (c.hitLimit && line == juce::String("Line 4: ") + c.logged)) << rig.log();
        EXPECT_EQ(rig.js->lastRunHitLimit, c.hitLimit);
        // No time line for a run whose closing failed.
        EXPECT_FALSE(rig.log().contains("Execution count")) << rig.log();
    }
}

TEST(ScriptRun, CountAndTimeLineWhileShowExecTimeIsSet)
{
    ScriptRig rig;
    rig.exec("");
    rig.exec("zelto.showExecTime = 1;");
    rig.exec("");
    rig.exec("bad(");
    rig.exec("zelto.showExecTime = 0;");
    const auto lines = rig.logLines();
    ASSERT_EQ(lines.size(), 3) << rig.log();
    for (int i : { 0, 1 })
    {
        const juce::String prefix = "(Execution count: " + juce::String(i + 2) + ", Execution time: ";
        EXPECT_TRUE(lines[i].startsWith(prefix)) << lines[i];
        EXPECT_TRUE(lines[i].endsWith(" ms)"));
        const auto ms = lines[i].fromFirstOccurrenceOf(prefix, false, false).upToFirstOccurrenceOf(" ms)", false, false);
        EXPECT_EQ(ms.fromFirstOccurrenceOf(".", false, false).length(), 2) << ms;
        EXPECT_TRUE(ms.containsOnly("0123456789."));
    }
    EXPECT_TRUE(lines[2].startsWith("Line 1")) << lines[2];
    EXPECT_EQ(rig.js->execCount, 5);
}

// An endless loop ends after about a second with the time-out line; ticks go
// on meanwhile on their own thread.
TEST(ScriptRun, ThreadedEndlessLoopTimesOutWhilePlaybackTicks)
{
    ScriptRig rig;
    for (int s = 0; s < 32; ++s)
        SetNotes(0, s, { 60 });
    rig.start();
    TickThread tick(1000);
    ASSERT_TRUE(rig.pumpUntil([&] { return tick.count() > 0; }, 20000));
    const int ticksBefore = tick.count();
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    rig.exec("while (true) {}");
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - t0;
    const int ticksDuring = tick.count() - ticksBefore;
    tick.stop();
    EXPECT_GE(elapsed, 900.0);
    EXPECT_LT(elapsed, 5000.0);
    EXPECT_TRUE(rig.log().contains("Execution timed-out")) << rig.log();
    EXPECT_EQ(rig.logLines().size(), 1);
    EXPECT_TRUE(rig.js->lastRunHitLimit);
    // Ticks went on through the run (a run that held the logic would allow
    // none); how many a busy machine allows is not asked.
    EXPECT_GT(ticksDuring, 10);
    EXPECT_EQ(isPlay, 1);
}

// Runaway recursion ends with the engine's error line at its recursion limit
// (a call in tail position does not nest, so that one is an endless loop and
// ends at the time limit), and the program lives on to run again.
TEST(ScriptRun, RunawayRecursionEndsWithAnErrorLineAndTheProgramLives)
{
    ScriptRig rig;
    const char* shapes[] = {
        "function f(n) { return f(n + 1); } f(0);",
        "function g() { g(); } g();",
        "function h(n) { return 1 + h(n + 1); } h(0);",
        "var o = { m: function(d) { return this.m(d + 1) + 1; } }; o.m(0);",
    };
    for (auto* code : shapes)
    {
        SCOPED_TRACE(code);
        rig.js->logEditor.clear();
        rig.exec(code);
        // (A time-out that the engine takes long to unwind, on a slow
        // machine, stops the engine outright: no line then.)
        EXPECT_TRUE(rig.log().startsWith("Line 1: RangeError: ") || rig.log() == "Line 1: Execution timed-out\n"
                    || rig.log() == "Execution timed-out\n")
            << rig.log();
        EXPECT_TRUE(rig.log().contains("limit") || rig.log().contains("timed-out")) << rig.log();
        EXPECT_TRUE(rig.js->lastRunHitLimit);
        EXPECT_EQ(rig.logLines().size(), 1);
    }
    rig.js->logEditor.clear();
    rig.exec("zelto.log('alive');");
    EXPECT_EQ(rig.log(), "alive\n");
}
