// Settings globals of the logic, at their program-start values (the settings
// file fills them from Zelto.xml before the logic starts).
#include "logic/Logic.h"

u16 timebase = 48;
u16 timebaseXp = 480;
u16 bpmMax = 399;
u16 bpm = 120;
i16 syncOffset = 0;
u32 isSyncEn = 0;
u32 midiCtrlType = 0;
u8 dispBright = 2;
u32 isUseCLP = 0;
u8 dispColorLP[4] = { 0, 5, 21, 9 };
bool isCSInfo = true;
u8 dispColorPC[4] = { 5, 0, 1, 6 };
u8 progctrlOutSel = 0;
u8 progctrlIntervalEn = 0;
u8 progctrlIntervalSE = 10;
u8 progctrlIntervalRT = 1;
juce::String midiFilePath;
u32 isQuickCmd = 0;
u32 isAllowStepP = 0;
u32 isAutoResume = 1;
u32 isOneNoteLimit = 0;
juce::String pckeyRow2 = "QWERTYUI";
juce::String pckeyRow3 = "ASDFGHJK";
juce::String pckeyRow4 = "ZXCVBNM,";
juce::String pckeyFunc = "9OL.";
