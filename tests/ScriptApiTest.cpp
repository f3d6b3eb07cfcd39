// The methods of the script object "zelto", each run for real from a script:
// their answers to missing, wrongly typed and out-of-range arguments, their
// effects on the sequence and the performance state, and what reaches the
// ports.
#include "ScriptTestSupport.h"
#include "app/MainComponent.h"
#include "platform/PlatformIF.h"
#include <chrono>
#include <functional>
#include <thread>

namespace
{
// Each test gets a fresh ScriptRig, and SetUp fixes the tempo limits before any script runs, so
// the BPM rows of GeneralPropAtItsRangeEdges have known edges: 120 is the value read back, and 300
// is the highest value accepted.
struct ScriptApi : public ::testing::Test
{
    ScriptRig rig;
    void SetUp() override
    {
        // The globals are written under the logic lock, in the same way the tests below write them
        // while other threads may read them.
        LOGIC_LOCK;
        // With bpmMax at 300, the BPM row for 301 is refused and answers the current 120, while
        // 300 is accepted.
        bpmMax = 300;
        bpm = 120;
    }
};
} // namespace

// ---------------------------------------------------------------------------
// Information

TEST_F(ScriptApi, GetInfoKeys)
{
    // Each row is evaluated and its result is compared as JSON text. toHex works on 32 bits: -1
    // gives 0xffffffff, 2.7 is cut to 2, '4294967297' (2^32 + 1) wraps to 1, and ' 12abc' reads
    // its leading 12. A missing value gives an empty string. Keys are case-sensitive, so 'version'
    // is undefined.
    RunTable(rig, {
        { "zelto.getInfo('Version')", "807" },
        { "zelto.getInfo('toHex', 4096)", "\"0x1000\"" },
        { "zelto.getInfo('toHex', 255)", "\"0xff\"" },
        { "zelto.getInfo('toHex', -1)", "\"0xffffffff\"" },
        { "zelto.getInfo('toHex', 2.7)", "\"0x2\"" },
        { "zelto.getInfo('toHex', 0)", "\"0x0\"" },
        { "zelto.getInfo('toHex', '4294967297')", "\"0x1\"" },
        { "zelto.getInfo('toHex', ' 12abc')", "\"0xc\"" },
        { "zelto.getInfo('toHex')", "\"\"" },
        { "zelto.getInfo('isScaleNote', 128)", "undefined" },
        { "zelto.getInfo('isScaleNote', -1)", "undefined" },
        { "zelto.getInfo('isScaleNote')", "undefined" },
        { "zelto.getInfo('PCKeyName')", "undefined" },
        { "zelto.getInfo('version')", "undefined" },
        { "zelto.getInfo()", "undefined" },
        { "zelto.getInfo('RootName')", "[\"C\", \"C#\", \"D\", \"D#\", \"E\", \"F\", \"F#\", \"G\", \"G#\", \"A\", \"A#\", \"B\"]" },
        { "zelto.getInfo('NoteValName')", "[\"1/1\", \"1/2\", \"1/4\", \"1/8\", \"1/16\", \"1/32\"]" },
        { "zelto.getInfo('StepStatusName')", "[\"OFF\", \"MUTE\", \"ON\", \"TIE\", \"SKIP\"]" },
        { "zelto.getInfo('StepTimeMagVal')", "[11, 12, 13, 14, 21, 23, 31, 32, 34, 41, 43, 51, 61, 71, 81]" },
        { "zelto.getInfo('ScaleName').length", "26" },
        { "zelto.getInfo('ScaleName')[0]", "\"Chromatic\"" },
        { "zelto.getInfo('ScaleName')[25]", "\"<User Scale Buffer>\"" },
    });

    // The time keys: formats, and the local date now.
    const auto now = juce::Time::getCurrentTime();
    EXPECT_EQ(rig.eval("zelto.getInfo('yyyy')"), juce::String(now.getYear()));
    // Every time key answers a quoted, zero-padded number, so its text is the digit count plus the
    // two quote marks.
    for (auto [key, digits] : { std::pair { "MM", 2 }, { "dd", 2 }, { "HH", 2 }, { "mm", 2 }, { "ss", 2 }, { "fff", 3 } })
    {
        const auto text = rig.eval(juce::String("zelto.getInfo('") + key + "')");
        EXPECT_EQ(text.length(), digits + 2) << key << " " << text;
        EXPECT_TRUE(text.unquoted().containsOnly("0123456789")) << key << " " << text;
    }
    // juce::Time counts months from 0, hence the +1 before padding to two digits.
    EXPECT_EQ(rig.eval("zelto.getInfo('MM')"), "\"" + juce::String::formatted("%02d", now.getMonth() + 1) + "\"");

    // The scale notes of the current scale: C major from C.
    KeyboardBuild(0, 0);
    // After KeyboardBuild, C major from C is current: 60 (C) is a scale note and 61 (C#) is not.
    // Once Scale is set to 0, which is Chromatic in the ScaleName list, 61 is a scale note too.
    EXPECT_EQ(rig.eval("zelto.getInfo('isScaleNote', 60)"), "1");
    EXPECT_EQ(rig.eval("zelto.getInfo('isScaleNote', 61)"), "0");
    EXPECT_EQ(rig.eval("zelto.generalProp('Scale', 0)"), "0");
    EXPECT_EQ(rig.eval("zelto.getInfo('isScaleNote', 61)"), "1");
}

