// Scale mode and fit-to-scale, played from the pads: the fitting rule, the fit
// pads, the scale list and the user-scale save, tone editing and rotation, the
// root and total-transpose menus, the fit save, the keyboard beside the
// auditions, and the pictures of the mode.
#include "KeyboardTestSupport.h"
#include "logic/Glyphs.h"
#include "app/SettingFile.h"
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Picture = std::vector<disp_t>;
constexpr u8 PAD_F2 = 77, PAD_F3 = 78;

void PutNotes(stepData_t& st, std::initializer_list<int> notes)
{
    for (auto& n : st.notes)
        n = 255;
    int i = 0;
    for (int n : notes)
        st.notes[i++] = (u8) n;
    st.tieMute = 0;
    st.skip = 0;
}

std::vector<int> Tones()
{
    std::vector<int> v;
    for (int t = 0; t < 12; ++t)
        if (IsToneInScale(t))
            v.push_back(t);
    return v;
}

std::vector<int> NoteOnsOf(const ByteList& msgs)
{
    std::vector<int> v;
    for (auto& m : msgs)
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0)
            v.push_back(m[1]);
    return v;
}

std::vector<int> NoteOffsOf(const ByteList& msgs)
{
    std::vector<int> v;
    for (auto& m : msgs)
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] == 0)
            v.push_back(m[1]);
    return v;
}

// The two glyphs a name is drawn with in the lower rows (columns 0..2 and
// 4..6 of rows 3..7), as the colours they give those pads.
Picture GlyphPicture(const u32* left, const u32* right, disp_t colour)
{
    Picture pic(80, D_OFF);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
        {
            const auto at = (size_t) ((3 + r) * 8 + c);
            pic[at] = left[r * 3 + c] ? colour : D_OFF;
            pic[at + 4] = right[r * 3 + c] ? colour : D_OFF;
        }
    return pic;
}

// Compare what the controller shows on the glyph area (key pads and pads
// 24..30) with a picture.
void ExpectShown(const Picture& pic)
{
    for (int r = 3; r < 8; ++r)
        for (int c = 0; c < 7; ++c)
        {
            const int p = r * 8 + c;
            EXPECT_EQ(dispData[p], pic[(size_t) p]) << "pad " << p;
        }
}

class ScaleModeTest : public ::testing::Test
{
protected:
    StartedRig rig;

    void EnterScale()
    {
        rig.press(47);
        rig.tap(PAD_MODE);
        rig.release(47);
        ASSERT_EQ(viewMode, VM_SCALE);
        rig.clearPorts();
    }
    void tap(u8 pad) { rig.tap(pad); }
    void press(u8 pad) { rig.press(pad); }
    void release(u8 pad) { rig.release(pad); }
};
} // namespace

// ---------------------------------------------------------------------------
// Fitting

