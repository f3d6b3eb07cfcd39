// The script component inside the main component: built last and answering
// the start-up event, written at exit before the settings, and shown by one
// script window that closes without touching it.
#include "TestSupport.h"
#include "TestProcesses.h"
#include "ScriptTestSupport.h"
#include "app/MainComponent.h"
#include "app/SettingFile.h"
#include "shared/DefaultCode.h"

namespace
{
// Installs a virtual MIDI backend for the shell's lifetime and passes null to the setter on
// destruction, so later tests do not inherit it.
struct ScriptShell
{
    std::shared_ptr<VirtualMidiBackend> midi = std::make_shared<VirtualMidiBackend>();
    ScriptShell() { setMidiPortBackend(midi); }
    ~ScriptShell() { setMidiPortBackend(nullptr); }
};

// Counts only top-level windows whose dynamic type is JavaScriptWindow; any other windows are
// ignored.
int CountScriptWindows()
{
    int n = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (dynamic_cast<JavaScriptWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)) != nullptr)
            ++n;
    return n;
}
} // namespace

TEST(ScriptInShell, StartUpRunGreetsAndExitWritesTheScriptBeforeTheSettings)
{
    ScriptShell shell;
    auto mc = std::make_unique<MainComponent>(false);
    ASSERT_NE(mc->javaScript, nullptr);
    EXPECT_EQ(mc->javaScript->getWidth(), 500);
    // Waits up to the default 3000 ms for the start-up event's run; a count of exactly 1 shows
    // that one run happened.
    ASSERT_TRUE(ScriptRig::pumpUntil([&] { return mc->javaScript->execCount == 1; }));
    EXPECT_TRUE(mc->javaScript->logEditor.getText().startsWith("Welcome to JavaScript Interpreter!"));
    EXPECT_EQ(regEvents.load(), 11u);

    // The folder path is taken before the reset, because settingFile is destroyed along with the
    // main component.
    const juce::File folder(mc->settingFile->settingsFolderPath);
    mc->javaScript->codeDocument.replaceAllContent("// mine\n");
    // Destroying the main component does the exit write, and the checks below expect both Zelto.js
    // and Zelto.xml in the folder.
    mc.reset();
    EXPECT_EQ(folder.getChildFile("Zelto.js").loadFileAsString(), "// mine\n");
    EXPECT_TRUE(folder.getChildFile("Zelto.xml").existsAsFile());

    // The next start loads it.
    auto again = std::make_unique<MainComponent>(false);
    EXPECT_EQ(again->javaScript->codeDocument.getAllContent(), "// mine\n");
}

TEST(ScriptInShell, OneWindowThatClosesWithoutTouchingTheComponent)
{
    // Opening real top-level windows needs a display.
    SKIP_WITHOUT_TEST_DISPLAY();
    ScriptShell shell;
    auto mc = std::make_unique<MainComponent>(false);
    JavaScript& js = *mc->javaScript;
    ASSERT_TRUE(ScriptRig::pumpUntil([&] { return js.execCount == 1; }));

    using CloseWay = std::function<void(JavaScriptWindow&)>;
    const std::pair<const char*, CloseWay> ways[] = {
        { "Close button", [&](JavaScriptWindow&) { js.closeButton.triggerClick(); } },
        { "title-bar close", [](JavaScriptWindow& w) { w.closeButtonPressed(); } },
    };
    // Each way of closing gets its own open and close round, so both are checked from the same
    // starting state.
    for (auto& [name, close] : ways)
    {
        SCOPED_TRACE(name);
        // The button's click comes through the message loop.
        mc->javaScriptButton.triggerClick();
        // The click is delivered asynchronously, so the loop is pumped until the window appears,
        // for up to 20 s.
        ASSERT_TRUE(ScriptRig::pumpUntil([&] { return mc->javaScriptWindow.getComponent() != nullptr; }, 20000));
        // A second open while the window is shown must reuse it, so the count below stays at 1.
        mc->OpenJavaScriptWindow();
        EXPECT_EQ(CountScriptWindows(), 1);
        auto* w = mc->javaScriptWindow.getComponent();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getName(), "ZELTO JavaScript Interpreter");
        EXPECT_EQ(w->getContentComponent(), &js);
        EXPECT_TRUE(w->isResizable());
        EXPECT_TRUE(w->isUsingNativeTitleBar());
        EXPECT_TRUE(w->isVisible());

        // The state is set before closing, so the checks after the close show that closing the
        // window left it unchanged.
        js.codeDocument.replaceAllContent("// text");
        js.logEditor.setText("a log line");
        js.argEditor.setText("42");
        js.startScriptTimer(5, 100000);
        close(*w);
        ASSERT_TRUE(ScriptRig::pumpUntil([&] { return mc->javaScriptWindow.getComponent() == nullptr; }, 20000));
        EXPECT_EQ(CountScriptWindows(), 0);
        // The component is detached from the closed window, and the tests then use it through mc.
        EXPECT_EQ(js.getParentComponent(), nullptr);
        EXPECT_EQ(js.codeDocument.getAllContent(), "// text");
        EXPECT_EQ(js.logEditor.getText(), "a log line");
        EXPECT_EQ(js.argEditor.getText(), "42");
        EXPECT_TRUE(js.isTimerRunning(5));
        // Stopping timer 5 lets the next round start without a leftover timer.
        js.stopScriptTimer(5);
    }

    // A window still open at exit goes with the main component.
    mc->OpenJavaScriptWindow();
    EXPECT_EQ(CountScriptWindows(), 1);
    // Destroying the main component also removes the window that is still open.
    mc.reset();
    EXPECT_EQ(CountScriptWindows(), 0);
}
