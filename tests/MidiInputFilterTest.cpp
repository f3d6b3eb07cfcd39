// The external keyboard's non-note messages reach the plug-in slot only when
// each is one whole message: the remains of an interrupted SysEx or a status
// byte without its data are dropped.
#include "MidiRig.h"

namespace
{
class MidiInputFilter : public MidiRigTest
{
protected:
    void SetUp() override
    {
        MidiRigTest::SetUp();
        openAll();
        actvTrk = 0;
        routingType[0] = 3;     // "Plug-in 1"
    }
};

TEST_F(MidiInputFilter, OnlyWholeMessagesReachTheSlot)
{
    struct Row
    {
        std::vector<int> bytes;
        bool forwarded;
    };
    const Row rows[] = {
        { { 0xEA, 0x74, 0xFA }, false },        // a real-time byte where data belongs
        { { 0xF1, 0xF7 }, false },              // the end of an interrupted SysEx
        { { 0xF0, 0x01, 0x02 }, false },        // a SysEx without its end
        { { 0xF0, 0x01, 0x90, 0xF7 }, false },  // a status byte inside a SysEx
        { { 0xB0, 1 }, false },                 // a control change short of its value
        { { 0xC0, 5, 6 }, false },              // a program change with a byte too many
        { { 0xF7 }, false },
        { { 0xF4 }, false },
        { { 0xB0, 1, 64 }, true },
        { { 0xC0, 5 }, true },
        { { 0xE0, 0, 64 }, true },
        { { 0xF2, 0x10, 0x01 }, true },
        { { 0xF8 }, true },
        { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, true },
    };
    ByteList expected;
    for (const auto& r : rows)
    {
        std::vector<uint8_t> b(r.bytes.begin(), r.bytes.end());
        ASSERT_TRUE(midi().inject(KB_IN, juce::MidiMessage(b.data(), (int) b.size())));
        if (r.forwarded)
            expected.emplace_back(b.begin(), b.end());
    }
    dispatch();
    EXPECT_EQ(rig.drainSlot(0), expected);
    EXPECT_TRUE(pads.empty());
}
} // namespace
