// The settings window on a display, opened from the main window: one window
// at a time, both ways of closing it, what it shows when reopened, the
// plug-in slot buttons with the project's test instrument, and the folder
// chooser answered for real.
#include "SettingsTestSupport.h"
#include "TestProcesses.h"
#include "FixturePlugin.h"
#include "app/MainComponent.h"
#include "platform/AudioOut.h"
#include "platform/MidiDev.h"
#include "platform/PluginHost.h"

namespace
{
template <class T>
T* FindChild(juce::Component& root)
{
    if (auto* t = dynamic_cast<T*>(&root))
        return t;
    for (auto* c : root.getChildren())
        if (auto* t = FindChild<T>(*c))
            return t;
    return nullptr;
}

juce::TextButton* FindButton(juce::Component& root, const juce::String& text)
{
    if (auto* b = dynamic_cast<juce::TextButton*>(&root); b != nullptr && b->getButtonText() == text)
        return b;
    for (auto* c : root.getChildren())
        if (auto* b = FindButton(*c, text))
            return b;
    return nullptr;
}

// The main component on the virtual ports with an instrument port, its
// settings window opened by the "SETTINGS" button.
class SettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TEST_DISPLAY();
        shell = std::make_unique<ShellOnVirtualPorts>();
        mc = shell->mc.get();
    }
    void TearDown() override
    {
        mc = nullptr;
        shell.reset();
        ResetPluginHostSeams();
        settingsSeams() = SettingsSeams();
    }

    SettingsWindow* open()
    {
        mc->settingsButton.triggerClick();
        Pump();
        return mc->settingsWindow.getComponent();
    }
    SettingsComponent& content() { return mc->settingsWindow->settingsComponent; }
    template <class Page>
    Page& page(int tab)
    {
        auto* p = dynamic_cast<Page*>(content().tabs.getTabContentComponent(tab));
        EXPECT_NE(p, nullptr);
        return *p;
    }

    std::unique_ptr<ShellOnVirtualPorts> shell;
    MainComponent* mc = nullptr;
};
} // namespace

TEST_F(SettingsWindowTest, SettingsTwiceGivesOneWindowAndBothWaysOfClosingDeleteIt)
{
    const int before = juce::TopLevelWindow::getNumTopLevelWindows();
    auto* first = open();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(open(), first);
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), before + 1);
    EXPECT_EQ(first->getName(), "ZELTO Settings");
    EXPECT_EQ(first->getContentComponent(), &first->settingsComponent);
    EXPECT_EQ(content().getBounds().getWidth(), 600);
    EXPECT_EQ(content().getBounds().getHeight(), 400);
    // Centred on the screen.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_NEAR(first->getScreenBounds().getCentreX(), area.getCentreX(), 2);

    // "Close": the window goes once the click is over.
    juce::Component::SafePointer<juce::Component> watch(first);
    content().closeButton.triggerClick();
    ASSERT_TRUE(PumpUntil([&] { return watch == nullptr; }));
    EXPECT_EQ(mc->settingsWindow.getComponent(), nullptr);
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), before);

    // "Close" clicked and the window closed by its title bar before that
    // click is handled: deleted once.
    auto* second = open();
    ASSERT_NE(second, nullptr);
    content().closeButton.triggerClick();
    content().closeButton.triggerClick();
    second->closeButtonPressed();
    EXPECT_EQ(mc->settingsWindow.getComponent(), nullptr);
    Pump(100);
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), before);

    // Closing changes no setting.
    EXPECT_NE(open(), nullptr);
}

TEST_F(SettingsWindowTest, ReopeningShowsWhatChangedMeanwhileAndTheDeviceCombosKeepTheirSelection)
{
    ASSERT_NE(open(), nullptr);
    auto& dev = *mc->midiDev;
    const int instSelected = dev.midiOutInst.combo.getSelectedId();
    ASSERT_NE(instSelected, 0);
    EXPECT_EQ(dev.midiOutInst.combo.getParentComponent(), &page<PlaybackPage>(1).contents);
    mc->settingsWindow->closeButtonPressed();

    dispBright = 2;
    isSyncEn = 1;
    pckeyRow2 = "ZXCVBNM,";
    userScaleNum = 7;
    routingType[2] = 4;
    EXPECT_EQ(dev.midiOutInst.combo.getParentComponent(), nullptr);
    EXPECT_EQ(dev.midiOutInst.combo.getSelectedId(), instSelected);

    ASSERT_NE(open(), nullptr);
    auto& ctrl = page<ControllerPage>(0).contents;
    auto& play = page<PlaybackPage>(1).contents;
    auto& pref = page<PrefPage>(2).contents;
    EXPECT_TRUE(ctrl.bright[2].getToggleState());
    EXPECT_EQ(ctrl.keyRow2.getText(), "ZXCVBNM,");
    EXPECT_TRUE(play.syncOn.getToggleState());
    EXPECT_EQ(play.route[2].getSelectedId(), 4);
    EXPECT_EQ(pref.userScales.getValue(), 7.0);
    EXPECT_EQ(dev.midiOutInst.combo.getParentComponent(), &play);
    EXPECT_EQ(dev.midiOutInst.combo.getSelectedId(), instSelected);
    EXPECT_EQ(dev.midiOutCtrl.combo.getParentComponent(), &ctrl);
}