TEST_F(ScriptApi, MillisecondCounterGrowsFromTheComponentsStart)
{
    // msCounter counts from the component's start, so its first reading can be small but never
    // negative.
    const int first = rig.eval("zelto.getInfo('msCounter')").getIntValue();
    EXPECT_GE(first, 0);
    // It counts on as time passes.
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.eval("zelto.getInfo('msCounter')").getIntValue() - first >= 50; },
                              20000));
    // Not called on "zelto": the counter itself.
    const auto counter = (juce::int64) juce::Time::getMillisecondCounter();
    // getInfo called without "zelto" as its object answers the raw millisecond counter instead.
    // Both sides are compared as 32-bit unsigned values within one second.
    const auto off = rig.eval("(function(f) { return f('msCounter'); })(zelto.getInfo)").getLargeIntValue();
    EXPECT_NEAR((double) (juce::uint32) off, (double) counter, 1000.0);
}

// A real MainComponent is built on a virtual MIDI backend so that PC-key names and held keys come
// from its own fields and not from a rig.
TEST(ScriptApiShell, KeyNamesAndHeldKeysComeFromTheMainComponent)
{
    auto midi = std::make_shared<VirtualMidiBackend>();
    // The backend is installed before the component exists so that its ports open on it. It is
    // removed only after the inner block has destroyed the component.
    setMidiPortBackend(midi);
    {
        auto mc = std::make_unique<MainComponent>(false);
        // The component's first script run (execCount 1) must finish before the key fields are set
        // and the document is replaced.
        ScriptRig::pumpUntil([&] { return mc->javaScript->execCount == 1; });
        mc->pressedPCKeys = { 65 };
        mc->pressedModifiers = MainComponent::PCKEY_COMMAND | MainComponent::PCKEY_SHIFT;
        auto& js = *mc->javaScript;
        // Each evaluation clears the log, replaces the whole script with one that logs the JSON of
        // the expression, runs it and reads the log back as one line.
        auto eval = [&](const juce::String& expr) {
            js.logEditor.clear();
            js.codeDocument.replaceAllContent("zelto.log(JSON.stringify(" + expr + "));");
            js.runScript();
            return OneLine(js.logEditor.getText());
        };
        // Modifier codes are names for the modifier keys, while a plain code such as 65 uses
        // JUCE's own key description.
        EXPECT_EQ(eval("zelto.getInfo('PCKeyName', 0x100003)"), "\"shift\"");
        EXPECT_EQ(eval("zelto.getInfo('PCKeyName', 0x100008)"), "\"command\"");
        EXPECT_EQ(eval("zelto.getInfo('PCKeyName', 65)"), "\"" + juce::KeyPress(65).getTextDescription() + "\"");
        // The held-key list gives the pressed PC key first and then one entry for each held
        // modifier. Codes 8192 and 16384 give the same list here.
        EXPECT_EQ(eval("zelto.getMsgArray(8192)"), "[65, 1048577, 1048584]");
        EXPECT_EQ(eval("zelto.getMsgArray(16384)"), "[65, 1048577, 1048584]");
        EXPECT_EQ(mc->GetKeyName(0), "");
    }
    setMidiPortBackend(nullptr);
}

// ---------------------------------------------------------------------------
// Song, track and step settings

TEST_F(ScriptApi, GeneralPropAtItsRangeEdges)
{
    // The table shows one rule for refusals: an out-of-range value leaves the setting unchanged
    // and answers its current value. For example, StepOffset accepts -199..399, so -200 answers
    // the 0 then current and 400 answers the -199 just set. A string '1' is read as a number.
    RunTable(rig, {
        { "zelto.generalProp('BPM')", "120" },
        { "zelto.generalProp('BPM', 0)", "120" },
        { "zelto.generalProp('BPM', 301)", "120" },
        { "zelto.generalProp('BPM', 300)", "300" },
        { "zelto.generalProp('BPM', '1')", "1" },
        { "zelto.generalProp('Root', 12)", "0" },
        { "zelto.generalProp('Root', 11)", "11" },
        { "zelto.generalProp('Root', -1)", "11" },
        { "zelto.generalProp('StepOffset', -200)", "0" },
        { "zelto.generalProp('StepOffset', -199)", "-199" },
        { "zelto.generalProp('StepOffset', 400)", "-199" },
        { "zelto.generalProp('StepOffset', 399)", "399" },
        { "zelto.generalProp('Scale', 26)", "1" },
        { "zelto.generalProp('Scale', 2)", "2" },
        { "zelto.generalProp('bpm', 100)", "undefined" },
        { "zelto.generalProp()", "undefined" },
    });
    // The globals keep only the last accepted value of each setting.
    EXPECT_EQ(bpm, 1);
    EXPECT_EQ(rootTone, 11);
    EXPECT_EQ(syncOffset, 399);
    EXPECT_EQ(scaleType, 2u);
    EXPECT_EQ(scaleTypeOrg, 0u);

    // A scale that is not offered is refused, and the display is still
    // composed and repainted; an unknown name refreshes nothing.
    scaleEnabled &= ~(1u << 20);
    // A refused Scale still repaints once, while the unknown name 'Tempo' leaves the count
    // unchanged.
    const int repaints = rig.repaints;
    EXPECT_EQ(rig.eval("zelto.generalProp('Scale', 20)"), "2");
    EXPECT_EQ(rig.repaints, repaints + 1);
    EXPECT_EQ(rig.eval("zelto.generalProp('Tempo', 20)"), "undefined");
    EXPECT_EQ(rig.repaints, repaints + 1);

    // The keyboards follow the scale and the root.
    for (int t = 0; t < NUM_TRACKS; ++t)
        for (int k = 0; k < NUM_KEYS; ++k)
            if (key2note[t][k] != 255)
            {
                // A key's tone is taken relative to the root, with the +12 keeping it positive
                // before the modulo. For example, with root 11, note 60 gives (60 + 12 - 11) % 12
                // = 1, and that tone must be in scale 2.
                EXPECT_TRUE(IsToneInScale((key2note[t][k] + 12 - rootTone) % 12)) << t << " " << k;
            }
}

