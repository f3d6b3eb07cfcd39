/*
 * Implements a bounded message queue that any thread fills and the audio thread empties into a
 * block. When the queue is full, add drops everything held and sets a flag. The next drain then
 * puts All Notes Off on all 16 channels ahead of the new messages. The two-argument drain adds a
 * pending all-sound-off request after all the queued messages.
 */
#include "platform/MidiQueue.h"

MidiQueue::MidiQueue()
{
    pending.reserve(capacity);
}

void MidiQueue::add(const juce::MidiMessage& message)
{
    std::lock_guard<PriorityMutex> g(lock);
    // On overflow the whole backlog is dropped rather than the new message. For example, message
    // 8193 arrives to an empty queue and the next drain flushes the notes.
    if ((int) pending.size() >= capacity)
    {
        pending.clear();
        flushNotes = true;
        ++overflowCount;
    }
    pending.push_back(message);
}

void MidiQueue::drainTo(juce::MidiBuffer& buffer)
{
    std::lock_guard<PriorityMutex> g(lock);
    if (flushNotes)
    {
        // The flush comes before whatever is queued after the overflow, so notes started later
        // still sound.
        for (int ch = 1; ch <= 16; ++ch)
            buffer.addEvent(juce::MidiMessage::allNotesOff(ch), 0);
        flushNotes = false;
    }
    for (auto& m : pending)
        buffer.addEvent(m, 0);
    pending.clear();
}

void MidiQueue::drainTo(juce::MidiBuffer& buffer, std::atomic<bool>& allSoundOffRequest)
{
    drainTo(buffer);
    // When no request is pending, the block is the plain drain.
    if (!allSoundOffRequest.exchange(false))
        return;
    // Picks up notes that were queued between the first drain and taking the request, so they are
    // turned off along with the rest.
    drainTo(buffer);
    for (int ch = 1; ch <= 16; ++ch)
    {
        buffer.addEvent(juce::MidiMessage::allNotesOff(ch), 0);
        buffer.addEvent(juce::MidiMessage::allSoundOff(ch), 0);
    }
}

void MidiQueue::clear()
{
    std::lock_guard<PriorityMutex> g(lock);
    pending.clear();
}

int MidiQueue::size() const
{
    std::lock_guard<PriorityMutex> g(lock);
    return (int) pending.size();
}

int MidiQueue::overflows() const
{
    std::lock_guard<PriorityMutex> g(lock);
    return overflowCount;
}
