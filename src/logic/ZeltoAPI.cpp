// The operations behind the methods of the script object "zelto": every
// check and every change of the logic's state. The script component only
// converts arguments and results.
#include "logic/Logic.h"
#include "platform/PlatformCommon.h"
#include <algorithm>

// Skips leading whitespace, takes one optional sign and then the digits up to the first non-digit.
// Text with no digits gives 0: " 12ab" gives 12, and "" or "x" gives 0.
u32 LeadingDecimal(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // Unsigned arithmetic wraps: a longer number keeps its low bits.
    u64 value = 0;
    while (juce::CharacterFunctions::isDigit(*p))
    {
        value = value * 10u + (u64) (*p - '0');
        ++p;
    }
    // Negation is done modulo 2^64 before the cut to 32 bits, so "-1" gives 0xFFFFFFFF and "-0"
    // gives 0.
    if (negative)
        value = 0u - value;
    return (u32) value;
}

// A non-zero press acts as a press of the play pad and then redraws. Zero only reads. The result
// is isPlay as it stands after any press.
int ScriptPlayback(int press)
{
    LOGIC_LOCK;
    if (press != 0)
    {
        OpePlayPad();
        DispByOpe();
    }
    return isPlay;
}

// ===========================================================================
// Sequence and settings
// ===========================================================================
namespace
{
// Each entry encodes lenMul * 10 + lenDiv. For example 43 is stored as lenMul 4 and lenDiv 3.
// StepTimeMag accepts only these fifteen values.
constexpr int STEP_TIME_MAG_VAL[15] = { 11, 12, 13, 14, 21, 23, 31, 32, 34, 41, 43, 51, 61, 71, 81 };

bool ValidTrack(int t) { return t >= 0 && t < NUM_TRACKS; }
bool ValidStep(int s) { return s >= 0 && s < MAX_STEPS; }

// Maps a velocity onto level 0..3 in bands of 32: 100 gives 3, 64 gives 2, 32 gives 1 and 31 gives
// 0.
int VelocityLevel(u8 v) { return v > 95 ? 3 : v > 63 ? 2 : v > 31 ? 1 : 0; }
int GateLevel(u8 g) { return g > 2 ? 3 : g; }

// Step slots ascending, empty slots left out.
std::vector<int> NotesOf(const stepData_t& st)
{
    // Slots are read in stored order, and slots holding NONE are skipped.
    std::vector<int> notes;
    for (u8 n : st.notes)
        if (n != NONE)
            notes.push_back(n);
    return notes;
}

// Every track's keyboard is rebuilt, because scale and root are shared by all tracks.
void RebuildKeyboards()
{
    for (u8 t = 0; t < NUM_TRACKS; ++t)
        KeyboardBuild(0, t);
}

// What Main mode clears when the script changes the shown track or block:
// no held step, no selection, no audition, no keyboard notes, the scale
// layout back; the top-pad page rule then gives page 0.
void MainModeCleanUp()
{
    isStepHold = 0;
    stepPhase = 0;
    PlayByStep(NONE);
    stepSelBegin = stepSelEnd = NONE;
    ReleaseKeyboardNotes();
    if (isSemitoneKb)
        SemitoneKeyboard(0);
    topPadPage = 0;
}
} // namespace

// Each known name writes v only when it is in range and then returns the current value, so an
// out-of-range v just reads. An unknown name returns nullopt and redraws nothing.
std::optional<int> ScriptGeneralProp(const juce::String& name, int v)
{
    LOGIC_LOCK;
    std::optional<int> result;
    disp_t* image = dispBufPre[VM_PROPERTY];
    if (name == "BPM")
    {
        if (v >= 1 && v <= bpmMax)
        {
            bpm = (u16) v;
            DispNum(image, (i16) bpm);
        }
        result = bpm;
    }
    else if (name == "Scale")
    {
        // The scale must also be enabled in the mask: v = 3 needs bit 3 of scaleEnabled.
        if (v >= 0 && v <= 25 && ((scaleEnabled >> v) & 1) != 0)
        {
            scaleType = (u32) v;
            RebuildKeyboards();
            DispScName(image, D_AMBER, 1);
        }
        result = (int) scaleType;
    }
    else if (name == "Root")
    {
        if (v >= 0 && v <= 11)
        {
            rootTone = (u8) v;
            RebuildKeyboards();
            DispRoot(image, 1);
        }
        result = rootTone;
    }
    else if (name == "StepOffset")
    {
        if (v >= -199 && v <= 399)
        {
            syncOffset = (i16) v;
            DispNum(image, syncOffset);
        }
        result = syncOffset;
    }
    if (result)
    {
        DispByOpe();
        seams().requestRepaint();
    }
    return result;
}

