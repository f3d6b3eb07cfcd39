// The MIDI device manager against the virtual back end: roles, device lists,
// the poll, the combo boxes, opening and closing ports, and sends that meet
// ports being closed.
#include "MidiRig.h"
#include "PlaybackRig.h"
#include <thread>

namespace
{
// Counts exact matches of one entry in the open log, so a test can show a port was opened once and
// not reopened by a later poll or reselection.
int CountOf(const std::vector<juce::String>& log, const juce::String& entry)
{
    return (int) std::count(log.begin(), log.end(), entry);
}

// Renders each combo item as "id:text", so one comparison checks the ids, the captions and their
// order together, e.g. "1:Ctrl Out".
std::vector<juce::String> ComboItems(juce::ComboBox& c)
{
    std::vector<juce::String> items;
    for (int i = 0; i < c.getNumItems(); ++i)
        items.push_back(juce::String(c.getItemId(i)) + ":" + c.getItemText(i));
    return items;
}

// The two messages a channel gets when it starts on a port: control change 7 with the volume, then
// a program change. The channel is added to the status byte, so channel 2 with volume 102 and
// program 12 gives 0xB2 7 102 and then 0xC2 12.
ByteList ChannelStartUp(int ch, int vol, int prg)
{
    return { B({ 0xB0 + ch, 7, vol }), B({ 0xC0 + ch, prg }) };
}
} // namespace

using MidiDevTest = MidiRigTest;

TEST_F(MidiDevTest, WithNoDeviceTheCombosOfferOnlyDisconnectAndNothingOpens)
{
    // Every virtual port is removed in both directions, so the poll below finds no device at all.
    for (auto* n : { CTRL_OUT, INST_OUT, SYNC_OUT })
        midi().removeOutput(n);
    for (auto* n : { CTRL_IN, KB_IN })
        midi().removeInput(n);
    // Saved names for roles whose devices are absent, so the test can show that a missing device
    // neither opens nor erases the saved name.
    midiInCtrlName = CTRL_IN;
    midiOutCtrlName = CTRL_OUT;
    dev().poll();
    for (auto* role : { &dev().midiInCtrl, &dev().midiInExtKb, &dev().midiOutCtrl, &dev().midiOutInst, &dev().midiOutSync })
    {
        // With no devices the disconnect entry is the only item and takes id 1, because its id is
        // always one past the device count.
        EXPECT_EQ(ComboItems(role->combo), (std::vector<juce::String> { "1:( Disconnect )" }));
        EXPECT_TRUE(role->deviceNames.empty());
        EXPECT_EQ(role->index, -1);
    }
    // The saved names matched nothing, so nothing was opened and no alert was raised.
    EXPECT_TRUE(midi().openLog().empty());
    EXPECT_TRUE(rig.alerts.empty());
    EXPECT_EQ(midiInCtrlName, CTRL_IN);

    // Disconnecting still forgets the saved name.
    EXPECT_TRUE(dev().selectDevice(dev().midiOutCtrl, false, ""));
    // An explicit disconnect clears the saved name, even though no device was ever open for that
    // role.
    EXPECT_EQ(midiOutCtrlName, "");
    // So does choosing "( Disconnect )" in the combo box.
    dev().midiInCtrl.combo.setSelectedId(1, juce::sendNotificationSync);
    // Choosing id 1 here means "( Disconnect )" because the device list is empty.
    EXPECT_EQ(midiInCtrlName, "");
}

// With no saved names, a poll fills every combo with the devices in port order, ids counting from
// 1 and the disconnect entry last, but selects nothing.
TEST_F(MidiDevTest, CombosListTheDevicesThenDisconnect)
{
    dev().poll();
    // Output combos offer all three outputs, including ones other roles may hold; inputs are
    // listed separately, as the next check shows.
    EXPECT_EQ(ComboItems(dev().midiOutInst.combo),
              (std::vector<juce::String> { "1:Ctrl Out", "2:Inst Out", "3:Sync Out", "4:( Disconnect )" }));
    EXPECT_EQ(ComboItems(dev().midiInExtKb.combo), (std::vector<juce::String> { "1:Ctrl In", "2:Kb In", "3:( Disconnect )" }));
    EXPECT_EQ(dev().midiInCtrl.deviceNames, (std::vector<juce::String> { CTRL_IN, KB_IN }));
    for (auto* role : { &dev().midiInCtrl, &dev().midiOutSync })
    {
        // The combos never take keyboard focus, and after this poll none of them has a selection
        // (id 0).
        EXPECT_FALSE(role->combo.getWantsKeyboardFocus());
        EXPECT_TRUE(role->combo.isVisible());
        EXPECT_EQ(role->combo.getSelectedId(), 0);
    }
}