// timebase is read first because the SwingValue range of -timebase..timebase depends on it.
TEST_F(ScriptApi, TrackPropAtItsRangeEdges)
{
    const int tb = timebase;
    // Edges as the rows show them: StepTime 0..5, Tripret 0..1, Blocks 1..4, Channel up to 15,
    // ProgramChange up to 127, and tracks 0..3. A refused value answers the current one.
    RunTable(rig, {
        { "zelto.trackProp(0, 'StepTime')", "2" },
        { "zelto.trackProp(0, 'StepTime', 6)", "2" },
        { "zelto.trackProp(0, 'StepTime', 5)", "5" },
        { "zelto.trackProp(0, 'Tripret', 2)", "0" },
        { "zelto.trackProp(0, 'Tripret', 1)", "1" },
        { "zelto.trackProp(1, 'Blocks', 0)", "1" },
        { "zelto.trackProp(1, 'Blocks', 5)", "1" },
        { "zelto.trackProp(1, 'Blocks', 4)", "4" },
        { "zelto.trackProp(2, 'Channel', 16)", "2" },
        { "zelto.trackProp(2, 'Channel', 15)", "15" },
        { "zelto.trackProp(3, 'ProgramChange', 128)", "0" },
        { "zelto.trackProp(3, 'ProgramChange', 127)", "127" },
        { "zelto.trackProp(4, 'StepTime')", "undefined" },
        { "zelto.trackProp(-1, 'StepTime')", "undefined" },
        { "zelto.trackProp()", "undefined" },
        { "zelto.trackProp(0, 'Steptime')", "undefined" },
    });
    EXPECT_EQ(rig.eval("zelto.trackProp(0, 'SwingValue', " + juce::String(-tb) + ")"), juce::String(-tb));
    // timebase + 1 is refused and answers the -timebase stored by the row before.
    EXPECT_EQ(rig.eval("zelto.trackProp(0, 'SwingValue', " + juce::String(tb + 1) + ")"), juce::String(-tb));
    EXPECT_EQ(rig.eval("zelto.trackProp(0, 'SwingValue', " + juce::String(tb) + ")"), juce::String(tb));
    EXPECT_EQ(td[0].noteVal, 5);
    EXPECT_EQ(td[1].blocks, 4);
    // Four blocks of 32 steps end the play range at step 127.
    EXPECT_EQ(endStep[1], 127);
    EXPECT_EQ(midiCh[2], 15);
}

TEST_F(ScriptApi, ChannelIsRefusedWhilePlayingAndVolumeSendsOnlyWhenItChanged)
{
    rig.start();
    // The channel cannot change while playing, so the call answers the old channel 1.
    EXPECT_EQ(rig.eval("zelto.trackProp(1, 'Channel', 5)"), "1");
    EXPECT_EQ(midiCh[1], 1);
    rig.stop();
    rig.clearPorts();

    // 128 is refused: the answer is the current volume and nothing is sent.
    EXPECT_EQ(rig.eval("zelto.trackProp(1, 'Volume', 128)"), juce::String(chVol[1]));
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
    EXPECT_EQ(rig.eval("zelto.trackProp(1, 'Volume', 90)"), "90");
    // A new volume goes out as controller 7 on the track's channel, so status 0xB1 for channel 1.
    EXPECT_EQ(rig.inst(), ByteList({ B({ 0xB1, 7, 90 }) }));
    rig.clearPorts();
    // Setting the same volume again sends nothing.
    EXPECT_EQ(rig.eval("zelto.trackProp(1, 'Volume', 90)"), "90");
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());

    // A new channel sends nothing for itself.
    EXPECT_EQ(rig.eval("zelto.trackProp(1, 'Channel', 5)"), "5");
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
}

// Cutting the blocks while a later step plays: the shown block and the loop
// go, playback carries on inside the new range and no note is left on.
TEST_F(ScriptApi, BlocksCutWhileALaterStepPlays)
{
    // A loop over steps 96..127 lies in block 3. Playback starts from step 100, so the shown block
    // and the loop both belong to the block that is about to be cut.
    td[0].blocks = 4;
    td[0].loopOn = 1;
    td[0].loopBegin = 96;
    td[0].loopEnd = 127;
    SetPlayRange(0);
    regEvents = E_STARTUP | E_TESTRUN | E_PLAYPOS1;
    for (int s = 0; s < 128; ++s)
        SetNotes(0, s, { 60 + s % 12 });
    MoveWhileStopped(0, 100);
    rig.start();
    // About two steps of 48 ticks, plus 10 ticks, keep playback inside block 3 when Blocks is cut.
    rig.PlayRig::run(48 * 2 + 10);
    ASSERT_GE(nowStep[0], 96);
    EXPECT_EQ(actvBlk[0], 3);

    // Cutting to one block moves the shown block to 0, clears the loop (255 marks loopBegin and
    // loopEnd unset) and narrows the range to 0..31.
    EXPECT_EQ(rig.eval("zelto.trackProp(0, 'Blocks', 1)"), "1");
    EXPECT_EQ(actvBlk[0], 0);
    EXPECT_EQ(td[0].loopOn, 0);
    EXPECT_EQ(td[0].loopBegin, 255);
    EXPECT_EQ(td[0].loopEnd, 255);
    EXPECT_EQ(beginStep[0], 0);
    EXPECT_EQ(endStep[0], 31);

    rig.clearLogs();
    // This runs forty steps' worth of ticks. No step may start past 31, and at least 39 starts
    // show that playback carried on.
    rig.PlayRig::run(48 * 40);
    for (const auto& s : rig.starts(0))
        EXPECT_LE(s.step, 31) << s.tick;
    EXPECT_GE(rig.starts(0).size(), 39u);
    rig.stop();
    // Every note-on of the track was followed by its note-off.
    std::map<int, int> on;
    // Each channel-0 note-on with velocity above 0 counts +1, and each one with velocity 0 counts
    // -1. A count above 0 means a note is still sounding.
    for (const auto& e : rig.instEv())
        if ((e.bytes[0] & 0xF0) == 0x90 && (e.bytes[0] & 0x0F) == 0)
            on[e.bytes[1]] += e.bytes[2] > 0 ? 1 : -1;
    for (auto [note, n] : on)
        EXPECT_LE(n, 0) << "note " << note << " left on";
}

