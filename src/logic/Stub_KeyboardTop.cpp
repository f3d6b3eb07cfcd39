// Placeholder until the keyboard pads, top pads and start-up are built.
#include "logic/Logic.h"

u8 actvTrk;
u8 actvBlk[NUM_TRACKS];
// Per track, the note of each key; TickProc takes the first and last entries as the keyboard's
// lowest and highest notes and skips entries of 255.
u8 key2note[NUM_TRACKS][NUM_KEYS];
u8 key2tone[NUM_TRACKS][NUM_KEYS];
u8 note2key[NUM_TRACKS][128];
u8 scaleNoteStack[128];
u8 isSemitoneKb;
u8 stBaseKeyNo = 255;
u8 playedNonScaleNote = 255;
u8 playedNoteOnM2 = 255;
u32 isKeyUp;
u32 isKeyDown;
u8 cntStepPreviewNonScale;
void OpeKey(u8, u8, padstat_t) {}
void OpeMultipurposePads(u8, padstat_t) {}
int KeyboardBuild(u8, u8, u8) { return 0; }
void SemitoneKeyboard(int) {}
void DispByOpeKeyboard(viewMode_t) {}
void DispMergeKeyboard(viewMode_t) {}

u8 isTPMLock;
u8 isReqRstStD;
void OpeTopPads(u8, padstat_t) {}
void DispByOpeTopPads(viewMode_t) {}
// Every pad's name is empty.
juce::String PadNameTopPads(u8) { return {}; }

void InitLogic() {}
