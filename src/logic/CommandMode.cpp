// Command mode: edit commands on the selected steps of the active track,
// the clipboards and their engine, and the one undo level of the mode.
#include "logic/Logic.h"
#include "logic/Glyphs.h"
#include "logic/StepRange.h"
#include <algorithm>
#include <cstring>

u8 cmdMenu = 255;
i16 biasSum = 0;
u32 isRotStart = 0;
u32 isCurUpExec = 0;
u32 isCurDnExec = 0;
u32 isEnterEn = 0;
u8 undoState = 0;
stepData_t sdCB[4][MAX_STEPS];
u8 lengthCB[4] = {};
u16 pasteFilter[4] = { 64, 65, 126, 0 };
u32 isPasteFilterEn = 0;
u8 pasteFilterType = 0;

namespace CmdClipBoardState
{
u8 isPasteMode = 0;
u8 actvNo = 255;
u8 beginStep = 255;
u8 backupTrk = 255;
stepData_t sdCBBak[MAX_STEPS];
bool isTrialRecorded = false;
u8 isTrialStep[MAX_STEPS] = {};
stepData_t sdCBTrial[MAX_STEPS];
u8 stepSelBeginBuf = 255;
u8 stepSelEndBuf = 255;
u8 stepSelTrkBuf = 255;
}

namespace
{
// The steps of the selection on the active track, in selection order.
struct Selection
{
    u8 step[MAX_STEPS];
    int length = 0;   // 0: no usable selection
    int trackSteps = 0;
};

// Walk the selection begin..end of a track: from the first step on, one step
// at a time and over the track's end, up to the first step outside it.
Selection WalkSelection(u8 trk, u8 begin, u8 end)
{
    Selection sel;
    const int n = StepsOfTrack(trk);
    sel.trackSteps = n;
    if (begin == NONE || end == NONE || begin >= n)
        return sel;
    for (int i = 0; i < n; ++i)
    {
        const int s = (begin + i) % n;
        if (!StepInRange(s, begin, end, n))
            break;
        sel.step[sel.length++] = (u8) s;
    }
    return sel;
}

Selection CurrentSelection()
{
    return WalkSelection(actvTrk, stepSelBegin, stepSelEnd);
}

void EndSelection()
{
    stepSelBegin = stepSelEnd = 255;
    stepPhase = 0;
}

bool HasSelection()
{
    return stepSelBegin != NONE && stepSelEnd != NONE;
}

// A ripple command works on a selection that does not wrap and lies on the track.
bool RippleSelection(int& b, int& e, int& n)
{
    if (!HasSelection() || stepSelBegin > stepSelEnd || actvTrk >= NUM_TRACKS)
        return false;
    b = stepSelBegin;
    e = stepSelEnd;
    n = StepsOfTrack(actvTrk);
    return e < n;
}

// The mask of the paste filter in use; with the filter off the first one
// always applies.
u16 PasteMask()
{
    if (isPasteFilterEn)
        return pasteFilter[pasteFilterType & 3];
    pasteFilterType = 0;
    return pasteFilter[0];
}

// Copy src into dst, group by group, leaving out every group whose bit is
// set in mask.
void PasteStep(stepData_t& dst, const stepData_t& src, u16 mask)
{
    if (!(mask & 1))
        std::memcpy(dst.notes, src.notes, sizeof dst.notes);
    if (!(mask & 2))
    {
        dst.lenMul = src.lenMul;
        dst.lenDiv = src.lenDiv;
    }
    if (!(mask & 4))
        dst.gate = src.gate;
    if (!(mask & 8))
        dst.velocity = src.velocity;
    if (!(mask & 16))
        dst.tieMute = src.tieMute;
    if (!(mask & 32))
        dst.skip = src.skip;
    if (!(mask & 64))
    {
        dst.swingResp = src.swingResp;
        dst.swingSide = src.swingSide;
    }
}

// Copy the selected steps of a track into a clipboard slot; the number of
// steps copied (0: nothing copied, the slot is left alone).
int CopyToSlot(u8 slot, const Selection& sel, u8 trk)
{
    if (slot >= 4 || sel.length == 0 || trk >= NUM_TRACKS)
        return 0;
    for (int i = 0; i < sel.length; ++i)
        sdCB[slot][i] = sd[trk][sel.step[i]];
    lengthCB[slot] = (u8) sel.length;
    return sel.length;
}

// Cut (mode 1 or 2: into the slot) or delete the steps of a selection.
void CutSteps(u8 trk, const Selection& sel, u8 slot, u8 mode)
{
    const bool toSlot = (mode == 1 || mode == 2) && slot < 4;
    for (int i = 0; i < sel.length; ++i)
    {
        const u8 s = sel.step[i];
        if (toSlot)
            sdCB[slot][i] = sd[trk][s];
        sd[trk][s] = EmptyStep(s);
    }
    if (toSlot)
        lengthCB[slot] = (u8) sel.length;
}
}  // namespace


// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

int CmdTranspose(i8 d)
{
    LOGIC_LOCK;
    const Selection sel = CurrentSelection();
    if (sel.length == 0)
        return 0;
    const u8 auditioned = PlayByStep(255);
    const u8 t = actvTrk;
    i16 out[MAX_STEPS][6];
    if (!TransposeTrial(sd[t], out, d, 0))
        return 0;
    for (int i = 0; i < sel.length; ++i)
    {
        stepData_t& st = sd[t][sel.step[i]];
        for (int k = 0; k < 6; ++k)
            if (st.notes[k] != NONE)
                st.notes[k] = (u8) out[sel.step[i]][k];
    }
    biasSum = (i16) (biasSum + d);
    DispNum(dispBufByOpe[VM_COMMAND], biasSum);
    if (auditioned != NONE)
        PlayByStep(auditioned);
    return 1;
}

int CmdRot(i8 d)
{
    LOGIC_LOCK;
    const Selection sel = CurrentSelection();
    if (sel.length == 0 || d > sel.trackSteps || d < -sel.trackSteps)
        return 0;
    PlayByStep(255);
    const u8 t = actvTrk;
    const int L = sel.length;
    stepData_t list[MAX_STEPS];
    for (int i = 0; i < L; ++i)
        list[i] = sd[t][sel.step[i]];
    const int shift = ((d % L) + L) % L;
    for (int i = 0; i < L; ++i)
        sd[t][sel.step[i]] = list[(i + shift) % L];
    return 1;
}

int CmdPaste(u8)
{
    LOGIC_LOCK;
    const Selection sel = CurrentSelection();
    if (sel.length == 0 || lengthCB[0] == 0)
        return 0;
    PlayByStep(255);
    const u16 mask = PasteMask();
    for (int i = 0; i < sel.length; ++i)
        PasteStep(sd[actvTrk][sel.step[i]], sdCB[0][i % lengthCB[0]], mask);
    EndSelection();
    return 1;
}

int CmdCut(u8 slot, u8 mode)
{
    LOGIC_LOCK;
    const Selection sel = CurrentSelection();
    if (sel.length == 0)
        return 0;
    PlayByStep(255);
    CutSteps(actvTrk, sel, slot, mode);
    EndSelection();
    return 1;
}

int CmdCopy()
{
    LOGIC_LOCK;
    const Selection sel = CurrentSelection();
    if (CopyToSlot(0, sel, actvTrk) == 0)
        return 0;
    PlayByStep(255);    // the selection's audition ends with it
    EndSelection();
    return 1;
}

int CmdRippleInsert(u8 fromClipboard, int)
{
    LOGIC_LOCK;
    int b, e, n;
    if (!RippleSelection(b, e, n) || (fromClipboard && lengthCB[0] == 0))
        return 0;
    PlayByStep(255);
    const u8 t = actvTrk;
    const int L = e - b + 1;
    for (int s = n - 1; s >= b + L; --s)
        sd[t][s] = sd[t][s - L];
    for (int i = 0; i < L; ++i)
        sd[t][b + i] = fromClipboard ? sdCB[0][i % lengthCB[0]] : EmptyStep(b + i);
    EndSelection();
    return 1;
}

int CmdRippleCut(u8 toClipboard, int)
{
    LOGIC_LOCK;
    int b, e, n;
    if (!RippleSelection(b, e, n))
        return 0;
    const int L = e - b + 1;
    PlayByStep(255);
    const u8 t = actvTrk;
    if (toClipboard)
    {
        for (int i = 0; i < L; ++i)
            sdCB[0][i] = sd[t][b + i];
        lengthCB[0] = (u8) L;
    }
    for (int s = b; s < n; ++s)
        sd[t][s] = s + L < n ? sd[t][s + L] : EmptyStep(s);
    EndSelection();
    return 1;
}