// A key row typed but not confirmed (no Return, the focus still in the
// field) when the window closes is not taken: closing changes no setting.
TEST_F(SettingsWindowTest, ClosingWhileAKeyRowIsBeingTypedTakesNothing)
{
    pckeyRow2 = "QWERTYUI";
    InitPCKey();
    struct Case { const char* typed; bool byCloseButton; };
    const Case cases[] = { { "ASD", false }, { "ASD", true }, { "ASDFGHJK", false }, { "ASDFGHJK", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        ASSERT_NE(open(), nullptr);
        content().tabs.setCurrentTabIndex(0);
        auto& editor = page<ControllerPage>(0).contents.keyRow2;
        editor.grabKeyboardFocus();
        ASSERT_TRUE(PumpUntil([&] { return editor.hasKeyboardFocus(false); }));
        editor.setText("", false);
        editor.insertTextAtCaret(c.typed);
        juce::Component::SafePointer<juce::Component> watch(mc->settingsWindow.getComponent());
        if (c.byCloseButton)
            content().closeButton.triggerClick();
        else
            mc->settingsWindow->closeButtonPressed();
        ASSERT_TRUE(PumpUntil([&] { return watch == nullptr; }));
        EXPECT_EQ(pckeyRow2, "QWERTYUI");
        EXPECT_EQ(keyName32[8], "Q");
    }
}

// The test instrument loaded by "Load" while the window is open shows its
// name; "Window" shows its editor; "X" unloads it and empties the field.
TEST_F(SettingsWindowTest, PluginSlotButtonsLoadShowAndUnloadTheTestInstrument)
{
    const juce::String fixture = FixturePluginPath();
    if (fixture.isEmpty())
        GTEST_SKIP() << "the test instrument is not built in this build";
    std::vector<juce::String> alerts;
    pluginHostSeams().chooseFile = [&](const juce::String&) { return juce::File(fixture); };
    pluginHostSeams().showAlert = [&](const juce::String&, const juce::String& m) { alerts.push_back(m); };

    ASSERT_NE(open(), nullptr);
    content().tabs.setCurrentTabIndex(1);
    auto& play = page<PlaybackPage>(1).contents;
    auto& slot = mc->audioOut->pluginHost[2];
    EXPECT_EQ(play.pluginName[2].getText(), "");

    play.load[2].triggerClick();
    ASSERT_TRUE(PumpUntil([&] { return slot.hasInstance(); })) << (alerts.empty() ? "" : alerts.front());
    EXPECT_TRUE(PumpUntil([&] { return play.pluginName[2].getText() == "ZeltoFixtureSynth"; }));
    EXPECT_EQ(play.pluginName[2].getText(), "ZeltoFixtureSynth");
    for (int other : { 0, 1, 3 })
        EXPECT_EQ(play.pluginName[(size_t) other].getText(), "");

    play.unload[2].triggerClick();
    EXPECT_TRUE(PumpUntil([&] { return !slot.hasInstance(); }));
    EXPECT_EQ(play.pluginName[2].getText(), "");
    EXPECT_EQ(slot.pluginName, "");

    // Loaded again, its editor shown in one window however often asked.
    const int windows = juce::TopLevelWindow::getNumTopLevelWindows();
    play.load[2].triggerClick();
    ASSERT_TRUE(PumpUntil([&] { return play.pluginName[2].getText() == "ZeltoFixtureSynth"; }));
    play.window[2].triggerClick();
    EXPECT_TRUE(PumpUntil([&] { return slot.pluginWindow != nullptr; }));
    play.window[2].triggerClick();
    Pump();
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windows + 1);
    EXPECT_TRUE(alerts.empty());

    // "X" with the editor shown: the window goes at once, the instance a
    // little later, in a round of the message loop of its own.
    // (The button's handler is called as its click calls it, so the check
    // that the instance waits does not race the retirement timer.)
    play.unload[2].onClick();
    EXPECT_FALSE(slot.hasInstance());
    EXPECT_EQ(slot.pluginWindow, nullptr);
    EXPECT_EQ(slot.editor, nullptr);
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windows);
    EXPECT_GE(slot.retired.size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return play.pluginName[2].getText() == ""; }));
    EXPECT_TRUE(PumpUntil([&] { return slot.retired.size() == 0; }));

    // Loaded, shown and unloaded again and again, with the window in front.
    for (int round = 0; round < 3; ++round)
    {
        play.load[2].triggerClick();
        ASSERT_TRUE(PumpUntil([&] { return slot.hasInstance(); }));
        play.window[2].triggerClick();
        ASSERT_TRUE(PumpUntil([&] { return slot.pluginWindow != nullptr; }));
        Pump();
        play.unload[2].triggerClick();
        EXPECT_TRUE(PumpUntil([&] { return !slot.hasInstance() && slot.retired.size() == 0; }));
    }
    EXPECT_TRUE(alerts.empty());
}

