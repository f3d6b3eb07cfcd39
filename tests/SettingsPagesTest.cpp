// The Controller and Playback pages of the settings window, built without a
// window on the virtual ports: their layout, start states, and what each
// control changes and sends.
#include "DisplayRig.h"
#include "PlaybackRig.h"
#include "SettingsTestSupport.h"
#include "StandInInstrument.h"
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace
{
// The Launchpad-style LED reset: 32 control changes over the 16 channels,
// 128 notes with the OFF velocity, and for Launchpads 128 control changes.
ByteList LedReset(int type)
{
    ByteList out;
    // Each of the 16 channels gets control changes 120 and 123 with value 0, so 0xB0 + 15 = 0xBF
    // is the last status and the loop adds 32 messages.
    for (int ch = 0; ch < 16; ++ch)
    {
        out.push_back(B({ 0xB0 + ch, 120, 0 }));
        out.push_back(B({ 0xB0 + ch, 123, 0 }));
    }
    // All 128 notes go on channel 1 only: type 4 uses dispColorPC[0] as their velocity, and every
    // other type uses 0.
    for (int n = 0; n < 128; ++n)
        out.push_back(B({ 0x90, n, type == 4 ? dispColorPC[0] : 0 }));
    // Types 0 to 2 add 128 control changes on channel 1. Type 0's reset is 32 + 128 + 128 = 288
    // messages, and type 3's is 32 + 128 = 160.
    if (type <= 2)
        for (int c = 0; c < 128; ++c)
            out.push_back(B({ 0xB0, c, 0 }));
    return out;
}

// Choosing the instrument port silenced everything: start from quiet.
void ClearSilenceRequests(LogicRig& rig)
{
    // The rig's setup leaves these flags set on the synth and every slot, so clearing them lets a
    // later check see only what the action under test requested.
    rig.synth.isReqAllSoundOff = false;
    for (auto& slot : rig.slots)
        slot.isReqAllSoundOff = false;
}

// Parts are joined in the order given, and an empty part adds nothing, so a case with no start-up
// messages yields the two resets back to back.
ByteList Concat(std::initializer_list<ByteList> parts)
{
    ByteList out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The second argument sends the editor's text-change message as typing would, but the return and
// focus-loss handlers still have to be called by the test.
void Type(juce::TextEditor& e, const juce::String& text)
{
    e.setText(text, true);
}
} // namespace

// ===========================================================================
// Controller page
// ===========================================================================
TEST(SettingsControllerPage, PaintLaysOutEveryRowAndTakesItsHeight)
{
    LogicRig rig;
    ControllerPageContents page;
    // Before its first paint the page reports a placeholder height of 10000, and painting then
    // sets the laid-out size.
    EXPECT_EQ(page.getHeight(), 10000);
    Paint(page);
    EXPECT_EQ(page.getWidth(), 590);
    EXPECT_EQ(page.getHeight(), 938);
    const int W = 590;
    auto& dev = *rig.midiDev;
    // Rows are spaced 30 pixels apart, and the device combos borrowed from the device manager sit
    // in the same column as the type combo.
    ExpectBounds({
        { &page.ctrlType, { 50, 40, W - 60, 20 } },
        { &dev.midiInCtrl.combo, { 50, 70, W - 60, 20 } },
        { &dev.midiOutCtrl.combo, { 50, 100, W - 60, 20 } },
        { &page.bright[0], { 130, 180, 60, 20 } },
        { &page.bright[1], { 190, 180, 60, 20 } },
        { &page.bright[2], { 250, 180, 60, 20 } },
        { &page.useCustomColour, { 7, 210, W - 20, 20 } },
        { &page.colourLP[0], { 83, 258, 85, 20 } },
        { &page.colourLP[1], { 253, 258, 85, 20 } },
        { &page.colourLP[2], { 83, 288, 85, 20 } },
        { &page.colourLP[3], { 253, 288, 85, 20 } },
        { &page.offForm[0], { 75, 398, 22, 20 } },
        { &page.colourPC[0], { 185, 398, 85, 20 } },
        { &page.offForm[1], { 300, 398, 22, 20 } },
        { &page.colourPC[1], { 185, 428, 85, 20 } },
        { &page.colourPC[2], { 185, 458, 85, 20 } },
        { &page.colourPC[3], { 185, 488, 85, 20 } },
        { &page.intervalEn, { 7, 528, W - 20, 20 } },
        { &page.intervalSE, { 103, 558, 85, 20 } },
        { &page.intervalRT, { 283, 558, 85, 20 } },
        { &page.keyRow2, { 210, 638, W - 220, 20 } },
        { &page.keyRow3, { 210, 668, W - 220, 20 } },
        { &page.keyRow4, { 210, 698, W - 220, 20 } },
        { &page.keyFunc, { 210, 728, W - 220, 20 } },
        { &page.displayInfo, { 7, 808, W - 20, 20 } },
        { &dev.midiInExtKb.combo, { 10, 888, W - 20, 20 } },
    });
    // The device manager's combo boxes are shown here and given back after.
    EXPECT_EQ(dev.midiOutCtrl.combo.getParentComponent(), &page);
    // Combo ids are the type number plus one, so the six items cover types 0 to 5 and the default
    // text is the item for type 0.
    EXPECT_EQ(page.ctrlType.getText(), "Novation Launchpad MK1 (Non-RGB)");
    EXPECT_EQ(page.ctrlType.getNumItems(), 6);
    EXPECT_EQ(page.colourLP[0].getMaximum(), 127.0);
    EXPECT_EQ(page.intervalSE.getMaximum(), 20.0);
    EXPECT_EQ(page.colourPC[3].getSliderStyle(), juce::Slider::IncDecButtons);
}

TEST(SettingsControllerPage, ControlsStartFromTheSettingsWithoutRunningAHandler)
{
    LogicRig rig;
    // Every setting is written before the page exists, so the constructor must read them all.
    midiCtrlType = 4;
    dispBright = 1;
    isUseCLP = 1;
    dispColorLP[2] = 33;
    dispColorPC[3] = 99;
    progctrlOutSel = 1;
    progctrlIntervalEn = 1;
    progctrlIntervalSE = 7;
    progctrlIntervalRT = 3;
    pckeyRow3 = "ASDFGHJK";
    pckeyFunc = "ZXCV";
    isCSInfo = false;
    isReqRefreshDisp = 0;

    ControllerPageContents page;

    // midiCtrlType 4 shows as id 5 because of the plus-one offset.
    EXPECT_EQ(page.ctrlType.getSelectedId(), 5);
    EXPECT_TRUE(page.bright[1].getToggleState());
    EXPECT_FALSE(page.bright[0].getToggleState());
    EXPECT_TRUE(page.useCustomColour.getToggleState());
    EXPECT_EQ(page.colourLP[2].getValue(), 33.0);
    EXPECT_EQ(page.colourPC[3].getValue(), 99.0);
    EXPECT_TRUE(page.offForm[1].getToggleState());
    EXPECT_TRUE(page.intervalEn.getToggleState());
    EXPECT_EQ(page.intervalSE.getValue(), 7.0);
    EXPECT_EQ(page.intervalRT.getValue(), 3.0);
    EXPECT_EQ(page.keyRow3.getText(), "ASDFGHJK");
    EXPECT_EQ(page.keyFunc.getText(), "ZXCV");
    EXPECT_FALSE(page.displayInfo.getToggleState());
    // Nothing ran: no resend was requested, nothing was sent, no repaint.
    EXPECT_EQ(isReqRefreshDisp, 0);
    EXPECT_TRUE(rig.ctrl().empty());
    EXPECT_EQ(rig.repaints, 0);
}

TEST(SettingsControllerPage, TypeSwitchResetsOldThenStartsAndResetsNewThenResendsEveryPad)
{
    struct Case { u32 from, to; ByteList startUp; };
    // Each case is a type to leave, a type to enter, and the start-up messages of the entered
    // type. Only a switch to type 0 has start-up messages, which come between the two resets.
    const Case cases[] = {
        { 0, 3, {} },
        { 3, 0, { B({ 0xB0, 0, 0 }), B({ 0xB0, 0, 1 }) } },
        { 1, 4, {} },
        { 4, 0, { B({ 0xB0, 0, 0 }), B({ 0xB0, 0, 1 }) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // The rig starts under the old type, so the first reset sent is that type's own.
        DisplayRig rig(c.from);
        progctrlIntervalEn = 1;
        // progctrlIntervalSE = 5 is the value each paced pause must show in the check below.
        progctrlIntervalSE = 5;
        progctrlIntervalRT = 2;
        ControllerPageContents page;
        // Every pause is waited out by the controller's own sender: not on the
        // message thread, and never holding the logic lock.
        std::mutex pausesLock;
        std::vector<int> pauses;
        int pausesHere = 0, pausesLocked = 0;
        const auto messageThread = std::this_thread::get_id();
        // Every pause is recorded with whether it ran on the message thread and whether the logic
        // lock was held; the boolean adds 0 or 1 to each count.
        seams().sleepMs = [&](int ms) {
            std::lock_guard<std::mutex> g(pausesLock);
            pauses.push_back(ms);
            pausesHere += std::this_thread::get_id() == messageThread;
            pausesLocked += LogicLockHeld();
        };

        // The same type again reports no change and sends nothing.
        page.ctrlType.setSelectedId((int) c.from + 1, juce::sendNotificationSync);
        EXPECT_TRUE(rig.ctrl().empty());

        page.ctrlType.setSelectedId((int) c.to + 1, juce::sendNotificationSync);
        EXPECT_EQ(midiCtrlType, c.to);
        // For 0 -> 3 this is 288 + 0 + 160 = 448 messages, and for 3 -> 0 it is 160 + 2 + 288 =
        // 450.
        const auto expected = Concat({ LedReset((int) c.from), c.startUp, LedReset((int) c.to) });
        EXPECT_EQ(rig.ctrl(), expected) << rig.ctrl().size() << " messages, wanted " << expected.size();
        // Only the General Controller's reset is paced, through the sleep seam.
        DrainPacedCtrl();
        {
            std::lock_guard<std::mutex> g(pausesLock);
            // Each type-4 reset involved brings 128 pauses, one per note message: 1 -> 4 and 4 ->
            // 0 give 128 each, and 0 -> 3 gives none.
            EXPECT_EQ(pauses.size(), 128u * ((c.from == 4 ? 1u : 0u) + (c.to == 4 ? 1u : 0u)));
            for (int ms : pauses)
                EXPECT_EQ(ms, 5);
            EXPECT_EQ(pausesHere, 0);
            EXPECT_EQ(pausesLocked, 0);
        }

        // The next display pass sends all 80 pads, by the new type's numbers.
        rig.clearPorts();
        DispFinal(0);
        const auto pads = rig.ctrl();
        // The pass must send one message per pad, with none dropped or repeated.
        ASSERT_EQ(pads.size(), 80u);
        std::set<std::pair<int, int>> numbers, wanted;
        for (int p = 0; p < NUM_PADS; ++p)
        {
            // Top rows of the first two Launchpads go by control change.
            const bool cc = c.to <= 1 && p >= 64 && p <= 71;
            wanted.insert({ cc ? 0xB0 : 0x90, cc ? p + 40 : DocumentedNumber(c.to, p) });
        }
        for (const auto& m : pads)
        {
            ASSERT_EQ(m.size(), 3u);
            // Only status and number go into the set, so order and velocity do not matter. With 80
            // messages matching 80 distinct pairs, no pad can be repeated either.
            numbers.insert({ m[0], m[1] });
        }
        EXPECT_EQ(numbers, wanted);
    }
}

// A pad held on the controller while the controller type changes: its
// release comes by the old type's numbers, which the new type reads as
// another pad or as nothing (the script-driven type hands it to the script
// only), so the switch lets go of every held pad first and the note ends.
TEST(SettingsControllerPage, TypeSwitchLetsGoOfThePadsHeldUnderTheOldType)
{
    // Ids 4 and 6 are the types switched to from type 0.
    for (u32 to : { 3u, 5u })
    {
        SCOPED_TRACE(testing::Message() << "to type " << to);
        LogicRig rig;
        // Route 2 is the one the cases below call MIDI Out, so the pad's note reaches the
        // instrument port.
        for (auto& r : routingType)
            r = 2;
        isAutoResume = 0;
        InitLogic();
        UseController(0);
        isTimerStart = true;
        ControllerPageContents page;
        // The note number type 0 uses for pad 56; the release is sent by this same number after
        // the switch.
        const u8 key0 = DocumentedNumber(0, 56);
        ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(0x90, key0, 127)));
        // Runs the queued controller input on this thread, so the press is handled before the
        // check.
        rig.midiDev->handleAsyncUpdate();
        ASSERT_EQ(isPadOn[56], 1u);

        page.ctrlType.setSelectedId((int) to + 1, juce::sendNotificationSync);
        // A note on with velocity 0 is a release in MIDI, so this is the old type's release
        // arriving after the switch.
        ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(0x90, key0, 0)));
        rig.midiDev->handleAsyncUpdate();
        EXPECT_EQ(isPadOn[56], 0u);
        const ByteList inst = rig.inst();
        // Without this check, an empty port would pass the Sounding test below without any note
        // ever having started.
        EXPECT_FALSE(inst.empty()) << "the key sounded nothing";
        EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
        // The timer flag and controller type are put back so the next iteration starts as this one
        // did.
        isTimerStart = false;
        UseController(0);
    }
}