// Five saved names, one per role. The first poll opens them in a fixed order, the two inputs first
// and then the three outputs, and it sends each track's start-up messages by its route: route 2 to
// the instrument port and route 1 to the synth. Track 3 has route 0, so nothing is sent for it,
// yet its stored values are still updated.
TEST_F(MidiDevTest, SavedNamesOpenOnTheFirstPollInRoleOrderWithTheirStartUpMessages)
{
    midiInCtrlName = CTRL_IN;
    midiInExtKbName = KB_IN;
    midiOutCtrlName = CTRL_OUT;
    midiOutInstName = INST_OUT;
    midiOutSyncName = SYNC_OUT;
    routingType[0] = 2;
    routingType[1] = 2;
    routingType[2] = 1;
    routingType[3] = 0;
    // Channel numbers equal the track numbers, so chVol, chPrg and their stored copies can be
    // indexed by track here.
    const u8 channels[4] = { 0, 1, 2, 3 };
    for (int t = 0; t < 4; ++t)
    {
        midiCh[t] = channels[t];
        chVol[t] = (u8) (100 + t);
        chPrg[t] = (u8) (10 + t);
        // The stored copies are zeroed, so the checks further down can see the start-up write
        // them.
        chVolPre[t] = chPrgPre[t] = 0;
    }
    // The picture has been merged once already (no controller port yet).
    midiCtrlType = 1;
    MakeTable();
    SetDispVal();
    DispFinal(0);
    // A value other than off in every pad lets the test see the controller's opening reset the
    // whole picture to D_OFF.
    for (auto& d : dispData)
        d = D_AMBER;
    EXPECT_EQ(isReqRefreshDisp, 0);

    EXPECT_TRUE(midi().openLog().empty());
    dev().poll();
    // Combo ids are the list index plus one: Inst Out is the second output, so it is index 1 and
    // id 2.
    EXPECT_EQ(dev().midiOutInst.combo.getSelectedId(), 2);

    EXPECT_EQ(midi().openLog(), (std::vector<juce::String> { "in:Ctrl In", "in:Kb In", "out:Ctrl Out", "out:Inst Out", "out:Sync Out" }));
    EXPECT_EQ(dev().midiInExtKb.name, KB_IN);
    // Kb In is the second input, so its index is 1; Sync Out is the third output, so its index is
    // 2.
    EXPECT_EQ(dev().midiInExtKb.index, 1);
    EXPECT_EQ(dev().midiOutSync.name, SYNC_OUT);
    EXPECT_EQ(dev().midiOutSync.index, 2);
    EXPECT_EQ(midiOutInstName, INST_OUT);

    // Track 2 uses route 1, so its volume and program go to the synth and not to a port.
    EXPECT_EQ(rig.drainSynth(), ChannelStartUp(2, 102, 12));

    // Instrument output: each track's volume and program by the track's route.
    ByteList inst = ChannelStartUp(0, 100, 10);
    for (auto& m : ChannelStartUp(1, 101, 11))
        inst.push_back(m);
    EXPECT_EQ(rig.inst(), inst);
    for (int c = 0; c < 4; ++c)
    {
        // All four stored copies are set, including track 3's, although route 0 sent nothing for
        // it.
        EXPECT_EQ(chVolPre[c], 100 + c);
        EXPECT_EQ(chPrgPre[c], 10 + c);
    }
    EXPECT_TRUE(rig.sync().empty());
    EXPECT_TRUE(rig.alerts.empty());

    // Controller output: its start-up message, and the next merge resends
    // every pad although the picture did not change.
    EXPECT_EQ(rig.ctrl(), ByteList { B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x18, 0x22, 0x00, 0xF7 }) });
    // Opening the controller resets every pad to D_OFF and sets isReqRefreshDisp. The next merge
    // therefore sends all NUM_PADS pads even though the picture did not change, and the merge
    // after that sends nothing.
    for (auto d : dispData)
        EXPECT_EQ(d, D_OFF);
    EXPECT_EQ(isReqRefreshDisp, 1);
    rig.clearPorts();
    DispFinal(0);
    EXPECT_EQ(rig.ctrl().size(), (size_t) NUM_PADS);
    rig.clearPorts();
    DispFinal(0);
    EXPECT_TRUE(rig.ctrl().empty());

    // Later polls select nothing again: a role disconnected stays so.
    dev().selectDevice(dev().midiOutSync, false, "");
    // Only the first poll of a manager selects the saved names, so this poll leaves the
    // disconnected sync role empty and Sync Out appears in the open log just once.
    dev().poll();
    EXPECT_EQ(dev().midiOutSync.index, -1);
    EXPECT_EQ(CountOf(midi().openLog(), "out:Sync Out"), 1);
    EXPECT_TRUE(dev().isInitDone());
}

// A saved name that matches no device opens nothing and stays in the global, ready for the next
// start.
TEST_F(MidiDevTest, ASavedNameThatMatchesNoDeviceOpensNothingAndIsKept)
{
    midiOutCtrlName = "Gone Out";
    // The controller input has no saved name, so the open log can only show the missing output.
    midiInCtrlName = "";
    dev().poll();
    EXPECT_TRUE(midi().openLog().empty());
    EXPECT_EQ(midiOutCtrlName, "Gone Out");
    EXPECT_EQ(dev().midiOutCtrl.combo.getSelectedId(), 0);

    // It is not opened when it appears later in the run either.
    midi().addOutput("Gone Out");
    // By now the first poll has passed, so the device that has just appeared is not opened,
    // although its name is still saved.
    dev().poll();
    EXPECT_TRUE(midi().openLog().empty());
    EXPECT_EQ(dev().midiOutCtrl.name, "");
}