TEST(FitToScale, Table)
{
    struct Case
    {
        const char* what;
        u32 type;
        u8 root;
        i8 phase;
        int note;
        int expected;
    };
    const Case cases[] = {
        { "off leaves every note", 1, 0, 0, 61, 61 },
        { "major up, off-scale", 1, 0, 2, 61, 62 },
        { "major up, on the scale", 1, 0, 2, 60, 60 },
        { "major down", 1, 0, -2, 61, 60 },
        { "held phase fits too", 1, 0, 1, 66, 67 },
        { "latched-again phase fits down", 1, 0, -3, 66, 65 },
        { "major 127 is G, a scale tone", 1, 0, 2, 127, 127 },
        { "whole tone 127 steps past the top", 12, 0, 2, 127, 255 },
        { "whole tone odd notes move up", 12, 0, 2, 61, 62 },
        { "down from 0 off the scale", 1, 2, -2, 0, 255 },
        { "down onto 0", 1, 0, -2, 0, 0 },
        { "empty slot", 1, 0, 2, 255, 255 },
        { "D major up", 1, 2, 2, 60, 61 },
        { "D major down", 1, 2, -2, 60, 59 },
        { "minor pentatonic on A up", 5, 9, 2, 58, 60 },
        { "user scale 2 (C, F) up", 16, 0, 2, 61, 65 },
        { "user scale 2 (C, F) down", 16, 0, -2, 64, 60 },
        { "scratch scale without tones", 25, 0, 2, 60, 255 },
        { "scratch scale (only tone 6) on E", 25, 4, -2, 60, 58 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        scaleType = c.type;
        rootTone = c.root;
        fitToScalePhase = c.phase;
        userScaleTones[1] = (1u << 0) | (1u << 5);
        for (int t = 0; t < 12; ++t)
            scaleTonesSB[t] = 0;
        if (c.root == 4)
            scaleTonesSB[6] = 1;
        EXPECT_EQ((int) FitToScale((u8) c.note), c.expected);
    }
}

TEST_F(ScaleModeTest, FitUpSwitchedOnByAnF2TapIsHeardThroughTheTick)
{
    PutNotes(sd[0][0], { 61, 64 });
    EnterScale();
    tap(PAD_F2);
    EXPECT_EQ(fitToScalePhase, 2);
    EXPECT_EQ(dispData[PAD_F2], D_AMBER);
    tap(PAD_PLAY);
    rig.ticks(1);
    EXPECT_EQ(NoteOnsOf(rig.inst()), (std::vector<int> { 62, 64 })) << Hex(rig.inst());
}

TEST_F(ScaleModeTest, FitPadPhasesWithThePadsOverlapping)
{
    EnterScale();
    struct Step
    {
        u8 pad;
        padstat_t stat;
        int phase;
        int saveAvail;
    };
    const Step steps[] = {
        { PAD_F2, PAD_ON, 1, 1 },  { PAD_F2, PAD_OFF, 2, 0 },   // tap: fit up latched
        { PAD_F2, PAD_ON, 3, 1 },  { PAD_F2, PAD_OFF, 0, 0 },   // second tap: off
        { PAD_F2, PAD_ON, 1, 1 },  { PAD_F3, PAD_ON, -1, 1 },   // F3 pressed while F2 held
        { PAD_F2, PAD_OFF, -1, 1 }, { PAD_F3, PAD_OFF, -2, 0 },  // F3 wins, latched down
        { PAD_F3, PAD_ON, -3, 1 }, { PAD_F2, PAD_ON, 1, 1 },    // F2 over a latched F3
        { PAD_F3, PAD_OFF, 1, 1 }, { PAD_F2, PAD_OFF, 2, 0 },
        { PAD_F2, PAD_LONG, 2, 0 },
    };
    int i = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(i++);
        OpeRoot(s.pad, 255, s.stat);
        EXPECT_EQ(fitToScalePhase, s.phase);
        EXPECT_EQ(isFitSaveAvail, s.saveAvail);
    }
}

// ---------------------------------------------------------------------------
// Scale list, editing, rotation, save