TEST_F(ScriptApi, StepPropAtItsRangeEdges)
{
    // Step 5 has a note and step 6 has none, so the two steps answer StepStatus differently.
    SetNotes(0, 5, { 60 }, 100);
    sd[0][5].gate = 1;
    // StepStatus values follow StepStatusName (0 OFF to 4 SKIP). A step without notes answers 0.
    // Velocity, GateTime and StepTimeMag refuse 7, 4 and 22, each answering its current value.
    // StepTimeMag accepts only the values in StepTimeMagVal.
    RunTable(rig, {
        { "zelto.stepProp(0, 5, 'StepStatus', 0)", "2" },
        { "zelto.stepProp(0, 6, 'StepStatus', 0)", "0" },
        { "zelto.stepProp(0, 5, 'StepStatus', 5)", "2" },
        { "zelto.stepProp(0, 5, 'StepStatus', 1)", "1" },
        { "zelto.stepProp(0, 5, 'StepStatus', 3)", "3" },
        { "zelto.stepProp(0, 5, 'StepStatus', 4)", "4" },
        { "zelto.stepProp(0, 5, 'StepStatus', 2)", "2" },
        { "zelto.stepProp(0, 5, 'Velocity')", "3" },
        { "zelto.stepProp(0, 5, 'Velocity', 7)", "3" },
        { "zelto.stepProp(0, 5, 'Velocity', 1)", "1" },
        { "zelto.stepProp(0, 5, 'SwingResOn', 2)", "1" },
        { "zelto.stepProp(0, 5, 'SwingResOn', 0)", "0" },
        { "zelto.stepProp(0, 5, 'SwingResLengthen', 1)", "1" },
        { "zelto.stepProp(0, 5, 'GateTime', 4)", "1" },
        { "zelto.stepProp(0, 5, 'GateTime', 3)", "3" },
        { "zelto.stepProp(0, 5, 'StepTimeMag', 22)", "11" },
        { "zelto.stepProp(0, 5, 'StepTimeMag', 34)", "34" },
        { "zelto.stepProp(0, 128, 'Velocity')", "undefined" },
        { "zelto.stepProp(4, 0, 'Velocity')", "undefined" },
        { "zelto.stepProp(0)", "undefined" },
        { "zelto.stepProp(0, 5, 'velocity')", "undefined" },
    });
    // Velocity level 1 is stored as 63. StepTimeMag 34 is stored as its two digits, lenMul 3 and
    // lenDiv 4.
    EXPECT_EQ(sd[0][5].velocity, 63);
    EXPECT_EQ(sd[0][5].lenMul, 3);
    EXPECT_EQ(sd[0][5].lenDiv, 4);
    EXPECT_EQ(sd[0][5].gate, 3);

    // Stored velocities read back as levels.
    sd[0][5].velocity = 64;
    // Stored velocities are read as levels, so 64 reads as level 2, one level above the stored 63.
    EXPECT_EQ(rig.eval("zelto.stepProp(0, 5, 'Velocity')"), "2");
    // A step beyond the track is read but not written.
    EXPECT_EQ(rig.eval("zelto.stepProp(0, 40, 'StepStatus', 4)"), "0");
    // With one block the track ends at step 31. Step 40 is read as OFF, but the write leaves its
    // skip flag unchanged.
    EXPECT_EQ(sd[0][40].skip, 0);
}

TEST_F(ScriptApi, StepNotesAndReplaceStepNote)
{
    // stepNotes sorts, drops duplicates and notes above 127, keeps the first six, and -1 empties
    // the step. replaceStepNote answers 1 only when the step changed: 62 to 64 is refused because
    // 64 is already there, 61 is absent, -1 as the old note adds the new one, and -1 as the new
    // note removes the old one.
    RunTable(rig, {
        { "zelto.stepNotes(0, 0, [64, 60, 60, 200])", "[60, 64]" },
        { "zelto.stepNotes(0, 0)", "[60, 64]" },
        { "zelto.stepNotes(0, 0, -1)", "[]" },
        { "zelto.stepNotes(0, 0, 67, 60)", "[60, 67]" },
        { "zelto.stepNotes(0, 0, [200])", "[]" },
        { "zelto.stepNotes(0, 0, 1, 2, 3, 4, 5, 6, 7)", "[1, 2, 3, 4, 5, 6]" },
        { "zelto.stepNotes(0, 0, [60, 64])", "[60, 64]" },
        { "zelto.stepNotes(0, 128, [60])", "undefined" },
        { "zelto.stepNotes(0)", "undefined" },
        { "zelto.replaceStepNote(0, 0, 60, 62)", "1" },
        { "zelto.stepNotes(0, 0)", "[62, 64]" },
        { "zelto.replaceStepNote(0, 0, 62, 64)", "0" },
        { "zelto.replaceStepNote(0, 0, 61, 65)", "0" },
        { "zelto.replaceStepNote(0, 0, -1, 48)", "1" },
        { "zelto.stepNotes(0, 0)", "[48, 62, 64]" },
        { "zelto.replaceStepNote(0, 0, 64, -1)", "1" },
        { "zelto.stepNotes(0, 0)", "[48, 62]" },
        // Both empty: nothing changes, so 0.
        { "zelto.replaceStepNote(0, 0, -1, 200)", "0" },
        { "zelto.replaceStepNote(0, 0)", "0" },
        { "zelto.replaceStepNote(5, 0, 48, 50)", "0" },
        { "zelto.stepNotes(0, 0)", "[48, 62]" },
    });
    // A full step takes no further note.
    SetNotes(1, 0, { 1, 2, 3, 4, 5, 6 });
    // A step already holding six notes refuses a seventh, so the call answers 0.
    EXPECT_EQ(rig.eval("zelto.replaceStepNote(1, 0, -1, 7)"), "0");
}

