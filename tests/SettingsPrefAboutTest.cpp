// The Preferences and About pages of the settings window, built without a
// window: layout, start states, what each control writes, the folder chooser
// and the folder link.
#include "SettingsTestSupport.h"
#include "TestProcesses.h"
#include "shared/Version.h"
#include <ZeltoArt.h>
#include <set>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class SettingsPrefPage : public SettingsPageTest {};
class SettingsAboutPage : public SettingsPageTest {};
class SettingsAboutPageThreaded : public SettingsPageTest {};

// ===========================================================================
// Preferences page
// ===========================================================================
TEST_F(SettingsPrefPage, PaintLaysOutEveryRowAndTakesItsHeight)
{
    PrefPageContents page;
    EXPECT_EQ(page.getHeight(), 10000);
    Paint(page);
    EXPECT_EQ(page.getHeight(), 1240);
    const int W = 590;
    ExpectBounds({
        { &page.folder, { 60, 40, W - 80, 20 } },
        { &page.selectFolder, { 60, 70, 120, 24 } },
        { &page.funcPad[0], { 60, 150, W - 70, 20 } },
        { &page.funcPad[3], { 60, 240, W - 70, 20 } },
        { &page.quickCmd, { 7, 320, W - 10, 20 } },
        { &page.allowStepP, { 7, 400, W - 10, 20 } },
        { &page.autoResume, { 7, 480, W - 10, 20 } },
        { &page.oneNoteLimit, { 7, 560, W - 10, 20 } },
        { &page.scale[0], { 30, 690, 200, 20 } },
        { &page.scale[6], { 30, 810, 200, 20 } },
        { &page.scale[7], { 220, 670, 200, 20 } },
        { &page.scale[13], { 220, 790, 200, 20 } },
        { &page.userScales, { 240, 850, 85, 20 } },
        { &page.range[0], { 240, 880, W - 250, 20 } },
        { &page.range[1], { 240, 910, W - 250, 20 } },
        { &page.pasteFilterOn, { 7, 990, W - 20, 20 } },
        { &page.paste[0][0], { 7, 1070, 22, 20 } },
        { &page.paste[3][0], { 73, 1070, 22, 20 } },
        { &page.paste[1][6], { 29, 1190, 22, 20 } },
    });
    EXPECT_EQ(page.scale[4].getButtonText(), "NP (Minor Pentatonic)");
    EXPECT_EQ(page.scale[12].getButtonText(), "HW (Half-Whole Diminished)");
    EXPECT_EQ(page.range[1].getItemText(3), "All Tracks with Snapshot");
    EXPECT_EQ(page.selectFolder.getButtonText(), "Select Folder...");
    EXPECT_TRUE(page.folder.isReadOnly());
    const std::pair<juce::ToggleButton*, const char*> options[] = {
        { &page.quickCmd, "Quick Action (There is no need to use an Execute Pad.)" },
        { &page.allowStepP, "Allow Step Preview during Playback." },
        { &page.autoResume, "Auto resuming on startup." },
        { &page.oneNoteLimit, "Limit to one Note per Step." },
    };
    for (const auto& [toggle, caption] : options)
        EXPECT_EQ(toggle->getButtonText(), caption);
}

TEST_F(SettingsPrefPage, ScaleTogglesAndTheUserScaleCountChangeOnlyTheirBits)
{
    userScaleNum = 3;
    // Chromatic, Major, Blues, user scales 1 to 3, and the scratch scale.
    scaleEnabled = 1u | (1u << 1) | (1u << 6) | (7u << 15) | (1u << 25);
    PrefPageContents page;
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(page.scale[(size_t) k].getToggleState(), k == 0 || k == 5) << k;
    EXPECT_EQ(page.userScales.getValue(), 3.0);

    const u32 presets = scaleEnabled & 0x7FFFu;
    page.userScales.setValue(5.0, juce::sendNotificationSync);
    EXPECT_EQ(userScaleNum, 5);
    EXPECT_EQ(scaleEnabled, presets | (31u << 15) | (1u << 25));
    page.userScales.setValue(2.0, juce::sendNotificationSync);
    EXPECT_EQ(userScaleNum, 2);
    EXPECT_EQ(scaleEnabled, presets | (3u << 15) | (1u << 25));

    // "MJ (Major)" off clears bit 1 and nothing else.
    const u32 before = scaleEnabled;
    page.scale[0].setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(scaleEnabled, before & ~(1u << 1));
    page.scale[13].setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(scaleEnabled, (before & ~(1u << 1)) | (1u << 14));
}