TEST_F(ScaleModeTest, RotationTurnsMajorIntoItsNextModeAndBack)
{
    EnterScale();
    markedTone = 0;
    press(0);
    EXPECT_EQ(Tones(), (std::vector<int> { 0, 2, 3, 5, 7, 9, 10 }));
    EXPECT_EQ(scaleType, 25u);
    EXPECT_EQ(scaleTypeOrg, 1u);
    EXPECT_EQ(isEdited, 1);
    EXPECT_EQ(markedTone, 10);   // the old root, two semitones below the new one
    EXPECT_EQ(dispData[0], D_RED);
    EXPECT_EQ(dispData[P_CC_UPPER[10]], D_RED);
    // the keyboards follow: key 1 (was D) now plays D, key 2 (was E) E flat
    EXPECT_EQ(key2note[0][2], 51);
    release(0);
    EXPECT_EQ(rotState, 0);
    tap(6);
    EXPECT_EQ(Tones(), (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ(markedTone, 0);
}

TEST_F(ScaleModeTest, ToneToggleMakesTheScratchScaleAndTheListReturnsToTheOrigin)
{
    EnterScale();
    tap(P_CC_UPPER[4]);         // E off
    EXPECT_EQ(scaleType, 25u);
    EXPECT_EQ(isEdited, 1);
    EXPECT_EQ(Tones(), (std::vector<int> { 0, 2, 5, 7, 9, 11 }));
    EXPECT_EQ(dispData[P_CC_UPPER[4]], D_GREEN);
    tap(P_CC_UPPER[6]);         // F# on
    EXPECT_EQ(Tones(), (std::vector<int> { 0, 2, 5, 6, 7, 9, 11 }));
    tap(P_CC_UPPER[0]);         // the root stays
    EXPECT_EQ(Tones(), (std::vector<int> { 0, 2, 5, 6, 7, 9, 11 }));

    tap(7);
    EXPECT_EQ(scaleMenu, 7);
    tap(16);                    // the first list press drops the edit
    EXPECT_EQ(scaleType, 1u);
    EXPECT_EQ(isEdited, 0);
    EXPECT_EQ(szScale, "Major");
    tap(16);
    EXPECT_EQ(scaleType, 0u);
}

TEST_F(ScaleModeTest, ListCyclesOverTheOfferedScalesOnly)
{
    scaleEnabled = (1u << 1) | (1u << 4) | (1u << 16) | (1u << 25);
    EnterScale();
    tap(7);
    const u32 forward[] = { 4, 16, 25, 1, 4 };
    for (u32 type : forward)
    {
        tap(0);
        EXPECT_EQ(scaleType, type);
    }
    tap(16);
    tap(16);
    EXPECT_EQ(scaleType, 25u);
    tap(7);
    EXPECT_EQ(scaleMenu, 255);

    // only the current scale offered: it stays
    scaleEnabled = 1u << 25;
    tap(7);
    tap(0);
    EXPECT_EQ(scaleType, 25u);
}

TEST_F(ScaleModeTest, SaveMenuSavesTheScratchScaleOrGoesBackToIt)
{
    EnterScale();
    tap(15);                    // only from the scratch scale
    EXPECT_EQ(scaleMenu, 255);

    tap(P_CC_UPPER[11]);        // B off: scratch = C D E F G A
    tap(15);
    EXPECT_EQ(scaleMenu, 15);
    EXPECT_EQ(scaleType, 15u);  // user slot 1 shown
    tap(0);                     // slot 2
    EXPECT_EQ(scaleType, 16u);
    EXPECT_EQ(dispBlink[VM_SCALE][9], D_AMBER);
    tap(9);                     // save
    EXPECT_EQ(scaleMenu, 255);
    EXPECT_EQ(userScaleTones[1], 0x2B5);
    EXPECT_EQ(scaleType, 16u);
    EXPECT_EQ(szScale, "User Scale 2");
    EXPECT_EQ(dispBlink[VM_SCALE][9], D_OFF);
    EXPECT_EQ(key2note[0][6], 57);  // the saved scale shapes the keyboard

    // left unsaved: back to the scratch scale, the slot shown last offered next
    tap(P_CC_UPPER[4]);
    EXPECT_EQ(scaleType, 25u);
    tap(15);
    EXPECT_EQ(scaleType, 16u);
    tap(0);
    EXPECT_EQ(scaleType, 17u);
    tap(15);
    EXPECT_EQ(scaleMenu, 255);
    EXPECT_EQ(scaleType, 25u);
    EXPECT_EQ(userScaleTones[2], 4095);
    EXPECT_EQ(scaleTypeUser, 17u);
    EXPECT_EQ(Tones(), (std::vector<int> { 0, 2, 5, 7, 9 }));
}

TEST_F(ScaleModeTest, LeavingByTheModePadWithTheSaveMenuOpenClosesIt)
{
    EnterScale();
    tap(P_CC_UPPER[4]);
    tap(15);
    ASSERT_EQ(scaleType, 15u);
    tap(0);
    tap(PAD_MODE);              // back to Main with the save menu open
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(scaleType, 25u);  // the scratch scale is current again
    EXPECT_EQ(scaleTypeUser, 16u);
    EXPECT_EQ(szScale, "<User Scale Buffer>");
    EXPECT_EQ(dispBlinkLS[VM_SCALE][9], D_OFF);

    // the next visit starts clean: nothing of the old menu runs late
    EnterScale();
    tap(P_CC_UPPER[5]);
    EXPECT_EQ(scaleType, 25u);
    EXPECT_EQ(scaleMenu, 255);
}

TEST_F(ScaleModeTest, SavedMaskAndScratchOriginAreWrittenToTheSettings)
{
    const juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getNonexistentChildFile("zelto-scale", "");
    ASSERT_TRUE(root.createDirectory());
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string oldXdgValue = oldXdg ? oldXdg : "";
    setenv("HOME", root.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    {
        SettingFile settings(root.getChildFile("machine.xml"));
        rig.Start();            // the logic starts from the settings read
        EnterScale();
        tap(7);
        tap(0);
        tap(0);                 // Harmonic Minor
        tap(7);
        tap(P_CC_UPPER[2]);     // D off: scratch from Harmonic Minor
        tap(15);
        tap(0);
        tap(0);                 // slot 3
        tap(9);
        tap(P_CC_UPPER[6]);     // an unsaved edit of user scale 3 is current at exit
        ASSERT_EQ(scaleType, 25u);
        ASSERT_EQ(scaleTypeOrg, 17u);
    }
    auto xml = juce::parseXML(root.getChildFile("config").getChildFile("Zelto").getChildFile("Zelto.xml"));
    ASSERT_NE(xml, nullptr);
    auto value = [&](const char* key) {
        for (auto* e : xml->getChildIterator())
            if (e->getStringAttribute("name") == key)
                return e->getStringAttribute("val");
        return juce::String("missing");
    };
    EXPECT_EQ(value("User Scale Tones 2"), juce::String(1 | 8 | 32 | 128 | 256 | 2048));
    EXPECT_EQ(value("Scale Type"), "17");
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", oldXdgValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", oldHome.c_str(), 1);
    root.deleteRecursively();
}

// ---------------------------------------------------------------------------
// Root and total transpose

TEST_F(ScaleModeTest, RootMenuRebuildsTheKeyboardsAndLeavesTheNotes)
{
    PutNotes(sd[1][3], { 60, 64 });
    EnterScale();
    press(23);
    tap(P_CC_UPPER[2]);         // D
    release(23);                // used while held: closes
    EXPECT_EQ(scaleMenu, 255);
    EXPECT_EQ(rootTone, 2);
    EXPECT_EQ(szRoot, "D");
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(key2note[t][7], 62);
    EXPECT_EQ(NoteSlots(sd[1][3]), (std::vector<int> { 60, 64, -1, -1, -1, -1 }));

    tap(23);                    // opened and left alone: stays open
    EXPECT_EQ(scaleMenu, 23);
    tap(P_CC_UPPER[1]);         // one above the base D
    EXPECT_EQ(rootTone, 3);
    EXPECT_EQ(szRoot, "D#");
    tap(23);
    EXPECT_EQ(scaleMenu, 255);
}

TEST_F(ScaleModeTest, TotalTransposeFollowsTheDirectionAndMovesTheRoot)
{
    scaleEditRange[0] = 2;      // all tracks
    PutNotes(sd[0][0], { 60, 67 });
    PutNotes(sd[3][31], { 40 });
    sdSS[0][0][0].notes[0] = 100;  // snapshots are not in this range
    stackSize[0] = 1;
    EnterScale();
    tap(31);
    ASSERT_EQ(scaleMenu, 31);
    ASSERT_EQ(tpDir, 1);

    struct Case
    {
        u8 dirPad;              // 255: keep the direction
        int tone;
        int total;              // where the notes stand from the start
        int root;
    };
    const Case cases[] = {
        { 255, 7, -5, 7 },      // nearest: tone 7 is 5 down
        { 255, 0, 0, 0 },       // back: +5
        { 255, 4, 4, 4 },
        { 12, 7, 7, 7 },        // always up
        { 10, 2, -10, 2 },      // always down
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tone);
        if (c.dirPad != 255)
            tap(c.dirPad);
        tap(P_CC_UPPER[c.tone]);
        EXPECT_EQ(NoteSlots(sd[0][0])[0], 60 + c.total);
        EXPECT_EQ(NoteSlots(sd[0][0])[1], 67 + c.total);
        EXPECT_EQ(NoteSlots(sd[3][31])[0], 40 + c.total);
        EXPECT_EQ(rootTone, c.root);
        EXPECT_EQ(dispData[P_CC_UPPER[c.tone]], D_RED);
    }
    EXPECT_EQ(sdSS[0][0][0].notes[0], 100);
    EXPECT_EQ(key2note[0][7], 62);  // D in the octave of the old key 7
    EXPECT_EQ(scaleMenu, 31);
}

TEST_F(ScaleModeTest, TotalTransposeRefusesAsAWhole)
{
    struct Case
    {
        const char* what;
        u8 range;
        int tone;               // direction up
        bool moves;
    };
    const Case cases[] = {
        { "a note at 125 cannot go up 4", 2, 4, false },
        { "a snapshot note at 126 refuses with snapshots", 3, 2, false },
        { "without snapshots the same goes", 2, 2, true },
        { "a slot above the stack never refuses", 1, 3, true },
        { "the current track alone", 0, 3, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int t = 0; t < 4; ++t)
            for (int s = 0; s < MAX_STEPS; ++s)
            {
                PutNotes(sd[t][s], {});
                for (int k = 0; k < 8; ++k)
                    PutNotes(sdSS[t][k][s], {});
            }
        PutNotes(sd[0][5], { 50 });
        PutNotes(sd[2][0], { 125 });
        PutNotes(sdSS[1][0][4], { 126 });
        PutNotes(sdSS[0][1][4], { 127 });   // above the stack of track 0
        stackSize[0] = 1;
        stackSize[1] = 1;
        scaleEditRange[0] = c.range;
        rootTone = 0;
        if (c.range == 1)
            PutNotes(sd[2][0], {});
        EnterScale();
        tap(31);
        tap(12);                // always up
        tap(P_CC_UPPER[c.tone]);
        EXPECT_EQ(sd[0][5].notes[0], c.moves ? 50 + c.tone : 50);
        EXPECT_EQ(rootTone, c.moves ? c.tone : 0);
        EXPECT_EQ(sdSS[0][1][4].notes[0], 127);
        tap(31);
        tap(PAD_MODE);
    }

    // no note at all in the chosen tracks: refused; an empty track among
    // notes is not
    for (int t = 0; t < 4; ++t)
        PutNotes(sd[t][0], {});
    PutNotes(sd[2][0], {});
    PutNotes(sd[0][5], {});
    PutNotes(sdSS[1][0][4], {});
    scaleEditRange[0] = 0;
    rootTone = 0;
    EnterScale();
    tap(31);
    tap(P_CC_UPPER[3]);
    EXPECT_EQ(rootTone, 0);
}

// ---------------------------------------------------------------------------
// Fit save

TEST_F(ScaleModeTest, FitSaveWritesTheFittedNotesSortedAndSwitchesFitOff)
{
    struct Case
    {
        u8 range;
        bool track1, snap0;
    };
    const Case cases[] = { { 0, false, false }, { 1, false, true }, { 2, true, false }, { 3, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE((int) c.range);
        PutNotes(sd[0][0], { 60, 61, 66 });
        PutNotes(sd[0][31], { 61 });
        PutNotes(sd[1][2], { 63 });
        PutNotes(sdSS[0][0][7], { 70 });
        PutNotes(sdSS[0][1][7], { 70 });     // above the stack
        stackSize[0] = 1;
        scaleEditRange[1] = c.range;
        fitToScalePhase = 0;
        EnterScale();
        press(PAD_F3);
        EXPECT_EQ(dispData[56], D_AMBER);
        press(56);
        EXPECT_EQ(NoteSlots(sd[0][0]), (std::vector<int> { 60, 60, 65, -1, -1, -1 }));
        EXPECT_EQ(NoteSlots(sd[0][31])[0], 60);
        EXPECT_EQ(sd[1][2].notes[0], c.track1 ? 62 : 63);
        EXPECT_EQ(sdSS[0][0][7].notes[0], c.snap0 ? 69 : 70);
        EXPECT_EQ(sdSS[0][1][7].notes[0], 70);
        EXPECT_EQ(fitToScalePhase, 0);
        EXPECT_EQ(dispData[56], D_RED);
        release(56);
        release(PAD_F3);
        EXPECT_EQ(fitToScalePhase, 0);
        EXPECT_EQ(isFitSaveAvail, 0);
        tap(PAD_MODE);
    }
}

TEST_F(ScaleModeTest, FitSaveDropsUnfittableNotesAndKeepsEmptySlotsLast)
{
    scaleType = 12;             // whole tone
    ApplyNewScale();
    PutNotes(sd[0][4], { 40, 127, 126 });
    EnterScale();
    press(PAD_F2);
    tap(56);
    release(PAD_F2);
    EXPECT_EQ(NoteSlots(sd[0][4]), (std::vector<int> { 40, 126, -1, -1, -1, -1 }));
}

// ---------------------------------------------------------------------------
// Keyboard, auditions and counts

TEST_F(ScaleModeTest, KeysAndAuditionsShareTheirTones)
{
    EnterScale();
    // a key plays and becomes the audition's reference
    press(KeyPad(9));           // E4 = 64
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 64, 95) }) << Hex(rig.inst());
    EXPECT_EQ(lastNote, 64);
    EXPECT_EQ(selKeyNo, 9);
    EXPECT_EQ(isKeyTone[4], 1u);
    // a tone that a held key plays cannot be switched off
    tap(P_CC_UPPER[4]);
    EXPECT_EQ(scaleType, 1u);
    release(KeyPad(9));
    EXPECT_EQ(selKeyNo, 255);
    rig.clearPorts();

    // audition of tone 7 near the last note, then a key of that tone moves it
    press(P_CC_LOWER[7]);
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 67, 95) }) << Hex(rig.inst());
    EXPECT_EQ(dispData[KeyPad(4)], D_GREEN);     // G3, the tone auditioned elsewhere
    EXPECT_EQ(dispData[KeyPad(11)], D_AMBER);    // G4 sounds
    rig.clearPorts();
    press(KeyPad(4));           // G3 = 55
    EXPECT_EQ(rig.inst(), (ByteList { NoteOff(0, 67), NoteOn(0, 55, 95) })) << Hex(rig.inst());
    EXPECT_EQ(dispData[KeyPad(4)], D_AMBER);
    rig.clearPorts();
    release(KeyPad(4));         // the key never played: nothing to end
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
    release(P_CC_LOWER[7]);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 55) }) << Hex(rig.inst());
    rig.clearPorts();

    // the root audition
    press(P_CC_UPPER[0]);
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 60, 95) }) << Hex(rig.inst());
    release(P_CC_UPPER[0]);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 60, 95), NoteOff(0, 60) })) << Hex(rig.inst());
}

