// The queue of MIDI messages for one audio source (the test synthesiser or a
// plug-in slot). Any thread adds; the audio thread drains the whole queue
// into sample 0 of its next block, in the order queued. The queue is bounded:
// when a stalled or absent audio device lets it fill up, what it holds is
// discarded and the next drain begins with All Notes Off on every channel, so
// nothing can hang. The bound is far above what playback queues between two
// blocks (a few hundred messages at most), so a running device never loses
// a message to it.
#pragma once

#include "shared/PriorityMutex.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <mutex>
#include <vector>

class MidiQueue
{
public:
    static constexpr int capacity = 8192;

    MidiQueue();
    // Queue one message (any thread).
    void add(const juce::MidiMessage& message);
    // Move every queued message into buffer at sample 0, in order (audio thread).
    void drainTo(juce::MidiBuffer& buffer);
    // The same, then, when an all-sound-off request is pending (taken with an
    // exchange, so one made while the block is built is kept for the next),
    // All Notes Off and All Sound Off on every channel after the messages.
    // The sender queues its notes before it raises the request, so a note
    // queued after the first drain but before the request is taken with a
    // second drain, ahead of the all-offs: nothing sent before the request
    // outlives it.
    void drainTo(juce::MidiBuffer& buffer, std::atomic<bool>& allSoundOffRequest);
    // Forget everything queued.
    void clear();
    int size() const;
    // Number of overflows since construction.
    int overflows() const;

private:
    // The realtime tick adds under it: it inherits priority.
    mutable PriorityMutex lock;
    std::vector<juce::MidiMessage> pending;
    bool flushNotes = false;
    int overflowCount = 0;
};