// The folder chooser for real (JUCE's own dialog where no desktop chooser
// is installed): cancelled, it changes nothing; a folder is taken at once.
TEST_F(SettingsWindowTest, TheRealFolderChooserCancelledAndAnswered)
{
    midiFilePath = "/old/place";
    auto chosen = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getChildFile("zelto-chooser-" + juce::String((int) getpid()));
    ASSERT_TRUE(chosen.createDirectory());
    ASSERT_NE(open(), nullptr);
    content().tabs.setCurrentTabIndex(2);
    auto& pref = page<PrefPage>(2).contents;

    auto dialog = [] () -> juce::FileChooserDialogBox* {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* d = dynamic_cast<juce::FileChooserDialogBox*>(juce::TopLevelWindow::getTopLevelWindow(i)))
                return d;
        return nullptr;
    };
    if (OnPath("zenity") || OnPath("kdialog"))
        GTEST_SKIP() << "a desktop chooser is installed; it is answered by the app test";

    for (bool answer : { false, true })
    {
        SCOPED_TRACE(answer ? "answered" : "cancelled");
        pref.selectFolder.triggerClick();
        ASSERT_TRUE(PumpUntil([&] { return dialog() != nullptr; }));
        auto* box = dialog();
        EXPECT_EQ(box->getName(), "Select Folder");
        auto* browser = FindChild<juce::FileBrowserComponent>(*box);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->getRoot(), juce::File::getCurrentWorkingDirectory());
        browser->setRoot(chosen);
        auto* button = FindButton(*box, answer ? "Open" : "Cancel");
        ASSERT_NE(button, nullptr);
        button->triggerClick();
        ASSERT_TRUE(PumpUntil([&] { return dialog() == nullptr; }));
        Pump();
        EXPECT_EQ(midiFilePath, answer ? chosen.getFullPathName() : juce::String("/old/place"));
        EXPECT_EQ(pref.folder.getText(), midiFilePath);
    }

    // The window closed while the chooser is open: the chooser goes with it.
    pref.selectFolder.triggerClick();
    ASSERT_TRUE(PumpUntil([&] { return dialog() != nullptr; }));
    mc->settingsWindow->closeButtonPressed();
    EXPECT_TRUE(PumpUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(midiFilePath, chosen.getFullPathName());
    chosen.deleteRecursively();
}

// Screenshots of every tab on the display (the top, and the bottom of the
// pages taller than the window) and a snapshot of each page's contents, left
// in the build folder; the picture holds the page, not an empty window.
TEST_F(SettingsWindowTest, ScreenshotsOfEveryTabAndSnapshotsOfEveryContents)
{
    if (!OnPath("import"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto out = juce::File(juce::SystemStats::getEnvironmentVariable("ZELTO_TEST_BINARY_DIR", "."))
                         .getChildFile("screenshots");
    ASSERT_TRUE(out.createDirectory());
    auto* window = open();
    ASSERT_NE(window, nullptr);
    window->setTopLeftPosition(0, 0);
    const char* names[] = { "controller", "playback", "preferences", "about" };
    for (int tab = 0; tab < 4; ++tab)
    {
        SCOPED_TRACE(names[tab]);
        content().tabs.setCurrentTabIndex(tab);
        auto* pageComponent = content().tabs.getTabContentComponent(tab);
        auto* viewport = dynamic_cast<juce::Viewport*>(pageComponent->getChildComponent(0));
        ASSERT_NE(viewport, nullptr);
        for (bool bottom : { false, true })
        {
            window->repaint();
            Pump(200);
            viewport->setViewPositionProportionately(0.0, bottom ? 1.0 : 0.0);
            window->repaint();
            Pump(300);
            const auto file = out.getChildFile(juce::String("settings-") + names[tab] + (bottom ? "-bottom" : "-top") + ".png");
            juce::ChildProcess shot;
            ASSERT_TRUE(shot.start(juce::StringArray { "import", "-window", "root", "-crop", "600x400+0+0",
                                                       file.getFullPathName() }));
            shot.waitForProcessToFinish(20000);
            auto image = juce::ImageFileFormat::loadFrom(file);
            ASSERT_TRUE(image.isValid());
            // The title band of the page's first section (top) and the "Close"
            // button's face are on the screen.
            if (!bottom)
            {
                EXPECT_EQ(image.getPixelAt(300, viewport->getScreenY() - window->getScreenY() + 15), juce::Colours::dimgrey);
            }
            EXPECT_NE(image.getPixelAt(550, 380), image.getPixelAt(590, 395)) << "no Close button";
        }
        auto* contents = viewport->getViewedComponent();
        const auto snapshot = contents->createComponentSnapshot(contents->getLocalBounds());
        EXPECT_EQ(snapshot.getWidth(), 590);
        juce::PNGImageFormat png;
        const auto file = out.getChildFile(juce::String("contents-") + names[tab] + ".png");
        file.deleteFile();
        juce::FileOutputStream stream(file);
        ASSERT_TRUE(png.writeImageToStream(snapshot, stream));
    }
}