TEST(SettingsControllerPage, BrightnessAndColoursTakeEffectAtTheNextPass)
{
    DisplayRig rig(1);
    dispBright = 0;
    ControllerPageContents page;
    // Brightness "Hi" of a Launchpad MK2: the next pass resends every pad.
    page.bright[2].setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(dispBright, 2);
    // A settings change only marks the display; nothing goes out until the next pass.
    EXPECT_TRUE(rig.ctrl().empty());
    DispFinal(0);
    EXPECT_EQ(rig.ctrl().size(), 80u);
    // At brightness 2 on this type the pass takes 5 as its red value.
    EXPECT_EQ(dispByte[D_RED], 5);

    // Custom colours switched on, then a custom RED value.
    rig.clearPorts();
    page.useCustomColour.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(isUseCLP, 1u);
    page.colourLP[1].setValue(77.0, juce::sendNotificationSync);
    EXPECT_EQ(dispColorLP[1], 77);
    EXPECT_TRUE(rig.ctrl().empty());
    DispFinal(0);
    const auto pads = rig.ctrl();
    ASSERT_EQ(pads.size(), 80u);
    // The custom value 77 set above replaces the preset red once custom colours are on.
    EXPECT_EQ(dispByte[D_RED], 77);

    // The General Controller's values are kept the same way.
    page.colourPC[2].setValue(64.0, juce::sendNotificationSync);
    EXPECT_EQ(dispColorPC[2], 64);
}

