// MIDI input dispatch: controller decode per controller type, the external
// keyboard, the script diversions, and batches that mix both input ports.
#include "MidiRig.h"

namespace
{
class MidiInputTest : public MidiRigTest
{
protected:
    void SetUp() override
    {
        MidiRigTest::SetUp();
        openAll();
    }

    ByteList slotMessages(int slot) { return rig.drainSlot(slot); }
};

struct DecodeRow
{
    u32 type;
    std::vector<int> bytes;
    PadEvents expected;
};

juce::MidiMessage FromBytes(const std::vector<int>& bytes)
{
    std::vector<uint8_t> b(bytes.begin(), bytes.end());
    return juce::MidiMessage(b.data(), (int) b.size());
}

std::string Show(const std::vector<int>& bytes)
{
    Bytes b(bytes.begin(), bytes.end());
    return Hex(b);
}

const PadEvents none {};
PadEventRecord press(int pad) { return { pad, 255, PAD_ON }; }
PadEventRecord release(int pad) { return { pad, 255, PAD_OFF }; }
} // namespace

TEST_F(MidiInputTest, ControllerDecodeForEveryControllerType)
{
    const DecodeRow rows[] = {
        // Launchpad MK1: notes by the map, the top row by control changes 104..111.
        { 0, { 0x90, 0, 127 }, { press(0) } },
        { 0, { 0x90, 8, 127 }, { press(72) } },
        { 0, { 0x90, 16, 1 }, { press(8) } },
        { 0, { 0x90, 119, 127 }, { press(63) } },
        { 0, { 0x90, 120, 127 }, { press(79) } },
        { 0, { 0x90, 9, 127 }, none },                       // no pad for this note
        { 0, { 0x90, 0, 0 }, { release(0) } },
        { 0, { 0x80, 0, 0 }, { release(0) } },
        { 0, { 0x80, 0, 1 }, none },                          // a note off with a velocity is ignored
        { 0, { 0xB0, 104, 127 }, { press(64) } },
        { 0, { 0xB0, 111, 0 }, { release(71) } },
        // Launchpad MK2.
        { 1, { 0x90, 81, 127 }, { press(0) } },
        { 1, { 0x90, 81, 0 }, { release(0) } },
        { 1, { 0x92, 81, 127 }, { press(0) } },              // any channel
        { 1, { 0x90, 11, 127 }, { press(56) } },
        { 1, { 0x90, 89, 127 }, { press(72) } },
        { 1, { 0x90, 19, 127 }, { press(79) } },
        { 1, { 0x90, 0, 127 }, none },
        { 1, { 0x80, 81, 0 }, { release(0) } },
        { 1, { 0x80, 81, 64 }, none },
        { 1, { 0xB0, 104, 127 }, { press(64) } },
        { 1, { 0xB5, 104, 0 }, { release(64) } },
        { 1, { 0xB0, 40, 1 }, { press(0) } },                // control numbers 40..119 are pads 0..79
        { 1, { 0xB0, 119, 127 }, { press(79) } },
        { 1, { 0xB0, 39, 127 }, none },                      // 8-bit wrap: pad 255
        { 1, { 0xB0, 0, 127 }, none },
        { 1, { 0xB0, 120, 127 }, none },                     // pad 80
        { 1, { 0xC0, 5 }, none },
        { 1, { 0xA0, 81, 5 }, none },
        { 1, { 0xE0, 0, 64 }, none },
        { 1, { 0xF8 }, none },
        { 1, { 0xF0, 0x00, 0x20, 0x29, 0xF7 }, none },
        // Launchpad Pro, X, Mini MK3: note on and control change by the map, no note off.
        { 2, { 0x90, 81, 127 }, { press(0) } },
        { 2, { 0x90, 98, 127 }, { press(71) } },
        { 2, { 0x90, 98, 0 }, { release(71) } },
        { 2, { 0xB0, 91, 127 }, { press(64) } },
        { 2, { 0xB0, 81, 0 }, { release(0) } },
        { 2, { 0xB3, 19, 127 }, { press(79) } },
        { 2, { 0xB0, 104, 127 }, none },
        { 2, { 0x80, 81, 0 }, none },
        { 2, { 0xC0, 81 }, none },
        // General Controller: note n is pad n.
        { 4, { 0x90, 0, 127 }, { press(0) } },
        { 4, { 0x90, 79, 1 }, { press(79) } },
        { 4, { 0x90, 80, 127 }, none },
        { 4, { 0x80, 5, 64 }, none },
        { 4, { 0x80, 5, 0 }, { release(5) } },
        { 4, { 0xB0, 104, 127 }, { press(64) } },
        // APC mini: channel 1 only, note on presses whatever its velocity.
        { 3, { 0x90, 56, 0 }, { press(0) } },
        { 3, { 0x90, 56, 127 }, { press(0) } },
        { 3, { 0x80, 56, 127 }, { release(0) } },
        { 3, { 0x90, 0, 127 }, { press(56) } },
        { 3, { 0x90, 63, 127 }, { press(7) } },
        { 3, { 0x90, 64, 127 }, { press(64) } },
        { 3, { 0x90, 82, 127 }, { press(72) } },
        { 3, { 0x90, 89, 127 }, { press(79) } },
        { 3, { 0x90, 98, 127 }, none },                      // note 98 is no pad
        { 3, { 0x80, 98, 0 }, none },
        { 3, { 0x90, 72, 127 }, none },
        { 3, { 0x91, 56, 127 }, none },
        { 3, { 0x81, 56, 0 }, none },
        { 3, { 0xB0, 56, 127 }, none },
        // Out-of-range controller type: nothing.
        { 6, { 0x90, 10, 127 }, none },
        // JavaScript-Controlled without the script event: dropped.
        { 5, { 0x90, 10, 127 }, none },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " [" << Show(r.bytes) << "]");
        midiCtrlType = r.type;
        pads.clear();
        ASSERT_TRUE(midi().inject(CTRL_IN, FromBytes(r.bytes)));
        dispatch();
        EXPECT_EQ(pads, r.expected);
    }
    EXPECT_TRUE(rig.events.empty());
    EXPECT_TRUE(dataMidiInCtrl.empty());
    EXPECT_TRUE(rig.drainSynth().empty());
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE(rig.drainSlot(s).empty());
}