TEST_F(ScriptApi, TrkBlkSelectsLikeTheTopPads)
{
    td[2].blocks = 3;
    // The answer is track times ten plus block: (2, 2) gives 22. -1 keeps the track, so (-1, 1)
    // gives 21. Block 3 is refused for a three-block track and answers 21, and track 4 or block 3
    // of a one-block track answers 0.
    RunTable(rig, {
        { "zelto.trkBlk()", "0" },
        { "zelto.trkBlk(4)", "0" },
        { "zelto.trkBlk(0, 3)", "0" },
        { "zelto.trkBlk(2, 2)", "22" },
        { "zelto.trkBlk(-1, 1)", "21" },
        { "zelto.trkBlk(2, 3)", "21" },
    });

    // From Command mode: back to Main mode on the new track.
    ModeSwitch(VM_COMMAND);
    ASSERT_EQ(viewMode, VM_COMMAND);
    // From Command mode the call also returns to Main mode on track 3.
    EXPECT_EQ(rig.eval("zelto.trkBlk(3)"), "30");
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(actvTrk, 3);

    // A step selection and a held keyboard note go with a track change.
    stepSelBegin = 4;
    stepPhase = 1;
    rig.clearPorts();
    // Pressing the first keyboard pad sounds a note, so the track change below must end it.
    rig.press(KEY2PAD[0]);
    ASSERT_FALSE(rig.inst().empty());
    EXPECT_EQ(rig.eval("zelto.trkBlk(1)"), "10");
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(topPadPage, 0u);
    const auto inst = rig.inst();
    // The last instrument message has velocity 0, which is the note-off of the held keyboard note.
    EXPECT_EQ(inst.back()[2], 0) << Hex(inst);
}

// ---------------------------------------------------------------------------
// Storage, timers and the log

TEST_F(ScriptApi, KeptIntsAndArraysSurviveRunsAsCopies)
{
    // staticInts has slots 0..127 and reads '12' as 12. staticIntArray truncates and converts its
    // items (2.9 becomes 2, '4' becomes 4), ignores a non-array value, hands back a copy that a
    // script cannot change, refuses index 1024, and an empty array clears the slot. Methods taken
    // off "zelto" do nothing.
    RunTable(rig, {
        { "zelto.staticInts(5, 7)", "7" },
        { "zelto.staticInts(5)", "7" },
        { "zelto.staticInts(128)", "undefined" },
        { "zelto.staticInts(-1, 3)", "undefined" },
        { "zelto.staticInts()", "undefined" },
        { "zelto.staticInts(127, '12')", "12" },
        { "zelto.staticIntArray(3, [1, 2.9, '4'])", "[1, 2, 4]" },
        { "zelto.staticIntArray(3, 5)", "[1, 2, 4]" },
        { "(function() { var a = zelto.staticIntArray(3); a[0] = 99; return zelto.staticIntArray(3); })()", "[1, 2, 4]" },
        { "zelto.staticIntArray(1024)", "undefined" },
        { "zelto.staticIntArray(0)", "[]" },
        { "zelto.staticIntArray(3, [])", "[]" },
        // Copies of the methods called off "zelto" do nothing.
        { "(function(f) { return f(5, 1); })(zelto.staticInts)", "undefined" },
        { "(function(f) { return f(4, [1]); })(zelto.staticIntArray)", "undefined" },
        { "({ m: zelto.setTimer }).m(1, 10)", "undefined" },
        { "({ m: zelto.log }).m('x')", "\"\"" },
        { "zelto.staticInts(5)", "7" },
        { "zelto.staticIntArray(4)", "[]" },
    });
    EXPECT_EQ(rig.js->staticInts[5], 7);
    EXPECT_EQ(rig.js->staticInts[127], 12);
    EXPECT_FALSE(rig.js->isTimerRunning(1));
    EXPECT_EQ(rig.log(), "");

    // save off "zelto" changes nothing; a missing argument leaves its member.
    rig.exec("var s = zelto.save; s(255, 1, 1);");
    EXPECT_EQ(regEvents.load(), 3u);
    // regEvents ends as 11, which is the existing 3 together with 8. showExecTime, which the call
    // leaves out, keeps its 0.
    rig.exec("zelto.save(8); zelto.regEvents = 8; zelto.staticInt = 3;");
    EXPECT_EQ(regEvents.load(), 11u);
    EXPECT_EQ(rig.js->staticInt, 3);
    EXPECT_EQ(rig.js->showExecTime, 0);
}