TEST(SettingsControllerPage, HoveringTheBrightnessTogglesRequestsResendsWithoutAChange)
{
    DisplayRig rig(1);
    dispBright = 1;
    ControllerPageContents page;
    // Entering the hover state and leaving it both run the toggles' state handler, even though no
    // toggle changes.
    for (auto state : { juce::Button::buttonOver, juce::Button::buttonNormal })
        for (auto& b : page.bright)
        {
            // Cleared before each toggle, so every state change must set the flag again on its
            // own.
            isReqRefreshDisp = 0;
            b.setState(state);
            EXPECT_EQ(isReqRefreshDisp, 1) << "each run asks for a full resend";
            EXPECT_EQ(dispBright, 1);
        }
    // The handler only asks for a resend; it sends nothing itself.
    EXPECT_TRUE(rig.ctrl().empty());
}

TEST(SettingsControllerPage, OffFormAndIntervalsSendNothingAtOnce)
{
    DisplayRig rig(4);
    ControllerPageContents page;
    // The two off-form toggles act as a pair: turning one on moves progctrlOutSel to its index.
    page.offForm[1].setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(progctrlOutSel, 1);
    page.offForm[0].setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(progctrlOutSel, 0);
    page.intervalEn.setToggleState(true, juce::sendNotificationSync);
    page.intervalSE.setValue(12.0, juce::sendNotificationSync);
    page.intervalRT.setValue(4.0, juce::sendNotificationSync);
    EXPECT_EQ(progctrlIntervalEn, 1);
    EXPECT_EQ(progctrlIntervalSE, 12);
    EXPECT_EQ(progctrlIntervalRT, 4);
    EXPECT_TRUE(rig.ctrl().empty());
    // Type 4 paces its messages through pauses, so an empty pause log shows that nothing was sent.
    EXPECT_TRUE(rig.pauses().empty());
}