TEST_F(MidiInputTest, ExternalKeyboardNotesBecomeNoteEventsWithoutChannelOrVelocity)
{
    fromKb({ 0x92, 60, 100 });
    fromKb({ 0x92, 60, 0 });
    fromKb({ 0x9F, 127, 1 });
    fromKb({ 0x82, 61, 64 });
    fromKb({ 0x80, 0, 0 });
    dispatch();
    EXPECT_EQ(pads, (PadEvents { { 255, 60, PAD_ON }, { 255, 60, PAD_OFF }, { 255, 127, PAD_ON }, { 255, 61, PAD_OFF }, { 255, 0, PAD_OFF } }));
}

TEST_F(MidiInputTest, OtherKeyboardMessagesGoUnchangedToTheActiveTracksPluginSlot)
{
    actvTrk = 1;
    routingType[1] = 4;     // "Plug-in 2"
    routingType[0] = 3;
    const std::vector<std::vector<int>> messages = {
        { 0xB0, 1, 64 },
        { 0xC3, 5 },                                    // two bytes stay two bytes
        { 0xD0, 40 },
        { 0xE0, 0, 64 },
        { 0xFE },                                       // one byte stays one byte
        { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 },         // SysEx whole
    };
    ByteList expected;
    for (const auto& m : messages)
    {
        ASSERT_TRUE(midi().inject(KB_IN, FromBytes(m)));
        expected.emplace_back(m.begin(), m.end());
    }
    dispatch();
    EXPECT_EQ(slotMessages(1), expected);
    EXPECT_TRUE(slotMessages(0).empty());
    EXPECT_TRUE(pads.empty());

    // Whether or not the slot holds a plug-in; the active track decides.
    actvTrk = 3;
    routingType[3] = 6;
    fromKb({ 0xB2, 74, 10 });
    dispatch();
    EXPECT_EQ(slotMessages(3), ByteList { B({ 0xB2, 74, 10 }) });
}

