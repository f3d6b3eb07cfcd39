// Function pads F1..F4. The assignments and flags live here; the functions
// themselves come later.
#include "logic/Logic.h"

u8 fpIdx[4] = { 0, 0, 0, 1 };
u32 isFpPad[4] = {};
u8 isReqExit = 0;
u8 isMute = 0;

void InitFuncPad() {}
void OpeFuncPad(u8, padstat_t) {}
int FuncPadExec(u8, padstat_t) { return 0; }

void DispByOpeFuncPads(viewMode_t mode)
{
    if ((int) mode < 0 || (int) mode >= NUM_MODES)
        return;
    for (int p = 76; p < 80; ++p)
        dispBuf[mode][p] = isFpPad[p - 76] ? D_GREEN : D_OFF;
}
