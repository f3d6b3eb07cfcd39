// Scales and fit-to-scale. The scale tables and the current scale are here;
// the Scale-mode pads and fit-to-scale behaviour come later (fit is off).
#include "logic/Logic.h"
#include "shared/NameTables.h"

const int scaleTones[15][12] = {
    { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },  // Chromatic
    { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 },  // Major
    { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 },  // Minor
    { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1 },  // Harmonic Minor
    { 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0 },  // Major Pentatonic
    { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0 },  // Minor Pentatonic
    { 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0 },  // Blues
    { 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0 },  // Japanese
    { 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0 },  // Freygish
    { 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1 },  // Gypsy
    { 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1 },  // Flamenco
    { 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0 },  // Altered
    { 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0 },  // Whole Tone
    { 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0 },  // Half-Whole Dim
    { 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1 },  // Whole-Half Dim
};

u32 scaleType = 1;
u16 userScaleTones[10] = { 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095 };
int scaleTonesSB[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
u32 scaleTypeOrg = 0;
u32 scaleEnabled = 32767;
u8 userScaleNum = 3;
u8 rootTone = 0;
u8 rootBase = 0;
u8 markedTone = 0;
i8 rotState = 0;
i8 fitToScalePhase = 0;
u8 isFitSaveAvail = 0;
u8 scaleEditRange[2] = { 3, 2 };
u8 scaleMenu = 255;
u8 noteCnt[12] = {};
u32 isSelTone[12] = {};
u32 isKeyTone[12] = {};
juce::String szScale;
juce::String szRoot;

bool IsToneInScale(int tone)
{
    if (tone < 0 || tone > 11)
        return false;
    if (scaleType == 25)
        return scaleTonesSB[tone] == 1;
    if (scaleType >= 15 && scaleType <= 24)
        return ((userScaleTones[scaleType - 15] >> tone) & 1) != 0;
    if (scaleType <= 14)
        return scaleTones[scaleType][tone] == 1;
    return false;
}

u8 FitToScale(u8 note)
{
    return note;
}

void OpeScaleMode(u8, u8, padstat_t) {}
void DispScaleMerge() {}

void DispScName(disp_t*, u8, u8)
{
    szScale = scaleType < 26 ? scaleName[scaleType] : "";
}

void DispRoot(disp_t*, u8)
{
    szRoot = rootTone < 12 ? rootName[rootTone] : "";
}

void CntNoteInTone() {}
