// Placeholder until the step pads and control pads are built.
#include "logic/Logic.h"

u32 stepPhase;
// 255 at both ends means no selection; the command status line treats any other stepSelBegin as a
// selection.
u8 stepSelBegin = 255;
u8 stepSelEnd = 255;
u8 targetStep;
u8 isStepHold;
u8 isPutNote;
u8 altEditStepNo = 255;
u8 stmDispPhase;
u8 isChordEdit;
u8 isReqClrBlink;
u8 isSuspendNEUT;
u8 isOneStepSel;
void OpeStep(u8, padstat_t) {}
void SwitchStepState(u8, u8, padstat_t) {}
void DispByOpeStepPads() {}
void DispMergeStepPads(viewMode_t) {}
// Every pad's name is empty.
juce::String PadNameStepPads(u8) { return {}; }
// No step is ever reported as selected.
bool IsInSelection(int) { return false; }
void UndoTrialPaste() {}

u8 isShowLoop;
void OpeCtrlPads(u8, padstat_t) {}
void OpePlayPad() {}
void ModeSwitch(viewMode_t) {}
void DispByOpeCtrlPads(viewMode_t) {}
juce::String PadNameCtrlPads(u8) { return {}; }
