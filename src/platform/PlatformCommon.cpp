// The MIDI output functions and the note routing.
#include "platform/PlatformCommon.h"
#include "platform/MidiDev.h"
#include "platform/Synth.h"
#include "platform/PluginHost.h"
#include "logic/Logic.h"

// These start empty and zero, so every output function drops its messages until the main component
// fills deviceTargets.
DeviceTargets deviceTargets;
MainComponent* mainComponent = nullptr;
int routingType[4] = { 0, 0, 0, 0 };
juce::String midiInCtrlName;
juce::String midiInExtKbName;
juce::String midiOutCtrlName;
juce::String midiOutInstName;
juce::String midiOutSyncName;
juce::String pluginInfo[4][4];
bool isVST2Test = false;
std::unique_ptr<juce::XmlElement> audioInfoRead;
std::atomic<u32> synthOutLevel { 0 };

bool SendToCtrl(const juce::MidiMessage& message)
{
    // When the paced sender is busy, this message joins the end of its queue and counts as sent,
    // even though nothing has left yet.
    if (QueueBehindPacedCtrl(message))
        return true;
    return SendToCtrlNow(message);
}

bool SendToCtrlNow(const juce::MidiMessage& message)
{
    auto* dev = deviceTargets.midiDev;
    return dev != nullptr && dev->sendToMidiOutCtrl(message);
}

bool SendToInst(const juce::MidiMessage& message)
{
    auto* dev = deviceTargets.midiDev;
    return dev != nullptr && dev->sendToMidiOutInst(message);
}

// A system real-time status goes out as its single byte; every other status
// as three bytes (channel bits cleared below 0xF0).
static juce::MidiMessage BuildSystemMessage(u8 status, u8 data1, u8 data2)
{
    // Real-time statuses (0xF8 and up) have no data bytes. For lower statuses the channel nibble
    // is dropped, so 0x93 is sent as 0x90 with both data bytes.
    if (status >= 0xF8)
        return juce::MidiMessage(status);
    const u8 st = status < 0xF0 ? (u8) (status & 0xF0) : status;
    return juce::MidiMessage(st, data1, data2);
}

void SendMidiOut(midiOut_t out, u8 status, u8 data1, u8 data2)
{
    // A data1 of 255 is above any MIDI data byte (those stay below 128) and is dropped. With
    // midiCtrlType 5, nothing leaves through any role here.
    if (data1 == 255 || midiCtrlType == 5)
        return;
    const auto message = BuildSystemMessage(status, data1, data2);
    auto* dev = deviceTargets.midiDev;
    switch (out)
    {
        case MIDIOUT_CTRL:
            SendToCtrl(message);
            break;
        case MIDIOUT_SYNC:
            // The sync port, else the instrument port (one decision, so a
            // port closing in between cannot lose the message).
            if (isSyncEn != 0 && dev != nullptr)
                dev->sendToMidiOutSyncOrInst(message);
            break;
        case MIDIOUT_INST:      // the instrument side gets no system message
        default:
            break;
    }
}

static void QueueToSynth(const juce::MidiMessage& message)
{
    if (auto* synth = deviceTargets.synth)
        synth->midiCollector.add(message);
}

static juce::MidiMessage BuildPlayMessage(u8 channel, u8 status, u8 data1, u8 data2)
{
    const u8 kind = status & 0xF0;
    // The status's channel nibble is replaced by channel: status 0x93 with channel 5 gives 0x95. A
    // program change (0xC0) takes data1 only.
    const u8 first = (u8) (kind + (channel & 0x0F));
    return kind == 0xC0 ? juce::MidiMessage(first, data1) : juce::MidiMessage(first, data1, data2);
}

// Hand a message to a plug-in slot: volume and program as pending words,
// everything else through its queue.
static void QueueToSlot(PluginHost& slot, const juce::MidiMessage& message, u8 channel)
{
    const u8* raw = message.getRawData();
    const u8 kind = raw[0] & 0xF0;
    // Volume (controller 7) and program are packed as 0x1000 + channel·256 + value, so any nonzero
    // word means pending. For example, channel 2 at volume 100 gives 0x1264. A newer request
    // replaces one not yet taken by the audio block.
    if (kind == 0xB0 && raw[1] == 7)
        slot.reqVolume.store(0x1000 + ((channel & 0x0F) << 8) + (raw[2] & 0x7F));
    else if (kind == 0xC0)
        slot.reqProgram.store(0x1000 + ((channel & 0x0F) << 8) + (raw[1] & 0x7F));
    else
        slot.midiCollector.add(message);
}