// The first-poll flag is held by each manager: a replacement manager selects the saved names again
// on its own first poll, which is why Sync Out is opened a second time.
TEST_F(MidiDevTest, TheOnceFlagBelongsToEachManager)
{
    midiOutSyncName = SYNC_OUT;
    dev().poll();
    EXPECT_EQ(dev().midiOutSync.name, SYNC_OUT);

    // A second manager selects the saved names on its own first poll.
    rig.midiDev.reset();
    // The global send target is pointed at the replacement, because the manager it named has just
    // been destroyed.
    rig.midiDev = std::make_unique<MidiDev>(nullptr);
    deviceTargets.midiDev = rig.midiDev.get();
    EXPECT_FALSE(rig.midiDev->isInitDone());
    rig.midiDev->poll();
    EXPECT_EQ(rig.midiDev->midiOutSync.name, SYNC_OUT);
    EXPECT_EQ(CountOf(midi().openLog(), "out:Sync Out"), 2);
}

// Disconnecting the instrument role sends the silencing messages to the old port before it closes,
// and flags all sound off on the synth and on every plugin slot. It then clears the role, its
// combo selection and the saved name, so afterwards a route-2 note falls back to the synth.
TEST_F(MidiDevTest, DisconnectOnTheInstrumentPortSilencesItAndClearsTheRole)
{
    openAll();
    auto& inst = dev().midiOutInst;
    // The disconnect entry's id is one past the device count: with three outputs it is 4, matching
    // the combo listing in the earlier test.
    const int disconnectId = (int) inst.deviceNames.size() + 1;
    EXPECT_EQ(inst.combo.getItemText(inst.combo.indexOfItemId(disconnectId)), "( Disconnect )");
    // The selection is set without a notification and the handler is then called directly, so it
    // runs exactly once, on this thread.
    inst.combo.setSelectedId(disconnectId, juce::dontSendNotification);
    dev().ComboMidiDevChanged(inst, false);

    EXPECT_EQ(rig.inst(), SilencingMessages());
    EXPECT_TRUE(rig.synth.isReqAllSoundOff.load());
    for (auto& s : rig.slots)
        EXPECT_TRUE(s.isReqAllSoundOff.load());
    EXPECT_FALSE(midi().isOutputOpen(INST_OUT));
    EXPECT_EQ(inst.name, "");
    EXPECT_EQ(inst.index, -1);
    EXPECT_EQ(inst.combo.getSelectedId(), 0);
    EXPECT_EQ(midiOutInstName, "");       // the settings file stores ""
    EXPECT_FALSE(dev().hasInstPort());

    // Nothing reaches the closed port afterwards; route 2 falls back to the test sound.
    rig.clearPorts();
    routingType[0] = 2;
    SendMidiOutPlay(0, 0, 0x90, 60, 100);
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_EQ(rig.drainSynth(), ByteList { B({ 0x90, 60, 100 }) });
}

// Disconnecting the controller output or the keyboard input sends no silencing and raises no
// sound-off flag; only the instrument role does that. With the controller role empty, a send to it
// returns false.
TEST_F(MidiDevTest, DisconnectOnAnInputOrOutputWithoutSilencingForOtherRoles)
{
    openAll();
    dev().selectDevice(dev().midiOutCtrl, false, "");
    dev().selectDevice(dev().midiInExtKb, true, "");
    EXPECT_TRUE(rig.ctrl().empty());
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_FALSE(rig.synth.isReqAllSoundOff.load());
    EXPECT_FALSE(midi().isOutputOpen(CTRL_OUT));
    EXPECT_FALSE(midi().isInputOpen(KB_IN));
    EXPECT_EQ(midiOutCtrlName, "");
    EXPECT_EQ(midiInExtKbName, "");
    EXPECT_FALSE(dev().sendToMidiOutCtrl(juce::MidiMessage(0x90, 1, 1)));
}

