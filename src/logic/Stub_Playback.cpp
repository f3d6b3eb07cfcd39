// Placeholder until the tick procedure and note output are built.
#include "logic/Logic.h"

u8 isPlay;
u8 nowStep[NUM_TRACKS];
u8 nextStep[NUM_TRACKS];
u32 isReqPosChg[NUM_TRACKS];
u32 isStepMoved[NUM_TRACKS];
u32 isReqClrTick[NUM_TRACKS];
u8 isReqContinue;
u32 isReqLocate;
// 255 means no rewind is pending; TickProc rewinds every track to its begin step once this holds
// another value and the named track is at a step start.
u8 reqRewind = 255;
u8 isReqRepeat;
u32 isFollow[NUM_TRACKS];
u32 isAllSkip[NUM_TRACKS];
u8 nowNote[NUM_TRACKS][6];
u8 nowNoteFitted[NUM_TRACKS][6];
u8 mckMag;
u8 playCursorOnStop = 255;
u8 seqNoteNo[6];
u8 isSeqPlayUpper;
u8 isSeqPlayLower;
u8 isSeqPlayNonScale;
u8 dispBufStateSeqP;
// Returns isPlay unchanged, as TickProc does while playback is stopped.
u32 TickProc() { return isPlay; }

u8 noteByKeyboardPad[29];
u32 isNotePlayedByKey[128];
u8 noteByCC[13];
u8 PlayByStep(u8) { return 255; }
void PlayByKey(u8, u8, int, u8) {}
void PlayByCC(u8, u8, void*) {}
void StepNoteOff(u8) {}
void NoteOffWithRecord(u8, u8) {}
void ReleaseKeyboardNotes() {}
bool IsScaleNote(u8) { return true; }
