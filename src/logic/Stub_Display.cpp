// Placeholder until the pad dispatcher, display model and glyphs are built.
#include "logic/Logic.h"

// Pad input state, one entry per pad; the 100 ms housekeeping counts padPressTime up and turns it
// into isPadLp long presses.
u32 isPadOn[NUM_PADS];
u64 padOnTime[NUM_PADS];
u64 padOnTimePre[NUM_PADS];
u8 padPressTime[NUM_PADS];
u32 isPadLp[NUM_PADS];
std::atomic<bool> isTimerStart { false };
u32 topPadPage;
viewMode_t viewMode = VM_MAIN;
void OpeRoot(u8, u8, padstat_t) {}

// Display layers indexed by view mode, then pad; TickProc writes dispBuf and dispBlink for the
// current viewMode, and dispBufLS keeps per-step layers whose index 2 holds the play cursor.
disp_t dispBuf[NUM_MODES][NUM_PADS];
disp_t dispBufByOpe[NUM_MODES][NUM_PADS];
disp_t dispBufPre[NUM_MODES][NUM_PADS];
disp_t dispBlink[NUM_MODES][NUM_PADS];
disp_t dispBlinkLS[NUM_MODES][MAX_STEPS];
disp_t dispBufLS[3][MAX_STEPS];
disp_t dispBufKey[3][NUM_PADS];
disp_t dispBufCCL[2][NUM_PADS];
disp_t dispFlash[NUM_PADS];
disp_t dispFlashLS[MAX_STEPS];
disp_t dispFlashBuf[NUM_PADS];
disp_t dispTopmost[NUM_PADS];
u8 dispTopmostResetCnt;
disp_t dispData[NUM_PADS];
u8 dispByte[4];
u8 isReqRefreshDisp;
void DispByOpe() {}
void DispFinal(u8) {}
void SetDispVal() {}
void InitController() {}

const u8 P_CC_UPPER[12] = { 3, 4, 5, 14, 21, 20, 19, 18, 17, 8, 1, 2 };
const u8 P_CC_LOWER[12] = { 11, 12, 13, 22, 29, 28, 27, 26, 25, 16, 9, 10 };
u8 tpDir = 1;
void DispNum(disp_t*, i16) {}
void DispChara(disp_t*, const u32*, const u32*, disp_t, u8) {}
void DispTpCC(u8) {}
void DispNumShort(u8, u8) {}
// Formats one integer with a printf-style pattern, so format("%03d", 7) gives "007".
juce::String format(const char* fmt, int value) { return juce::String::formatted(fmt, value); }
