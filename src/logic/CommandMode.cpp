// Edit commands, clipboards and undo. The state lives here; the commands
// themselves come later.
#include "logic/Logic.h"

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
