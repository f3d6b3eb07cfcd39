// Property mode. The menu state lives here; the mode itself comes later.
#include "logic/Logic.h"

u8 propMenu = 47;
u8 songProp = 255;
u8 trkProp = 255;
u8 stepProp = 255;
u8 stateBuf = 255;
const u8 lvVel[4] = { 31, 63, 95, 127 };
const u8 lvInc[4] = { 0, 1, 2, 3 };

void OpePropMode(u8, padstat_t) {}
void ChangeAndDispProp(int) {}
void DispPropMerge(int) {}

bool PropItemSelected()
{
    return (propMenu == 47 && songProp != 255) || (propMenu == 55 && trkProp != 255)
           || (propMenu == 63 && stepProp != 255);
}