TEST_F(ScaleModeTest, AMenuPressStopsTheKeyboardNotes)
{
    EnterScale();
    press(KeyPad(7));
    press(KeyPad(8));
    rig.clearPorts();
    tap(7);
    EXPECT_EQ(NoteOffsOf(rig.inst()), (std::vector<int> { 60, 62 })) << Hex(rig.inst());
    EXPECT_EQ(isKeyTone[0], 0u);
    rig.clearPorts();
    release(KeyPad(7));
    release(KeyPad(8));
    EXPECT_TRUE(NoteOffsOf(rig.inst()).empty()) << Hex(rig.inst());
    EXPECT_EQ(selKeyNo, 255);
}

TEST_F(ScaleModeTest, ToneCountWhileHeldSaturates)
{
    td[0].blocks = 4;
    SetPlayRange(0);
    for (int s = 0; s < MAX_STEPS; ++s)
        PutNotes(sd[0][s], { 60, 72, 84, 96, 62 });
    sd[0][5].tieMute = 2;       // a muted step does not count
    EnterScale();
    press(30);
    EXPECT_EQ(noteCnt[0], 255);  // 508 uses of C
    EXPECT_EQ(noteCnt[2], 127);
    EXPECT_EQ(noteCnt[4], 0);
    EXPECT_EQ(dispData[P_CC_LOWER[0]], D_GREEN);
    EXPECT_EQ(dispData[P_CC_LOWER[4]], D_OFF);
    release(30);
    EXPECT_EQ(noteCnt[0], 0);
    EXPECT_EQ(dispData[P_CC_LOWER[0]], D_OFF);
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(ScaleModeTest, MenuGlyphsNamesAndRoots)
{
    EnterScale();
    struct Case
    {
        u32 type;
        const u32* left;
        const u32* right;
        const char* name;
    };
    const Case scales[] = {
        { 1, CD_M, CD_J, "Major" }, { 6, CD_B, CD_L, "Blues" }, { 24, CD_U, CD_0, "User Scale 10" },
        { 25, CD_LESS, CD_GREAT, "<User Scale Buffer>" },
    };
    scaleEnabled = (1u << 1) | (1u << 6) | (1u << 24) | (1u << 25);
    tap(7);
    for (const auto& c : scales)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(scaleType, c.type);
        EXPECT_EQ(szScale, c.name);
        ExpectShown(GlyphPicture(c.left, c.right, D_RED));
        EXPECT_EQ(dispData[0], D_RED);
        EXPECT_EQ(dispData[16], D_RED);
        tap(0);
    }
    tap(7);

    struct Root
    {
        u8 tone;
        const u32* left;
        const u32* right;
        const char* name;
    };
    const Root roots[] = { { 1, CD_C, CD_PLUS, "C#" }, { 6, CD_F, CD_PLUS, "F#" }, { 9, CD_A, CD_OFF, "A" } };
    for (const auto& r : roots)
    {
        SCOPED_TRACE(r.name);
        rootTone = 0;
        tap(23);
        tap(P_CC_UPPER[r.tone]);
        EXPECT_EQ(szRoot, r.name);
        ExpectShown(GlyphPicture(r.left, r.right, D_AMBER));
        EXPECT_EQ(dispData[P_CC_UPPER[r.tone]], D_AMBER);
        tap(23);
    }

    // out of range types and roots draw two minus glyphs and no name
    disp_t layer[80] = {};
    scaleType = 26;
    DispScName(layer, D_GREEN, 2);
    EXPECT_EQ(szScale, "");
    rootTone = 12;
    DispRoot(layer, 1);
    EXPECT_EQ(szRoot, "--");
    EXPECT_EQ(layer[16], D_AMBER);    // minus sign: middle row lit, top row dark
    EXPECT_EQ(layer[0], D_OFF);
    EXPECT_EQ(layer[56], D_OFF);
}

