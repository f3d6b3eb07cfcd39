// The MIDI output functions and note routing, and the globals of the device
// layer. Every MIDI message the logic produces leaves through these functions.
#pragma once

#include "logic/LogicTypes.h"
#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

class MainComponent;
class MidiDev;
class AudioOut;
class SynthAudioSource;
class PluginHost;

// A fixed MIDI output role.
enum midiOut_t : int32_t { MIDIOUT_CTRL = 0, MIDIOUT_INST = 1, MIDIOUT_SYNC = 2 };

// The objects the output functions deliver to. The main component (and the
// audio output for the synthesiser and the slots) fill these in; tests point
// them at objects of their own. Null members drop what would go to them.
struct DeviceTargets
{
    MidiDev* midiDev = nullptr;
    AudioOut* audioOut = nullptr;
    SynthAudioSource* synth = nullptr;
    PluginHost* slots[4] = { nullptr, nullptr, nullptr, nullptr };
};
extern DeviceTargets deviceTargets;

extern MainComponent* mainComponent;

// Output route of each track: 0 never chosen, 1 "Test Sound", 2 "MIDI Out",
// 3..6 "Plug-in 1".."Plug-in 4".
extern int routingType[4];

// Device names of the five port roles (settings).
extern juce::String midiInCtrlName;
extern juce::String midiInExtKbName;
extern juce::String midiOutCtrlName;
extern juce::String midiOutInstName;
extern juce::String midiOutSyncName;

// Saved plug-in slot strings: file, format, index, state (settings).
extern juce::String pluginInfo[4][4];
extern bool isVST2Test;
// Saved audio device state (settings "Audio Out").
extern std::unique_ptr<juce::XmlElement> audioInfoRead;
// Test sound volume in percent.
extern std::atomic<u32> synthOutLevel;

// Where a track's message was delivered: nowhere, the test synthesiser, the
// instrument port or plug-in slot 1..4 (PLAYTARGET_SLOT1 + slot index).
enum playTarget_t : u8 { PLAYTARGET_NONE = 0, PLAYTARGET_SYNTH = 1, PLAYTARGET_INST = 2, PLAYTARGET_SLOT1 = 3 };

void SendMidiOut(midiOut_t out, u8 status, u8 data1, u8 data2);
// Send one message of a track by the track's route; returns where it went, so
// that the note-off of a note can follow its note-on there.
playTarget_t SendMidiOutPlay(u8 track, u8 channel, u8 status, u8 data1, u8 data2);
// Send one message of a track to the target an earlier message went to (by
// the track's route as it is now when that one went nowhere).
void SendMidiOutPlayTo(playTarget_t target, u8 track, u8 channel, u8 status, u8 data1, u8 data2);
void AllSoundOff(midiOut_t out);
void SilenceRoute(int route);

// The controller's LED reset in a type's messages (what AllSoundOff sends
// there), composed apart from queuing it: the type switch composes both
// resets before it takes the logic lock and only queues them under it.
struct CtrlReset
{
    std::vector<juce::MidiMessage> first, then;     // then: after first, paced
    int thenPauseMs = 0;
};
// Reads the type's settings (the colour of OFF, the pacing): on the thread
// that writes them (the message thread), or under the logic lock.
CtrlReset ComposeCtrlReset(u32 type);
void QueueCtrlReset(const CtrlReset& reset);

// Send one message at once on the controller output / instrument output
// (through the MIDI device manager in deviceTargets). False when nothing was sent.
// A controller message goes behind the paced messages still waiting.
bool SendToCtrl(const juce::MidiMessage& message);
// Send on the controller output now, whatever waits (the paced sender).
bool SendToCtrlNow(const juce::MidiMessage& message);

// The controller's paced sender: one low-priority thread of its own sends the
// queued messages in order, each followed by its pause (through the sleep
// seam). Queuing never waits for a pause.
// Queue one pad's message (hasMessage false: a pad without an LED, only its
// pause). A pad still waiting, with no other message queued after it, takes
// the newer message and pause in place.
void QueuePacedPad(int pad, const juce::MidiMessage& message, bool hasMessage, int pauseMs);
// Queue other controller messages in order, each followed by the pause.
void QueuePacedCtrl(const std::vector<juce::MidiMessage>& messages, int pauseMs);
// While paced messages wait or the last one's pause runs, put this one behind
// them (true), so the controller gets everything in the order it was
// composed; false: nothing waits, send it now.
bool QueueBehindPacedCtrl(const juce::MidiMessage& message);
// Wait until everything queued has been sent and its pause waited out. Never
// on the tick thread or under the logic lock.
void DrainPacedCtrl();
// Forget what waits (the controller port is closing or changing); waitIdle:
// also wait until the message being sent, and its pause, are done.
void DropPacedCtrl(bool waitIdle);
// Messages waiting or being sent.
size_t PacedCtrlWaiting();
// The sender's thread runs from the first message queued, or from this call
// (the main component makes it on the message thread, so the tick never has
// to); a message sent with nothing queued needs no thread. EndPacedCtrl forgets what waits, lets the message being sent and its
// pause end, and joins the thread (teardown; nothing queues meanwhile); a
// message queued later starts it again.
void StartPacedCtrl();
void EndPacedCtrl();
// Does the paced queue's lock, which the tick takes, inherit priority?
bool PacedCtrlLockInheritsPriority();
bool SendToInst(const juce::MidiMessage& message);
