// Function pads F1..F4. The assignments and flags live here; the functions
// themselves come later.
#include "logic/Logic.h"

u8 fpIdx[4] = { 0, 0, 0, 1 };
u32 isFpPad[4] = {};
u8 isReqExit = 0;
u8 isMute = 0;

void InitFuncPad() {}
void OpeFuncPad(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    // ---- Scale mode: F2 and F3 are the fit-to-scale pads (up / down) ----
    if (viewMode == VM_SCALE && (pad == 77 || pad == 78))
    {
        // Press and release switch fit on in the pad's direction; a second
        // press and release switch it off. The other pad may be held meanwhile.
        const int dir = pad == 77 ? 1 : -1;
        const int phase = fitToScalePhase * dir;   // seen from this pad
        if (stat == PAD_ON)
        {
            fitToScalePhase = (i8) (dir * (phase <= 0 ? 1 : phase == 2 ? 3 : phase));
            isFitSaveAvail = 1;
        }
        else if (stat == PAD_OFF)
        {
            if (phase == 1)
                fitToScalePhase = (i8) (2 * dir);
            else if (phase == 3)
                fitToScalePhase = 0;
            const int other = -fitToScalePhase * dir;   // seen from the other pad
            isFitSaveAvail = (other == 1 || other == 3) ? 1 : 0;
        }
        return;
    }
    // ---- end of the Scale-mode fit pads ----
}
int FuncPadExec(u8, padstat_t) { return 0; }

void DispByOpeFuncPads(viewMode_t mode)
{
    if ((int) mode < 0 || (int) mode >= NUM_MODES)
        return;
    for (int p = 76; p < 80; ++p)
        dispBuf[mode][p] = isFpPad[p - 76] ? D_GREEN : D_OFF;
}