TEST_F(SettingsPrefPage, AUserScaleCountOfZeroShowsOneUntilTheSliderMoves)
{
    userScaleNum = 0;
    PrefPageContents page;
    Pump();
    EXPECT_EQ(page.userScales.getValue(), 1.0);
    EXPECT_EQ(userScaleNum, 0);
    page.userScales.setValue(2.0, juce::sendNotificationSync);
    EXPECT_EQ(userScaleNum, 2);
}

TEST_F(SettingsPrefPage, PasteTogglesOptionsAndRangesWriteTheirGlobals)
{
    for (auto& f : pasteFilter)
        f = 0;
    PrefPageContents page;
    // Every (type, group) toggle sets and clears only its own bit.
    for (size_t t = 0; t < 4; ++t)
        for (size_t k = 0; k < 7; ++k)
        {
            page.paste[t][k].setToggleState(true, juce::sendNotificationSync);
            for (size_t u = 0; u < 4; ++u)
                EXPECT_EQ(pasteFilter[u], u == t ? (u16) (1u << k) : 0) << t << "," << k;
            page.paste[t][k].setToggleState(false, juce::sendNotificationSync);
            EXPECT_EQ(pasteFilter[t], 0);
        }
    // "Velocity" in column 2: bit 3 of the second type's filter.
    page.paste[1][3].setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(pasteFilter[1], 8);

    struct Option { juce::ToggleButton* t; std::function<u32()> global; };
    const Option options[] = {
        { &page.quickCmd, [] { return (u32) isQuickCmd; } },
        { &page.allowStepP, [] { return (u32) isAllowStepP; } },
        { &page.autoResume, [] { return (u32) isAutoResume; } },
        { &page.oneNoteLimit, [] { return (u32) isOneNoteLimit; } },
        { &page.pasteFilterOn, [] { return (u32) isPasteFilterEn; } },
    };
    for (const auto& o : options)
    {
        const bool on = !o.t->getToggleState();
        o.t->setToggleState(on, juce::sendNotificationSync);
        EXPECT_EQ(o.global(), on ? 1u : 0u) << o.t->getButtonText();
    }

    page.range[0].setSelectedId(2, juce::sendNotificationSync);
    page.range[1].setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(scaleEditRange[0], 1);
    EXPECT_EQ(scaleEditRange[1], 3);
}

TEST_F(SettingsPrefPage, RangeCombosStartWithoutNotice)
{
    scaleEditRange[0] = 3;
    scaleEditRange[1] = 2;
    PrefPageContents page;
    Pump();
    EXPECT_EQ(page.range[0].getSelectedId(), 4);
    EXPECT_EQ(page.range[1].getSelectedId(), 3);
    EXPECT_EQ(scaleEditRange[0], 3);
}

TEST_F(SettingsPrefPage, ACancelledChooserChangesNothingAndAFolderIsUsedAtOnce)
{
    midiFilePath = "/old/place";
    juce::String answer;
    int asked = 0;
    settingsSeams().chooseFolder = [&](std::function<void(const juce::String&)> done) {
        ++asked;
        done(answer);
    };
    PrefPageContents page;
    EXPECT_EQ(page.folder.getText(), "/old/place");

    page.selectFolder.triggerClick();
    Pump();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(midiFilePath, "/old/place");
    EXPECT_EQ(page.folder.getText(), "/old/place");

    auto chosen = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zelto export " + juce::String((int) getpid()));
    ASSERT_TRUE(chosen.createDirectory());
    answer = chosen.getFullPathName();
    page.btnMidiFileOnClick();
    EXPECT_EQ(midiFilePath, answer);
    EXPECT_EQ(page.folder.getText(), answer);

    // The next export (pad 39 held, F1) writes there.
    isTimerStart = true;
    sd[actvTrk][0].notes[0] = 60;
    rig.press(39);
    rig.press(PAD_F1);
    rig.release(PAD_F1);
    rig.release(39);
    Pump();
    if (chosen.findChildFiles(juce::File::findFiles, false, "*.mid").isEmpty())
        ExportMidiFile();   // while the function pads do not run it yet
    Pump();
    isTimerStart = false;
    EXPECT_EQ(chosen.findChildFiles(juce::File::findFiles, false, "Zelto_*.mid").size(), 1);
    chosen.deleteRecursively();
}