TEST_F(ScriptApi, SetTimerTableAndTheRunItBrings)
{
    // Timer 0, a negative interval and a missing interval are refused, and 0 switches a timer off.
    // Each of the six rows is one run, hence execCount 6.
    RunTable(rig, {
        { "zelto.setTimer(0, 100)", "undefined" },
        { "zelto.setTimer(2, -1)", "undefined" },
        { "zelto.setTimer(2)", "undefined" },
        { "zelto.setTimer(2, 50)", "50" },
        { "zelto.setTimer(2, 0)", "0" },
        { "zelto.setTimer(3, 0)", "0" },
    });
    // Both timers are off: no run will come.
    EXPECT_FALSE(rig.js->isTimerRunning(2));
    EXPECT_FALSE(rig.js->isTimerRunning(3));
    EXPECT_EQ(rig.drain(), 0);
    EXPECT_EQ(rig.js->execCount, 6 + 0);

    regEvents = E_STARTUP | E_TESTRUN | E_TIMER;
    // Only a run that was not started by the timer sets timer 7 to 30 ms, so the timer run does
    // not set it again.
    rig.exec("if (zelto.eventType != E_TIMER) zelto.setTimer(7, 30);");
    const int before = rig.js->execCount;
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == before + 1; }, 20000));
    // The timer fired once: it is off, and nothing more waits.
    EXPECT_FALSE(rig.js->isTimerRunning(7));
    EXPECT_EQ(rig.drain(), 0);
    EXPECT_EQ(rig.js->execCount, before + 1);
    EXPECT_EQ(rig.js->eventType, (int) E_TIMER);
    EXPECT_EQ(rig.js->eventMsg, 7);
}

TEST_F(ScriptApi, LogTable)
{
    // One argument is followed by CR LF, several arguments are joined with no line end, and a call
    // without arguments clears the log.
    RunTable(rig, {
        { "zelto.log()", "\"\"" },
        { "zelto.log('a')", "\"a\\r\\n\"" },
        { "zelto.log('a', 1, 2)", "\"a12\"" },
    });
    rig.js->logEditor.clear();
    rig.exec("zelto.log('a'); zelto.log('b'); zelto.log('c', 1, 2);");
    EXPECT_EQ(rig.log(), "a\nb\nc12");
    // The caret is moved to the end first, whatever was selected.
    rig.js->logEditor.setHighlightedRegion({ 0, 1 });
    rig.exec("zelto.log('d');");
    EXPECT_EQ(rig.log(), "a\nb\nc12d\n");
    EXPECT_EQ(rig.js->logEditor.getCaretPosition(), rig.log().length());
    rig.exec("zelto.log();");
    EXPECT_EQ(rig.log(), "");
}

// ---------------------------------------------------------------------------
// Control

TEST_F(ScriptApi, PlayKeyboardGivesTheBytesOfAGridPress)
{
    rig.clearPorts();
    // Key 0 is pad 56. Its script press and its release below must send the same bytes as a grid
    // press and release of that pad.
    EXPECT_EQ(rig.eval("zelto.playKeyboard(0, 0, 1)"), "1");
    EXPECT_EQ(isPadOn[56], 1u);
    const auto scriptOn = rig.inst();
    EXPECT_EQ(rig.eval("zelto.playKeyboard(0)"), "0");
    EXPECT_EQ(isPadOn[56], 0u);
    const auto scriptAll = rig.inst();
    rig.clearPorts();
    rig.press(56);
    const auto gridOn = rig.inst();
    rig.release(56);
    EXPECT_EQ(scriptOn, gridOn);
    EXPECT_EQ(scriptAll, rig.inst());
    ASSERT_FALSE(gridOn.empty());

    // A missing key is no key: nothing is released. (The script lets go of
    // its own press only: a pad the grid holds stays held by the grid.)
    rig.eval("zelto.playKeyboard(0, 0, 1)");
    // A missing key, key 99 with note 200 and key 28 are undefined. 'a' reads as key 0 and
    // releases the script's press.
    RunTable(rig, {
        { "zelto.playKeyboard()", "undefined" },
        { "zelto.playKeyboard(99, 200, 1)", "undefined" },
        { "zelto.playKeyboard(28)", "undefined" },
        { "zelto.playKeyboard('a')", "0" },
    });
    EXPECT_EQ(isPadOn[56], 0u);     // 'a' reads as key 0
    // The grid holds the pad here, so a script release with no key leaves it held.
    rig.press(56);
    rig.eval("zelto.playKeyboard()");
    EXPECT_EQ(isPadOn[56], 1u);
    rig.release(56);

    // An external-keyboard note: played in Main mode only.
    rig.clearPorts();
    // Key 99 plays an external-keyboard note at the velocity of the first step of track 0. In
    // Property mode the call still answers 1 but sends nothing.
    EXPECT_EQ(rig.eval("zelto.playKeyboard(99, 60, 1)"), "1");
    ASSERT_FALSE(rig.inst().empty());
    EXPECT_EQ(rig.inst().front(), B({ 0x90, 60, sd[0][0].velocity }));
    EXPECT_EQ(rig.eval("zelto.playKeyboard(99, 60, 0)"), "0");
    ModeSwitch(VM_PROPERTY);
    rig.clearPorts();
    EXPECT_EQ(rig.eval("zelto.playKeyboard(99, 60, 1)"), "1");
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
}

TEST_F(ScriptApi, PlaybackStartsAndStopsWithTheRunAfter)
{
    regEvents = E_STARTUP | E_TESTRUN | E_PLAYBACK;
    // With no argument or 0 the call only answers the state. 1 starts playback when stopped and
    // stops it when playing. Each change brings an E_PLAYBACK run whose message is the new state.
    EXPECT_EQ(rig.eval("zelto.playback()"), "0");
    EXPECT_EQ(rig.eval("zelto.playback(0)"), "0");
    EXPECT_EQ(rig.eval("zelto.playback(1)"), "1");
    const int before = rig.js->execCount;
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == before + 1; }));
    EXPECT_EQ(rig.js->eventType, (int) E_PLAYBACK);
    EXPECT_EQ(rig.js->eventMsg, 1);
    EXPECT_EQ(rig.eval("zelto.playback(1)"), "0");
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == before + 2; }));
    EXPECT_EQ(rig.js->eventMsg, 0);
}