// When the instrument role switches devices, the old port gets the silencing messages and is
// closed. Each route-2 track then sends its volume and program to the new port; track 3 uses
// channel 9, so its pair comes last as 0xB9 7 77 and 0xC9 3.
TEST_F(MidiDevTest, AnotherInstrumentDeviceSilencesTheOldOneThenSendsTheChannelMessages)
{
    midi().addOutput("Inst B");
    openAll();
    for (int& r : routingType)
        r = 2;
    for (int t = 0; t < 4; ++t)
        midiCh[t] = (u8) (t == 3 ? 9 : t);
    chVol[9] = 77;
    chPrg[9] = 3;

    ASSERT_TRUE(dev().selectDevice(dev().midiOutInst, false, "Inst B"));
    EXPECT_EQ(rig.inst(), SilencingMessages());
    EXPECT_FALSE(midi().isOutputOpen(INST_OUT));
    EXPECT_TRUE(rig.synth.isReqAllSoundOff.load());
    const auto got = midi().sentBytes("Inst B");
    // Four route-2 tracks times two messages each gives 8, and the last pair belongs to track 3.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[6], B({ 0xB9, 7, 77 }));
    EXPECT_EQ(got[7], B({ 0xC9, 3 }));
    EXPECT_EQ(chVolPre[9], 77);
    EXPECT_EQ(chPrgPre[9], 3);
    EXPECT_EQ(midiOutInstName, "Inst B");
    // Inst B was added after the three virtual outputs, so it is index 3.
    EXPECT_EQ(dev().midiOutInst.index, 3);
}

// The audio side is flagged for all sound off even when the instrument role had no previous port
// to silence.
TEST_F(MidiDevTest, SelectingAnInstrumentForTheFirstTimeSilencesTheAudioSide)
{
    dev().poll();
    dev().selectDevice(dev().midiOutInst, false, INST_OUT);
    EXPECT_TRUE(rig.synth.isReqAllSoundOff.load());
    for (auto& s : rig.slots)
        EXPECT_TRUE(s.isReqAllSoundOff.load());
}

// For each controller type, opening the controller output sends that type's start-up messages;
// types 3 to 5 send none. The opening also resets the picture, so the next merge resends every
// pad, except with type 5, where no pad message is sent.
TEST_F(MidiDevTest, ControllerOutputStartsTheControllerAndRequestsAFullResend)
{
    dev().poll();
    struct Row { u32 type; ByteList startUp; };
    const Row rows[] = {
        { 0, { B({ 0xB0, 0, 0 }), B({ 0xB0, 0, 1 }) } },
        { 1, { B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x18, 0x22, 0x00, 0xF7 }) } },
        { 2, { B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x10, 0x2C, 0x03, 0xF7 }),
               B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x01, 0xF7 }),
               B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x01, 0xF7 }) } },
        { 3, {} },
        { 4, {} },
        { 5, {} },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "type " << r.type);
        midiCtrlType = r.type;
        MakeTable();
        progctrlIntervalEn = 0;
        progctrlIntervalRT = 0;
        // The role is disconnected first, so the selection below is a change of device; choosing
        // the same device again would change nothing, as a later test shows.
        dev().selectDevice(dev().midiOutCtrl, false, "");
        SetDispVal();
        // A merge with no controller port makes the stored picture current; filling it with green
        // then lets the test see the opening reset it to off.
        DispFinal(0);
        for (auto& d : dispData)
            d = D_GREEN;
        rig.clearPorts();

        ASSERT_TRUE(dev().selectDevice(dev().midiOutCtrl, false, CTRL_OUT));
        EXPECT_EQ(rig.ctrl(), r.startUp);
        for (auto d : dispData)
            EXPECT_EQ(d, D_OFF);
        EXPECT_EQ(isReqRefreshDisp, 1);
        EXPECT_EQ(midiOutCtrlName, CTRL_OUT);

        // The next merge sends every pad that has an LED.
        rig.clearPorts();
        DispFinal(0);
        // Type 5 sends no pad messages at all.
        EXPECT_EQ(rig.ctrl().size(), r.type == 5 ? 0u : (size_t) NUM_PADS);
    }
}

// Reselecting a role's current device through its combo does not reopen the port, sends no
// silencing or channel messages, and leaves the pad picture unchanged.
TEST_F(MidiDevTest, TheSameDeviceAgainChangesNothing)
{
    openAll();
    for (auto& d : dispData)
        d = D_RED;
    const auto opens = midi().openLog();
    for (auto* role : { &dev().midiOutCtrl, &dev().midiOutInst })
    {
        // Selected id = index + 1 picks the device the role already holds.
        role->combo.setSelectedId(role->index + 1, juce::dontSendNotification);
        dev().ComboMidiDevChanged(*role, false);
    }
    EXPECT_EQ(midi().openLog(), opens);
    EXPECT_TRUE(rig.inst().empty());            // no silencing, no channel messages
    EXPECT_FALSE(rig.synth.isReqAllSoundOff.load());
    EXPECT_EQ(dispData[5], D_RED);
}

// A selection of id 0, meaning nothing, makes the handler show the role's current device again
// without reopening it.
TEST_F(MidiDevTest, NothingSelectedShowsTheRolesDeviceAgain)
{
    openAll();
    auto& ctrl = dev().midiOutCtrl;
    ctrl.combo.setSelectedId(0, juce::dontSendNotification);
    dev().ComboMidiDevChanged(ctrl, false);
    EXPECT_EQ(ctrl.combo.getSelectedId(), 1);
    EXPECT_EQ(ctrl.index, 0);
    EXPECT_EQ(CountOf(midi().openLog(), "out:Ctrl Out"), 1);
    EXPECT_TRUE(midi().isOutputOpen(CTRL_OUT));
}