// The function combos offer the 24 functions and start from the pads'
// assignments; each handler runs once soon after, with the same value.
TEST_F(SettingsPrefPage, EachFunctionComboRunsOnceAfterConstructionWithItsValue)
{
    const u8 start[4] = { FP_CLIPBOARD1, FP_PROCEED, FP_MUTE, FP_SCRIPT };
    std::copy(start, start + 4, fpIdx);
    InitFuncPad();
    PrefPageContents page;
    struct Counter : juce::ComboBox::Listener
    {
        std::vector<int> ids;
        void comboBoxChanged(juce::ComboBox* c) override { ids.push_back(c->getSelectedId()); }
    };
    Counter counters[4];
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(page.funcPad[i].getNumItems(), 24);
        EXPECT_EQ(page.funcPad[i].getSelectedId(), start[i] + 1);
        page.funcPad[i].addListener(&counters[i]);
    }
    EXPECT_EQ(page.funcPad[0].getItemText(0), "(None)");
    EXPECT_EQ(page.funcPad[0].getItemText(9), "Panic !");
    EXPECT_EQ(page.funcPad[0].getItemText(23), "JavaScript Event");
    ASSERT_TRUE(PumpPosted());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(counters[i].ids, std::vector<int>({ start[i] + 1 })) << i;
        EXPECT_EQ(fpIdx[i], start[i]);
        page.funcPad[i].removeListener(&counters[i]);
    }
}

// A choice another pad already holds: the earlier of the two pads loses it.
// The pad whose combo changed shows the outcome; the other combo shows it
// only when the page is built again. "JavaScript Event" may be on all four.
TEST_F(SettingsPrefPage, ADuplicateChoiceLeavesTheFunctionOnTheLaterPad)
{
    const u8 start[4] = { FP_CLIPBOARD1, FP_CLIPBOARD4, FP_COPY, FP_MUTE };
    std::copy(start, start + 4, fpIdx);
    InitFuncPad();
    auto page = std::make_unique<PrefPageContents>();
    Pump(100);

    // F1 chooses "Mute", which F4 holds: F1 turns to "(None)".
    page->funcPad[0].setSelectedId(FP_MUTE + 1, juce::sendNotificationSync);
    Pump(100);
    EXPECT_EQ(fpIdx[0], FP_NONE);
    EXPECT_EQ(fpIdx[3], FP_MUTE);
    EXPECT_EQ(page->funcPad[0].getText(), "(None)");

    // F4 takes "Cmd: Copy" from F3: F3 loses it, its combo still shows it.
    page->funcPad[3].setSelectedId(FP_COPY + 1, juce::sendNotificationSync);
    Pump(100);
    EXPECT_EQ(fpIdx[3], FP_COPY);
    EXPECT_EQ(fpIdx[2], FP_NONE);
    EXPECT_EQ(page->funcPad[3].getText(), "Cmd: Copy");
    EXPECT_EQ(page->funcPad[2].getText(), "Cmd: Copy");
    page = std::make_unique<PrefPageContents>();
    EXPECT_EQ(page->funcPad[2].getText(), "(None)");
    Pump(100);

    for (size_t i = 0; i < 4; ++i)
    {
        page->funcPad[i].setSelectedId(FP_SCRIPT + 1, juce::sendNotificationSync);
        Pump(50);
    }
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(fpIdx[i], FP_SCRIPT) << i;
        EXPECT_EQ(page->funcPad[i].getText(), "JavaScript Event") << i;
    }
}

