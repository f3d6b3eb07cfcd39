// Property mode: the song-wide settings, the active track's properties and
// single steps' properties edited from the grid, with tap tempo, the value and
// name pictures and the mode's display merge.
#include "logic/Logic.h"
#include "logic/Glyphs.h"
#include "logic/StepRange.h"
#include <algorithm>

// Runs property mode on the lower half of the grid. Pads 47, 55 and 63 open the General, Track or
// Step menu, six item pads per menu choose an item, pads 40 and 48 move its value and pad 56
// executes or taps. ChangeAndDispProp applies each change and draws the value into Pre.
// ComposeProp builds Ope from Pre and the menu state, and DispPropMerge copies Ope with the play
// cursor into the mode's display buffer. Step pads go to StepPad when an item is chosen, otherwise
// to OpeStep, and each release follows the handler that took its press. propMenu holds the open
// menu's pad.
u8 propMenu = 47;
// The chosen item pad of each menu, or 255 for none; ItemOf picks the one that belongs to the open
// menu.
u8 songProp = 255;
u8 trkProp = 255;
u8 stepProp = 255;
// Step state read back after a Skip or State edit, reset to 255 when that step pad is released.
u8 stateBuf = 255;
// Set while the item's name glyphs fill Pre, so ComposeProp shows the name over the value; the
// next release of a lower pad clears it.
u8 isDispItemName = 0;
// Row of steps 8r..8r+7 that the Velocity and Gate bar view shows; set from the first selected
// step, and reset to 0 when the Step menu or a bar item is chosen.
u8 actvRowNo = 0;
// Velocity written by each bar level, 0 the bottom row to 3 the top; DispStepRow's thresholds 31,
// 63 and 95 then light exactly the rows up to the chosen level.
const u8 lvVel[4] = { 31, 63, 95, 127 };
// Gate written by each bar level, read against the thresholds 0, 1 and 2 in the same way.
const u8 lvInc[4] = { 0, 1, 2, 3 };

namespace PropModeState
{
// Light flags of the up and down pads: nonzero after a press that changed the value, which shows
// the pad amber; cleared on the pad's release or by EndPropGestures.
u32 isCurUpExec = 0;
u32 isCurDnExec = 0;
}