TEST_F(MidiInputTest, OtherKeyboardMessagesAreDroppedWithAnyOtherRoute)
{
    actvTrk = 0;
    for (int route : { 0, 1, 2, 7, -1 })
    {
        routingType[0] = route;
        fromKb({ 0xB0, 1, 64 });
        fromKb({ 0xC0, 3 });
        dispatch();
    }
    EXPECT_TRUE(rig.drainSynth().empty());
    EXPECT_TRUE(rig.inst().empty());
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE(slotMessages(s).empty());
    EXPECT_TRUE(pads.empty());
}

TEST_F(MidiInputTest, WithTheKeyboardEventRegisteredTheScriptTakesTheKeyboard)
{
    regEvents = E_STARTUP | E_MIDIIN_EXT;
    actvTrk = 0;
    routingType[0] = 3;
    struct Row { std::vector<int> bytes; int datum; };
    const Row rows[] = {
        { { 0x90, 60, 100 }, 9452644 },
        { { 0x80, 60, 0 }, 0x80 * 65536 + 60 * 256 },
        { { 0xC5, 3 }, 0xC5 * 65536 + 3 * 256 },
        { { 0xFE }, 0xFE * 65536 },
        { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, 0xF0 * 65536 + 0x7E * 256 + 0x7F },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(Show(r.bytes));
        rig.events.clear();
        ASSERT_TRUE(midi().inject(KB_IN, FromBytes(r.bytes)));
        dispatch();
        ASSERT_EQ(rig.events.size(), 1u);
        EXPECT_EQ(rig.events[0].event, (u32) E_MIDIIN_EXT);
        EXPECT_EQ(rig.events[0].datum, r.datum);
        EXPECT_EQ(rig.events[0].bytes, std::vector<uint8_t>(r.bytes.begin(), r.bytes.end()));
    }
    // The sequencer never sees the keyboard, and nothing plays.
    EXPECT_TRUE(pads.empty());
    EXPECT_TRUE(slotMessages(0).empty());
    EXPECT_TRUE(dataMidiInCtrl.empty());

    // The controller is not diverted by the keyboard's event.
    fromCtrl({ 0x90, 0, 127 });
    dispatch();
    EXPECT_EQ(pads.size(), 1u);
}

TEST_F(MidiInputTest, ScriptControlledControllerGoesToTheScriptOnlyWhenRegistered)
{
    midiCtrlType = 5;
    fromCtrl({ 0x90, 10, 127 });
    dispatch();
    EXPECT_TRUE(rig.events.empty());
    EXPECT_TRUE(dataMidiInCtrl.empty());

    // Three messages in one batch: three events, in order, each with its
    // own datum and its own bytes.
    regEvents = E_STARTUP | E_MIDIIN_CTRL;
    fromCtrl({ 0x90, 10, 127 });
    fromCtrl({ 0xB0, 104, 0 });
    fromCtrl({ 0xC2, 9 });
    dispatch();
    struct Raised { int datum; std::vector<uint8_t> bytes; };
    const Raised expected[] = {
        { 0x90 * 65536 + 10 * 256 + 127, { 0x90, 10, 127 } },
        { 0xB0 * 65536 + 104 * 256, { 0xB0, 104, 0 } },
        { 0xC2 * 65536 + 9 * 256, { 0xC2, 9 } },
    };
    ASSERT_EQ(rig.events.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rig.events[i].event, (u32) E_MIDIIN_CTRL);
        EXPECT_EQ(rig.events[i].datum, expected[i].datum);
        EXPECT_EQ(rig.events[i].bytes, expected[i].bytes);
    }
    EXPECT_TRUE(pads.empty());

    // The keyboard still plays notes for the sequencer.
    fromKb({ 0x90, 64, 1 });
    dispatch();
    EXPECT_EQ(pads, (PadEvents { { 255, 64, PAD_ON } }));
    EXPECT_TRUE(dataMidiInExt.empty());
}

TEST_F(MidiInputTest, TheControllerEventDoesNotDivertOtherControllerTypes)
{
    regEvents = E_STARTUP | E_MIDIIN_CTRL;
    midiCtrlType = 4;
    fromCtrl({ 0x90, 10, 127 });
    dispatch();
    EXPECT_EQ(pads, PadEvents { press(10) });
    EXPECT_TRUE(rig.events.empty());
}

