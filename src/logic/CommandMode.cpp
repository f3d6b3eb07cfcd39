// Edit commands, clipboards and undo. The state lives here; the commands
// themselves come later.
#include "logic/Logic.h"
#include "logic/StepRange.h"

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
}

static stepData_t sdUD[NUM_TRACKS][MAX_STEPS];

int CmdClipBoard(u8, u8, u8) { return 0; }
void OpeCommandMode(u8, padstat_t) {}
void DispCmdMerge() {}

void SaveUndoBuffer()
{
    for (int t = 0; t < NUM_TRACKS; ++t)
        for (int s = 0; s < TrackSteps((u8) t); ++s)
            sdUD[t][s] = sd[t][s];
    undoState = 0;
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