int CmdRev()
{
    LOGIC_LOCK;
    const Selection sel = CurrentSelection();
    if (sel.length == 0)
        return 0;
    PlayByStep(255);
    const u8 t = actvTrk;
    const int L = sel.length;
    if (sel.trackSteps == 0 || L == sel.trackSteps)
        return 0;

    stepData_t b[MAX_STEPS];
    u8 state[MAX_STEPS];
    for (int i = 0; i < L; ++i)
    {
        b[i] = sd[t][sel.step[i]];
        state[i] = GetStepState(t, sel.step[i]);
    }

    // A held note keeps its length: the step that ends a tie chain takes the
    // chain's notes, and the chain's first step becomes a tie.
    u8 saved[6];
    std::memset(saved, 255, sizeof saved);
    bool pending = false;
    for (int i = 0; i + 1 < L; ++i)
    {
        if (state[i] == ST_SKIP)
            continue;
        const bool nextTie = state[i + 1] == ST_TIE;
        if (state[i] == ST_ON && nextTie)
        {
            std::memcpy(saved, b[i].notes, sizeof saved);
            b[i].tieMute = 1;
            b[i].skip = 0;
            pending = true;
        }
        else if (state[i] == ST_TIE && !pending)
        {
            b[i].tieMute = 0;
            b[i].skip = 0;
        }
        else if (state[i] == ST_TIE && !nextTie)
        {
            std::memcpy(b[i].notes, saved, sizeof saved);
            b[i].tieMute = 0;
            b[i].skip = 0;
            pending = false;
        }
    }
    if (state[L - 1] == ST_TIE)
    {
        if (pending)
            std::memcpy(b[L - 1].notes, saved, sizeof saved);
        b[L - 1].tieMute = 0;
        b[L - 1].skip = 0;
    }

    for (int i = 0; i < L; ++i)
        sd[t][sel.step[i]] = b[L - 1 - i];
    EndSelection();
    return 1;
}

// ---------------------------------------------------------------------------
// Undo
// ---------------------------------------------------------------------------

// op 0: keep the sequence as the undo point; 1: undo; 2: redo. Whole tracks
// are kept, so that blocks added while the mode is open come back as they were.
void UndoRedoOnCmd(u8 op)
{
    LOGIC_LOCK;
    static stepData_t sdUD[NUM_TRACKS][MAX_STEPS];
    static stepData_t sdRD[NUM_TRACKS][MAX_STEPS];
    switch (op)
    {
        case 0:
            std::memcpy(sdUD, sd, sizeof sdUD);
            undoState = 0;
            break;
        case 1:
            std::memcpy(sdRD, sd, sizeof sdRD);
            std::memcpy(sd, sdUD, sizeof sdUD);
            undoState = 2;
            break;
        case 2:
            std::memcpy(sd, sdRD, sizeof sdRD);
            undoState = 1;
            break;
        default:
            break;
    }
}

void SaveUndoBuffer()
{
    UndoRedoOnCmd(0);
}

// ---------------------------------------------------------------------------
// Clipboard engine
// ---------------------------------------------------------------------------