playTarget_t SendMidiOutPlay(u8 track, u8 channel, u8 status, u8 data1, u8 data2)
{
    // Tracks above 3 have no route.
    if (track > 3 || data1 == 255)
        return PLAYTARGET_NONE;
    const juce::MidiMessage message = BuildPlayMessage(channel, status, data1, data2);
    const int r = routingType[track];
    if (r == 1)
    {
        QueueToSynth(message);
        return PLAYTARGET_SYNTH;
    }
    if (r == 2)
    {
        // If the instrument port does not take the message, it goes to the test synthesiser, and
        // that target is returned so the note-off follows it there.
        if (SendToInst(message))
            return PLAYTARGET_INST;
        QueueToSynth(message);
        return PLAYTARGET_SYNTH;
    }
    if (r >= 3 && r <= 6)
    {
        PluginHost* slot = deviceTargets.slots[r - 3];
        // An empty plug-in slot also falls back to the test synthesiser.
        if (slot == nullptr || !slot->hasInstance())
        {
            QueueToSynth(message);
            return PLAYTARGET_SYNTH;
        }
        QueueToSlot(*slot, message, channel);
        // Route 4 returns PLAYTARGET_SLOT1 + 1, which is slot 2.
        return (playTarget_t) (PLAYTARGET_SLOT1 + r - 3);
    }
    // Route 0, and any value outside 1..6, delivers nothing.
    return PLAYTARGET_NONE;
}

void SendMidiOutPlayTo(playTarget_t target, u8 track, u8 channel, u8 status, u8 data1, u8 data2)
{
    if (track > 3 || data1 == 255)
        return;
    const juce::MidiMessage message = BuildPlayMessage(channel, status, data1, data2);
    switch (target)
    {
        case PLAYTARGET_NONE:
            SendMidiOutPlay(track, channel, status, data1, data2);
            break;
        case PLAYTARGET_SYNTH:
            QueueToSynth(message);
            break;
        case PLAYTARGET_INST:
            // A port closed meanwhile took its notes with it.
            SendToInst(message);
            break;
        case PLAYTARGET_SLOT1:
        default:
        {
            const int slot = target - PLAYTARGET_SLOT1;
            // This does not check hasInstance, so a note-off still reaches a slot that was emptied
            // after its note-on. Targets past slot 4 are dropped.
            if (slot >= 0 && slot < 4 && deviceTargets.slots[slot] != nullptr)
                QueueToSlot(*deviceTargets.slots[slot], message, channel);
            break;
        }
    }
}

void AllSoundOff(midiOut_t out)
{
    if (out == MIDIOUT_CTRL)
    {
        // The reset goes through the paced queue and is not sent directly.
        QueueCtrlReset(ComposeCtrlReset(midiCtrlType));
    }
    else if (out == MIDIOUT_INST)
    {
        // Each plug-in slot and the synthesiser get a flag that their audio blocks act on, while
        // the MIDI device silences the instrument port itself.
        for (auto* slot : deviceTargets.slots)
            if (slot != nullptr)
                slot->isReqAllSoundOff.store(true);
        if (auto* synth = deviceTargets.synth)
            synth->isReqAllSoundOff.store(true);
        if (auto* dev = deviceTargets.midiDev)
            dev->AllSoundOffInst();
    }
}

CtrlReset ComposeCtrlReset(u32 type)
{
    CtrlReset reset;
    // Type 5 gets an empty reset, just as SendMidiOut sends nothing for it.
    if (type == 5)
        return reset;
    auto& first = reset.first;
    first.reserve(288);
    for (int ch = 1; ch <= 16; ++ch)
    {
        // Controllers 120 and 123 (all sound off, all notes off) are sent on all 16 channels,
        // which gives 32 messages.
        first.emplace_back(0xB0 + ch - 1, 120, 0);
        first.emplace_back(0xB0 + ch - 1, 123, 0);
    }
    if (type == 4)
    {
        // For type 4, the 128 note-ons carry dispColorPC[0] as velocity and go in the paced second
        // part, with a pause after each only when pacing is on.
        reset.then.reserve(128);
        for (int n = 0; n < 128; ++n)
            reset.then.emplace_back(0x90, n, dispColorPC[0]);
        reset.thenPauseMs = progctrlIntervalEn != 0 ? progctrlIntervalSE : 0;
        return reset;
    }
    // Other types send 128 velocity-0 note-ons on channel 1. Types up to 2 also set all 128
    // controllers to 0, which makes 32 + 128 + 128 = 288 messages, the size reserved above.
    for (int n = 0; n < 128; ++n)
        first.emplace_back(0x90, n, 0);
    if (type <= 2)
        for (int c = 0; c < 128; ++c)
            first.emplace_back(0xB0, c, 0);
    return reset;
}

void QueueCtrlReset(const CtrlReset& reset)
{
    // The reset (up to 288 messages) leaves from the controller's own
    // sender, in order and paced for the General Controller: the caller,
    // who may hold the logic lock through a type switch, never waits for
    // the port.
    if (!reset.first.empty())
        QueuePacedCtrl(reset.first, 0);
    if (!reset.then.empty())
        QueuePacedCtrl(reset.then, reset.thenPauseMs);
}

void SilenceRoute(int route)
{
    // Routes use routingType's numbering; route 0 and any other value silence nothing.
    if (route == 1)
    {
        if (auto* synth = deviceTargets.synth)
            synth->isReqAllSoundOff.store(true);
    }
    else if (route == 2)
    {
        if (auto* dev = deviceTargets.midiDev)
            dev->AllSoundOffInst();
    }
    else if (route >= 3 && route <= 6)
    {
        if (auto* slot = deviceTargets.slots[route - 3])
            slot->isReqAllSoundOff.store(true);
    }
}