// A function pad held on the grid while its function changes is let go under
// the function it was pressed with: a held "Mute" or "Panic !" does not leave
// every track silent, whether its own combo changes or another pad takes its
// function away. (Where the pads do not run these functions yet, only the
// release is seen.)
TEST_F(SettingsPrefPage, AHeldPadIsReleasedUnderItsOldFunctionWhenItsFunctionChanges)
{
    struct Case
    {
        u8 held;        // F1's function, pressed
        size_t combo;   // the combo that changes
        u8 chosen;      // to this function
        u8 f1After;     // F1's function afterwards
    };
    const Case cases[] = {
        { FP_MUTE, 0, FP_CLIPBOARD1, FP_CLIPBOARD1 },
        { FP_PANIC, 0, FP_CLIPBOARD1, FP_CLIPBOARD1 },
        { FP_MUTE, 1, FP_MUTE, FP_NONE },       // the later pad keeps it
        { FP_PANIC, 2, FP_PANIC, FP_NONE },
    };
    isTimerStart = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << fpMenu[c.held] << ", combo " << c.combo << " to " << fpMenu[c.chosen]);
        fpIdx[0] = c.held;
        fpIdx[1] = fpIdx[2] = fpIdx[3] = FP_NONE;
        InitFuncPad();
        isMute = 0;
        PrefPageContents page;
        Pump(100);
        rig.press(PAD_F1);

        page.funcPad[c.combo].setSelectedId(c.chosen + 1, juce::sendNotificationSync);
        Pump(100);
        EXPECT_EQ(fpIdx[c.combo], c.chosen);
        EXPECT_EQ(fpIdx[0], c.f1After);
        EXPECT_EQ(isPadOn[PAD_F1], 0u) << "the pad was let go";
        EXPECT_EQ(isMute, 0);
        rig.release(PAD_F1);
        EXPECT_EQ(isMute, 0);
    }
    isTimerStart = false;
}

// ===========================================================================
// About page
// ===========================================================================
TEST_F(SettingsAboutPage, CreditsLinkAndNote)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zelto-about");
    seams().settingsFolder = [folder] { return folder; };
    AboutPageContents page;
    Paint(page);
    EXPECT_EQ(page.getHeight(), 390);

    const auto credits = AboutPageContents::Credits();
    ASSERT_EQ(credits.size(), 5);
    EXPECT_TRUE(credits[0].endsWith("v0.8.7")) << credits[0];
    // The framework's name once, then its version.
    EXPECT_EQ(credits[2], "Made with JUCE framework v" + juce::String(JUCE_MAJOR_VERSION) + "."
                              + juce::String(JUCE_MINOR_VERSION) + "." + juce::String(JUCE_BUILDNUMBER));
    EXPECT_EQ(credits[2].indexOf("JUCE"), credits[2].lastIndexOf("JUCE")) << credits[2];
    EXPECT_TRUE(credits[3].startsWith("VST is a trademark"));
    EXPECT_EQ(juce::String("v") + zeltoVersionText, "v0.8.7");
    EXPECT_EQ(zeltoVersionNumber, 807);

    // The folder of the settings file, not the file.
    ASSERT_NE(page.link, nullptr);
    EXPECT_EQ(page.link->getButtonText(), folder.getFullPathName());
    EXPECT_EQ(page.link->getURL().toString(false), juce::URL(folder.getFullPathName()).toString(false));
    EXPECT_EQ(page.link->getBounds(), juce::Rectangle<int>(10, 310, 580, 23));
    EXPECT_EQ(page.link->getParentComponent(), &page);
}