TEST_F(ScriptApi, PlayPosTakesEffectAtTheNextStepBoundary)
{
    isSyncEn = 1;
    regEvents = E_STARTUP | E_TESTRUN | E_PLAYPOS1 | E_PLAYPOS2;
    td[1].blocks = 2;
    sd[1][20].skip = 1;
    rig.start();
    rig.PlayRig::run(10);
    rig.clearLogs();
    // Requests wait for the next step boundary at tick 48, so each answer still shows the steps
    // now playing. -1 keeps a track where it is. Step 20 of track 1 is SKIP and step 32 is beyond
    // track 3, so both are refused.
    EXPECT_EQ(rig.eval("zelto.playPos(-1, 16)"), "[0, 0, 0, 0]");
    EXPECT_EQ(rig.eval("zelto.playPos(-1, 20, -1, 32)"), "[0, 0, 0, 0]");    // SKIP, beyond the track
    EXPECT_EQ(rig.eval("zelto.playPos()"), "[0, 0, 0, 0]");
    rig.PlayRig::run(48);
    EXPECT_EQ(rig.starts(1), std::vector<StepStartEv>({ { 48, 16 } }));
    EXPECT_EQ(rig.starts(0), std::vector<StepStartEv>({ { 48, 1 } }));
    EXPECT_EQ(rig.eval("zelto.playPos()"), "[1, 16, 1, 1]");

    // The first track again sends the song position.
    rig.clearLogs();
    // A request for the first track also sends a song position (0xF2) on the sync port when it
    // takes effect.
    EXPECT_EQ(rig.eval("zelto.playPos(8)"), "[1, 16, 1, 1]");
    rig.PlayRig::run(48);
    bool songPosition = false;
    for (const auto& e : rig.syncEv())
        songPosition |= e.bytes[0] == 0xF2;
    EXPECT_TRUE(songPosition);
    EXPECT_EQ(nowStep[0], 8);

    // While stopped the request waits for the next start.
    rig.stop();
    // While stopped, the request is stored as the next step and the tick is marked to be cleared,
    // so it takes effect at the next start.
    EXPECT_EQ(rig.eval("zelto.playPos(3)"), "[8, 17, 2, 2]");
    EXPECT_EQ(isReqClrTick[0], 1u);
    EXPECT_EQ(nextStep[0], 3);
}

TEST_F(ScriptApi, MidiOutTable)
{
    // midiOut answers the number of bytes sent. The 300 goes out as 0x2C. 'play' is
    // case-sensitive, and 'Ctrl' sends nothing with the default controller type.
    RunTable(rig, {
        { "zelto.midiOut('Play', 0xB0, 7, 300)", "3" },
        { "zelto.midiOut('Play', [0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7])", "6" },
        { "zelto.midiOut('Play')", "0" },
        { "zelto.midiOut('play', 0x90, 60, 1)", "0" },
        { "zelto.midiOut()", "0" },
        { "zelto.midiOut('Ctrl', 0x90, 0, 127)", "0" },
    });
    EXPECT_EQ(rig.inst(), ByteList({ B({ 0xB0, 7, 0x2C }), B({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }) }));
    EXPECT_TRUE(rig.ctrl().empty());

    // Several hundred bytes go as one message.
    rig.clearPorts();
    EXPECT_EQ(rig.eval("(function() { var a = []; for (var i = 0; i < 300; i++) a.push(i); "
                       "return zelto.midiOut('Play', a); })()"),
              "300");
    const auto inst = rig.inst();
    ASSERT_EQ(inst.size(), 1u);
    ASSERT_EQ(inst[0].size(), 300u);
    // Array items are sent as single bytes, so 299 arrives as 299 & 0xFF.
    EXPECT_EQ(inst[0][299], 299 & 0xFF);

    // With the instrument port closed nothing goes.
    rig.midiDev->selectDevice(rig.midiDev->midiOutInst, false, "");
    EXPECT_EQ(rig.eval("zelto.midiOut('Play', 0x90, 60, 1)"), "0");

    midiCtrlType = 5;
    rig.clearPorts();
    // With controller type 5 the 'Ctrl' port accepts the message.
    EXPECT_EQ(rig.eval("zelto.midiOut('Ctrl', 0x90, 0, 127)"), "3");
    EXPECT_EQ(rig.ctrl(), ByteList({ B({ 0x90, 0, 127 }) }));
}

TEST_F(ScriptApi, GetMsgArrayTable)
{
    // 1024 reads the last controller message and 2048 the last external-keyboard message. Both are
    // empty at first, and 4 is not a known code.
    RunTable(rig, {
        { "zelto.getMsgArray(1024)", "[]" },
        { "zelto.getMsgArray(2048)", "[]" },
        { "zelto.getMsgArray(4)", "undefined" },
        { "zelto.getMsgArray()", "undefined" },
        { "zelto.getMsgArray(8192)", "[]" },
    });
    dataMidiInCtrl = { 0x90, 1, 127 };
    EXPECT_EQ(rig.eval("zelto.getMsgArray(1024)"), "[144, 1, 127]");
}

// ---------------------------------------------------------------------------
// A controller driven entirely by the script, through the real device
// manager and the virtual ports.

