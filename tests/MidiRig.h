// A fixture for the MIDI device manager and the input dispatch: the logic rig
// with its ports not yet opened, and the pad events the dispatch hands to the
// logic recorded.
#pragma once

#include "TestSupport.h"
#include "platform/PlatformIF.h"
#include <tuple>

struct PadEventRecord
{
    int pad, key, stat;
    bool operator==(const PadEventRecord& o) const { return pad == o.pad && key == o.key && stat == o.stat; }
};

inline std::ostream& operator<<(std::ostream& os, const PadEventRecord& e)
{
    return os << "(" << e.pad << "," << e.key << "," << e.stat << ")";
}

using PadEvents = std::vector<PadEventRecord>;

class MidiRigTest : public ::testing::Test
{
protected:
    LogicRig rig { false };
    PadEvents pads;

    MidiDev& dev() { return *rig.midiDev; }
    VirtualMidiBackend& midi() { return *rig.midi; }

    void SetUp() override
    {
        // Start values of what these tests change (so that several tests can
        // also run in one process).
        midiCtrlType = 0;
        isSyncEn = 0;
        regEvents = E_STARTUP;
        actvTrk = 0;
        for (int& r : routingType)
            r = 0;
        for (auto* name : { &midiInCtrlName, &midiInExtKbName, &midiOutCtrlName, &midiOutInstName, &midiOutSyncName })
            *name = {};
        dataMidiInCtrl.clear();
        dataMidiInExt.clear();
        rig.midiDev->padEvent = [this](u8 pad, u8 key, padstat_t stat) { pads.push_back({ pad, key, (int) stat }); };
    }

    // First poll, then every role on the rig's device of that role.
    void openAll()
    {
        dev().poll();
        ASSERT_TRUE(dev().selectDevice(dev().midiInCtrl, true, CTRL_IN));
        ASSERT_TRUE(dev().selectDevice(dev().midiInExtKb, true, KB_IN));
        ASSERT_TRUE(dev().selectDevice(dev().midiOutCtrl, false, CTRL_OUT));
        ASSERT_TRUE(dev().selectDevice(dev().midiOutInst, false, INST_OUT));
        ASSERT_TRUE(dev().selectDevice(dev().midiOutSync, false, SYNC_OUT));
        rig.clearPorts();
        rig.drainSynth();
        for (auto& s : rig.slots)
            s.isReqAllSoundOff = false;
        rig.synth.isReqAllSoundOff = false;
    }

    static juce::MidiMessage Msg(std::initializer_list<int> bytes)
    {
        std::vector<uint8_t> b;
        for (int v : bytes)
            b.push_back((uint8_t) v);
        return juce::MidiMessage(b.data(), (int) b.size());
    }

    // Deliver from an input device (as its input thread would) and dispatch.
    void fromCtrl(std::initializer_list<int> bytes) { ASSERT_TRUE(midi().inject(CTRL_IN, Msg(bytes))); }
    void fromKb(std::initializer_list<int> bytes) { ASSERT_TRUE(midi().inject(KB_IN, Msg(bytes))); }
    void dispatch() { dev().handleAsyncUpdate(); }
};

// The 32 messages of All Sound Off and All Notes Off on channels 1 to 16.
inline ByteList SilencingMessages()
{
    ByteList l;
    for (int ch = 0; ch < 16; ++ch)
    {
        l.push_back(B({ 0xB0 + ch, 120, 0 }));
        l.push_back(B({ 0xB0 + ch, 123, 0 }));
    }
    return l;
}