// A device held by another role is refused without an alert. The role that asked loses its old
// device, which is closed, and the role is cleared, while the holder keeps working.
TEST_F(MidiDevTest, ADeviceUsedByAnotherRoleIsRefusedSilently)
{
    openAll();
    // The external keyboard asks for the controller's input.
    EXPECT_FALSE(dev().selectDevice(dev().midiInExtKb, true, CTRL_IN));
    EXPECT_EQ(dev().midiInExtKb.combo.getSelectedId(), 0);
    EXPECT_EQ(dev().midiInExtKb.name, "");
    EXPECT_EQ(dev().midiInExtKb.index, -1);
    EXPECT_EQ(midiInExtKbName, "");
    EXPECT_EQ(CountOf(midi().openLog(), "in:Ctrl In"), 1);
    EXPECT_FALSE(midi().isInputOpen(KB_IN));     // the keyboard's old device is closed
    EXPECT_TRUE(rig.alerts.empty());
    // The controller keeps its input.
    EXPECT_EQ(dev().midiInCtrl.name, CTRL_IN);
    // The controller input still reaches the pad dispatcher after the refused request.
    fromCtrl({ 0x90, 16, 127 });       // Launchpad MK1: pad 8
    dispatch();
    EXPECT_EQ(pads, (PadEvents { { 8, 255, PAD_ON } }));

    // The sync output asks for the instrument's port: clock then goes there
    // through the instrument role.
    EXPECT_FALSE(dev().selectDevice(dev().midiOutSync, false, INST_OUT));
    EXPECT_EQ(dev().midiOutSync.combo.getSelectedId(), 0);
    EXPECT_FALSE(midi().isOutputOpen(SYNC_OUT));
    EXPECT_EQ(CountOf(midi().openLog(), "out:Inst Out"), 1);
    EXPECT_TRUE(rig.alerts.empty());
    // Sync is enabled here so that the sync send below actually produces a clock byte.
    isSyncEn = 1;
    SendMidiOut(MIDIOUT_SYNC, 0xF8, 0, 0);
    EXPECT_EQ(rig.inst(), ByteList { B({ 0xF8 }) });
    EXPECT_TRUE(rig.sync().empty());
}

// For each role, a failed open raises one alert titled "Error", with the direction and the device
// name in its text. It leaves the role empty and clears the saved name. A failed open is not
// recorded in the open log.
TEST_F(MidiDevTest, AnOpenFailureShowsTheExactAlertAndLeavesTheRoleUnassigned)
{
    dev().poll();
    struct Case { MidiDev::MidiDevStruct* role; bool isInput; const char* device; juce::String* global; const char* text; };
    const Case cases[] = {
        { &dev().midiInCtrl, true, CTRL_IN, &midiInCtrlName, "MIDI input device open error.\n  Ctrl In" },
        { &dev().midiInExtKb, true, KB_IN, &midiInExtKbName, "MIDI input device open error.\n  Kb In" },
        { &dev().midiOutCtrl, false, CTRL_OUT, &midiOutCtrlName, "MIDI output device open error.\n  Ctrl Out" },
        { &dev().midiOutInst, false, INST_OUT, &midiOutInstName, "MIDI output device open error.\n  Inst Out" },
        { &dev().midiOutSync, false, SYNC_OUT, &midiOutSyncName, "MIDI output device open error.\n  Sync Out" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.device);
        rig.alerts.clear();
        *c.global = c.device;
        midi().setOpenFails(c.device, true);
        EXPECT_FALSE(dev().selectDevice(*c.role, c.isInput, c.device));
        ASSERT_EQ(rig.alerts.size(), 1u);
        EXPECT_EQ(rig.alerts[0].first, "Error");
        EXPECT_EQ(rig.alerts[0].second, c.text);
        EXPECT_EQ(c.role->name, "");
        EXPECT_EQ(c.role->index, -1);
        EXPECT_EQ(c.role->combo.getSelectedId(), 0);
        EXPECT_EQ(*c.global, "");
    }
    EXPECT_TRUE(midi().openLog().empty());
    // No controller output opened, so a send to the controller role returns false.
    EXPECT_FALSE(dev().sendToMidiOutCtrl(juce::MidiMessage(0xF8)));

    // Once the device opens again it can be chosen.
    midi().setOpenFails(CTRL_OUT, false);
    EXPECT_TRUE(dev().selectDevice(dev().midiOutCtrl, false, CTRL_OUT));
}