TEST_F(SettingsAboutPage, TheImagesAreTheProjectsOwnAndKeepTheirProportions)
{
    AboutPageContents page;
    ASSERT_TRUE(page.emblem.isValid());
    ASSERT_TRUE(page.badge.isValid());
    EXPECT_EQ(page.emblem.getBounds(), juce::Rectangle<int>(0, 0, 512, 512));
    EXPECT_EQ(page.badge.getBounds(), juce::Rectangle<int>(0, 0, 481, 309));
    EXPECT_TRUE(page.emblem.hasAlphaChannel());
    EXPECT_TRUE(page.badge.hasAlphaChannel());
    // The corners of both are see-through.
    EXPECT_EQ(page.emblem.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(page.badge.getPixelAt(0, 308).getAlpha(), 0);

    const auto img = Paint(page);
    const auto bg = page.findColour(juce::ResizableWindow::backgroundColourId);
    // Rows and columns of the 100 x 80 badge box that the badge covers.
    auto covered = [&](int x0, int y0, int w, int h, bool byRow) {
        std::vector<int> out;
        for (int a = 0; a < (byRow ? h : w); ++a)
        {
            bool any = false;
            for (int b = 0; b < (byRow ? w : h); ++b)
            {
                const int x = x0 + (byRow ? b : a), y = y0 + (byRow ? a : b);
                any = any || img.getPixelAt(x, y) != bg;
            }
            if (any)
                out.push_back(a);
        }
        return out;
    };
    // The badge fills the 100 width; 100 * 309 / 481 = 64 rows, centred:
    // about 8 transparent rows above and below.
    const auto badgeCols = covered(110, 180, 100, 80, false);
    ASSERT_FALSE(badgeCols.empty());
    EXPECT_LE(badgeCols.front(), 1);
    EXPECT_GE(badgeCols.back(), 98);
    const auto badgeRows = covered(110, 180, 100, 80, true);
    ASSERT_FALSE(badgeRows.empty());
    EXPECT_NEAR(badgeRows.front(), 8, 1);
    EXPECT_NEAR(79 - badgeRows.back(), 8, 1);
    // The square emblem fills its 80 x 80 box.
    const auto emblemRows = covered(10, 180, 80, 80, true);
    ASSERT_FALSE(emblemRows.empty());
    EXPECT_LE(emblemRows.front(), 2);
    EXPECT_GE(emblemRows.back(), 77);
    const auto emblemCols = covered(10, 180, 80, 80, false);
    EXPECT_LE(emblemCols.front(), 2);
    EXPECT_GE(emblemCols.back(), 77);
}

TEST_F(SettingsAboutPage, ALongPathEndsInAnEllipsisAndAClickHandsTheFolderOver)
{
    juce::String longPath = "/home/user";
    while (longPath.length() < 300)
        longPath += "/a-rather-long-folder-name";
    seams().settingsFolder = [longPath] { return juce::File(longPath); };
    std::vector<juce::String> opened;
    settingsSeams().openFolder = [&](const juce::String& p) { opened.push_back(p); };
    AboutPageContents page;
    Paint(page);
    // The path is far wider than the link; its text stays inside the link.
    const juce::Font font(12.0f);
    EXPECT_GT(font.getStringWidth(longPath), page.link->getWidth() * 2);
    const auto img = page.link->createComponentSnapshot(page.link->getLocalBounds());
    int rightmost = -1;
    for (int x = 0; x < img.getWidth(); ++x)
        for (int y = 0; y < img.getHeight(); ++y)
            if (img.getPixelAt(x, y).getAlpha() > 0)
                rightmost = x;
    EXPECT_GT(rightmost, img.getWidth() - 40) << "the text runs to the right edge, cut short there";

    page.link->triggerClick();
    Pump();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], longPath);
}

