// Note output of the logic: the step audition, the live notes of the keyboard
// pads, the chromatic tones of the scale editor, and the note-offs of the
// notes that playback left sounding on a track.
//
// Every note leaves through SendMidiOutPlay on the route of its track as a
// note-on (0x90); a note-off is a note-on with velocity 0 and goes to the
// track, channel and target its note-on went to, whatever changed meanwhile.
// Every note-off of a note that is not in the current scale records it in
// playedNonScaleNote.
#include "logic/NoteOutput.h"
#include "platform/PlatformCommon.h"
#include <algorithm>

u8 noteByKeyboardPad[29] = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                             255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
u32 isNotePlayedByKey[128];
u8 noteByCC[13] = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };

namespace
{
constexpr u8 VEL_LIVE = 95;     // velocity of keyboard and scale-editor notes

bool IsNote(u8 n) { return n <= 127; }

// Where a sounding note went (track, channel and target), so that its
// note-off follows it even when the active track, its channel, its route or
// the route's plug-in changed while it sounded. trk 255: nothing sounds.
struct NoteOut
{
    u8 trk = 255;
    u8 ch = 0;
    playTarget_t target = PLAYTARGET_NONE;
};

void NoteOn(NoteOut& out, u8 trk, u8 ch, u8 note, u8 vel)
{
    out.trk = trk;
    out.ch = ch;
    out.target = SendMidiOutPlay(trk, ch, 0x90, note, vel);
    if (vel == 0 && !IsScaleNote(note))
        playedNonScaleNote = note;
}

// The note-off of a note sent through NoteOn; false when none sounds there.
bool NoteOff(NoteOut& out, u8 note)
{
    const u8 trk = out.trk;
    out.trk = 255;
    if (trk >= NUM_TRACKS || !IsNote(note))
        return false;
    SendMidiOutPlayTo(out.target, trk, out.ch, 0x90, note, 0);
    if (!IsScaleNote(note))
        playedNonScaleNote = note;
    return true;
}

// The step audition: which step is sounding and exactly where each of its
// notes went, so that ending it turns off those notes whatever happened to
// the step, the scale, the channel or the route meanwhile.
struct Audition
{
    u8 playedStep = 255;
    u8 notes[6] = { 255, 255, 255, 255, 255, 255 };
    NoteOut out[6];
};
Audition audition;

// Where the notes of each track's playing step went, slot by slot.
NoteOut stepOut[NUM_TRACKS][6];

NoteOut keyNoteOut[128];
NoteOut ccNoteOut[13];

void LiveNoteOn(NoteOut& out, u8 note)
{
    // The same note still sounding elsewhere (another track or channel, from
    // another key) is ended first: its record is about to be replaced, and
    // nothing could turn it off afterwards.
    const NoteOut before = out;
    const bool elsewhere = before.trk < NUM_TRACKS && (before.trk != actvTrk || before.ch != midiCh[actvTrk]);
    if (elsewhere)
        NoteOff(out, note);
    NoteOn(out, actvTrk, midiCh[actvTrk], note, VEL_LIVE);
    // Same track and channel, but the route now leads to another target:
    // the note left on the old one is ended there.
    if (!elsewhere && before.trk < NUM_TRACKS && before.target != out.target)
    {
        NoteOut old = before;
        NoteOff(old, note);
    }
}

void LiveNoteOff(NoteOut& out, u8 note)
{
    if (!NoteOff(out, note))
        NoteOffWithRecord(actvTrk, note);
}
} // namespace

bool IsScaleNote(u8 note)
{
    for (int i = 0; i < 128 && scaleNoteStack[i] != 255; ++i)
        if (scaleNoteStack[i] == note)
            return true;
    return false;
}

void NoteOffWithRecord(u8 trk, u8 note)
{
    if (trk >= NUM_TRACKS)
        return;
    NoteOut out { trk, midiCh[trk], PLAYTARGET_NONE };
    NoteOff(out, note);
}

void ReleaseKeyboardNotes()
{
    LOGIC_LOCK;
    for (int n = 0; n < 128; ++n)
    {
        if (isNotePlayedByKey[n] != 0)
        {
            LiveNoteOff(keyNoteOut[n], (u8) n);
            isNotePlayedByKey[n] = 0;
        }
    }
    std::fill(std::begin(noteByKeyboardPad), std::end(noteByKeyboardPad), (u8) 255);
}