// Inserting a port at the front shifts every list position by one. The poll moves each role's
// index and combo selection to the device's new position without reopening anything, and it leaves
// the new ports closed.
TEST_F(MidiDevTest, HotPlugKeepsOpenPortsAndAnInsertedDeviceRedirectsNoRole)
{
    openAll();
    routingType[0] = 2;
    midi().insertOutput(0, "New Out");
    midi().insertInput(0, "New In");
    dev().poll();

    // Every role keeps its port, at its new position.
    EXPECT_EQ(dev().midiOutCtrl.index, 1);
    EXPECT_EQ(dev().midiOutCtrl.combo.getSelectedId(), 2);
    EXPECT_EQ(dev().midiOutCtrl.combo.getText(), CTRL_OUT);
    EXPECT_EQ(dev().midiOutInst.index, 2);
    EXPECT_EQ(dev().midiOutSync.index, 3);
    EXPECT_EQ(dev().midiInCtrl.index, 1);
    EXPECT_EQ(dev().midiInExtKb.index, 2);
    EXPECT_EQ(ComboItems(dev().midiOutSync.combo),
              (std::vector<juce::String> { "1:New Out", "2:Ctrl Out", "3:Inst Out", "4:Sync Out", "5:( Disconnect )" }));
    EXPECT_EQ(dev().midiOutSync.combo.getSelectedId(), 4);
    EXPECT_FALSE(midi().isOutputOpen("New Out"));
    EXPECT_FALSE(midi().isInputOpen("New In"));
    // Five opens, all from openAll.
    EXPECT_EQ(midi().openLog().size(), 5u);      // nothing reopened

    // Sends reach each role's own device.
    isSyncEn = 1;
    SendMidiOutPlay(0, 0, 0x90, 60, 100);
    SendMidiOut(MIDIOUT_SYNC, 0xF8, 0, 0);
    SendMidiOut(MIDIOUT_CTRL, 0x90, 3, 5);
    EXPECT_EQ(rig.inst(), ByteList { B({ 0x90, 60, 100 }) });
    EXPECT_EQ(rig.sync(), ByteList { B({ 0xF8 }) });
    EXPECT_EQ(rig.ctrl(), ByteList { B({ 0x90, 3, 5 }) });
    EXPECT_TRUE(midi().sentBytes("New Out").empty());
    fromCtrl({ 0x90, 16, 127 });
    fromKb({ 0x90, 60, 1 });
    dispatch();
    // Input from both devices still reaches the dispatcher after the indexes have shifted.
    EXPECT_EQ(pads, (PadEvents { { 8, 255, PAD_ON }, { 255, 60, PAD_ON } }));
}

// When a device is unplugged, the poll closes its port and clears its role, but the saved names
// stay. A device that comes back is not reopened, because only a manager's first poll selects
// saved names.
TEST_F(MidiDevTest, AnUnpluggedDeviceClosesAndIsNotReopenedWhenItComesBack)
{
    openAll();
    routingType[0] = 2;
    isSyncEn = 1;
    midi().removeOutput(SYNC_OUT);
    midi().removeOutput(INST_OUT);
    midi().removeInput(KB_IN);
    dev().poll();

    EXPECT_FALSE(midi().isOutputOpen(SYNC_OUT));
    EXPECT_FALSE(midi().isOutputOpen(INST_OUT));
    EXPECT_FALSE(midi().isInputOpen(KB_IN));
    EXPECT_EQ(dev().midiOutInst.name, "");
    EXPECT_EQ(dev().midiOutInst.index, -1);
    EXPECT_EQ(dev().midiOutInst.combo.getSelectedId(), 0);
    EXPECT_EQ(dev().midiInExtKb.name, "");
    // The globals keep the names for the next start.
    EXPECT_EQ(midiOutInstName, INST_OUT);
    EXPECT_EQ(midiInExtKbName, KB_IN);
    // The controller is untouched.
    EXPECT_EQ(dev().midiOutCtrl.index, 0);
    EXPECT_TRUE(midi().isOutputOpen(CTRL_OUT));

    // Clock has no port, notes fall back to the test sound.
    SendMidiOut(MIDIOUT_SYNC, 0xF8, 0, 0);
    SendMidiOutPlay(0, 0, 0x90, 60, 100);
    EXPECT_EQ(rig.drainSynth(), ByteList { B({ 0x90, 60, 100 }) });

    midi().addOutput(INST_OUT);
    midi().addInput(KB_IN);
    dev().poll();
    EXPECT_FALSE(midi().isOutputOpen(INST_OUT));
    EXPECT_EQ(dev().midiOutInst.name, "");
    EXPECT_EQ(dev().midiOutInst.combo.getSelectedId(), 0);
    EXPECT_EQ(CountOf(midi().openLog(), "out:Inst Out"), 1);
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_TRUE(rig.ctrl().empty());
}

