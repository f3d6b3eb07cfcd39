// Note output of the logic: step audition, keyboard-pad notes, the scale
// editor's tones and the note-offs of playback, as bytes on "Inst Out".
#include "PlaybackRig.h"

namespace
{
// C major over the whole MIDI range, as the scale's note list holds it.
void CMajorScaleStack()
{
    static const bool inScale[12] = { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 };
    int k = 0;
    for (int n = 0; n < 128; ++n)
        if (inScale[n % 12])
            scaleNoteStack[k++] = (u8) n;
    for (; k < 128; ++k)
        scaleNoteStack[k] = 255;
}
} // namespace

// ---------------------------------------------------------------------------
// Step audition
// ---------------------------------------------------------------------------

TEST(NoteOutputAudition, NextStepEndsThePreviousFirst)
{
    PlayRig rig;
    SetNotes(0, 5, { 60, 64 }, 95);
    SetNotes(0, 6, { 62 }, 63);
    EXPECT_EQ(PlayByStep(5), 255);
    EXPECT_EQ(PlayByStep(6), 5);
    EXPECT_EQ(PlayByStep(255), 6);
    EXPECT_EQ(PlayByStep(255), 255);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 60, 95), NoteOn(0, 64, 95), NoteOff(0, 60), NoteOff(0, 64),
                                      NoteOn(0, 62, 63), NoteOff(0, 62) }));
}

// Ending an audition turns off exactly what it sent, whatever changed since:
// the step's notes, its state, the track's channel or the active track.
TEST(NoteOutputAudition, EndingTurnsOffWhatWasSent)
{
    struct Case
    {
        const char* name;
        void (*change)();
    };
    const Case cases[] = {
        { "notes edited", [] { SetNotes(0, 5, { 48, 50, 52 }); } },
        { "notes removed", [] { SetNotes(0, 5, {}); } },
        { "step muted", [] { sd[0][5].tieMute = 2; } },
        { "channel changed", [] { midiCh[0] = 7; } },
        { "track changed", [] { actvTrk = 1; } },
    };
    for (auto& c : cases)
    {
        PlayRig rig;
        SetNotes(0, 5, { 60, 64 }, 95);
        SetNotes(1, 5, { 70 }, 95);
        PlayByStep(5);
        c.change();
        rig.clearPorts();
        PlayByStep(255);
        EXPECT_EQ(rig.inst(), (ByteList { NoteOff(0, 60), NoteOff(0, 64) })) << c.name;
    }
}

TEST(NoteOutputAudition, UnplayableStepsOnlyEndTheAudition)
{
    struct Case
    {
        const char* name;
        u8 step;
        void (*setup)();
    };
    const Case cases[] = {
        { "TIE", 7, [] { sd[0][7].tieMute = 1; } },
        { "MUTE", 7, [] { sd[0][7].tieMute = 2; } },
        { "SKIP", 7, [] { sd[0][7].skip = 1; } },
        { "no length", 7, [] { td[0].noteVal = 5; timebase = 24; sd[0][7].lenDiv = 8; } },
        { "empty", 7, [] { SetNotes(0, 7, {}); } },
        { "beyond the track", 40, [] {} },
        { "playing without preview", 7, [] { isPlay = 1; isAllowStepP = 0; } },
    };
    for (auto& c : cases)
    {
        PlayRig rig;
        SetNotes(0, 3, { 60 });
        SetNotes(0, 7, { 67 });
        SetNotes(0, 40, { 67 });
        PlayByStep(3);
        c.setup();
        rig.clearPorts();
        EXPECT_EQ(PlayByStep(c.step), 3) << c.name;
        EXPECT_EQ(rig.inst(), (ByteList { NoteOff(0, 60) })) << c.name;
        rig.clearPorts();
        EXPECT_EQ(PlayByStep(255), 255) << c.name;
        EXPECT_TRUE(rig.inst().empty()) << c.name;
    }
}

TEST(NoteOutputAudition, PreviewWhilePlayingWhenAllowed)
{
    PlayRig rig;
    SetNotes(1, 2, { 55 }, 127);
    actvTrk = 1;
    isPlay = 1;
    isAllowStepP = 1;
    PlayByStep(2);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(1, 55, 127) }));
}

TEST(NoteOutputAudition, VelocityZeroStepRecordsItsNonScaleNote)
{
    PlayRig rig;
    CMajorScaleStack();
    SetNotes(0, 1, { 61 }, 0);
    PlayByStep(1);
    EXPECT_EQ(playedNonScaleNote, 61);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 61, 0) }));
}

// ---------------------------------------------------------------------------
// Keyboard pads
// ---------------------------------------------------------------------------