u8 PlayByStep(u8 step)
{
    LOGIC_LOCK;
    const u8 ended = audition.playedStep;
    if (audition.playedStep != 255)
    {
        for (int i = 0; i < 6; ++i)
        {
            NoteOff(audition.out[i], audition.notes[i]);
            audition.notes[i] = 255;
        }
        audition.playedStep = 255;
    }

    const u8 a = actvTrk;
    if (a >= NUM_TRACKS || step >= TrackSteps(a))
        return ended;
    const stepData_t& st = sd[a][step];
    if (StepLength(a, step).noLength || st.tieMute != 0 || st.skip != 0 || CountNotes(st) == 0)
        return ended;
    if (isPlay != 0 && isAllowStepP == 0)
        return ended;

    audition.playedStep = step;
    const u8 ch = midiCh[a];
    int k = 0;
    for (u8 n : st.notes)
    {
        if (!IsNote(n))
            continue;
        const u8 f = FitToScale(n);
        if (!IsNote(f))
            continue;
        NoteOn(audition.out[k], a, ch, f, st.velocity);
        audition.notes[k++] = f;
    }
    return ended;
}

u8 AuditionedStep()
{
    LOGIC_LOCK;
    return audition.playedStep;
}

void PlayByKey(u8 key, u8 note, int on, u8)
{
    LOGIC_LOCK;
    const u8 a = actvTrk;
    if (a >= NUM_TRACKS)
        return;
    if (key <= 28)
    {
        if (on != 0)
        {
            // A key holds one note: a press arriving while the key still
            // sounds another (its release never came) ends that one first,
            // or nothing could turn it off afterwards.
            const u8 before = noteByKeyboardPad[key];
            if (IsNote(before) && before != note)
            {
                LiveNoteOff(keyNoteOut[before], before);
                isNotePlayedByKey[before] = 0;
            }
            // A note number outside MIDI is taken as no note.
            noteByKeyboardPad[key] = IsNote(note) ? note : 255;
            if (IsNote(note))
            {
                isNotePlayedByKey[note] = 1;
                LiveNoteOn(keyNoteOut[note], note);
            }
        }
        else
        {
            const u8 n = noteByKeyboardPad[key];
            if (IsNote(n))
            {
                LiveNoteOff(keyNoteOut[n], n);
                isNotePlayedByKey[n] = 0;
            }
            noteByKeyboardPad[key] = 255;
        }
        return;
    }
    if (note >= 128)
    {
        ReleaseKeyboardNotes();
        return;
    }
    if (on != 0)
    {
        isNotePlayedByKey[note] = 1;
        LiveNoteOn(keyNoteOut[note], note);
    }
    else
    {
        LiveNoteOff(keyNoteOut[note], note);
        isNotePlayedByKey[note] = 0;
    }
}

void PlayByCC(u8 tone, u8 note, void*)
{
    LOGIC_LOCK;
    const u8 a = actvTrk;
    if (a >= NUM_TRACKS)
        return;
    if (tone >= 13)
    {
        for (int i = 0; i < 13; ++i)
        {
            if (noteByCC[i] != 255)
                LiveNoteOff(ccNoteOut[i], noteByCC[i]);
            noteByCC[i] = 255;
        }
        return;
    }
    if (note >= 128)
    {
        if (noteByCC[tone] != 255)
            LiveNoteOff(ccNoteOut[tone], noteByCC[tone]);
        noteByCC[tone] = 255;
        return;
    }
    // The root at or below the note, the tone above it.
    const int p = ((int) note - (rootTone % 12) + 12) % 12;
    int b = note - p;
    if (p > note)
        b += 12;
    if (note >= 117)
        b -= 12;
    int played = b + tone;
    // Never leave the MIDI range: drop an octave whenever the tone would pass 127.
    while (played > 127)
        played -= 12;
    // A tone holds one note: a new one replaces the one still sounding, which
    // would otherwise be lost and left on.
    if (noteByCC[tone] != 255)
        LiveNoteOff(ccNoteOut[tone], noteByCC[tone]);
    noteByCC[tone] = (u8) played;
    LiveNoteOn(ccNoteOut[tone], (u8) played);
}

void StepNoteOn(u8 trk, const stepData_t& step)
{
    if (trk >= NUM_TRACKS)
        return;
    const u8 ch = midiCh[trk];
    for (int i = 0; i < 6; ++i)
    {
        const u8 n = IsNote(step.notes[i]) ? step.notes[i] : 255;
        const u8 f = n == 255 ? 255 : FitToScale(n);
        nowNote[trk][i] = n;
        nowNoteFitted[trk][i] = IsNote(f) ? f : 255;
        if (IsNote(f))
            NoteOn(stepOut[trk][i], trk, ch, f, step.velocity);
    }
}

void StepNoteOff(u8 trk)
{
    LOGIC_LOCK;
    if (trk >= NUM_TRACKS)
        return;
    // Turn the notes off where they went out, even if the track's channel or
    // route was changed while they sounded.
    for (int i = 0; i < 6; ++i)
    {
        const u8 f = nowNoteFitted[trk][i];
        if (f < 255 && !NoteOff(stepOut[trk][i], f))
            NoteOffWithRecord(trk, f);
        stepOut[trk][i].trk = 255;
        nowNote[trk][i] = 255;
        nowNoteFitted[trk][i] = 255;
    }
}