// Two outputs share the name "Pad" but have different ids, so the controller and the instrument
// can each hold one. Once only the id-2 device remains, at position 3, the instrument follows it
// and the controller loses its port, so a role is matched by the device's identifier and not only
// by its name.
TEST_F(MidiDevTest, SameNameDevicesAreTwoDevices)
{
    midi().addOutput("Pad", "id-1");
    midi().addOutput("Pad", "id-2");
    dev().poll();
    ASSERT_TRUE(dev().selectDevice(dev().midiOutCtrl, false, "Pad"));
    // The two "Pad" outputs come after the three virtual outputs, at indexes 3 and 4; the name
    // alone picks the first of them.
    EXPECT_EQ(dev().midiOutCtrl.index, 3);
    // The second "Pad" is another device: the instrument may open it.
    dev().midiOutInst.combo.setSelectedId(5, juce::dontSendNotification);
    dev().ComboMidiDevChanged(dev().midiOutInst, false);
    EXPECT_EQ(dev().midiOutInst.index, 4);
    // The first one goes away: only the controller loses its port.
    midi().removeOutput("Pad");
    midi().addOutput("Pad", "id-2");
    dev().poll();
    EXPECT_EQ(dev().midiOutCtrl.index, -1);
    EXPECT_EQ(dev().midiOutInst.index, 3);
    EXPECT_TRUE(dev().hasInstPort());
}

// Indexes outside the list, negative or too large, in either direction, close nothing; index 0 of
// the outputs closes Ctrl Out, and sends to the controller then fail.
TEST_F(MidiDevTest, ClosingAnIndexOutsideTheListDoesNothing)
{
    openAll();
    dev().closeDevice(false, -1);
    dev().closeDevice(false, 99);
    dev().closeDevice(true, 7);
    EXPECT_TRUE(midi().isOutputOpen(CTRL_OUT));
    dev().closeDevice(false, 0);
    EXPECT_FALSE(midi().isOutputOpen(CTRL_OUT));
    EXPECT_FALSE(dev().sendToMidiOutCtrl(juce::MidiMessage(0xF8)));
}