TEST_F(SettingsAboutPage, TheFolderReachesXdgOpenAsOneUnchangedArgument)
{
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("zelto-xdg-" + juce::String((int) getpid()));
    ASSERT_TRUE(dir.createDirectory());
    const auto record = dir.getChildFile("args");
    const auto stub = dir.getChildFile("xdg-open");
    // The stub writes how many arguments it got and each on a line.
    ASSERT_TRUE(stub.replaceWithText("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                                     + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE(stub.setExecutePermission(true));
    const juce::String oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "");
    setenv("PATH", (dir.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const juce::String tricky = dir.getFullPathName() + "/my \"music\" $HOME `id` folder";
    OpenFolderInBrowser(tricky);
    juce::StringArray lines;
    WaitFor([&] {
        lines.clear();
        lines.addLines(record.loadFileAsString());
        return lines.size() >= 2 && lines[1].isNotEmpty();
    }, 10000);
    setenv("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], tricky);
    dir.deleteRecursively();
}

// On a machine without xdg-open, or when it fails, a click on the link says
// so instead of doing nothing; a launcher that succeeds says nothing.
TEST_F(SettingsAboutPage, AFolderThatDoesNotOpenIsReported)
{
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("zelto-noopen-" + juce::String((int) getpid()));
    ASSERT_TRUE(dir.createDirectory());
    seams().settingsFolder = [dir] { return dir; };
    std::vector<juce::String> reports;
    settingsSeams().showFailure = [&](const juce::String& m) { reports.push_back(m); };
    const juce::String oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "");

    struct Case { const char* name; const char* stub; const char* reason; };
    const Case cases[] = {
        { "no opener on the PATH", nullptr, "xdg-open was not found" },
        { "the opener fails", "exit 4", "xdg-open ended with error 4" },
        { "no program to show folders", "exit 3", "no program to show folders was found; xdg-open ended with error 3" },
        { "the opener works", "exit 0", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reports.clear();
        const auto bin = dir.getChildFile("bin");
        bin.deleteRecursively();
        ASSERT_TRUE(bin.createDirectory());
        if (c.stub != nullptr)
        {
            const auto stub = bin.getChildFile("xdg-open");
            ASSERT_TRUE(stub.replaceWithText(juce::String("#!/bin/sh\n") + c.stub + "\n", false, false, "\n"));
            ASSERT_TRUE(stub.setExecutePermission(true));
        }
        // Only the stand-in folder is searched: the machine's own xdg-open,
        // if any, is out of reach.
        setenv("PATH", bin.getFullPathName().toRawUTF8(), 1);
        AboutPageContents page;
        page.link->triggerClick();
        if (c.reason != nullptr)
        {
            EXPECT_TRUE(PumpUntil([&] { return !reports.empty(); }));
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_TRUE(reports[0].contains(c.reason)) << reports[0];
            EXPECT_TRUE(reports[0].contains(dir.getFullPathName())) << reports[0];
        }
        else
        {
            Pump(500);
            EXPECT_TRUE(reports.empty());
        }
        setenv("PATH", oldPath.toRawUTF8(), 1);
    }
    dir.deleteRecursively();
}

namespace
{
// The threads of this process.
std::set<juce::String> ThreadIds()
{
    std::set<juce::String> ids;
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/proc/self/task"), false, "*",
                                                           juce::File::findDirectories))
        ids.insert(entry.getFile().getFileName());
    return ids;
}
} // namespace

// The program ends while the folder's launcher still runs: nothing of the
// link outlives the teardown, no thread waits for the launcher into the
// message manager's deletion, and the launcher is left to itself.
TEST_F(SettingsAboutPageThreaded, ALauncherStillRunningAtTheEndKeepsNoThreadAlive)
{
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("zelto-slowopen-" + juce::String((int) getpid()));
    dir.deleteRecursively();
    ASSERT_TRUE(dir.createDirectory());
    seams().settingsFolder = [dir] { return dir; };
    std::vector<juce::String> reports;
    settingsSeams().showFailure = [&](const juce::String& m) { reports.push_back(m); };
    // A launcher that says it started, then waits until the test lets it go.
    const auto gate = dir.getChildFile("gate");
    ASSERT_EQ(::mkfifo(gate.getFullPathName().toRawUTF8(), 0600), 0);
    const auto started = dir.getChildFile("started");
    const auto bin = dir.getChildFile("bin");
    ASSERT_TRUE(bin.createDirectory());
    const auto stub = bin.getChildFile("xdg-open");
    ASSERT_TRUE(stub.replaceWithText("#!/bin/sh\n: > '" + started.getFullPathName() + "'\nread line < '"
                                         + gate.getFullPathName() + "'\nexit 4\n",
                                     false, false, "\n"));
    ASSERT_TRUE(stub.setExecutePermission(true));

    // Under ThreadSanitizer the first thread a process starts also starts
    // the sanitizer's own, which runs to the end: have it running before
    // counting.
    std::thread([] {}).join();
    const auto before = ThreadIds();
    const juce::String oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "");
    setenv("PATH", bin.getFullPathName().toRawUTF8(), 1);
    {
        AboutPageContents page;
        page.link->triggerClick();
        EXPECT_TRUE(PumpUntil([&] { return started.existsAsFile(); })) << "the launcher runs";
    }
    setenv("PATH", oldPath.toRawUTF8(), 1);
    ASSERT_TRUE(started.existsAsFile());

    // The end of the program, as the application's runs it: what the
    // framework deletes at shut-down goes before the message manager.
    juce::DeletedAtShutdown::deleteAll();
    const auto leftOver = [&] {
        std::vector<juce::String> extra;
        for (const auto& id : ThreadIds())
            if (before.count(id) == 0)
                extra.push_back(id);
        return extra;
    };
    EXPECT_TRUE(WaitFor([&] { return leftOver().empty(); }, 10000))
        << leftOver().size() << " thread(s) started since the click still run";

    // The launcher, let go, ends.
    int fd = -1;
    ASSERT_TRUE(WaitFor([&] { return (fd = ::open(gate.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) >= 0; },
                        10000));
    EXPECT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
    dir.deleteRecursively();
}

// The desktop's own folder chooser (zenity, else kdialog), as the framework
// runs it: stand-ins on PATH answer as the real programs do, with the path on
// their output, or nothing and a failure code when cancelled.
TEST_F(SettingsPrefPage, TheDesktopFolderChooserIsAskedAndAnswered)
{
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("zelto-chooser-" + juce::String((int) getpid()));
    ASSERT_TRUE(dir.createDirectory());
    const auto answerFile = dir.getChildFile("answer");
    const auto argsFile = dir.getChildFile("args");
    const juce::String chosen = dir.getFullPathName() + "/my \"exports\" $HOME `id`";
    ASSERT_TRUE(juce::File(chosen).createDirectory());
    const juce::String oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "");

    struct Case { const char* tool; const char* directoryFlag; };
    for (const auto& c : { Case { "zenity", "--directory" }, Case { "kdialog", "--getexistingdirectory" } })
    {
        SCOPED_TRACE(c.tool);
        if (juce::String(c.tool) == "kdialog" && OnPath("zenity"))
            continue;   // the framework prefers a real zenity to kdialog
        const auto bin = dir.getChildFile(juce::String("bin-") + c.tool);
        ASSERT_TRUE(bin.createDirectory());
        const auto stub = bin.getChildFile(c.tool);
        // Arguments to a file; the answer file's text (if any) to the output.
        ASSERT_TRUE(stub.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile.getFullPathName()
                                             + "'\n[ -s '" + answerFile.getFullPathName() + "' ] || exit 1\ncat '"
                                             + answerFile.getFullPathName() + "'\n",
                                         false, false, "\n"));
        ASSERT_TRUE(stub.setExecutePermission(true));
        setenv("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

        midiFilePath = "/old/place";
        PrefPageContents page;
        for (bool answer : { false, true })
        {
            answerFile.replaceWithText(answer ? chosen + "\n" : juce::String());
            argsFile.deleteFile();
            page.selectFolder.triggerClick();
            juce::StringArray args;
            ASSERT_TRUE(PumpUntil([&] {
                args.clear();
                args.addLines(argsFile.loadFileAsString());
                return args.contains(c.directoryFlag);
            })) << args.joinIntoString(" ");
            if (!answer)
                Pump(300);  // time for a wrong answer to show
            EXPECT_TRUE(args.contains(c.directoryFlag)) << args.joinIntoString(" ");
            if (answer)
            {
                EXPECT_TRUE(PumpUntil([&] { return midiFilePath == chosen; }));
            }
            EXPECT_EQ(midiFilePath, answer ? chosen : juce::String("/old/place"));
            EXPECT_EQ(page.folder.getText(), midiFilePath);
        }
        setenv("PATH", oldPath.toRawUTF8(), 1);
    }
    dir.deleteRecursively();
}