// Controller and keyboard messages that arrive before one update runs are
// each handled by the rule of their own port.
TEST_F(MidiInputTest, AnInterleavedBatchIsDispatchedMessageByMessageByItsOwnPort)
{
    midiCtrlType = 1;
    actvTrk = 0;
    routingType[0] = 4;
    fromCtrl({ 0x90, 79, 127 });        // Shift (pad 73) pressed
    fromKb({ 0x90, 60, 100 });
    fromCtrl({ 0x90, 81, 127 });
    fromKb({ 0xB0, 64, 127 });          // sustain: to the plug-in slot
    fromCtrl({ 0x90, 81, 0 });
    fromCtrl({ 0x90, 79, 0 });          // Shift released
    fromKb({ 0xFE });                   // Active Sensing delivered last
    dispatch();
    EXPECT_EQ(pads, (PadEvents { press(73), { 255, 60, PAD_ON }, press(0), release(0), release(73) }));
    EXPECT_EQ(slotMessages(1), (ByteList { B({ 0xB0, 64, 127 }), B({ 0xFE }) }));
}

TEST_F(MidiInputTest, MessagesOfAPortThatLeftItsRoleBeforeTheUpdateAreDropped)
{
    midiCtrlType = 4;
    // Disconnected before the update ran.
    fromCtrl({ 0x90, 5, 127 });
    dev().selectDevice(dev().midiInCtrl, true, "");
    dispatch();
    EXPECT_TRUE(pads.empty());

    // The device moves to the keyboard role: what it queued as a controller
    // is not played as keyboard notes, what it sends now is.
    dev().selectDevice(dev().midiInCtrl, true, CTRL_IN);
    fromCtrl({ 0x90, 6, 127 });
    dev().selectDevice(dev().midiInCtrl, true, "");
    dev().selectDevice(dev().midiInExtKb, true, CTRL_IN);
    fromCtrl({ 0x90, 7, 127 });
    dispatch();
    EXPECT_EQ(pads, (PadEvents { { 255, 7, PAD_ON } }));

    // Unplugged, then polled, before the update ran.
    pads.clear();
    dev().selectDevice(dev().midiInCtrl, true, KB_IN);
    midi().inject(KB_IN, FromBytes({ 0x90, 8, 127 }));
    midi().removeInput(KB_IN);
    dev().poll();
    dispatch();
    EXPECT_TRUE(pads.empty());
    EXPECT_FALSE(midi().inject(KB_IN, FromBytes({ 0x90, 8, 127 })));
}

TEST_F(MidiInputTest, NothingIsDispatchedBeforeTheUpdateRuns)
{
    midiCtrlType = 4;
    fromCtrl({ 0x90, 5, 127 });
    fromCtrl({ 0x90, 5, 0 });
    EXPECT_TRUE(pads.empty());
    dispatch();
    EXPECT_EQ(pads, (PadEvents { press(5), release(5) }));
    dispatch();
    EXPECT_EQ(pads.size(), 2u);
}

// The whole road of a pad press: controller input port, dispatch, the pad
// dispatcher's press record.
TEST(MidiInputToLogic, ControllerPadsAndKeyboardNotesReachThePadDispatcher)
{
    LogicRig rig;
    midiCtrlType = 1;
    isTimerStart = true;
    rig.nowMs = 5000;
    ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(0x90, 81, 127)));   // pad 0
    ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(0xB0, 104, 127)));  // pad 64
    rig.midiDev->handleAsyncUpdate();
    EXPECT_EQ(isPadOn[0], 1u);
    EXPECT_EQ(isPadOn[64], 1u);
    EXPECT_EQ(padOnTime[0], 5000u);

    ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(0x90, 81, 0)));
    ASSERT_TRUE(rig.midi->inject(KB_IN, juce::MidiMessage(0x90, 60, 100)));
    rig.midiDev->handleAsyncUpdate();
    EXPECT_EQ(isPadOn[0], 0u);
    EXPECT_EQ(isPadOn[64], 1u);
    EXPECT_EQ(padOnTimePre[0], 5000u);
}