namespace
{
using PropModeState::isCurDnExec;
using PropModeState::isCurUpExec;

// Menu pads and the up, down and execute pads. The item pads below are shared between menus, so an
// item pad only has a meaning together with propMenu.
constexpr u8 MENU_GENERAL = 47, MENU_TRACK = 55, MENU_STEP = 63;
constexpr u8 PAD_UP = 40, PAD_DOWN = 48, PAD_EXEC = 56;

// General items
constexpr u8 IT_CLEAR = 42, IT_OFFSET = 45, IT_BPM = 46, IT_RESUME = 50, IT_SCALE = 54, IT_ROOT = 62;
// Track items
constexpr u8 IT_SWING = 44, IT_CH = 45, IT_TIME = 46, IT_VOL = 53, IT_BLOCKS = 54, IT_PRG = 61;
// Step items
constexpr u8 IT_SWRESP = 44, IT_NOTE = 45, IT_SKIP = 46, IT_VEL = 53, IT_STATE = 54, IT_GATE = 60;

// Six item pads per menu; ItemsOf, IsItemPad and the menu column all rely on this count.
const u8 GENERAL_ITEMS[6] = { IT_CLEAR, IT_OFFSET, IT_BPM, IT_RESUME, IT_SCALE, IT_ROOT };
const u8 TRACK_ITEMS[6] = { IT_SWING, IT_CH, IT_TIME, IT_VOL, IT_BLOCKS, IT_PRG };
const u8 STEP_ITEMS[6] = { IT_SWRESP, IT_NOTE, IT_SKIP, IT_VEL, IT_STATE, IT_GATE };

// Beat flag of the tempo indicator.
u8 dispBufBPM = 0;

// Pad 56 was pressed in this mode: only then does its release execute.
bool isExecTaken = false;

// Which handler took the press of each step pad in this visit, so that its
// release and long presses go there too.
enum : u8 { STEP_TAKEN_NONE, STEP_TAKEN_BY_OPESTEP, STEP_TAKEN_BY_ITEM };
u8 stepTakenBy[32] = {};

// The pads 32..63 whose press the bar editor took in this visit: their long
// presses and release go there too, so the audition the press started ends
// with it, even when the selection went meanwhile (a top pad clears it).
bool barPadTaken[32] = {};

// Pre holds the value or name picture that ChangeAndDispProp draws; Ope holds this mode's composed
// frame, which DispPropMerge copies.
disp_t* Pre() { return dispBufPre[VM_PROPERTY]; }
disp_t* Ope() { return dispBufByOpe[VM_PROPERTY]; }

// Any propMenu other than the three menu pads gives nullptr, which callers treat as having no
// items.
const u8* ItemsOf(u8 menu)
{
    switch (menu)
    {
        case MENU_GENERAL: return GENERAL_ITEMS;
        case MENU_TRACK: return TRACK_ITEMS;
        case MENU_STEP: return STEP_ITEMS;
        default: return nullptr;
    }
}

u8* ItemOf(u8 menu)
{
    switch (menu)
    {
        case MENU_GENERAL: return &songProp;
        case MENU_TRACK: return &trkProp;
        case MENU_STEP: return &stepProp;
        default: return nullptr;
    }
}

// The open menu's chosen item, or 255 when there is none or propMenu is not a menu pad.
u8 Item()
{
    const u8* p = ItemOf(propMenu);
    return p != nullptr ? *p : (u8) 255;
}

bool IsItemPad(u8 menu, u8 pad)
{
    const u8* items = ItemsOf(menu);
    return items != nullptr && std::find(items, items + 6, pad) != items + 6;
}

// A selection counts only when both of its ends are set.
bool HasSelection() { return stepSelBegin != NONE && stepSelEnd != NONE; }

// In the Step menu, Velocity and Gate are edited through the bar view on pads 32..63 instead of
// with the up and down pads.
bool IsBarItem() { return propMenu == MENU_STEP && (stepProp == IT_VEL || stepProp == IT_GATE); }

int Limit(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

// An out-of-range active track falls back to track 0, so every per-track index stays in bounds.
u8 Track() { return actvTrk < NUM_TRACKS ? actvTrk : 0; }

// The glyphs of each item's name.
struct Name
{
    u8 menu, item;
    const u32* left;
    const u32* right;
};
// DispItemName looks up the pair of open menu and item. One item pad has a different name in each
// menu, so both fields must match.
const Name NAMES[] = {
    { MENU_GENERAL, IT_CLEAR, CD_C, CD_L },  { MENU_GENERAL, IT_OFFSET, CD_S, CD_O },
    { MENU_GENERAL, IT_BPM, CD_B, CD_P },    { MENU_GENERAL, IT_RESUME, CD_R, CD_M },
    { MENU_GENERAL, IT_SCALE, CD_S, CD_C },  { MENU_GENERAL, IT_ROOT, CD_R, CD_T },
    { MENU_TRACK, IT_SWING, CD_S, CD_W },    { MENU_TRACK, IT_CH, CD_C, CD_H },
    { MENU_TRACK, IT_TIME, CD_S, CD_T },     { MENU_TRACK, IT_VOL, CD_V, CD_O },
    { MENU_TRACK, IT_BLOCKS, CD_B, CD_L },   { MENU_TRACK, IT_PRG, CD_P, CD_G },
    { MENU_STEP, IT_SWRESP, CD_S, CD_W },    { MENU_STEP, IT_NOTE, CD_N, CD_T },
    { MENU_STEP, IT_SKIP, CD_S, CD_K },      { MENU_STEP, IT_VEL, CD_V, CD_L },
    { MENU_STEP, IT_STATE, CD_M, CD_T },     { MENU_STEP, IT_GATE, CD_G, CD_T },
};

// The picture of every step of the displayed block for the per-step items.
void DispStepPicture(u8 item)
{
    const u8 t = Track();
    // The displayed block with actvBlk clamped to 3. Steps base..base+STEPS_PER_BLOCK-1 land on
    // the step pads in order.
    const int base = std::min<int>(actvBlk[t], 3) * STEPS_PER_BLOCK;
    for (int i = 0; i < STEPS_PER_BLOCK; ++i)
    {
        const u8 s = (u8) (base + i);
        const stepData_t& st = sd[t][s];
        const u8 state = GetStepState(t, s);
        disp_t c = D_OFF;
        // Swing response: dark when off, amber or green by its side. Skip: dark when skipped,
        // amber when ON, green otherwise. State: amber for a tie, green for a mute.
        if (item == IT_SWRESP)
            c = st.swingResp == 0 ? D_OFF : st.swingSide != 0 ? D_AMBER : D_GREEN;
        else if (item == IT_SKIP)
            c = state == ST_SKIP ? D_OFF : state == ST_ON ? D_AMBER : D_GREEN;
        else if (item == IT_STATE)
            c = state == ST_TIE ? D_AMBER : state == ST_MUTE ? D_GREEN : D_OFF;
        Pre()[STEP2PAD[i]] = c;
    }
}

// "Number of Blocks": a new length of the active track.
bool ChangeBlocks(int dir)
{
    const u8 t = Track();
    trackData_t& tr = td[t];
    // Clamped to 1..4 blocks. For example, 4 blocks with dir +1 stay 4 and report no change, so
    // the up pad does not light.
    const int b = Limit(tr.blocks + dir, 1, 4);
    if (b == tr.blocks)
        return false;
    tr.blocks = (u8) b;
    // A new length voids the loop, the selection and the playing range. The range becomes the
    // whole new length, so 2 blocks give steps 0..2*STEPS_PER_BLOCK-1.
    tr.loopOn = 0;
    tr.loopBegin = tr.loopEnd = NONE;
    beginStep[t] = 0;
    endStep[t] = (u8) (b * STEPS_PER_BLOCK - 1);
    stepSelBegin = stepSelEnd = NONE;
    stepPhase = 0;
    // If the displayed block no longer exists, the view and the next step go back to block 0, and
    // the audition and keyboard notes end. For example, block 3 is displayed and the track shrinks
    // to 3 blocks.
    if (actvBlk[t] >= b)
    {
        actvBlk[t] = 0;
        nextStep[t] = 0;
        PlayByStep(255);
        ReleaseKeyboardNotes();
    }
    return true;
}

// "Note Number": the one note of the first selected step, moved by d.
int ChangeNote(int dir)
{
    // Without a selection nothing is drawn, and the return value is 1.
    if (!HasSelection())
        return 1;
    const u8 t = Track();
    const u8 first = stepSelBegin;
    const stepData_t& st = sd[t][first];
    // The value changes only when the first selected step is ON with exactly one note; that note
    // is the reference for the whole range.
    const bool single = GetStepState(t, first) == ST_ON && CountNotes(st) == 1;
    int result = 1;
    if (single && dir != 0)
    {
        const int k = isPadOn[PAD_SHIFT] ? 12 : 1;
        const int n = st.notes[0];
        // Shift moves by an octave, and the result is clamped to 0..127. A note of 127 moved up
        // stays 127 and returns 0, so the up pad is not lit amber.
        const int n2 = Limit(n + dir * k, 0, 127);
        result = n2 != n ? 1 : 0;
        if (n2 != n)
            ForEachStepInRange(stepSelBegin, stepSelEnd, StepsOfTrack(t), [&](int s) {
                const u8 state = GetStepState(t, (u8) s);
                if (state != ST_MUTE && state != ST_ON)
                    return;
                stepData_t& x = sd[t][s];
                for (auto& v : x.notes)
                    v = 255;
                x.notes[0] = (u8) n2;
                x.tieMute = 0;
                x.skip = 0;
            });
    }
    const bool stillSingle = GetStepState(t, first) == ST_ON && CountNotes(sd[t][first]) == 1;
    // Shows the first step's note, or 255 when that step is no longer an ON step with a single
    // note.
    DispNumShort(stillSingle ? sd[t][first].notes[0] : (u8) 255, 0);
    return result;
}
} // namespace

// ---------------------------------------------------------------------------

bool PropItemSelected()
{
    // True when the open menu has a chosen item; the literals are the three menu pads.
    return (propMenu == 47 && songProp != 255) || (propMenu == 55 && trkProp != 255)
           || (propMenu == 63 && stepProp != 255);
}

void DispTimeDiv()
{
    LOGIC_LOCK;
    const trackData_t& tr = td[Track()];
    static const i16 denominators[6] = { 1, 2, 4, 8, 16, 32 };
    // noteVal 0..5 shows its denominator, so 3 shows 8; any larger value shows two minus signs.
    if (tr.noteVal <= 5)
        DispNum(Pre(), denominators[tr.noteVal]);
    else
        DispChara(Pre(), CD_MINUS, CD_MINUS, D_AMBER, 1);
    // Triplet adds red marks on six fixed pads over the number.
    if (tr.triplet)
        for (u8 p : { 8, 16, 17, 24, 32, 33 })
            Pre()[p] = D_RED;
}

void DispStepRow()
{
    LOGIC_LOCK;
    const u8 t = Track();
    const bool vel = stepProp == IT_VEL;
    // For each column c of the shown row, the four bar pads are cleared first. For an ON step the
    // bottom pad lights amber, and each higher row lights green while the value is above that
    // row's threshold. Velocity 100 lights all four pads; gate 1 lights the two bottom ones.
    for (int c = 0; c < 8; ++c)
    {
        for (int r = 0; r < 4; ++r)
            Pre()[32 + r * 8 + c] = D_OFF;
        const int s = actvRowNo * 8 + c;
        // Steps past MAX_STEPS, or steps that are not ON, leave a dark column.
        if (s >= MAX_STEPS || GetStepState(t, (u8) s) != ST_ON)
            continue;
        const stepData_t& st = sd[t][s];
        const int v = vel ? st.velocity : st.gate;
        const int th[3] = { vel ? 31 : 0, vel ? 63 : 1, vel ? 95 : 2 };
        Pre()[56 + c] = D_AMBER;
        if (v > th[0])
            Pre()[48 + c] = D_GREEN;
        if (v > th[1])
            Pre()[40 + c] = D_GREEN;
        if (v > th[2])
            Pre()[32 + c] = D_GREEN;
    }
}

void DispItemName()
{
    LOGIC_LOCK;
    const u8 item = Item();
    for (const auto& n : NAMES)
        if (n.menu == propMenu && n.item == item)
        {
            DispChara(Pre(), n.left, n.right, D_RED, 1);
            isDispItemName = 1;
            return;
        }
    isDispItemName = 0;
}

int ChangeAndDispProp(int dir)
{
    LOGIC_LOCK;
    // Only the sign of dir counts, and Shift makes each move 10. The return value says whether the
    // value moved; LowerPad uses it to light the up or down pad.
    dir = dir > 0 ? 1 : dir < 0 ? -1 : 0;
    const int k = isPadOn[PAD_SHIFT] ? 10 : 1;
    const u8 t = Track();
    const u8 item = Item();
    disp_t* pre = Pre();

    if (propMenu == MENU_GENERAL)
    {
        switch (item)
        {
            // Clear and Resume act through the execute pad, so up and down do nothing for them.
            case IT_CLEAR:
            case IT_RESUME:
                return 1;
            case IT_OFFSET:
            {
                // Sync offset range is -199..399; for example, 395 moved up with Shift clamps to
                // 399.
                const int v = Limit(syncOffset + dir * k, -199, 399);
                const bool changed = v != syncOffset;
                syncOffset = (i16) v;
                DispNum(pre, syncOffset);
                return changed;
            }
            case IT_BPM:
            {
                // BPM runs from 1 to bpmMax. The upper bound is held at 1 or more, so the range is
                // never empty.
                const int v = Limit(bpm + dir * k, 1, std::max<int>(1, bpmMax));
                const bool changed = v != bpm;
                bpm = (u16) v;
                DispNum(pre, (i16) bpm);
                return changed;
            }
            case IT_SCALE:
            {
                if (dir != 0)
                {
                    // Walks through the 26 scale types in the direction of dir, wrapping around,
                    // and takes the first type enabled in the scaleEnabled bitmask; going up from
                    // 25 tries 0 first. If no type is enabled, scaleType stays as it is. Every
                    // track's keyboard is rebuilt, even for dir 0.
                    const int from = (int) std::min<u32>(scaleType, 25);
                    for (int i = 1; i <= 26; ++i)
                    {
                        const int type = ((from + dir * i) % 26 + 26) % 26;
                        if ((scaleEnabled >> type) & 1u)
                        {
                            scaleType = (u32) type;
                            break;
                        }
                    }
                }
                for (u8 tr = 0; tr < NUM_TRACKS; ++tr)
                    KeyboardBuild(0, tr);
                DispScName(pre, D_AMBER, 1);
                return 1;
            }
            case IT_ROOT:
            {
                // The root cycles through 0..11; 0 moved down becomes 11.
                rootTone = (u8) (((int) rootTone % 12 + dir + 12) % 12);
                for (u8 tr = 0; tr < NUM_TRACKS; ++tr)
                    KeyboardBuild(0, tr);
                DispRoot(pre, 1);
                return 1;
            }
            default:
                return 0;
        }
    }
    if (propMenu == MENU_TRACK)
    {
        trackData_t& tr = td[t];
        switch (item)
        {
            case IT_SWING:
            {
                // Swing runs from -timebase to +timebase and is shown as a percentage of timebase.
                // Negative values drop by 1 after the +0.5 truncation: swing -5 at timebase 100
                // gives -4.5, truncated to -4, shown as -5.
                const int v = Limit(tr.swing + dir * k, -(int) timebase, (int) timebase);
                const bool changed = v != tr.swing;
                tr.swing = (i16) v;
                const int pct = timebase > 0 ? (int) ((double) tr.swing * 100.0 / timebase + 0.5) : 0;
                DispNum(pre, (i16) (pct < 0 ? pct - 1 : pct));
                return changed;
            }
            case IT_CH:
            {
                // While playing, the channel is held and only shown, as 1..16.
                const int v = isPlay ? midiCh[t] : Limit(midiCh[t] + dir * k, 0, 15);
                const bool changed = v != midiCh[t];
                midiCh[t] = (u8) v;
                DispNum(pre, (i16) (midiCh[t] + 1));
                return changed;
            }
            case IT_TIME:
            {
                const int v = Limit(tr.noteVal + dir * k, 0, 5);
                const bool changed = v != tr.noteVal;
                tr.noteVal = (u8) v;
                DispTimeDiv();
                return changed;
            }
            case IT_VOL:
            case IT_PRG:
            {
                // Volume and program are kept per MIDI channel, so tracks on one channel share
                // them; SendChMsg is called after each change.
                u8& value = item == IT_VOL ? chVol[midiCh[t] & 15] : chPrg[midiCh[t] & 15];
                const int v = Limit(value + dir * k, 0, 127);
                const bool changed = v != value;
                value = (u8) v;
                SendChMsg(t, false);
                DispNum(pre, value);
                return changed;
            }
            case IT_BLOCKS:
            {
                const bool changed = ChangeBlocks(dir);
                DispNum(pre, tr.blocks);
                return changed;
            }
            default:
                return 0;
        }
    }
    if (propMenu == MENU_STEP)
    {
        switch (item)
        {
            // These items change by tapping step pads, so up and down only redraw the step picture
            // and report no change.
            case IT_SWRESP:
            case IT_SKIP:
            case IT_STATE:
                DispStepPicture(item);
                return 0;
            case IT_NOTE:
                return ChangeNote(dir);
            case IT_VEL:
            case IT_GATE:
                // The bar view is drawn only when there is a selection; the return value is always
                // 1.
                if (HasSelection())
                    DispStepRow();
                return 1;
            default:
                return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Tap tempo

namespace
{
// Runs on each press of pad 56 with the BPM item. It turns the time since the previous press into
// a tempo and keeps up to five tempos in a ring. bpm becomes the mean of the kept tempos without
// the largest one.
void TapTempo()
{
    static u8 cnt = 0;
    static u16 tapBpm[5] = {};
    // The full difference of the 32-bit millisecond counter (it may wrap).
    const u32 interval = (u32) padOnTime[PAD_EXEC] - (u32) padOnTimePre[PAD_EXEC];
    int tempo = 0;
    if (interval > 0)
        tempo = std::min<int>((int) (60000.0 / interval + 0.5), bpmMax);
    if (tempo <= 49)
    {
        cnt = 0;        // two taps in one millisecond, or a pause: start again
    }
    else
    {
        tapBpm[cnt % 5] = (u16) tempo;
        ++cnt;
        if (cnt >= 2)
        {
            // Averages over min(cnt, 5) entries, leaving out the largest; tempos 120, 118 and 130
            // give (368 - 130) / 2 = 119.
            const int n = std::min<int>(cnt, 5);
            int sum = 0, largest = 0;
            for (int i = 0; i < n; ++i)
            {
                sum += tapBpm[i];
                largest = std::max<int>(largest, tapBpm[i]);
            }
            bpm = (u16) ((double) (sum - largest) / (n - 1) + 0.5);
        }
        if (cnt == 255)
            cnt = 5;    // keeps the ring full without wrapping to 0
    }
    // Redraws the BPM with dir 0.
    ChangeAndDispProp(0);
}

// ---------------------------------------------------------------------------
// Pads

void StepPad(u8 pad, padstat_t stat)
{
    const u8 t = Track();
    // Pads without a step give 255. The step lies in the displayed block and must be within the
    // track's length.
    const u8 p = PAD2STEP[pad];
    if (p == 255)
        return;
    const int s = actvBlk[t] * STEPS_PER_BLOCK + p;
    if (s >= StepsOfTrack(t))
        return;

    // In any menu, a press while stepPhase is 1 first drops the selection and the audition.
    if (stat == PAD_ON && stepPhase == 1)
    {
        PlayByStep(255);
        stepSelBegin = stepSelEnd = NONE;
        stepPhase = 0;
    }
    // Only the Step menu edits steps here.
    if (propMenu != MENU_STEP)
        return;

    stepData_t& st = sd[t][s];
    if (stat == PAD_ON)
    {
        switch (stepProp)
        {
            case IT_SWRESP:
                // With Shift, the press flips the side of a step that already responds to swing;
                // without Shift, it toggles the response.
                if (isPadOn[PAD_SHIFT])
                {
                    if (st.swingResp != 0)
                        st.swingSide = st.swingSide != 0 ? 0 : 1;
                }
                else
                {
                    st.swingResp = st.swingResp != 0 ? 0 : 1;
                }
                break;
            case IT_NOTE:
                // The first press selects one step and blinks it. Pressing the end step again
                // collapses the range to its start, and pressing another step moves the end there.
                if (!HasSelection())
                {
                    stepSelBegin = stepSelEnd = (u8) s;
                    dispBlinkLS[VM_PROPERTY][s] = D_GREEN;
                    isReqClrBlink = 1;
                }
                else if (s == stepSelEnd)
                {
                    stepSelEnd = stepSelBegin;
                }
                else
                {
                    stepSelEnd = (u8) s;
                }
                break;
            case IT_SKIP:
                // A step with no length cannot be skipped, but stateBuf is still read.
                if (!StepLength(t, (u8) s).noLength)
                    st.skip = st.skip != 0 ? 0 : 1;
                stateBuf = GetStepState(t, (u8) s);
                break;
            case IT_STATE:
                SwitchStepState(t, (u8) s, PAD_ON);
                stateBuf = GetStepState(t, (u8) s);
                break;
            case IT_VEL:
            case IT_GATE:
                // Velocity and Gate select a single step, and that step's row becomes the bar
                // view's row.
                if (!HasSelection())
                {
                    stepSelBegin = stepSelEnd = (u8) s;
                    dispBlinkLS[VM_PROPERTY][s] = D_GREEN;
                    isReqClrBlink = 1;
                    actvRowNo = (u8) (s / 8);
                }
                break;
            default:
                break;
        }
        ChangeAndDispProp(0);
    }
    else if (stat == PAD_LONG)
    {
        // A long press with State sets tieMute and clears skip for an OFF, MUTE or ON step.
        if (stepProp == IT_STATE)
        {
            const u8 state = GetStepState(t, (u8) s);
            if (state == ST_OFF || state == ST_MUTE || state == ST_ON)
            {
                st.tieMute = 1;
                st.skip = 0;
            }
            stateBuf = GetStepState(t, (u8) s);
            ChangeAndDispProp(0);
        }
    }
    else
    {
        // Releasing the first selected step ends a Note, Velocity or Gate selection; releasing any
        // other pad keeps it.
        if ((stepProp == IT_NOTE || IsBarItem()) && s == stepSelBegin)
        {
            dispBlinkLS[VM_PROPERTY][s] = D_OFF;
            stepSelBegin = stepSelEnd = NONE;
            stepPhase = 0;
            if (IsBarItem())
                PlayByStep(255);
            ChangeAndDispProp(0);
        }
        else if (stepProp == IT_SKIP || stepProp == IT_STATE)
        {
            stateBuf = 255;
        }
    }
}

void BarPad(u8 pad, padstat_t stat)
{
    const u8 t = Track();
    // The column comes from the pad and the level from its row: pads 32..39 are level 3 and pads
    // 56..63 level 0. For example, pad 50 sets column 2 of the shown row to level 1.
    const int c = pad % 8;
    const int level = 3 - (pad / 8 - 4);
    const int s = actvRowNo * 8 + c;
    if (stat == PAD_ON)
    {
        // Only ON steps within the track take a level; the step is then auditioned until the pad
        // is released.
        if (s < StepsOfTrack(t) && GetStepState(t, (u8) s) == ST_ON)
        {
            if (stepProp == IT_VEL)
                sd[t][s].velocity = lvVel[level];
            else
                sd[t][s].gate = lvInc[level];
            DispStepRow();
            PlayByStep((u8) s);
        }
    }
    else if (stat == PAD_OFF)
    {
        PlayByStep(255);
    }
}

// The Step menu's selection ends with its blink mark and its audition.
void EndStepSelection()
{
    // Guards the blink index against NONE and out-of-range values.
    if (stepSelBegin < MAX_STEPS)
        dispBlinkLS[VM_PROPERTY][stepSelBegin] = D_OFF;
    PlayByStep(255);
    stepSelBegin = stepSelEnd = NONE;
    stepPhase = 0;
}

void SelectItem(u8 pad)
{
    u8* item = ItemOf(propMenu);
    if (item == nullptr)
        return;
    // A step audition belongs to the item (or to no item) it started under,
    // and the selection of a selecting Step item goes with that item.
    PlayByStep(255);
    const auto selects = [](u8 it) { return it == IT_NOTE || it == IT_VEL || it == IT_GATE; };
    // Pressing the chosen item again deselects it.
    const u8 next = *item == pad ? (u8) 255 : pad;
    // Changing to or from Note, Velocity or Gate ends the selection, because each of these items
    // uses the selection in its own way.
    if (propMenu == MENU_STEP && (selects(*item) || selects(next)))
        EndStepSelection();
    *item = next;
    if (propMenu == MENU_STEP && (next == IT_VEL || next == IT_GATE))
        actvRowNo = 0;
    DispItemName();
}

void LowerPad(u8 pad, padstat_t stat)
{
    // The up and down pads' light goes with their release, whatever the
    // pads mean by then (bar levels while a step is selected).
    if (stat == PAD_OFF && pad == PAD_UP)
        isCurUpExec = 0;
    if (stat == PAD_OFF && pad == PAD_DOWN)
        isCurDnExec = 0;
    // The up and down pads repeat only while held: a long press of a pad
    // no press holds (its press was cut) changes and lights nothing.
    if (stat == PAD_LONG && (pad == PAD_UP || pad == PAD_DOWN) && isPadOn[pad] == 0)
        return;
    // Pads 32..63 index barPadTaken from 0. A release or long press goes to the bars when its
    // press did, even if the selection has ended since; long presses leave the record unchanged.
    bool& barTaken = barPadTaken[pad - 32];
    const bool toBars = (IsBarItem() && HasSelection()) || (stat != PAD_ON && barTaken);
    if (stat != PAD_LONG)
        barTaken = stat == PAD_ON && toBars;
    if (toBars)
    {
        BarPad(pad, stat);
        if (stat == PAD_OFF)
            isDispItemName = 0;
        return;
    }

    if (stat == PAD_OFF)
        isDispItemName = 0;

    if (pad == PAD_UP || pad == PAD_DOWN)
    {
        u32& flag = pad == PAD_UP ? isCurUpExec : isCurDnExec;
        if (stat == PAD_OFF)
            flag = 0;
        else
            flag = (u32) ChangeAndDispProp(pad == PAD_UP ? 1 : -1);
        return;
    }
    if (pad == MENU_GENERAL || pad == MENU_TRACK || pad == MENU_STEP)
    {
        if (stat == PAD_ON)
        {
            // The selection of a Step item does not outlive its menu, and a
            // step audition ends with the menu it started under.
            if ((propMenu == MENU_STEP || pad == MENU_STEP) && stepProp != 255)
                EndStepSelection();
            if (pad != propMenu)
                PlayByStep(255);
            propMenu = pad;
            if (pad == MENU_STEP)
                actvRowNo = 0;
            DispItemName();
        }
        else if (stat == PAD_OFF)
        {
            ChangeAndDispProp(0);
        }
        return;
    }
    if (IsItemPad(propMenu, pad))
    {
        if (stat == PAD_ON)
            SelectItem(pad);
        else if (stat == PAD_OFF)
            ChangeAndDispProp(0);
        return;
    }
    // Pressing execute taps the tempo or toggles triplet. Clear and Resume run only on release,
    // and then their item is deselected.
    if (pad == PAD_EXEC)
    {
        if (stat == PAD_ON)
        {
            isExecTaken = true;
            if (propMenu == MENU_GENERAL && songProp == IT_BPM)
                TapTempo();
            else if (propMenu == MENU_TRACK && trkProp == IT_TIME)
            {
                trackData_t& tr = td[Track()];
                tr.triplet = tr.triplet != 0 ? 0 : 1;
                DispTimeDiv();
            }
        }
        else if (stat == PAD_OFF)
        {
            // A release whose press this mode never saw (a key held into the
            // mode), or a cut, executes nothing.
            const bool taken = isExecTaken && !isCutRelease;
            isExecTaken = false;
            if (taken && propMenu == MENU_GENERAL && (songProp == IT_CLEAR || songProp == IT_RESUME))
            {
                if (songProp == IT_CLEAR)
                    InitSequence(0);
                else
                    RequestResume();
                songProp = 255;
            }
        }
    }
}
} // namespace

void OpePropMode(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    if (pad < 32)
    {
        // A press goes by the open menu's item; its release and long presses
        // follow the press, whatever item or menu was chosen meanwhile.
        // The long presses of a step pad held into the mode belong to the
        // mode that took its press: they edit nothing here.
        u8& takenBy = stepTakenBy[pad];
        if (stat == PAD_LONG && takenBy == STEP_TAKEN_NONE && isPadOn[pad] != 0)
            return;
        // A release with no record goes to OpeStep when the step handler marked the pad. Otherwise
        // the press picks a handler by whether an item is chosen, and the record clears on
        // release.
        if (stat == PAD_OFF && takenBy == STEP_TAKEN_NONE && isStepPadTaken[pad] != 0)
            takenBy = STEP_TAKEN_BY_OPESTEP;    // held in: the step handler took its press
        else if (stat == PAD_ON || takenBy == STEP_TAKEN_NONE)
            takenBy = PropItemSelected() ? STEP_TAKEN_BY_ITEM : STEP_TAKEN_BY_OPESTEP;
        const bool byItem = takenBy == STEP_TAKEN_BY_ITEM;
        if (stat == PAD_OFF)
            takenBy = STEP_TAKEN_NONE;
        if (byItem)
            StepPad(pad, stat);
        else
            OpeStep(pad, stat);
    }
    else if (pad < 64)
    {
        LowerPad(pad, stat);
    }
}

// Clears every gesture record, both pad light flags and the audition. Releases and long presses
// after this execute nothing and route by the current state.
void EndPropGestures()
{
    LOGIC_LOCK;
    PropModeState::isCurUpExec = 0;
    PropModeState::isCurDnExec = 0;
    isExecTaken = false;
    for (auto& t : stepTakenBy)
        t = STEP_TAKEN_NONE;
    for (auto& b : barPadTaken)
        b = false;
    PlayByStep(255);
}

// ---------------------------------------------------------------------------
// Display

namespace
{
// Builds Ope from scratch: the displayed block's steps, the three menu pads with the open one
// amber, then for each menu either the item column or the value picture from Pre.
void ComposeProp()
{
    disp_t* ope = Ope();
    disp_t* pre = Pre();
    const u8 t = Track();
    for (int p = 0; p < 64; ++p)
        ope[p] = D_OFF;

    // the displayed block: the selection green, ON steps amber
    const int n = StepsOfTrack(t);
    const int base = std::min<int>(actvBlk[t], 3) * STEPS_PER_BLOCK;
    for (int i = 0; i < STEPS_PER_BLOCK; ++i)
    {
        const int s = base + i;
        disp_t c = D_OFF;
        if (StepInRange(s, stepSelBegin, stepSelEnd, n))
            c = dispBlinkLS[VM_PROPERTY][s] != D_OFF ? D_OFF : D_GREEN;
        else if (s < n && GetStepState(t, (u8) s) == ST_ON)
            c = D_AMBER;
        ope[STEP2PAD[i]] = c;
    }

    for (u8 p : { MENU_GENERAL, MENU_TRACK, MENU_STEP })
        ope[p] = p == propMenu ? D_AMBER : D_RED;

    const u8* items = ItemsOf(propMenu);
    const u8 item = Item();
    auto menuColumn = [&] {
        // Pads 32..39 turn red, the menu's items green and the chosen item amber.
        for (int p = 32; p < 40; ++p)
            ope[p] = D_RED;
        if (items != nullptr)
            for (int i = 0; i < 6; ++i)
                ope[items[i]] = items[i] == item ? D_AMBER : D_GREEN;
    };

    if (propMenu == MENU_GENERAL || propMenu == MENU_TRACK)
    {
        menuColumn();
        // With an item chosen, Pre's picture replaces pads 0..39, including the item column. The
        // lower pads are left for up, down or execute.
        if (item != 255)
        {
            for (int p = 32; p < 40; ++p)
                ope[p] = D_OFF;
            for (int p = 0; p < 40; ++p)
                ope[p] = pre[p];
            const bool execItem = propMenu == MENU_GENERAL && (item == IT_CLEAR || item == IT_RESUME);
            if (execItem)
            {
                // Clear and Resume light only the execute pad, amber while it is held.
                ope[PAD_EXEC] = isPadOn[PAD_EXEC] ? D_AMBER : D_GREEN;
            }
            else
            {
                ope[PAD_UP] = isCurUpExec ? D_AMBER : D_GREEN;
                ope[PAD_DOWN] = isCurDnExec ? D_AMBER : D_GREEN;
                const bool tapItem = (propMenu == MENU_GENERAL && item == IT_BPM) || (propMenu == MENU_TRACK && item == IT_TIME);
                // BPM and Time Division light the execute pad only while it is held, and not while
                // the name is shown.
                if (tapItem && !isDispItemName)
                    ope[PAD_EXEC] = isPadOn[PAD_EXEC] ? D_AMBER : D_OFF;
            }
        }
    }
    else if (propMenu == MENU_STEP)
    {
        // Bar items with a selection show Pre's bars on the whole lower half.
        if (IsBarItem() && HasSelection())
        {
            for (int p = 32; p < 64; ++p)
                ope[p] = pre[p];
        }
        else if (item == IT_NOTE && HasSelection())
        {
            // Note with a selection shows Pre's number in columns 1..6 of the lower half, lights
            // up and down, and keeps pads 32 and 39 and the execute pad dark.
            for (int r = 0; r < 4; ++r)
                for (int c = 1; c < 7; ++c)
                    ope[32 + r * 8 + c] = pre[32 + r * 8 + c];
            ope[PAD_UP] = isCurUpExec ? D_AMBER : D_GREEN;
            ope[PAD_DOWN] = isCurDnExec ? D_AMBER : D_GREEN;
            ope[32] = ope[39] = ope[PAD_EXEC] = D_OFF;
        }
        else
        {
            menuColumn();
            if ((item == IT_SWRESP || item == IT_SKIP || item == IT_STATE) && !isDispItemName)
                for (int p = 0; p < 32; ++p)
                    ope[p] = pre[p];
        }
        // A shown name covers pads 0..39.
        if (isDispItemName)
            for (int p = 0; p < 40; ++p)
                ope[p] = pre[p];
    }
}
} // namespace

// Beat 0 recomposes Ope and beat 1 flips the tempo flag; any other value only merges.
void DispPropMerge(int beat)
{
    LOGIC_LOCK;
    if (beat == 0)
        ComposeProp();
    disp_t* buf = dispBuf[VM_PROPERTY];
    const disp_t* ope = Ope();
    const u8 t = Track();
    const int base = std::min<int>(actvBlk[t], 3) * STEPS_PER_BLOCK;

    const bool selected = PropItemSelected();
    bool cursor = false;
    // With no item chosen, the play cursor from dispBufLS[2] covers the step pads while playing or
    // in stepPhase 2. In the Step menu it shows only while playing with no name shown.
    if (!selected)
        cursor = isPlay || stepPhase == 2;
    else if (propMenu == MENU_STEP)
        cursor = isPlay && !isDispItemName;
    for (int i = 0; i < STEPS_PER_BLOCK; ++i)
    {
        const int s = base + i;
        const u8 p = STEP2PAD[i];
        buf[p] = cursor && dispBufLS[2][s] != D_OFF ? dispBufLS[2][s] : ope[p];
    }
    for (int p = 32; p < 64; ++p)
        buf[p] = ope[p];

    if (propMenu == MENU_GENERAL && songProp == IT_BPM && isPlay && !isDispItemName)
    {
        // While BPM is shown during play, pad 7 switches between green and red, one switch per
        // beat-1 call.
        if (beat == 1)
            dispBufBPM = dispBufBPM ? 0 : 1;
        buf[7] = dispBufBPM ? D_GREEN : D_RED;
    }

    if (IsBarItem() && HasSelection() && (isPlay || stepPhase == 2) && !isAllSkip[t])
    {
        const u8 next = nextStep[t];
        // In the bar view, the next step's column gets a red bottom pad when that step lies in the
        // shown row; nextStep 19 with row 2 marks pad 59.
        if (next / 8 == actvRowNo)
            buf[56 + next % 8] = D_RED;
    }
}