// Returns nullopt for a bad track or an unknown name. Otherwise it returns the stored value after
// any accepted write.
std::optional<int> ScriptTrackProp(int t, const juce::String& name, int v)
{
    LOGIC_LOCK;
    if (!ValidTrack(t))
        return std::nullopt;
    trackData_t& tr = td[t];
    const u8 trk = (u8) t;
    if (name == "StepTime")
    {
        if (v >= 0 && v <= 5)
            tr.noteVal = (u8) v;
        return tr.noteVal;
    }
    if (name == "Tripret")
    {
        if (v == 0 || v == 1)
            tr.triplet = (u8) v;
        return tr.triplet;
    }
    if (name == "Blocks")
    {
        // A real change of block count also clears the track's loop and resets its play range to
        // the new length. For v = 3, endStep becomes 95.
        if (v >= 1 && v <= 4 && v != tr.blocks)
        {
            tr.blocks = (u8) v;
            // An active block beyond the new count falls back to block 0, with the next step at 0.
            if (actvBlk[t] >= v)
            {
                actvBlk[t] = 0;
                nextStep[t] = 0;
                if (trk == actvTrk)
                    ReleaseKeyboardNotes();
            }
            if (trk == actvTrk)
            {
                stepSelBegin = stepSelEnd = NONE;
                stepPhase = 0;
            }
            tr.loopOn = 0;
            tr.loopBegin = tr.loopEnd = NONE;
            beginStep[t] = 0;
            endStep[t] = (u8) (32 * v - 1);
        }
        return tr.blocks;
    }
    if (name == "Channel")
    {
        // The channel changes only while stopped, and only after the keyboard's held notes are
        // released.
        if (v >= 0 && v <= 15 && isPlay == 0 && v != midiCh[t])
        {
            ReleaseKeyboardNotes();
            midiCh[t] = (u8) v;
        }
        return midiCh[t];
    }
    if (name == "Volume" || name == "ProgramChange")
    {
        // The reference points into per-channel tables, so tracks on the same MIDI channel share
        // one volume and one program.
        u8& value = name == "Volume" ? chVol[midiCh[t]] : chPrg[midiCh[t]];
        if (v >= 0 && v <= 127)
        {
            value = (u8) v;
            SendChMsg(trk, false);
        }
        return value;
    }
    if (name == "SwingValue")
    {
        if (v >= -(int) timebase && v <= (int) timebase)
            tr.swing = (i16) v;
        return tr.swing;
    }
    return std::nullopt;
}

// Returns nullopt for a bad track or step, or for an unknown name. Levels are written through the
// lvVel and lvInc tables and read back as levels.
std::optional<int> ScriptStepProp(int t, int s, const juce::String& name, int v)
{
    LOGIC_LOCK;
    if (!ValidTrack(t) || !ValidStep(s))
        return std::nullopt;
    const u8 trk = (u8) t, step = (u8) s;
    stepData_t& st = sd[t][s];
    if (name == "StepStatus")
    {
        if (v >= 0 && v <= 4 && v != GetStepState(trk, step))
        {
            PlayByStep(NONE);
            // A step past the track's length is left unchanged, but the display still redraws and
            // the current state is still returned.
            if (s < TrackSteps(trk))
            {
                switch (v)
                {
                    case ST_MUTE: st.tieMute = 2; st.skip = 0; break;
                    case ST_TIE: st.tieMute = 1; st.skip = 0; break;
                    // Skip keeps the tie or mute setting, so clearing the skip later brings it
                    // back.
                    case ST_SKIP: st.skip = 1; break;
                    default: st.tieMute = 0; st.skip = 0; break;
                }
            }
            DispByOpe();
        }
        return GetStepState(trk, step);
    }
    if (name == "Velocity")
    {
        if (v >= 0 && v <= 3)
            st.velocity = lvVel[v];
        return VelocityLevel(st.velocity);
    }
    if (name == "SwingResOn")
    {
        if (v == 0 || v == 1)
            st.swingResp = (u8) v;
        DispByOpe();
        return st.swingResp;
    }
    if (name == "SwingResLengthen")
    {
        if (v == 0 || v == 1)
            st.swingSide = (u8) v;
        return st.swingSide;
    }
    if (name == "GateTime")
    {
        if (v >= 0 && v <= 3)
            st.gate = lvInc[v];
        return GateLevel(st.gate);
    }
    if (name == "StepTimeMag")
    {
        if (std::find(std::begin(STEP_TIME_MAG_VAL), std::end(STEP_TIME_MAG_VAL), v) != std::end(STEP_TIME_MAG_VAL))
        {
            st.lenMul = (u8) (v / 10);
            st.lenDiv = (u8) (v % 10);
        }
        return st.lenMul * 10 + st.lenDiv;
    }
    return std::nullopt;
}