TEST(NoteOutputKeyboard, PressAndReleaseOfAKey)
{
    PlayRig rig;
    CMajorScaleStack();
    actvTrk = 2;
    PlayByKey(3, 61, 1);
    EXPECT_EQ(noteByKeyboardPad[3], 61);
    EXPECT_EQ(isNotePlayedByKey[61], 1u);
    PlayByKey(3, 0, 0);
    EXPECT_EQ(noteByKeyboardPad[3], 255);
    EXPECT_EQ(isNotePlayedByKey[61], 0u);
    EXPECT_EQ(playedNonScaleNote, 61);
    PlayByKey(4, 0, 0);             // holds nothing: nothing at all
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(2, 61, 95), NoteOff(2, 61) }));
}

TEST(NoteOutputKeyboard, NotesByNumberAndReleaseAll)
{
    PlayRig rig;
    CMajorScaleStack();
    PlayByKey(1, 64, 1);
    PlayByKey(29, 67, 1);
    PlayByKey(29, 70, 1);
    PlayByKey(29, 70, 0);
    EXPECT_EQ(playedNonScaleNote, 70);
    rig.clearPorts();
    PlayByKey(29, 128, 0);          // release everything held
    EXPECT_EQ(rig.inst(), (ByteList { NoteOff(0, 64), NoteOff(0, 67) }));
    for (u8 n : noteByKeyboardPad)
        EXPECT_EQ(n, 255);
    for (u32 m : isNotePlayedByKey)
        EXPECT_EQ(m, 0u);
}

// A key pressed again before its release arrived (the layout moved it onto
// another note meanwhile): the note of the first press ends, or nothing
// could turn it off once the key lets go.
TEST(NoteOutputKeyboard, SecondPressOfASoundingKeyEndsItsOldNote)
{
    PlayRig rig;
    PlayByKey(5, 60, 1);
    PlayByKey(5, 64, 1);
    EXPECT_EQ(isNotePlayedByKey[60], 0u);
    PlayByKey(5, 0, 0);
    const ByteList inst = rig.inst();
    EXPECT_EQ(inst, (ByteList { NoteOn(0, 60, 95), NoteOff(0, 60), NoteOn(0, 64, 95), NoteOff(0, 64) })) << Hex(inst);
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
}

// A live note is turned off where it went, even when the active track or its
// channel changed while it sounded.
TEST(NoteOutputKeyboard, ReleaseFollowsTheNoteNotTheTrack)
{
    PlayRig rig;
    PlayByKey(0, 60, 1);
    PlayByKey(29, 62, 1);
    PlayByCC(0, 60);
    actvTrk = 1;
    midiCh[0] = 5;
    PlayByKey(0, 0, 0);
    PlayByKey(29, 62, 0);
    PlayByCC(255, 255);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 60, 95), NoteOn(0, 62, 95), NoteOn(0, 60, 95), NoteOff(0, 60),
                                      NoteOff(0, 62), NoteOff(0, 60) }));
}

// Two keys holding the same note while the channel (or the active track)
// changed between their presses: the first note must not be forgotten, or
// it is left sounding on its channel after both keys are let go.
TEST(NoteOutputKeyboard, SameNoteFromTwoKeysOnTwoChannelsEndsBoth)
{
    struct Case { const char* name; void (*change)(); };
    const Case cases[] = {
        { "channel changed", [] { midiCh[0] = 5; } },
        { "track changed", [] { midiCh[1] = 7; actvTrk = 1; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayRig rig;
        PlayByKey(0, 63, 1);
        c.change();
        PlayByKey(1, 63, 1);
        PlayByKey(0, 0, 0);
        PlayByKey(1, 0, 0);
        // Every note-on of note 63 is followed by a note-off on its channel.
        int sounding[16] = {};
        for (const auto& m : rig.inst())
            if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == 63)
                sounding[m[0] & 0x0F] = m[2] != 0;
        for (int ch = 0; ch < 16; ++ch)
            EXPECT_EQ(sounding[ch], 0) << "channel " << ch;
    }
}

// The same, with the track and channel unchanged but the route moved from the
// instrument port to the test sound (or back) between the two presses: the
// note on the first target must end there.
TEST(NoteOutputKeyboard, SameNoteFromTwoKeysOnTwoTargetsEndsBoth)
{
    for (const u8 first : { (u8) 2, (u8) 1 })
    {
        SCOPED_TRACE((int) first);
        PlayRig rig;
        routingType[0] = first;
        PlayByKey(0, 63, 1);
        routingType[0] = first == 2 ? 1 : 2;
        PlayByKey(1, 63, 1);
        PlayByKey(0, 0, 0);
        PlayByKey(1, 0, 0);
        for (const ByteList& sent : { rig.inst(), rig.drainSynth() })
        {
            int on = 0;
            for (const auto& m : sent)
                if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == 63)
                    on = m[2] != 0 ? on + 1 : 0;
            EXPECT_EQ(on, 0);
            EXPECT_FALSE(sent.empty());
        }
    }
}