TEST_F(ScaleModeTest, SaveMenuBlinksItsSavePad)
{
    EnterScale();
    tap(P_CC_UPPER[1]);
    tap(15);
    DispFinal(1);
    EXPECT_EQ(dispData[9], D_AMBER);
    DispFinal(2);
    EXPECT_EQ(dispData[9], D_OFF);
    ExpectShown(GlyphPicture(CD_U, CD_1, D_RED));
    tap(15);
    DispFinal(1);
    EXPECT_EQ(dispData[9], D_OFF);
}

TEST_F(ScaleModeTest, PlayingNotesLightTheLowerRingAndFitSaveHidesTheKeys)
{
    PutNotes(sd[0][0], { 62, 67 });
    PutNotes(sd[0][1], { 64 });
    EnterScale();
    tap(PAD_PLAY);
    rig.ticks(1);
    EXPECT_EQ(dispData[P_CC_LOWER[2]], D_RED);
    EXPECT_EQ(dispData[P_CC_LOWER[7]], D_RED);
    EXPECT_EQ(dispData[P_CC_LOWER[4]], D_OFF);
    EXPECT_EQ(dispData[KeyPad(8)], D_RED);   // D4 on the keyboard

    // the fit save picture: keys dark, pad 56 red while fit is off
    press(PAD_F2);
    for (int k = 1; k < NUM_KEYS; ++k)
        EXPECT_EQ(dispData[KeyPad(k)], D_OFF) << k;
    EXPECT_EQ(dispData[56], D_AMBER);
    press(56);                               // the fit save switches fit off
    EXPECT_EQ(dispData[56], D_RED);
    release(56);
    release(PAD_F2);

    // a menu hides the playing notes of the lower ring
    tap(7);
    EXPECT_EQ(dispData[P_CC_LOWER[2]], D_OFF);
}