// A null list only reads. Of the first six entries, values outside 0..127 and duplicates are
// dropped. For example {60, 60, 200, 62} stores 60 and 62.
std::optional<std::vector<int>> ScriptStepNotes(int t, int s, const std::vector<int>* notes)
{
    LOGIC_LOCK;
    if (!ValidTrack(t) || !ValidStep(s))
        return std::nullopt;
    stepData_t& st = sd[t][s];
    if (notes != nullptr)
    {
        std::fill(std::begin(st.notes), std::end(st.notes), NONE);
        int count = 0;
        for (size_t i = 0; i < notes->size() && i < 6; ++i)
        {
            const int n = (*notes)[i];
            if (n < 0 || n > 127 || std::find(std::begin(st.notes), std::end(st.notes), (u8) n) != std::end(st.notes))
                continue;
            st.notes[count++] = (u8) n;
            SortNotes(st);
        }
        DispByOpe();
    }
    return NotesOf(st);
}

// A note outside 0..127 stands for an empty slot. So oldNote -1 fills the first free slot, and
// newNote -1 clears the note. Returns 1 only if a slot changed.
int ScriptReplaceStepNote(int t, int s, int oldNote, int newNote)
{
    LOGIC_LOCK;
    if (!ValidTrack(t) || !ValidStep(s))
        return 0;
    const u8 from = oldNote >= 0 && oldNote <= 127 ? (u8) oldNote : NONE;
    const u8 to = newNote >= 0 && newNote <= 127 ? (u8) newNote : NONE;
    stepData_t& st = sd[t][s];
    int changed = 0;
    u8* slot = std::find(std::begin(st.notes), std::end(st.notes), from);
    // An empty slot written over an empty slot changes nothing.
    if (from != to && !(to != NONE && std::find(std::begin(st.notes), std::end(st.notes), to) != std::end(st.notes))
        && slot != std::end(st.notes))
    {
        *slot = to;
        SortNotes(st);
        changed = 1;
    }
    DispByOpe();
    return changed;
}

// Either argument may be absent. The block is checked against the track that is active after any
// track change. The result is track * 10 + block, so track 2 on block 1 gives 21.
int ScriptTrkBlk(std::optional<int> trk, std::optional<int> blk)
{
    LOGIC_LOCK;
    if (trk && ValidTrack(*trk) && *trk != actvTrk)
    {
        // Outside Main mode, the mode switch does the cleanup. In Main mode, the held step is
        // dropped and page 0 is restored here.
        if (viewMode != VM_MAIN)
        {
            ModeSwitch(VM_MAIN);
            TrackChange((u8) *trk);
        }
        else
        {
            isStepHold = 0;
            TrackChange((u8) *trk);
            topPadPage = 0;
        }
        DispByOpe();
    }
    const u8 t = actvTrk;
    if (blk && *blk >= 0 && *blk < td[t].blocks && *blk != actvBlk[t])
    {
        if (viewMode != VM_MAIN)
            ModeSwitch(VM_MAIN);
        else
            MainModeCleanUp();
        actvBlk[t] = (u8) *blk;
        DispByOpe();
    }
    return actvTrk * 10 + actvBlk[actvTrk];
}

bool ScriptIsScaleNote(int note)
{
    LOGIC_LOCK;
    return note >= 0 && note <= 127 && IsScaleNote((u8) note);
}

// ===========================================================================
// Control and MIDI
// ===========================================================================
std::optional<int> ScriptPlayKeyboard(int key, int note, int on)
{
    // A key index in range takes precedence over the note. With neither valid, nothing is played
    // and nullopt is returned. Otherwise the result is 1 for on and 0 for off.
    const padstat_t stat = on != 0 ? PAD_ON : PAD_OFF;
    if (key >= 0 && key < NUM_KEYS)
        OpeRootFrom(IN_SCRIPT, KEY2PAD[key], NONE, stat);
    else if (note >= 0 && note <= 127)
        OpeRootFrom(IN_SCRIPT, NONE, (u8) note, stat);
    else
        return std::nullopt;
    return stat == PAD_ON ? 1 : 0;
}

std::vector<int> ScriptPlayPos(const std::vector<int>& steps)
{
    LOGIC_LOCK;
    // Entry i moves track i. Entries that are negative, past the track's length or on a skipped
    // step leave that track where it is. Entries beyond the track count are ignored.
    for (size_t i = 0; i < steps.size() && i < NUM_TRACKS; ++i)
    {
        const u8 t = (u8) i;
        const int s = steps[i];
        if (s >= 0 && s < TrackSteps(t) && GetStepState(t, (u8) s) != ST_SKIP)
            MovePlayPosition(t, (u8) s);
    }
    // Returns every track's current step, whether or not it moved.
    return std::vector<int>(std::begin(nowStep), std::end(nowStep));
}

int ScriptMidiOut(const juce::String& port, const std::vector<u8>& bytes)
{
    const bool ctrl = port == "Ctrl";
    if ((!ctrl && port != "Play") || bytes.empty())
        return 0;
    // The controller port takes raw bytes only when midiCtrlType is 5.
    if (ctrl && midiCtrlType != 5)
        return 0;
    const juce::MidiMessage message(bytes.data(), (int) bytes.size(), 0.0);
    const bool sent = ctrl ? SendToCtrl(message) : SendToInst(message);
    // Returns the number of bytes handed over, or 0 when sending failed.
    return sent ? (int) bytes.size() : 0;
}
