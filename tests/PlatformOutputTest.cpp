// MIDI output functions and note routing, against virtual ports and queues.
#include "TestSupport.h"

TEST(MidiOutput, RealTimeMessagesAreSingleBytesAndSongPositionThree)
{
    LogicRig rig;
    isSyncEn = 1;
    SendMidiOut(MIDIOUT_SYNC, 0xF8, 0, 0);
    SendMidiOut(MIDIOUT_SYNC, 0xFB, 0, 0);
    SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);
    SendMidiOut(MIDIOUT_SYNC, 0xF2, 0x48, 0x01);
    EXPECT_EQ(rig.sync(), (ByteList { B({ 0xF8 }), B({ 0xFB }), B({ 0xFC }), B({ 0xF2, 0x48, 0x01 }) }));
    EXPECT_TRUE(rig.inst().empty());
}