TEST(ScriptControlled, ControllerAndKeyboardInputReachOnlyTheScript)
{
    ScriptRig rig;
    std::vector<int> padEvents;
    // padEvent records every pad the device manager forwards. None may come from the external
    // keyboard.
    rig.midiDev->padEvent = [&](u8 pad, u8, padstat_t) { padEvents.push_back(pad); };
    {
        LOGIC_LOCK;
        midiCtrlType = 5;
        isSyncEn = 1;
    }
    rig.clearPorts();
    // On each controller message the script presses or releases the key with the note's number and
    // lights that controller note with 5, or 0 on release. External-keyboard messages are echoed
    // to the controller port. Every branch sets regEvents again.
    rig.js->codeDocument.replaceAllContent(
        "if (zelto.eventType == E_STARTUP || zelto.eventType == E_TESTRUN)\n"
        "    zelto.regEvents = E_MIDIIN_CTRL | E_MIDIIN_EXT;\n"
        "else if (zelto.eventType == E_MIDIIN_CTRL) {\n"
        "    zelto.regEvents = E_MIDIIN_CTRL | E_MIDIIN_EXT;\n"
        "    var m = zelto.getMsgArray(1024);\n"
        "    zelto.playKeyboard(m[1], 0, m[2] > 0 ? 1 : 0);\n"
        "    zelto.midiOut('Ctrl', 0x90, m[1], m[2] > 0 ? 5 : 0);\n"
        "}\n"
        "else if (zelto.eventType == E_MIDIIN_EXT) {\n"
        "    zelto.regEvents = E_MIDIIN_CTRL | E_MIDIIN_EXT;\n"
        "    var k = zelto.getMsgArray(2048);\n"
        "    zelto.midiOut('Ctrl', k);\n"
        "}\n");
    rig.js->RaiseEvent(E_STARTUP, 0);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 1; }));
    // The startup bits (3) stay set next to the two input events.
    ASSERT_EQ(regEvents.load(), (u32) (3 | E_MIDIIN_CTRL | E_MIDIIN_EXT));

    // Press and release of controller note 2: key 2, pad 58.
    ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage::noteOn(1, 2, (juce::uint8) 100)));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 2; }));
    EXPECT_EQ(dataMidiInCtrl, (std::vector<uint8_t> { 0x90, 2, 100 }));
    EXPECT_EQ(isPadOn[58], 1u);
    const auto inst = rig.inst();
    ASSERT_EQ(inst.size(), 1u) << Hex(inst);
    EXPECT_EQ(inst[0][0], 0x90);
    EXPECT_GT(inst[0][2], 0);
    EXPECT_EQ(rig.ctrl(), ByteList({ B({ 0x90, 2, 5 }) }));

    ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage::noteOn(1, 2, (juce::uint8) 0)));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 3; }));
    EXPECT_EQ(isPadOn[58], 0u);
    EXPECT_EQ(rig.ctrl(), ByteList({ B({ 0x90, 2, 5 }), B({ 0x90, 2, 0 }) }));
    EXPECT_EQ(rig.inst().size(), 2u);

    // The external keyboard's messages go to the script only.
    rig.clearPorts();
    ASSERT_TRUE(rig.midi->inject(KB_IN, juce::MidiMessage::noteOn(1, 64, (juce::uint8) 90)));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 4; }));
    EXPECT_EQ(rig.ctrl(), ByteList({ B({ 0x90, 64, 90 }) }));
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
    EXPECT_TRUE(padEvents.empty());

    // Playing with sync on: no clock, no transport, no pad colours anywhere.
    rig.clearPorts();
    // The first run starts playback and the second one, below, stops it.
    rig.js->codeDocument.replaceAllContent("zelto.regEvents = E_MIDIIN_CTRL; zelto.playback(1);");
    rig.js->runScript();
    EXPECT_EQ(isPlay, 1);
    rig.PlayRig::run(200);
    rig.js->codeDocument.replaceAllContent("zelto.regEvents = E_MIDIIN_CTRL; zelto.playback(1);");
    rig.js->runScript();
    EXPECT_EQ(isPlay, 0);
    EXPECT_TRUE(rig.ctrl().empty()) << Hex(rig.ctrl());
    EXPECT_TRUE(rig.sync().empty()) << Hex(rig.sync());
    // No instrument message is a system message (0xF0 and above).
    for (const auto& m : rig.inst())
        EXPECT_LT(m[0], 0xF0) << Hex(m);
}

// ---------------------------------------------------------------------------
// A script rewriting the steps that the tick thread plays.

TEST(ScriptApiThreaded, StepNotesWhileTicksPlayThem)
{
    ScriptRig rig;
    // Many calls a run while the ticks compete for the machine.
    rig.js->maximumExecutionTime = 60.0;
    for (int s = 0; s < 32; ++s)
        SetNotes(0, s, { 60 });
    td[0].noteVal = 5;
    rig.start();
    TickThread tick(1000);
    // Runs go on until the ticks have had their turns among them, however
    // fast the runs are on this machine (a minute at the most).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int run = 0;
    // At least 20 runs, and then more until the ticks have passed 20, or until the minute is over.
    for (; run < 20 || (tick.count() <= 20 && std::chrono::steady_clock::now() < until); ++run)
        rig.exec("for (var i = 0; i < 32; i++) zelto.stepNotes(0, i, 60 + (i + " + juce::String(run)
                 + ") % 12, 72); zelto.playPos(" + juce::String(run % 32) + ");");
    tick.stop();
    EXPECT_GT(tick.count(), 20);
    EXPECT_EQ(rig.log(), "");
    LOGIC_LOCK;
    // The last run was number run - 1, so step 0 holds 60 + (run - 1) % 12 below 72, in sorted
    // order.
    EXPECT_EQ(sd[0][0].notes[0], 60 + (run - 1) % 12);
    EXPECT_EQ(sd[0][0].notes[1], 72);
}
