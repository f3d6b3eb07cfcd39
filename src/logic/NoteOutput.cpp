// Note output of the logic: the step audition, the live notes of the keyboard
// pads, the chromatic tones of the scale editor, and the note-offs of the
// notes that playback left sounding on a track.
//
// Every note leaves through SendMidiOutPlay on the route of its track as a
// note-on (0x90); a note-off is a note-on with velocity 0. Every note-off of
// a note that is not in the current scale records it in playedNonScaleNote.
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

// The step audition: which step of which track is sounding, and exactly what
// was sent for it (track, channel, notes), so that ending it turns off those
// notes whatever happened to the step, the scale or the channel meanwhile.
struct Audition
{
    u8 playedStep = 255;
    u8 trk = 255;
    u8 ch = 0;
    u8 notes[6] = { 255, 255, 255, 255, 255, 255 };
};
Audition audition;

bool IsNote(u8 n) { return n <= 127; }

void NoteOn(u8 trk, u8 ch, u8 note, u8 vel)
{
    SendMidiOutPlay(trk, ch, 0x90, note, vel);
    if (vel == 0 && !IsScaleNote(note))
        playedNonScaleNote = note;
}

void NoteOff(u8 trk, u8 ch, u8 note)
{
    if (trk >= NUM_TRACKS || !IsNote(note))
        return;
    SendMidiOutPlay(trk, ch, 0x90, note, 0);
    if (!IsScaleNote(note))
        playedNonScaleNote = note;
}

// The channel each track's playing notes were sent on (255: none sent yet).
u8 playCh[NUM_TRACKS] = { 255, 255, 255, 255 };

// Where each live note went (track and channel), so that its note-off follows
// it even when the active track or its channel changed while it sounded.
struct NoteOut
{
    u8 trk = 255;
    u8 ch = 0;
};
NoteOut keyNoteOut[128];
NoteOut ccNoteOut[13];

void LiveNoteOn(NoteOut& out, u8 note)
{
    // The same note still sounding elsewhere (another track or channel, from
    // another key) is ended first: its record is about to be replaced, and
    // nothing could turn it off afterwards.
    if (out.trk < NUM_TRACKS && (out.trk != actvTrk || out.ch != midiCh[actvTrk]))
        NoteOff(out.trk, out.ch, note);
    out.trk = actvTrk;
    out.ch = midiCh[actvTrk];
    NoteOn(out.trk, out.ch, note, VEL_LIVE);
}

void LiveNoteOff(NoteOut& out, u8 note)
{
    if (out.trk < NUM_TRACKS)
        NoteOff(out.trk, out.ch, note);
    else
        NoteOffWithRecord(actvTrk, note);
    out.trk = 255;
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
    NoteOff(trk, midiCh[trk], note);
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
        for (u8& n : audition.notes)
        {
            if (n != 255)
                NoteOff(audition.trk, audition.ch, n);
            n = 255;
        }
        audition.playedStep = 255;
        audition.trk = 255;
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
    audition.trk = a;
    audition.ch = midiCh[a];
    int k = 0;
    for (u8 n : st.notes)
    {
        if (!IsNote(n))
            continue;
        const u8 f = FitToScale(n);
        if (!IsNote(f))
            continue;
        NoteOn(a, audition.ch, f, st.velocity);
        audition.notes[k++] = f;
    }
    return ended;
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
    playCh[trk] = ch;
    for (int i = 0; i < 6; ++i)
    {
        const u8 n = IsNote(step.notes[i]) ? step.notes[i] : 255;
        const u8 f = n == 255 ? 255 : FitToScale(n);
        nowNote[trk][i] = n;
        nowNoteFitted[trk][i] = IsNote(f) ? f : 255;
        if (IsNote(f))
            NoteOn(trk, ch, f, step.velocity);
    }
}

void StepNoteOff(u8 trk)
{
    LOGIC_LOCK;
    if (trk >= NUM_TRACKS)
        return;
    // Turn the notes off on the channel they went out on, even if the track's
    // channel was changed while they sounded.
    const u8 ch = playCh[trk] != 255 ? playCh[trk] : midiCh[trk];
    for (int i = 0; i < 6; ++i)
    {
        if (nowNoteFitted[trk][i] < 255)
            NoteOff(trk, ch, nowNoteFitted[trk][i]);
        nowNote[trk][i] = 255;
        nowNoteFitted[trk][i] = 255;
    }
}