TEST(NoteOutputKeyboard, NoteNumberOutsideMidiIsNoNote)
{
    PlayRig rig;
    PlayByKey(5, 200, 1);
    PlayByKey(5, 0, 0);
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_EQ(noteByKeyboardPad[5], 255);
}

// ---------------------------------------------------------------------------
// Scale editor tones
// ---------------------------------------------------------------------------

TEST(NoteOutputScaleEditor, ToneAboveTheRootAtOrBelowTheNote)
{
    struct Case
    {
        u8 tone, note, root;
        int played;
    };
    const Case cases[] = {
        { 4, 62, 0, 64 },       // p 2, root 60
        { 4, 62, 3, 55 },       // p 11, root 51
        { 0, 5, 7, 7 },         // no G at or below 5: an octave up
        { 0, 120, 0, 108 },     // from 117 up an octave down
        { 12, 116, 8, 116 },    // 128 would be out of range: an octave down
        { 12, 127, 11, 119 },
        { 11, 116, 9, 116 },
    };
    for (auto& c : cases)
    {
        PlayRig rig;
        rootTone = c.root;
        PlayByCC(c.tone, c.note);
        EXPECT_EQ(noteByCC[c.tone], c.played) << (int) c.tone << " " << (int) c.note << " root " << (int) c.root;
        EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, c.played, 95) }));
        PlayByCC(c.tone, 255);
    }
}

TEST(NoteOutputScaleEditor, NeverLeavesTheMidiRange)
{
    PlayRig rig;
    for (u8 root = 0; root < 12; ++root)
        for (int note = 0; note < 128; ++note)
            for (u8 tone = 0; tone < 13; ++tone)
            {
                rootTone = root;
                PlayByCC(tone, (u8) note);
                ASSERT_LE(noteByCC[tone], 127) << (int) tone << " " << note << " root " << (int) root;
                ASSERT_EQ((noteByCC[tone] - root + 12) % 12, tone % 12);
                PlayByCC(tone, 255);
            }
    for (auto& m : rig.inst())
        ASSERT_LE(m[1], 127);
}

TEST(NoteOutputScaleEditor, ReleaseOneAndAll)
{
    PlayRig rig;
    CMajorScaleStack();
    PlayByCC(0, 60);
    PlayByCC(1, 60);
    PlayByCC(4, 60);
    PlayByCC(1, 255);
    EXPECT_EQ(noteByCC[1], 255);
    EXPECT_EQ(playedNonScaleNote, 61);
    PlayByCC(1, 255);               // nothing sounding: nothing sent
    PlayByCC(255, 255);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 60, 95), NoteOn(0, 61, 95), NoteOn(0, 64, 95), NoteOff(0, 61),
                                      NoteOff(0, 60), NoteOff(0, 64) }));
    for (u8 n : noteByCC)
        EXPECT_EQ(n, 255);
}

// ---------------------------------------------------------------------------
// Playback note-offs
// ---------------------------------------------------------------------------

TEST(NoteOutputStepNoteOff, OnceOnTheChannelTheNotesWentOutOn)
{
    PlayRig rig;
    CMajorScaleStack();
    SetNotes(3, 0, { 50, 61 });
    rig.start();
    rig.run(1);
    midiCh[3] = 12;                 // changed while the notes sound
    rig.clearPorts();
    StepNoteOff(3);
    StepNoteOff(3);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOff(3, 50), NoteOff(3, 61) }));
    EXPECT_EQ(playedNonScaleNote, 61);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(nowNote[3][i], 255);
        EXPECT_EQ(nowNoteFitted[3][i], 255);
    }
}

TEST(NoteOutputStepNoteOff, NothingSoundingAtLaunch)
{
    PlayRig rig;
    for (u8 t = 0; t < 4; ++t)
        StepNoteOff(t);
    StepNoteOff(4);
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_TRUE(rig.drainSynth().empty());
}

TEST(NoteOutputRoutes, NeverChosenRouteSendsNothingTestSoundQueues)
{
    PlayRig rig;
    routingType[0] = 0;
    PlayByKey(0, 60, 1);
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_TRUE(rig.drainSynth().empty());
    routingType[0] = 1;
    PlayByKey(0, 60, 0);
    EXPECT_EQ(rig.drainSynth(), (ByteList { NoteOff(0, 60) }));
}

TEST(NoteOutputScaleEditor, NewNoteOnASoundingToneReplacesIt)
{
    PlayRig rig;
    PlayByCC(4, 60);
    PlayByCC(4, 72);
    PlayByCC(255, 255);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 64, 95), NoteOff(0, 64), NoteOn(0, 76, 95), NoteOff(0, 76) }));
}
