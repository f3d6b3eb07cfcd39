// Placeholder until the sequence data, pad maps and step length are built.
#include "logic/Logic.h"

stepData_t sd[NUM_TRACKS][MAX_STEPS];
trackData_t td[NUM_TRACKS];
u8 midiCh[NUM_TRACKS];
u8 chVol[16];
u8 chPrg[16];
u8 beginStep[NUM_TRACKS];
u8 endStep[NUM_TRACKS];
u8 chVolPre[16];
u8 chPrgPre[16];
void InitSequence(int) {}
void SendChMsg(u8, bool) {}
// A blank step s: all six note slots are 255, the value CountNotes skips, and the sixth
// initialiser value is 1 for even s and 0 for odd s, so steps 0 and 2 get 1 and step 1 gets 0.
stepData_t EmptyStep(int s) { stepData_t e { { 255, 255, 255, 255, 255, 255 }, 95, 1, 1, 1, (u8) ((s % 2) == 0), 3, 0, 0 }; return e; }
void SetPlayRange(u8) {}
void MakeSeqImage(u8*) {}
void ApplySeqImage(const u8*) {}
bool WriteSequenceFile(const juce::File&) { return false; }
juce::File SequenceFilePath() { return seams().settingsFolder().getChildFile(SEQ_FILE_NAME); }

const u8 CONTROLLER2PAD[6][128] = {};
u8 PAD2CONTROLLER[6][NUM_PADS];
u8 PAD2STEP[NUM_PADS];
u8 PAD2TRK[NUM_PADS];
u8 PAD2BLK[NUM_PADS];
u8 PAD2STM[NUM_PADS];
u8 PAD2KEY[NUM_PADS];
// Keys 0 to 27 sit in four rows of seven pads, the rows starting at pads 56, 48, 40 and 32;
// TickProc's keyboard layer clears exactly these pads.
const u8 KEY2PAD[NUM_KEYS] = { 56, 57, 58, 59, 60, 61, 62, 48, 49, 50, 51, 52, 53, 54,
                               40, 41, 42, 43, 44, 45, 46, 32, 33, 34, 35, 36, 37, 38 };
const u8 BLK2PAD[4] = { 68, 69, 70, 71 };
const u8 STEP2PAD[32] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 };
const u8 ST2PAD[8] = { 64, 65, 66, 67, 68, 69, 70, 71 };
const u16 NOTEVAL2LEN[6] = { 32, 16, 8, 4, 2, 1 };
void MakeTable() {}

StepLen CalcStepLength(const stepData_t&, const trackData_t&, int, int) { return { 0, 0, 0, true }; }
StepLen StepLength(u8, u8) { return { 0, 0, 0, true }; }
int StepLc(u8, u8) { return 0; }
// Tick at which a step's note ends, a quarter of the step length per gate unit plus one: g = 1 and
// Lc = 24 give (2 * 24) / 4 = 12, and g = 3 gives the full 24.
int GatePoint(u8 g, int Lc) { return ((g + 1) * Lc) / 4; }
u8 GetStepState(u8, u8) { return ST_OFF; }
int CountNotes(const stepData_t& st) { int n = 0; for (auto v : st.notes) n += v != 255; return n; }
void SortNotes(stepData_t&) {}
// Blocks times 32 steps, or 0 for a track number at or beyond NUM_TRACKS.
int TrackSteps(u8 t) { return t < NUM_TRACKS ? td[t].blocks * 32 : 0; }