// One thread sends clock, notes and LEDs the whole time, as the tick
// procedure does, while the message thread plugs, unplugs, disconnects and
// reselects devices and a third thread delivers input. Every send reaches its
// role's device or nothing, and no port is used while it closes.
TEST_F(MidiDevTest, ThreadedSendsNeverMeetAPortBeingClosed)
{
    openAll();
    isSyncEn = 1;
    for (int& r : routingType)
        r = 2;
    int padCount = 0;
    // Pad events are counted, so the loop can wait until input has actually been dispatched.
    dev().padEvent = [&](u8, u8, padstat_t) { ++padCount; };

    std::atomic<bool> stop { false };
    std::atomic<int> sends { 0 };
    // Each round sends a clock, a note on, a controller LED and a note off, adding 4 to the count.
    std::thread ticker([&] {
        while (!stop.load())
        {
            SendMidiOut(MIDIOUT_SYNC, 0xF8, 0, 0);
            SendMidiOutPlay(0, 0, 0x90, 60, 100);
            SendToCtrl(juce::MidiMessage(0x90, 11, 5));
            SendMidiOutPlay(0, 0, 0x90, 60, 0);
            sends += 4;
            std::this_thread::yield();
        }
    });
    std::thread input([&] {
        while (!stop.load())
        {
            midi().inject(CTRL_IN, juce::MidiMessage(0x90, 16, 127));
            midi().inject(KB_IN, juce::MidiMessage(0xB0, 1, 64));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    // At least 150 rounds, and on until the other threads have had their turn
    // (a loaded machine may not run them at first).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop runs at least 150 rounds and keeps going while either other thread has shown no
    // effect, up to the 30-second limit.
    for (int round = 0;
         round < 150 || ((padCount == 0 || sends.load() == 0) && std::chrono::steady_clock::now() < giveUp); ++round)
    {
        // A six-step cycle of unplugging, replugging, reselecting, disconnecting the instrument,
        // inserting and removing extra ports, and reopening the controller input.
        switch (round % 6)
        {
            case 0: midi().removeOutput(SYNC_OUT); midi().removeInput(KB_IN); break;
            case 1: midi().addOutput(SYNC_OUT); midi().addInput(KB_IN); break;
            case 2: dev().selectDevice(dev().midiOutSync, false, SYNC_OUT);
                    dev().selectDevice(dev().midiInExtKb, true, KB_IN); break;
            case 3: dev().selectDevice(dev().midiOutInst, false, ""); break;
            case 4: dev().selectDevice(dev().midiOutInst, false, INST_OUT);
                    midi().insertOutput(0, "New Out"); midi().insertInput(0, "New In"); break;
            case 5: midi().removeOutput("New Out"); midi().removeInput("New In");
                    dev().selectDevice(dev().midiInCtrl, true, "");
                    dev().selectDevice(dev().midiInCtrl, true, CTRL_IN); break;
        }
        dev().poll();
        dispatch();
        // The synth's received messages are drained and discarded each round.
        rig.drainSynth();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    ticker.join();
    input.join();
    // A final dispatch delivers input queued before the threads stopped.
    dispatch();

    EXPECT_GT(sends.load(), 0);
    // Each device got only what its role sends.
    for (const auto& m : rig.sync())
        EXPECT_EQ(m, B({ 0xF8 }));
    for (const auto& m : rig.ctrl())
        EXPECT_EQ(m, B({ 0x90, 11, 5 }));
    for (const auto& m : rig.inst())
    {
        const bool note = m.size() == 3 && m[0] == 0x90 && m[1] == 60;
        const bool clock = m == B({ 0xF8 });
        const bool silencing = m.size() == 3 && (m[0] & 0xF0) == 0xB0 && (m[1] == 120 || m[1] == 123);
        // A reselected instrument port gets silencing and channel start-up messages, so these are
        // allowed besides notes and clock.
        const bool channel = (m.size() == 3 && (m[0] & 0xF0) == 0xB0 && m[1] == 7) || (m.size() == 2 && (m[0] & 0xF0) == 0xC0);
        EXPECT_TRUE(note || clock || silencing || channel) << Hex(m);
    }
    EXPECT_TRUE(midi().sentBytes("New Out").empty());
    EXPECT_GT(padCount, 0);
}

// The real tick procedure plays four tracks with sync on, on its own thread,
// while the message thread changes the devices under it and controller and
// keyboard input reaches the pad dispatcher.
TEST(MidiDevThreaded, ThreadedTickProcedurePlaysOnWhileDevicesComeAndGo)
{
    // Each track's 32 steps carry the notes 40 + step at velocity 100, so a sequenced note can be
    // told apart from other traffic.
    PlayRig rig(24);
    isSyncEn = 1;
    isTimerStart = true;
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        td[t].noteVal = 5;
        for (int s = 0; s < 32; ++s)
            SetNotes(t, s, { 40 + s }, 100);
    }
    rig.clearPorts();
    rig.start();

    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };
    std::thread ticker([&] {
        // The ticker keeps going after the stop signal until it has run 200 ticks, so the checks
        // always see a real run of playback.
        while (!stop.load() || ticks.load() < 200)
        {
            TickProc();
            ++ticks;
            std::this_thread::yield();
        }
    });
    std::thread input([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            // The input thread alternates between press and release on both the controller and the
            // keyboard.
            rig.midi->inject(CTRL_IN, juce::MidiMessage(0x90, 16, i % 2 ? 0 : 127));
            rig.midi->inject(KB_IN, juce::MidiMessage(0x90, 60, i % 2 ? 0 : 90));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    auto& dev = *rig.midiDev;
    for (int round = 0; round < 120; ++round)
    {
        switch (round % 6)
        {
            case 0: rig.midi->removeOutput(SYNC_OUT); break;
            case 1: rig.midi->addOutput(SYNC_OUT); rig.midi->insertOutput(0, "New Out"); break;
            case 2: dev.selectDevice(dev.midiOutSync, false, SYNC_OUT); break;
            case 3: dev.selectDevice(dev.midiOutInst, false, ""); dev.selectDevice(dev.midiOutCtrl, false, ""); break;
            case 4: dev.selectDevice(dev.midiOutInst, false, INST_OUT); dev.selectDevice(dev.midiOutCtrl, false, CTRL_OUT); break;
            case 5: rig.midi->removeOutput("New Out"); rig.midi->removeInput(KB_IN); break;
        }
        if (round % 6 == 1)
            rig.midi->addInput(KB_IN);
        if (round % 6 == 2)
            dev.selectDevice(dev.midiInExtKb, true, KB_IN);
        dev.poll();
        // The manager's deferred work is run directly on this thread each round.
        dev.handleAsyncUpdate();
        rig.drainSynth();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop = true;
    ticker.join();
    input.join();
    {
        // Playback is stopped under LOGIC_LOCK, the same lock the tests take when they change
        // shared state.
        LOGIC_LOCK;
        isPlay = 0;
    }

    EXPECT_GE(ticks.load(), 200);
    // Transport means clock, continue, stop, or a three-byte song position.
    auto isTransport = [](const Bytes& m) { return m == B({ 0xF8 }) || m == B({ 0xFB }) || m == B({ 0xFC }) || (m.size() == 3 && m[0] == 0xF2); };
    for (const auto& m : rig.sync())
        EXPECT_TRUE(isTransport(m)) << Hex(m);
    for (const auto& m : rig.ctrl())
        EXPECT_TRUE(!isTransport(m) && !(m.size() == 3 && m[2] == 100) && (m[0] == 0x90 || m[0] == 0xB0 || m[0] == 0xF0)) << Hex(m);
    for (const auto& m : rig.inst())
    {
        const bool note = m.size() == 3 && (m[0] & 0xF0) == 0x90 && (m[2] == 100 || m[2] == 0);
        // Volume, all sound off and all notes off are the controller changes the instrument port
        // can see during start-up and silencing.
        const bool cc = m.size() == 3 && (m[0] & 0xF0) == 0xB0 && (m[1] == 7 || m[1] == 120 || m[1] == 123);
        const bool pc = m.size() == 2 && (m[0] & 0xF0) == 0xC0;
        EXPECT_TRUE(note || cc || pc || isTransport(m)) << Hex(m);
    }
    EXPECT_TRUE(rig.midi->sentBytes("New Out").empty());
}