TEST(SettingsControllerPage, KeyRowsOfTheWrongLengthAreRestoredAndValidOnesUsedAtOnce)
{
    LogicRig rig;
    pckeyRow2 = "QWERTYUI";
    pckeyRow3 = "ASDFGHJK";
    pckeyRow4 = "ZXCVBNM,";
    pckeyFunc = "1234";
    ControllerPageContents page;
    struct Case { juce::TextEditor* editor; juce::String* row; juce::String shorter, valid; };
    // Each editor gets a text that is too short (an empty text for row 4) and a valid replacement
    // of the right length: 8 characters for rows, 4 for the function keys.
    const Case cases[] = {
        { &page.keyRow2, &pckeyRow2, "QWERTY", "12345678" },
        { &page.keyRow3, &pckeyRow3, "A", "POIUYTRE" },
        { &page.keyRow4, &pckeyRow4, "", "[];/-+.," },
        { &page.keyFunc, &pckeyFunc, "QW", "5678" },
    };
    for (const auto& c : cases)
    {
        const juce::String before = *c.row;
        // Return, then the loss of focus, each with too few characters.
        for (int how = 0; how < 2; ++how)
        {
            Type(*c.editor, c.shorter);
            if (how == 0)
                c.editor->onReturnKey();
            else
                c.editor->onFocusLost();
            // The editor shows the old row again and the global keeps it.
            EXPECT_EQ(c.editor->getText(), before);
            EXPECT_EQ(*c.row, before);
        }
        Type(*c.editor, c.valid);
        c.editor->onReturnKey();
        EXPECT_EQ(*c.row, c.valid);
    }
    // The computer keys and their captions use the new rows at once.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(keyName32[8 + i], juce::String::charToString(pckeyRow2[i]));
        EXPECT_EQ(keyName32[24 + i], juce::String::charToString(pckeyRow4[i]));
    }
    // "5678" went in for the function keys, so the fourth caption is "8".
    EXPECT_EQ(keyNameFunc[3], "8");

    // A valid row left by the focus is taken the same way.
    Type(page.keyRow3, "ZXCVBNM,");
    page.keyRow3.onFocusLost();
    EXPECT_EQ(pckeyRow3, "ZXCVBNM,");
    // Caption 16 is the first character of row 3.
    EXPECT_EQ(keyName32[16], "Z");
}