int CmdClipBoard(u8 slot, u8 op, u8 step)
{
    LOGIC_LOCK;
    namespace cb = CmdClipBoardState;
    switch (op)
    {
        case 0:
            cb::beginStep = 255;
            cb::isTrialRecorded = false;
            cb::isPasteMode = 0;
            cb::actvNo = 255;
            return 0;

        case 1:
        {
            if (CopyToSlot(slot, CurrentSelection(), actvTrk) == 0)
                return 0;
            cb::stepSelBeginBuf = stepSelBegin;
            cb::stepSelEndBuf = stepSelEnd;
            cb::stepSelTrkBuf = actvTrk;
            EndSelection();
            return 255;
        }

        case 2:
        {
            // Delete the steps copied last, on the track they came from.
            const u8 trk = cb::stepSelTrkBuf;
            const Selection sel = WalkSelection(trk, cb::stepSelBeginBuf, cb::stepSelEndBuf);
            if (sel.length == 0)
                return 0;
            PlayByStep(255);
            CutSteps(trk, sel, slot, 0);
            EndSelection();
            return 1;
        }

        case 3:
            if (slot >= 4 || lengthCB[slot] == 0 || cb::isPasteMode)
            {
                cb::isPasteMode = 0;
                return 0;
            }
            cb::isPasteMode = 1;
            cb::actvNo = slot;
            return 1;

        case 4:
            return cb::isPasteMode;

        case 5:
        {
            const u8 t = actvTrk;
            const int n = StepsOfTrack(t);
            if (cb::actvNo >= 4 || step == NONE || step >= n)
                return 0;
            cb::beginStep = step;
            std::memcpy(cb::sdCBBak, sd[t], sizeof cb::sdCBBak);
            cb::backupTrk = t;
            const int len = juce::jmin((int) lengthCB[cb::actvNo], n);
            if (len == 0)
                return 1;
            const u16 mask = PasteMask();
            std::fill(std::begin(cb::isTrialStep), std::end(cb::isTrialStep), (u8) 0);
            for (int k = 0; k < len; ++k)
            {
                const int s = (step + k) % n;
                PasteStep(sd[t][s], sdCB[cb::actvNo][k], mask);
                cb::isTrialStep[s] = 1;
                cb::sdCBTrial[s] = sd[t][s];
            }
            cb::isTrialRecorded = true;
            return 1;
        }

        case 6:
        {
            if (cb::actvNo >= 4)
                return 255;
            const int n = StepsOfTrack(actvTrk);
            const int len = juce::jmin((int) lengthCB[cb::actvNo], n);
            if (cb::beginStep == NONE || len == 0 || step >= n)
                return 0;
            return ((step - cb::beginStep) % n + n) % n < len ? 1 : 0;
        }

        case 7:
            if (cb::beginStep != NONE)
                UndoTrialPaste();
            return 0;

        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Command-mode pads
// ---------------------------------------------------------------------------

namespace
{
bool IsCommandPad(u8 pad)
{
    switch (pad)
    {
        case 43: case 44: case 45: case 46: case 47: case 51: case 52:
        case 54: case 55: case 60: case 61: case 62: case 63:
            return true;
        default:
            return false;
    }
}

bool IsRipple(u8 cmd)
{
    return cmd == 45 || cmd == 54 || cmd == 61 || cmd == 62;
}

bool IsUpDown(u8 cmd)
{
    return cmd == 44 || cmd == 51 || cmd == 52;
}

void DrawCommandName(u8 cmd)
{
    const u32* left = nullptr;
    const u32* right = nullptr;
    switch (cmd)
    {
        case 43: left = CD_R; right = CD_V; break;
        case 44: left = CD_T; right = CD_P; break;
        case 45: left = CD_R; right = CD_P; break;
        case 46: left = CD_P; right = CD_S; break;
        case 47: left = CD_C; right = CD_P; break;
        case 51: left = CD_R; right = CD_T; break;
        case 52: left = CD_T; right = CD_O; break;
        case 54: left = CD_R; right = CD_C; break;
        case 55: left = CD_C; right = CD_T; break;
        case 60: left = CD_T; right = CD_C; break;
        case 61: left = CD_R; right = CD_I; break;
        case 62: left = CD_R; right = CD_D; break;
        case 63: left = CD_D; right = CD_L; break;
        default: return;
    }
    DispChara(dispBufByOpe[VM_COMMAND], left, right, D_RED, 1);
}

// Run a command of pad 56 / quick action. edit: the sequence was changed.
int Execute(u8 cmd, bool& edit)
{
    int r = 0;
    switch (cmd)
    {
        case 43: r = CmdRev(); break;
        case 45: r = CmdRippleInsert(1, 0); break;
        case 46: r = CmdPaste(0); break;
        case 47: return CmdCopy();  // a copy changes nothing to undo
        case 54: r = CmdRippleCut(1, 0); break;
        case 55: r = CmdCut(0, 1); break;
        case 61: r = CmdRippleInsert(0, 0); break;
        case 62: r = CmdRippleCut(0, 0); break;
        case 63: r = CmdCut(0, 0); break;
        default: return 0;
    }
    edit = edit || r == 1;
    return r;
}

// Pads 40 (up) and 48 (down), also repeated while held.
int UpDown(bool up)
{
    switch (cmdMenu)
    {
        case 52: return CmdTranspose(up ? 12 : -12);
        case 51: return (int) (isRotStart = (u32) CmdRot(up ? 1 : -1));
        case 44: return CmdTranspose(up ? 1 : -1);
        default: return 0;
    }
}

// The tone of each pad of the circle (255: not on it).
u8 CircleTone(u8 pad)
{
    switch (pad)
    {
        case 1: return 10;
        case 2: return 11;
        case 3: return 0;
        case 4: return 1;
        case 5: return 2;
        case 8: return 9;
        case 14: return 3;
        case 17: return 8;
        case 18: return 7;
        case 19: return 6;
        case 20: return 5;
        case 21: return 4;
        default: return NONE;
    }
}

// A press on the circle: a direction pad, or a tone to transpose to.
bool CirclePress(u8 pad)
{
    if (pad >= 10 && pad <= 12)
    {
        tpDir = (u8) (pad - 10);
        DispTpCC(255);
        return false;
    }
    const u8 t = CircleTone(pad);
    if (t == NONE)
        return false;
    int b = 0;
    if (t != 0)
    {
        if (tpDir == 2)
            b = t;
        else if (tpDir == 0)
            b = t - 12;
        else
            b = t <= 6 ? t : t - 12;
    }
    biasCir = (i16) b;
    if (!CmdTranspose((i8) (b - biasCirPre)))
        return false;
    DispTpCC(t);
    biasCirPre = biasCir;
    return true;
}

// The circle as it starts: tone 0 and the marks of the direction.
void ResetCirclePicture()
{
    DispTpCC(0);
    disp_t* layer = dispBufByOpe[VM_COMMAND];
    layer[10] = (tpDir == 0 || tpDir == 1) ? D_GREEN : D_OFF;
    layer[12] = (tpDir == 1 || tpDir == 2) ? D_AMBER : D_OFF;
}

// Deselect the selected command. Returns true when a used circle is put away.
bool Deselect()
{
    bool edit = false;
    const u8 cmd = cmdMenu;
    if (((cmd == 44 || cmd == 52) && biasSum != 0) || (cmd == 51 && isRotStart) || (cmd == 60 && biasCir != 0))
        EndSelection();
    if (cmd == 60)
    {
        edit = biasCir != 0;
        biasCir = biasCirPre = 0;
    }
    cmdMenu = 255;
    return edit;
}

void Select(u8 pad)
{
    cmdMenu = pad;
    DrawCommandName(pad);
    if (pad == 44 || pad == 52)
        biasSum = 0;
    if (pad == 51)
        isRotStart = 0;
    if (pad == 60)
        biasCir = biasCirPre = 0;  // the circle starts from tone 0 again
    if (stepPhase == 1)
    {
        stepPhase = 0;
        PlayByStep(255);
    }
}

// A press (or long-press repeat) of the lower half. Returns true on an edit.
bool LowerPress(u8 pad, padstat_t stat)
{
    if (stat == PAD_LONG)
    {
        // Repeats only while held: a long press of a cut press does nothing.
        if (isPadOn[pad] == 0)
            return false;
        if (pad == 40)
            return (isCurUpExec = (u32) UpDown(true)) != 0;
        if (pad == 48)
            return (isCurDnExec = (u32) UpDown(false)) != 0;
        return false;
    }

    bool edit = false;
    switch (pad)
    {
        case 32:
            if (cmdMenu == NONE && undoState == 1)
                UndoRedoOnCmd(1);
            return false;
        case 33:
            if (cmdMenu == NONE && undoState == 2)
                UndoRedoOnCmd(2);
            return false;
        case 39:
            if (stepPhase == 1)
            {
                PlayByStep(255);
                stepPhase = 0;
                isOneStepSel = 1;
            }
            return false;
        case 40:
            return (isCurUpExec = (u32) UpDown(true)) != 0;
        case 48:
            return (isCurDnExec = (u32) UpDown(false)) != 0;
        case 56:
        {
            const u8 cmd = cmdMenu;
            if (isQuickCmd != 0 || !HasSelection() || cmd == NONE || IsUpDown(cmd) || cmd == 60)
                return false;
            if (IsRipple(cmd) && stepSelBegin > stepSelEnd)
                return false;
            isEnterEn = (u32) Execute(cmd, edit);
            cmdMenu = 255;
            return edit;
        }
        default:
            break;
    }

    if (!IsCommandPad(pad))
        return false;
    if (cmdMenu == pad)
        return Deselect();
    Select(pad);
    return false;
}

bool LowerRelease(u8 pad)
{
    switch (pad)
    {
        case 39: isOneStepSel = 0; return false;
        case 40: isCurUpExec = 0; return false;
        case 48: isCurDnExec = 0; return false;
        case 56: isEnterEn = 0; return false;
        case 60:
            if (cmdMenu != 60)
                return false;
            if (!HasSelection())
                return Deselect();
            ResetCirclePicture();
            return false;
        default:
            break;
    }
    if (!IsCommandPad(pad) || cmdMenu != pad)
        return false;

    bool edit = false;
    if (isQuickCmd != 0)
    {
        // A cut deselects the command without running it.
        if (IsUpDown(pad))
            EndSelection();
        else if (!isCutRelease)
            isEnterEn = (u32) Execute(pad, edit);
        cmdMenu = 255;
        return edit;
    }
    if (!HasSelection() || (IsRipple(pad) && stepSelBegin > stepSelEnd))
        cmdMenu = 255;
    return false;
}
}  // namespace

void OpeCommandMode(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    bool edit = false;
    if (pad < 32)
    {
        if (stat == PAD_ON && cmdMenu == 60)
            edit = CirclePress(pad);
    }
    else if (pad < 64)
    {
        edit = stat == PAD_OFF ? LowerRelease(pad) : LowerPress(pad, stat);
    }
    if (edit && undoState != 1)
        undoState = 1;
}

// Command mode's share of its display: the step pads, undo and redo, or the
// picture of the selected command.
void DispCmdMerge()
{
    LOGIC_LOCK;
    disp_t* buf = dispBuf[VM_COMMAND];
    const u8 t = actvTrk;
    const bool plain = cmdMenu == NONE;
    if (plain || (cmdMenu == 51 && isRotStart))
    {
        if (t < NUM_TRACKS)
        {
            const bool showCursor = isPlay == 1 || stepPhase == 2;
            const int base = actvBlk[t] * STEPS_PER_BLOCK;
            for (int s = base; s < base + STEPS_PER_BLOCK && s < MAX_STEPS; ++s)
            {
                disp_t v = dispBufLS[0][s];
                if (plain && dispBufLS[1][s] != D_OFF)
                    v = dispBufLS[1][s];
                if (showCursor && dispBufLS[2][s] != D_OFF)
                    v = dispBufLS[2][s];
                buf[STEP2PAD[s % STEPS_PER_BLOCK]] = v;
            }
        }
        for (int p = 32; p < 40; ++p)
            buf[p] = D_RED;
        if (plain && undoState == 1)
            buf[32] = D_AMBER;
        if (plain && undoState == 2)
            buf[33] = D_AMBER;
    }
    else
    {
        for (int p = 0; p < 40; ++p)
            buf[p] = dispBufByOpe[VM_COMMAND][p];
    }
    if (isOneStepSel)
        buf[39] = D_GREEN;
}

// ---------------------------------------------------------------------------
// Transpose trial: the notes a transposition by d would give, without
// touching the steps. all = 0 walks the selection of the active track; all = 1
// takes every step of track trk (the active track when trk is 255), 32 x its
// number of blocks. out[s] receives the resulting notes of step s (255 for an
// empty slot); a step that is not taken keeps its notes in out. Returns the
// number of notes transposed, or -1 at the first note leaving 0..127.
int TransposeTrialCount(const stepData_t* steps, i16 (*out)[6], i8 d, int all, u8 trk)
{
    LOGIC_LOCK;
    if (steps == nullptr || out == nullptr)
        return -1;
    for (int s = 0; s < MAX_STEPS; ++s)
        for (int i = 0; i < 6; ++i)
            out[s][i] = steps[s].notes[i];

    const u8 t = all != 0 && trk < NUM_TRACKS ? trk : actvTrk;
    const int n = StepsOfTrack(t);
    int count = 0;
    auto take = [&](int s) {
        for (int i = 0; i < 6; ++i)
        {
            const u8 v = steps[s].notes[i];
            if (v > 127)
            {
                out[s][i] = 255;
                continue;
            }
            const int r = (int) v + d;
            if (r < 0 || r > 127)
                return false;
            out[s][i] = (i16) r;
            ++count;
        }
        return true;
    };

    if (all != 0)
    {
        for (int s = 0; s < n; ++s)
            if (!take(s))
                return -1;
        return count;
    }
    if (stepSelBegin == NONE || stepSelEnd == NONE)
        return 0;
    for (int i = 0; i < n; ++i)
    {
        const int s = (stepSelBegin + i) % n;
        if (!StepInRange(s, stepSelBegin, stepSelEnd, n))
            break;
        if (!take(s))
            return -1;
    }
    return count;
}

int TransposeTrial(const stepData_t* steps, i16 (*out)[6], i8 d, int all, u8 trk)
{
    return TransposeTrialCount(steps, out, d, all, trk) > 0 ? 1 : 0;
}