TEST(SettingsControllerPage, KeyEditorsTakeOnlyTheAssignableCharactersUpToTheirLength)
{
    LogicRig rig;
    ControllerPageContents page;
    struct Case { juce::TextEditor* editor; const char* typed; const char* shown; };
    // Lower case is shifted up, characters that cannot be assigned are dropped, and the rest is
    // cut to 8 or 4. "z,x.c/v-b+n;m[]" keeps its first eight accepted characters, "Z,X.C/V-",
    // while every character of "<>?:@#~ {}" is refused, leaving "".
    const Case cases[] = {
        { &page.keyRow2, "QWERTYUIOP", "QWERTYUI" },
        { &page.keyRow3, "a s!d\"f(g)h=j k*l", "ASDFGHJK" },
        { &page.keyRow4, "<>?:@#~ {}", "" },
        { &page.keyRow4, "z,x.c/v-b+n;m[]", "Z,X.C/V-" },
        { &page.keyFunc, "A1B2C", "A1B2" },
        { &page.keyFunc, "\t\xc3\xa9q w", "QW" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        c.editor->setText("", false);
        // Inserting at the caret goes through the editor's input filter, as typing does; setText
        // above bypasses it without notification.
        c.editor->insertTextAtCaret(juce::String::fromUTF8(c.typed));
        EXPECT_EQ(c.editor->getText(), c.shown);
    }
    // Typing over a selection may replace it up to the length.
    page.keyFunc.setText("1234", false);
    page.keyFunc.setHighlightedRegion({ 1, 3 });
    page.keyFunc.insertTextAtCaret("ABCD");
    // The selection covers "23", which leaves room for 4 - 2 = 2 of the four typed characters, so
    // "AB" goes in and "1AB4" results.
    EXPECT_EQ(page.keyFunc.getText(), "1AB4");
}

TEST(SettingsControllerPage, DisplayInformationAsksForOneRepaint)
{
    LogicRig rig;
    isCSInfo = true;
    ControllerPageContents page;
    page.displayInfo.setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(isCSInfo);
    // One handler run means exactly one repaint.
    EXPECT_EQ(rig.repaints, 1);
}

// ===========================================================================
// Playback page
// ===========================================================================
TEST(SettingsPlaybackPage, PaintLaysOutEveryRowAndTakesItsHeight)
{
    LogicRig rig;
    PlaybackPageContents page;
    EXPECT_EQ(page.getHeight(), 10000);
    Paint(page);
    // The playback page keeps the width of 590 and takes 700 as its height.
    EXPECT_EQ(page.getHeight(), 700);
    const int W = 590;
    auto& dev = *rig.midiDev;
    // Route rows are 30 apart (0 at 40, 3 at 130), as are the plug-in rows from 370 to 460; the
    // delete button keeps 10 pixels from the right edge.
    ExpectBounds({
        { &page.route[0], { 80, 40, W - 90, 20 } },
        { &page.route[3], { 80, 130, W - 90, 20 } },
        { &page.volume, { 80, 210, W - 90, 20 } },
        { &dev.midiOutInst.combo, { 10, 290, W - 20, 20 } },
        { &page.load[0], { 80, 370, 70, 24 } },
        { &page.window[0], { 155, 370, 70, 24 } },
        { &page.pluginName[0], { 230, 370, W - 280, 20 } },
        { &page.unload[0], { W - 34, 370, 24, 24 } },
        { &page.load[3], { 80, 460, 70, 24 } },
        { &page.unload[3], { W - 34, 460, 24, 24 } },
        { &page.deviceSelector, { 10, 540, 120, 24 } },
        { &page.syncOn, { 7, 620, 50, 20 } },
        { &dev.midiOutSync.combo, { 10, 650, W - 20, 20 } },
    });
    // Item index 2 is the third route choice.
    EXPECT_EQ(page.route[1].getItemText(2), "Plug-in 1");
    EXPECT_EQ(page.load[2].getButtonText(), "Load");
    EXPECT_EQ(page.window[2].getButtonText(), "Window");
    EXPECT_EQ(page.unload[2].getButtonText(), "X");
    EXPECT_TRUE(page.pluginName[2].isReadOnly());
    EXPECT_EQ(page.volume.getMaximum(), 100.0);
    EXPECT_EQ(dev.midiOutSync.combo.getTextWhenNothingSelected(), "(The same as a \"MIDI Out\" device)");
}

// The plug-in section names its four slots and offers VST3 only: the Linux
// build hosts no other instrument format.
TEST(SettingsPlaybackPage, PluginSectionTexts)
{
    LogicRig rig;
    PlaybackPageContents page;
    // The first paint fixes the layout, and the second is the image the text checks read.
    Paint(page);
    const juce::Image shot = Paint(page);
    const int W = page.getWidth();
    struct Row { Drawn kind; juce::String text; juce::Rectangle<int> box; };
    const Row rows[] = {
        { Drawn::Title, "Plug-in Host (VST3 instrument)", { 0, 340, W, 20 } },
        { Drawn::Label, "Plug-in 1", { 10, 370, 70, 20 } },
        { Drawn::Label, "Plug-in 2", { 10, 400, 70, 20 } },
        { Drawn::Label, "Plug-in 3", { 10, 430, 70, 20 } },
        { Drawn::Label, "Plug-in 4", { 10, 460, 70, 20 } },
    };
    for (const auto& r : rows)
        EXPECT_TRUE(ShowsText(page, shot, r.kind, r.text, r.box));
}

TEST(SettingsPlaybackPage, RoutesNeverChosenBecomeMidiOutOrTestSound)
{
    struct Case { bool instPort; int expect; };
    // With an instrument port an unchosen route becomes 2, and without one it becomes 1.
    for (const auto& c : { Case { true, 2 }, Case { false, 1 } })
    {
        LogicRig rig(c.instPort);
        // Zero marks a route never chosen.
        routingType[0] = routingType[1] = routingType[3] = 0;
        routingType[2] = 5;   // already chosen: kept
        PlaybackPageContents page;
        EXPECT_EQ(routingType[0], c.expect);
        EXPECT_EQ(routingType[1], c.expect);
        EXPECT_EQ(routingType[2], 5);
        EXPECT_EQ(routingType[3], c.expect);
        // The combo shows the resolved route, since route value and item id are equal.
        EXPECT_EQ(page.route[0].getSelectedId(), c.expect);
        EXPECT_EQ(page.route[2].getSelectedId(), 5);
        // Building the page sends nothing.
        EXPECT_TRUE(rig.inst().empty());
        EXPECT_TRUE(rig.drainSynth().empty());
    }
}

TEST(SettingsPlaybackPage, RouteChangeSilencesTheOldRouteThenSendsVolumeAndProgramOnTheNew)
{
    LogicRig rig;
    routingType[1] = 2;
    midiCh[1] = 5;
    chVol[5] = 90;
    chPrg[5] = 12;
    // The previous-value records start at 0, so the new route's volume and program count as
    // unsent.
    chVolPre[5] = chPrgPre[5] = 0;
    PlaybackPageContents page;
    // Silence flags set while the rig was set up would otherwise look like the route change's
    // doing.
    ClearSilenceRequests(rig);

    // Id 1 is the test-sound route, replacing MIDI Out (2).
    page.route[1].setSelectedId(1, juce::sendNotificationSync);

    EXPECT_EQ(routingType[1], 1);
    // Old route: All Sound Off and All Notes Off on all 16 channels of the port.
    const auto inst = rig.inst();
    // 16 channels times 2 messages makes 32, running from channel 1's 0xB0 120 to channel 16's
    // 0xBF 123.
    ASSERT_EQ(inst.size(), 32u);
    EXPECT_EQ(inst[0], B({ 0xB0, 120, 0 }));
    EXPECT_EQ(inst[31], B({ 0xBF, 123, 0 }));
    // New route: the channel's volume and program, recorded as sent.
    EXPECT_EQ(rig.drainSynth(), (ByteList { B({ 0xB5, 7, 90 }), B({ 0xC5, 12 }) }));
    EXPECT_EQ(chVolPre[5], 90);
    EXPECT_EQ(chPrgPre[5], 12);
    // The port's test sound was not touched.
    EXPECT_FALSE(rig.synth.isReqAllSoundOff.load());

    // The route already selected: nothing.
    rig.clearPorts();
    // Selecting the id already shown sends no change.
    page.route[1].setSelectedId(1, juce::sendNotificationSync);
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_TRUE(rig.drainSynth().empty());
}

TEST(SettingsPlaybackPage, LeavingAFallingBackRouteAlsoSilencesTheTestSound)
{
    // Each case gives whether the instrument port exists, whether plug-in slot 2 holds an
    // instance, the old and new route, and which sound sources the switch must silence (-1 for no
    // slot).
    struct Case { const char* what; bool instPort; bool slotLoaded; int from, to; bool synthSilenced; int slotSilenced; };
    // Route 2 with no port and route 4 with an empty slot both play through the test sound, so
    // leaving either must also silence the synth. When the port exists or the slot is loaded, only
    // the route's own target is affected.
    const Case cases[] = {
        { "MIDI Out without a port", false, false, 2, 3, true, -1 },
        { "MIDI Out with a port", true, false, 2, 1, false, -1 },
        { "empty plug-in slot 2", true, false, 4, 2, true, 1 },
        { "loaded plug-in slot 2", true, true, 4, 1, false, 1 },
        { "test sound", true, false, 1, 2, true, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogicRig rig(c.instPort);
        if (c.slotLoaded)
            rig.slots[1].swapInstance(std::make_unique<StandInInstrument>());
        routingType[0] = c.from;
        PlaybackPageContents page;
        // A note held on the old route.
        SendMidiOutPlay(0, 0, 0x90, 60, 100);
        // The synth's queue is emptied, so only the switch's effect remains.
        rig.drainSynth();
        ClearSilenceRequests(rig);

        page.route[0].setSelectedId(c.to, juce::sendNotificationSync);

        EXPECT_EQ(rig.synth.isReqAllSoundOff.load(), c.synthSilenced);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(rig.slots[s].isReqAllSoundOff.load(), s == c.slotSilenced) << s;
        // The slot is emptied before the rig goes out of scope.
        rig.slots[1].swapInstance(nullptr);
    }
}

TEST(SettingsPlaybackPage, VolumeSyncAndNameFields)
{
    PlayRig rig;
    synthOutLevel = 20;
    isSyncEn = 0;
    rig.slots[2].pluginName = "Fixture Synth";
    PlaybackPageContents page;
    // The volume slider and name fields take their start values from synthOutLevel and the slots.
    EXPECT_EQ(page.volume.getValue(), 20.0);
    EXPECT_EQ(page.pluginName[2].getText(), "Fixture Synth");
    EXPECT_EQ(page.pluginName[0].getText(), "");

    page.volume.setValue(73.0, juce::sendNotificationSync);
    EXPECT_EQ(synthOutLevel.load(), 73u);

    // Sync governs the next ticks: clock only while on; turning it off sends no Stop.
    rig.start();
    rig.run(48);
    EXPECT_TRUE(rig.syncEv().empty());
    page.syncOn.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(isSyncEn, 1u);
    rig.clearLogs();
    rig.run(48);
    EXPECT_FALSE(rig.syncEv().empty());
    // Turning sync off must leave the next span empty, so no Stop is sent either.
    page.syncOn.setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(isSyncEn, 0u);
    rig.clearLogs();
    rig.run(48);
    EXPECT_TRUE(rig.syncEv().empty());

    // The name fields follow the slots when refreshed.
    rig.slots[2].pluginName = "";
    rig.slots[0].pluginName = "Other";
    // The names are read from the slots again only when asked.
    page.RefreshPluginNames();
    EXPECT_EQ(page.pluginName[2].getText(), "");
    EXPECT_EQ(page.pluginName[0].getText(), "Other");
}

// ===========================================================================
// Tabs and the window's content
// ===========================================================================
TEST(SettingsContent, TabsCloseButtonAndEveryContentsHeightAfterPaint)
{
    LogicRig rig;
    SettingsComponent content;
    content.setSize(600, 400);
    // The tabs take the full width and all but the bottom 42 pixels. The close button sits 10
    // pixels from the right (600 - 90 - 10 = 500) and 8 from the bottom (400 - 24 - 8 = 368).
    EXPECT_EQ(content.tabs.getBounds(), juce::Rectangle<int>(0, 0, 600, 358));
    EXPECT_EQ(content.closeButton.getBounds(), juce::Rectangle<int>(500, 368, 90, 24));
    EXPECT_EQ(content.closeButton.getButtonText(), "Close");
    EXPECT_EQ(content.tabs.getTabNames(), juce::StringArray({ "Controller", "Playback", "Preferences", "About" }));
    EXPECT_EQ(content.tabs.getOrientation(), juce::TabbedButtonBar::TabsAtTop);
    const auto bg = content.findColour(juce::ResizableWindow::backgroundColourId);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(content.tabs.getTabBackgroundColour(i), bg);

    struct Page { int tab; int height; };
    // These heights match those asserted for each page's own paint test, with the About page at
    // 390.
    for (const auto& p : { Page { 0, 938 }, Page { 1, 700 }, Page { 2, 1240 }, Page { 3, 390 } })
    {
        content.tabs.setCurrentTabIndex(p.tab);
        auto* page = content.tabs.getTabContentComponent(p.tab);
        // Each tab page holds a viewport as its first child, and the viewport scrolls the contents
        // component.
        auto* viewport = dynamic_cast<juce::Viewport*>(page->getChildComponent(0));
        ASSERT_NE(viewport, nullptr);
        auto* contents = viewport->getViewedComponent();
        EXPECT_EQ(contents->getHeight(), 10000) << "before its first paint";
        Paint(*page);
        // The viewport fills its tab page, while the contents keep the page width of 590.
        EXPECT_EQ(viewport->getBounds(), page->getLocalBounds());
        EXPECT_EQ(contents->getWidth(), 590);
        EXPECT_EQ(contents->getHeight(), p.height);
        // Taller than the page: it scrolls vertically.
        EXPECT_GT(contents->getHeight(), page->getHeight());
    }
}

TEST(SettingsContent, ThePlaybackPageHasOneOwnerWhateverOrderTheTabsGoIn)
{
    LogicRig rig;
    rig.slots[1].pluginName = "Fixture Synth";
    auto tabs = std::make_unique<SettingsTabbedComponent>();
    // The tabs keep a handle on the playback page so it can be found without a tab index.
    auto* page = tabs->GetPlaybackPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(tabs->getTabContentComponent(1), page);
    // The name fields read the slots when the page is built.
    EXPECT_EQ(page->contents.pluginName[1].getText(), "Fixture Synth");

    // The tab list lets the page go first: nothing else deletes it again.
    tabs->clearTabs();
    EXPECT_EQ(tabs->GetPlaybackPage(), nullptr);
    tabs.reset();
}

TEST(SettingsContent, ClosingGivesTheDeviceCombosBackWithTheirSelection)
{
    LogicRig rig;
    auto& dev = *rig.midiDev;
    // The five combos are owned by the device manager, which outlives every settings window.
    juce::ComboBox* combos[] = { &dev.midiInCtrl.combo, &dev.midiOutCtrl.combo, &dev.midiInExtKb.combo,
                                 &dev.midiOutInst.combo, &dev.midiOutSync.combo };
    std::vector<int> selected;
    for (auto* c : combos)
        selected.push_back(c->getSelectedId());
    {
        SettingsComponent content;
        for (auto* c : combos)
            EXPECT_NE(c->getParentComponent(), nullptr);
    }
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(combos[i]->getParentComponent(), nullptr);
        EXPECT_EQ(combos[i]->getSelectedId(), selected[i]);
        // The selections are non-zero, so keeping them proves something.
        EXPECT_NE(selected[i], 0);
    }
    // Shown again by the next window.
    SettingsComponent again;
    // The sync combo reappears inside the new window's playback contents.
    EXPECT_EQ(dev.midiOutSync.combo.getParentComponent(), &again.tabs.GetPlaybackPage()->contents);
}

// ===========================================================================
// The controller switch against a display pass on another thread
// ===========================================================================
TEST(SettingsControllerPageThreaded, NoPadColourGetsBetweenTheOldResetAndTheNewTables)
{
    DisplayRig rig(0);
    ControllerPageContents page;
    std::atomic<bool> stop { false };
    std::atomic<int> passes { 0 };
    // The tick thread refreshes the pads all the time.
    std::thread ticker([&] {
        while (!stop.load())
        {
            {
                LOGIC_LOCK;
                // The pass count picks which of 64 cells to colour, so pad messages keep coming.
                dispBuf[viewMode][passes.load() % 64] = D_GREEN;
            }
            DispFinal(0);
            passes.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Waiting for 20 passes makes sure passes are running when the switch happens, and the 20
    // after it let them run on under the new type.
    while (passes.load() < 20)
        std::this_thread::yield();
    // Id 4 is type 3.
    page.ctrlType.setSelectedId(4, juce::sendNotificationSync);   // APC mini
    const int after = passes.load();
    while (passes.load() < after + 20)
        std::this_thread::yield();
    stop = true;
    ticker.join();

    // Find the old type's reset; the new type's reset must follow it at once.
    const auto sent = rig.ctrl();
    // The messages go from type 0's reset to type 3's, with no start-up messages between them.
    const auto oldReset = LedReset(0), newReset = LedReset(3);
    // The old reset must appear whole, and pad messages may come before it or after the new reset
    // but not inside either.
    auto at = std::search(sent.begin(), sent.end(), oldReset.begin(), oldReset.end());
    ASSERT_NE(at, sent.end()) << "old reset not found whole";
    const auto next = at + (long) oldReset.size();
    // At least a whole new reset must follow the old one, so the comparison below cannot read past
    // the end.
    ASSERT_GE(sent.end() - next, (long) newReset.size());
    EXPECT_TRUE(std::equal(newReset.begin(), newReset.end(), next)) << "something came between the two resets";
}
