// The sequencer logic: types, globals and functions.
//
// The logic is procedural: free functions over global tables. Every global
// below is defined once in the source file of the module that owns it (see
// the section headings); start values are given there.
//
// Threads: the tick procedure runs on the tick clock's thread, everything else
// on the message thread. Every entry into the logic takes the logic lock
// (LogicLock.h).
#pragma once

#include "logic/LogicTypes.h"
#include "logic/LogicLock.h"
#include "logic/Seams.h"
#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

namespace juce { class MidiMessage; }

// ===========================================================================
// Sequence data and sequence file (Sequence.cpp)
// ===========================================================================
extern stepData_t sd[NUM_TRACKS][MAX_STEPS];
extern trackData_t td[NUM_TRACKS];
extern u8 midiCh[NUM_TRACKS];
extern u8 chVol[16];
extern u8 chPrg[16];
extern u8 beginStep[NUM_TRACKS];
extern u8 endStep[NUM_TRACKS];

constexpr int SEQ_FILE_SIZE = 7244;
constexpr const char* SEQ_FILE_NAME = "Zelto.dat";

// Replace the sequence: load 0 the default sequence; load 1 Zelto.dat when it
// is usable, else the default sequence; load 2 Zelto.dat when it is usable,
// else nothing changes (the sequence and the transport stay as they are).
// Reads the file first, so call it without holding the logic lock.
void InitSequence(int load);
// The same with the file already read: image is Zelto.dat's bytes, or null
// when there is no usable file. True when fields had to be brought into range
// (the caller keeps a copy of the file aside, outside the lock).
bool InitSequenceFrom(int load, const u8* image);
// Read Zelto.dat (disk: never under the logic lock). False when there is no
// usable file; a damaged one is kept as Zelto.dat.bad, one that cannot be
// read stays where and as it is, and the window tells so, with instead: what
// the program uses in its place.
bool ReadSequenceImage(u8* image, const juce::String& instead = "The default sequence is used instead.");
// Did this run load Zelto.dat (at start or by a Resume)? A run's start
// forgets earlier loads.
bool SequenceFileWasLoaded();
void ForgetSequenceFileLoaded();
// Copy Zelto.dat aside as Zelto.dat.bad (its fields were brought into range).
void KeepAdjustedFile();
// "Resume" asked from a pad: the housekeeping reads the file and loads it
// outside the pad handling, so the logic lock is never held across the disk.
void RequestResume();
void ServiceSequenceRequests();
// Channel volume and program of a track's channel, when forced or changed.
void SendChMsg(u8 trk, bool force);
// The last volume / program sent per channel (caches of SendChMsg).
extern u8 chVolPre[16];
extern u8 chPrgPre[16];
// The empty step for step index s.
stepData_t EmptyStep(int s);
// Play range of a track from its loop fields.
void SetPlayRange(u8 trk);
// Keep every track's swing within -timebase..+timebase; call whenever the
// Time Base changes.
void ClampTrackSwing();
// The 7244-byte image of the current sequence.
void MakeSeqImage(u8* image);
// Take an image into the arrays, bringing every field into its range.
void ApplySeqImage(const u8* image);
// Write Zelto.dat into a folder safely (temporary file, then rename).
// Returns false and leaves the old file as it was on any failure.
bool WriteSequenceFile(const juce::File& folder);
// The same for an image made earlier (under the logic lock), so the disk is
// touched after the lock is released.
bool WriteSequenceFile(const juce::File& folder, const u8* image);
// Replace a file whole: the bytes go into "<name>.tmp" beside it, are flushed
// to disk and renamed over the target. On any failure returns false, leaves
// the target as it was and removes the temporary file. When the target is a
// symbolic link, the file it names is replaced and the link stays. The new
// file has its final mode from its first byte: newMode when given (>= 0),
// else an existing file's mode. why, when given, receives the reason of a
// failure.
bool WriteFileReplacing(const juce::File& target, const void* data, size_t size, juce::String* why = nullptr,
                        int newMode = -1);
// Zelto.dat in the settings folder.
juce::File SequenceFilePath();

// ===========================================================================
// Name tables and pad maps (PadMaps.cpp; names in shared/NameTables.h)
// ===========================================================================
extern const u8 CONTROLLER2PAD[6][128];
extern u8 PAD2CONTROLLER[6][NUM_PADS];
extern u8 PAD2STEP[NUM_PADS];
extern u8 PAD2TRK[NUM_PADS];
extern u8 PAD2BLK[NUM_PADS];
extern u8 PAD2STM[NUM_PADS];
extern u8 PAD2KEY[NUM_PADS];
extern const u8 KEY2PAD[NUM_KEYS];
extern const u8 BLK2PAD[4];
extern const u8 STEP2PAD[32];
extern const u8 ST2PAD[8];
extern const u16 NOTEVAL2LEN[6];
void MakeTable();

// ===========================================================================
// Step length and step state (StepLength.cpp)
// ===========================================================================
struct StepLen
{
    int L0;         // plain length
    int L;          // swung length
    int Lc;         // counted length (never below 0)
    bool noLength;  // skipped by its length
};
// The one step-length rule. Q = ticks per quarter note for the base length,
// swingBase = the divisor of the swing adjustment (timebase).
StepLen CalcStepLength(const stepData_t& step, const trackData_t& track, int Q, int swingBase);
// The rule for step s of track t at the playback resolution (timebase);
// a step beyond the track has Lc 0 and no length.
StepLen StepLength(u8 trk, u8 step);
// Counted length at timebase; 0 beyond the track.
int StepLc(u8 trk, u8 step);
// Gate point in ticks.
int GatePoint(u8 gateLevel, int Lc);
// 0 OFF, 1 MUTE, 2 ON, 3 TIE, 4 SKIP.
u8 GetStepState(u8 trk, u8 step);
// Number of occupied note slots of a step.
int CountNotes(const stepData_t& step);
// Sort the six note slots ascending, empty slots last.
void SortNotes(stepData_t& step);
// Steps of a track (blocks x 32).
int TrackSteps(u8 trk);

// ===========================================================================
// Tick procedure (TickProc.cpp)
// ===========================================================================
extern u8 isPlay;
extern u8 nowStep[NUM_TRACKS];
extern u8 nextStep[NUM_TRACKS];
extern u32 isReqPosChg[NUM_TRACKS];
extern u32 isStepMoved[NUM_TRACKS];
extern u32 isReqClrTick[NUM_TRACKS];
extern u8 isReqContinue;
extern u32 isReqLocate;
extern u8 reqRewind;            // 255 none
extern u8 isReqRepeat;
extern u32 isFollow[NUM_TRACKS];
extern u32 isAllSkip[NUM_TRACKS];
extern u8 nowNote[NUM_TRACKS][6];
extern u8 nowNoteFitted[NUM_TRACKS][6];
extern u8 isMute;
extern u8 mckMag;
extern i16 syncOffset;
extern u32 isSyncEn;
extern u8 playCursorOnStop;     // 255 at start
extern u8 seqNoteNo[6];
extern u8 isSeqPlayUpper;
extern u8 isSeqPlayLower;
extern u8 isSeqPlayNonScale;
extern u8 dispBufStateSeqP;
// One tick; returns isPlay. Takes the logic lock.
u32 TickProc();

// ===========================================================================
// Note output of the logic (NoteOutput.cpp)
// ===========================================================================
extern u8 noteByKeyboardPad[29];
extern u32 isNotePlayedByKey[128];
extern u8 noteByCC[13];
u8 PlayByStep(u8 step);
// The step of the active track being auditioned, 255 none.
u8 AuditionedStep();
void PlayByKey(u8 key, u8 note, int on, u8 unused = 0);
void PlayByCC(u8 tone, u8 note, void* unused = nullptr);
void StepNoteOff(u8 trk);
// Note-off (note-on velocity 0) on a track, recording a non-scale note in
// playedNonScaleNote.
void NoteOffWithRecord(u8 trk, u8 note);
// Release every note held from the keyboard pads on the active track.
void ReleaseKeyboardNotes();
// Is the note in scaleNoteStack?
bool IsScaleNote(u8 note);

// ===========================================================================
// Pad dispatcher (OpeCommon.cpp)
// ===========================================================================
extern u32 isPadOn[NUM_PADS];
extern u64 padOnTime[NUM_PADS];
extern u64 padOnTimePre[NUM_PADS];
extern u8 padPressTime[NUM_PADS];
extern u32 isPadLp[NUM_PADS];
extern std::atomic<bool> isTimerStart;
extern u32 topPadPage;
extern viewMode_t viewMode;
// Where a press comes from. Each source's presses are kept apart: a pad two
// sources hold stays held until both let go, and a release ends only a press
// of its own source.
enum inputSource_t : u8
{
    IN_CONTROLLER = 0,  // the grid controller's input port
    IN_SCREEN = 1,      // the on-screen controller's mouse and touch fingers
    IN_PCKEY = 2,       // the computer keys, arrow keys included
    IN_EXTKB = 3,       // the external keyboard's input port
    IN_SCRIPT = 4,      // the script's playKeyboard
    IN_SCREEN_OPTION = 5,   // the on-screen controller's Option key
    IN_SCREEN_COMMAND = 6,  // the on-screen controller's Command key
    NUM_IN_SOURCES = 7
};
constexpr u8 InBit(inputSource_t s) { return (u8) (1u << s); }
constexpr u8 IN_ALL_SOURCES = (u8) ((1u << NUM_IN_SOURCES) - 1);
// The held-input ledger: the sources holding each pad (bit per source), the
// view mode that took the pad's press, and the sources holding each
// external-keyboard note. isPadOn is 1 while any source holds the pad.
extern u8 padHeldBy[NUM_PADS];
extern viewMode_t padPressMode[NUM_PADS];
extern u8 noteHeldBy[128];
// The sources whose press of the pad or note was cut: their release, when it
// comes, does nothing.
extern u8 padCutBy[NUM_PADS];
extern u8 noteCutBy[128];
// Set while a cut's releases are handled: a handler then ends what the press
// started and commits nothing only a completed release commits.
extern bool isCutRelease;
// The single entry of every pad event, from one source. Takes the logic lock.
void OpeRootFrom(inputSource_t source, u8 pad, u8 key, padstat_t stat);
// The same, from the controller (pads) or the external keyboard (pad 255).
void OpeRoot(u8 pad, u8 key, padstat_t stat);
// Whether the source's press of the pad is held (not let go, not cut).
// Takes the logic lock.
bool IsPadHeldFrom(inputSource_t source, u8 pad);
// The one cut path: every press held by one of the sources (a mask of InBit)
// is cancelled. Its pad or note is let go where no other source holds it, as
// a cut release (isCutRelease); the source's later release does nothing. With
// IN_PCKEY the arrow keys' alternative step pads are cancelled too and the key
// scan starts afresh. Takes the logic lock.
void CancelHeldInput(u8 sources);
// A cut of one source's press of one pad (the pad is let go when no other
// source holds it). Takes the lock.
void CancelHeldPad(inputSource_t source, u8 pad);
// A cut of one pad, whatever holds it (the view-mode switch). Takes the lock.
void CancelPad(u8 pad);
// The pad's press record goes without a release being routed (its gesture
// was ended by other means); the sources' later releases do nothing.
void ForgetPadPress(u8 pad);
// Every pad, from every source (focus loss): CancelHeldInput of all pads'
// sources but the external keyboard's notes.
void ReleaseHeldPads();

// ===========================================================================
// Display model and controller output (DispCommon.cpp, OpeCommon.cpp, LogicIF.cpp)
// ===========================================================================
extern disp_t dispBuf[NUM_MODES][NUM_PADS];
extern disp_t dispBufByOpe[NUM_MODES][NUM_PADS];
extern disp_t dispBufPre[NUM_MODES][NUM_PADS];
extern disp_t dispBlink[NUM_MODES][NUM_PADS];
extern disp_t dispBlinkLS[NUM_MODES][MAX_STEPS];
extern disp_t dispBufLS[3][MAX_STEPS];
extern disp_t dispBufKey[3][NUM_PADS];
extern disp_t dispBufCCL[2][NUM_PADS];
extern disp_t dispFlash[NUM_PADS];
extern disp_t dispFlashLS[MAX_STEPS];
extern disp_t dispFlashBuf[NUM_PADS];
extern disp_t dispTopmost[NUM_PADS];
extern u8 dispTopmostResetCnt;
extern disp_t dispData[NUM_PADS];
extern u8 dispByte[4];
extern u8 isReqRefreshDisp;
void DispByOpe();
void DispFinal(u8 phase);
void SetDispVal();
void InitController();

// ===========================================================================
// Glyph display (DispCommon.cpp / Glyphs.cpp)
// ===========================================================================
extern const u8 P_CC_UPPER[12];
extern const u8 P_CC_LOWER[12];
extern u8 tpDir;
void DispNum(disp_t* layer, i16 n);
void DispChara(disp_t* layer, const u32* left, const u32* right, disp_t colour, u8 place);
void DispTpCC(u8 tone);
void DispNumShort(u8 n, u8 layout);
juce::String format(const char* fmt, int value);

// ===========================================================================
// Step pads (StepPads.cpp)
// ===========================================================================
extern u32 stepPhase;           // 0 idle, 1 selected, 2 Shift held, 3 keyboard play
extern u8 stepSelBegin;
extern u8 stepSelEnd;
extern u8 targetStep;
extern u8 isStepHold;
extern u8 isPutNote;
extern u8 altEditStepNo;
extern u8 stmDispPhase;
extern u8 isChordEdit;
extern u8 isReqClrBlink;
extern u8 isSuspendNEUT;
extern u8 isOneStepSel;
// 1 while the step pad is held by a press the step-pad handler took (the
// ledger clears it with every press it records and once the pad's release
// has been routed, or its press forgotten).
extern u8 isStepPadTaken[32];
void OpeStep(u8 pad, padstat_t stat);
// Whether any step pad (0..31) is held by a press the step-pad handler took:
// a step pad an item or a command took is no part of the step edit.
bool AnyStepPadHeld();
void SwitchStepState(u8 trk, u8 step, padstat_t stat);
void DispByOpeStepPads();
void DispMergeStepPads(viewMode_t mode);
juce::String PadNameStepPads(u8 pad);
// Put a new play position on a track by hand: kept even outside the play
// range; taken at the next start, or at the track's next step boundary while
// playing (track 0 then resends the song position).
void MovePlayPosition(u8 trk, u8 step);
// Is step s inside the current (possibly wrapping) selection?
bool IsInSelection(int s);

// ===========================================================================
// Control pads, transport and view-mode switch (CtrlPads.cpp)
// ===========================================================================
extern u8 isShowLoop;
void OpeCtrlPads(u8 pad, padstat_t stat);
void OpePlayPad();
void ModeSwitch(viewMode_t mode);
void DispByOpeCtrlPads(viewMode_t mode);
juce::String PadNameCtrlPads(u8 pad);

// ===========================================================================
// Keyboard pads and layouts (KeyboardPads.cpp)
// ===========================================================================
extern u8 actvTrk;
extern u8 actvBlk[NUM_TRACKS];
extern u8 key2note[NUM_TRACKS][NUM_KEYS];
extern u8 key2tone[NUM_TRACKS][NUM_KEYS];
extern u8 note2key[NUM_TRACKS][128];
extern u8 scaleNoteStack[128];
extern u8 isSemitoneKb;
extern u8 stBaseKeyNo;          // 255 at start
extern u8 playedNonScaleNote;   // 255 at start
extern u8 playedNoteOnM2;       // 255 at start
extern u32 isOneNoteLimit;
extern u32 isKeyUp;
extern u32 isKeyDown;
extern u8 cntStepPreviewNonScale;
void OpeKey(u8 pad, u8 key, padstat_t stat);
void OpeMultipurposePads(u8 pad, padstat_t stat);
int KeyboardBuild(u8 mode, u8 trk, u8 unused = 0);
void SemitoneKeyboard(int on);
void DispByOpeKeyboard(viewMode_t mode);
void DispMergeKeyboard(viewMode_t mode);

// ===========================================================================
// Top pads (TopPads.cpp)
// ===========================================================================
extern u8 isTPMLock;
extern u8 isReqRstStD;
void OpeTopPads(u8 pad, padstat_t stat);
// What the top pads' presses kept (the lock of the track page, the length
// page a held block pad kept after the last step's release) ends once no top
// pad and no step pad of the step edit is held. Called after every release.
void EndTopPadsLetGo();
// Make t the active track: audition and keyboard notes end, the semitone
// keyboard gives way, the play cursor moves and the selection goes.
void TrackChange(u8 t);
void DispByOpeTopPads(viewMode_t mode);
juce::String PadNameTopPads(u8 pad);

// ===========================================================================
// Logic start-up (InitLogic.cpp)
// ===========================================================================
void InitLogic();

// ===========================================================================
// Housekeeping (Timers.cpp)
// ===========================================================================
void Polling100ms();
// Show a notice in place of the first status line for some seconds (now and
// at every housekeeping round meanwhile); an empty text or 0 seconds takes
// the notice away. Called with the logic lock held.
void ShowStatusNotice(const juce::String& text, int seconds);

// ===========================================================================
// MIDI-file export (MidiFile.cpp)
// ===========================================================================
constexpr int MIDI_FILE_MAX_SIZE = 1821;
// Export the active track's play range: the bytes are built now (takes the
// logic lock); the file is written and "XP" / "NG" shown later on the message
// thread, after the caller has let go of the lock.
void ExportMidiFile();
// The bytes of the export file; false when the range does not fit a file.
// Takes the logic lock.
bool MakeMidiFileBytes(std::vector<u8>& bytes);

// ===========================================================================
// Settings globals owned by the logic (Globals in Settings.cpp of the logic)
// ===========================================================================
extern u16 timebase;
extern u16 timebaseXp;
extern u16 bpmMax;
extern u16 bpm;
extern u32 midiCtrlType;
extern u8 dispBright;
extern u32 isUseCLP;
extern u8 dispColorLP[4];
extern bool isCSInfo;
extern u8 dispColorPC[4];
extern u8 progctrlOutSel;
extern u8 progctrlIntervalEn;
extern u8 progctrlIntervalSE;
extern u8 progctrlIntervalRT;
extern juce::String midiFilePath;
extern u32 isQuickCmd;
extern u32 isAllowStepP;
extern u32 isAutoResume;
extern juce::String pckeyRow2;
extern juce::String pckeyRow3;
extern juce::String pckeyRow4;
extern juce::String pckeyFunc;

// ===========================================================================
// Scales and fit-to-scale (ScaleMode.cpp)
// ===========================================================================
extern const int scaleTones[15][12];
extern u32 scaleType;
extern u16 userScaleTones[10];
extern int scaleTonesSB[12];
extern u32 scaleTypeOrg;
extern u32 scaleEnabled;
extern u8 userScaleNum;
extern u8 rootTone;
extern u8 rootBase;
extern u8 markedTone;
extern i8 rotState;
extern i8 fitToScalePhase;
extern u8 isFitSaveAvail;
extern u8 scaleEditRange[2];
extern u8 scaleMenu;            // 255 at start
extern u8 isEdited;             // the scratch scale holds an edit of scaleTypeOrg
extern u32 scaleTypeUser;       // user slot offered by the save menu (15..24)
extern u8 isEnterMenu;          // the menu was just opened and not used yet
extern i16 biasCir;             // total transpose: interval chosen on the circle
extern i16 biasCirPre;          // and the interval already applied
extern u8 noteCnt[12];
extern u32 isSelTone[12];
extern u8 lastNote;             // last keyboard note of Scale mode (71 at start)
extern u32 isKeyTone[12];
extern u8 selKeyNo;             // first key held in Scale mode (255 none)
extern juce::String szScale;
extern juce::String szRoot;
// Is tone t (0..11 above the root) in the current scale?
bool IsToneInScale(int tone);
// The note playback sends for n (255 = not played).
u8 FitToScale(u8 note);
// After a change of the current scale's tones: rebuild the keyboards (and end
// the fitted notes sounding while fit-to-scale is on), draw the scale's name.
void ApplyNewScale();
// Rotate the current scale into its next mode in the direction rotState.
void RotScale();
void OpeScaleMode(u8 pad, u8 key, padstat_t stat);
// Leaving Scale mode: close the open menu as its pad would (a save menu left
// unsaved goes back to the scratch scale) and end the visit's gestures.
void LeaveScaleMenus();
void DispScaleMerge();
void DispScName(disp_t* layer, u8 colour, u8 place);
void DispRoot(disp_t* layer, u8 place);
void CntNoteInTone();

// ===========================================================================
// Edit commands, clipboards and undo (CommandMode.cpp)
// ===========================================================================
extern u8 cmdMenu;              // 255 at start
extern i16 biasSum;
extern u32 isRotStart;
extern u32 isCurUpExec;
extern u32 isCurDnExec;
extern u32 isEnterEn;
extern u8 undoState;
extern stepData_t sdCB[4][MAX_STEPS];
extern u8 lengthCB[4];
extern u16 pasteFilter[4];
extern u32 isPasteFilterEn;
extern u8 pasteFilterType;
// State of the clipboard engine CmdClipBoard.
namespace CmdClipBoardState
{
extern u8 isPasteMode;          // a clipboard pad waits for the step to paste at
extern u8 actvNo;               // 255 at start
extern u8 beginStep;            // 255 at start: first step of the last trial paste
extern u8 backupTrk;            // the track sdCBBak was taken from (255 none)
extern stepData_t sdCBBak[MAX_STEPS];
// What the trial paste wrote into each step it covers (isTrialStep), kept
// while isTrialRecorded: taking the trial back restores only steps that
// still hold what it wrote.
extern bool isTrialRecorded;
extern u8 isTrialStep[MAX_STEPS];
extern stepData_t sdCBTrial[MAX_STEPS];
extern u8 stepSelBeginBuf;      // the selection copied last (255 none)
extern u8 stepSelEndBuf;
extern u8 stepSelTrkBuf;        // the track it was copied from
}
// Undo a trial paste: put back the steps it changed (those changed since by
// anything else keep that change), forget the paste position.
void UndoTrialPaste();
// The clipboard engine: 0 end paste mode, 1 copy the selection, 2 delete the
// steps copied last, 3 start paste mode, 4 paste mode?, 5 paste at a step,
// 6 is a step inside the last paste, 7 undo the last paste.
int CmdClipBoard(u8 slot, u8 func, u8 step);
void OpeCommandMode(u8 pad, padstat_t stat);
void DispCmdMerge();
// Copy the sequence into the undo buffer (entering Command mode).
void SaveUndoBuffer();
// 0 keep the undo point, 1 undo, 2 redo.
void UndoRedoOnCmd(u8 op);
// The commands act on the selection of the active track; 1 done, 0 refused.
int CmdTranspose(i8 d);
int CmdRot(i8 d);
int CmdPaste(u8 unused = 0);
int CmdCut(u8 slot, u8 mode);
// Copy the selection into clipboard slot 0.
int CmdCopy();
int CmdRippleInsert(u8 fromClipboard, int unused = 0);
int CmdRippleCut(u8 toClipboard, int unused = 0);
int CmdRev();
// The notes a transposition by d gives, into out (255 for an empty slot),
// without changing the steps: all = 0 walks the selection of the active
// track; all = 1 takes every step of track trk (255: the active track), 32 x
// its number of blocks. Steps not taken keep their notes in out. Returns 1
// when at least one note was transposed and none left 0..127, else 0.
int TransposeTrial(const stepData_t* steps, i16 (*out)[6], i8 d, int all, u8 trk = NONE);
// The same trial giving the number of notes transposed, -1 when one would
// leave 0..127 (an empty range gives 0).
int TransposeTrialCount(const stepData_t* steps, i16 (*out)[6], i8 d, int all, u8 trk = NONE);

// ===========================================================================
// Property mode (PropMode.cpp)
// ===========================================================================
extern u8 propMenu;             // 47 at start
extern u8 songProp;             // 255 at start
extern u8 trkProp;              // 255 at start
extern u8 stepProp;             // 255 at start
extern u8 stateBuf;             // 255 at start
extern u8 isDispItemName;       // the selected item's name is showing
extern u8 actvRowNo;            // row of eight steps shown by the bar items
extern const u8 lvVel[4];       // velocity of each bar level
extern const u8 lvInc[4];       // gate level of each bar level
// Property mode's own repeat flags of pads 40 / 48 (apart from Command mode's).
namespace PropModeState
{
extern u32 isCurUpExec;
extern u32 isCurDnExec;
}
void OpePropMode(u8 pad, padstat_t stat);
// Change the selected item of the open menu by dir (-1, 0, +1) and draw its
// value; 1 when the value changed (some items always give 1).
int ChangeAndDispProp(int dir);
void DispTimeDiv();
void DispStepRow();
void DispItemName();
void DispPropMerge(int arg);
// Does the open property menu have an item selected?
bool PropItemSelected();
// Entering or leaving Property mode: the audition, the lit up and down pads
// and the presses the mode took end with the visit.
void EndPropGestures();

// ===========================================================================
// Snapshots (Snapshot.cpp)
// ===========================================================================
extern stepData_t sdSS[NUM_TRACKS][8][MAX_STEPS];
extern u8 stackSize[NUM_TRACKS];
extern stepData_t sdSSBuf[8][MAX_STEPS];
extern u8 trkSS;
extern u8 activeSlot;
extern u32 isKeptSlot[8];
extern u8 isSnapShotOpe;
// Enter Snapshot mode on the active track (from the "Snapshot" function pad).
void EnterSnapshotMode();
// Pads 40..47 recall slots 0..7 into the edited track, 48..55 keep them.
void OpeSnapshotMode(u8 pad, padstat_t stat);
void LeaveSnapshotMode();

// ===========================================================================
// Function pads (FuncPads.cpp)
// ===========================================================================
// Functions a function pad can carry (index into fpMenu).
enum : u8
{
    FP_NONE = 0, FP_CLIPBOARD1 = 1, FP_CLIPBOARD4 = 4, FP_PROCEED = 5, FP_STAY = 6, FP_SNAPSHOT = 7,
    FP_MUTE = 8, FP_PANIC = 9, FP_FIT_UP = 10, FP_FIT_DOWN = 11, FP_COPY = 12, FP_REVERSE = 22,
    FP_SCRIPT = 23, FP_COUNT = 24
};
// The names of the functions, as the settings offer them.
extern const char* const fpMenu[FP_COUNT];
extern u8 fpIdx[4];
// The pad (0..3) that carries "Snapshot", "Fit to Scale (Up)" and "Fit to
// Scale (Down)"; 255 when none does.
extern u8 fpIdxSnapShot;
extern u8 fpIdxFitUp;
extern u8 fpIdxFitDn;
extern u32 isFpPad[4];
extern u8 isReqExit;
// Check the assignments: an unknown function becomes "(None)", a function on
// two pads stays on the later one only ("JavaScript Event" may lie on all).
void InitFuncPad();
// Give pad 76 + i a new function, as the settings do: every held function
// pad whose function changes by it (duplicates resolved as InitFuncPad does)
// is let go under its old function first.
void SetFuncPad(int i, u8 function);
// "[F1]".."[F4]" for pads 76..79, empty for any other pad.
juce::String PadNameFuncPads(u8 pad);
// Every event of pads 76..79 (after the control pads' handler).
void OpeFuncPad(u8 pad, padstat_t stat);
// Run the function of pad 76..79 for a press (1) or a release (0); non-zero:
// the function took the press (the pad lights green while held).
int FuncPadExec(u8 pad, padstat_t stat);
// A clipboard pad: copy the selection, a quick second press deletes the
// copied steps from their place, and paste mode while the pad is held.
int ClipBoard(u8 slot, u8 pad, padstat_t stat);
// The housekeeping's turn: the quit asked for with pad 39 and F4 becomes
// isReqExit half a second after the request.
void ServeQuitRequest();
// The quit is called off (the user chose to stay): no request is left, and
// the B Y picture goes, so the pads show what they show now.
void CancelQuit();
void DispByOpeFuncPads(viewMode_t mode);
// Alternative step pads: edit the next step of the play range ("Proceed") or
// the target step again ("Stay"); press 1, release 0. Non-zero: taken.
// owner: who pressed (0..3 the function pads F1..F4, ALT_OWNER_LEFT and
// ALT_OWNER_RIGHT the arrow keys); a release acts only after a press of the
// same owner that the pad took.
enum : u8 { ALT_OWNER_LEFT = 4, ALT_OWNER_RIGHT = 5, ALT_OWNER_OTHER = 6 };
int NextSel(padstat_t stat, u8 owner = ALT_OWNER_OTHER);
int StaySel(padstat_t stat, u8 owner = ALT_OWNER_OTHER);
// Cut the alternative step pads of the owners in the mask (bit per owner):
// the edit they started ends, nothing is kept for the next "Proceed".
void CancelAltStepPads(u32 owners);

// ===========================================================================
// Script operations (ZeltoAPI.cpp): the checks and effects behind the methods
// of the script object "zelto". Each takes the logic lock.
// ===========================================================================
// Decimal parse: leading blanks skipped, an optional sign, the leading digits
// (none give 0); the result is the value's low 32 bits.
u32 LeadingDecimal(const juce::String& text);
// Press the Play pad once when press is non-zero; returns isPlay.
int ScriptPlayback(int press);
// Get-or-set operations: a value outside the accepted range only reads (a
// missing value is 65535); an unknown name or an invalid track / step gives
// nothing. The result is the value after the call.
std::optional<int> ScriptGeneralProp(const juce::String& name, int value);
std::optional<int> ScriptTrackProp(int trk, const juce::String& name, int value);
std::optional<int> ScriptStepProp(int trk, int step, const juce::String& name, int value);
// The notes of a step, replaced first by the valid notes of *notes (at most
// six) unless notes is nullptr; nothing for an invalid track or step.
std::optional<std::vector<int>> ScriptStepNotes(int trk, int step, const std::vector<int>* notes);
// Replace one note of a step (outside 0..127 stands for an empty slot, so
// this also adds and removes); 1 when the step changed.
int ScriptReplaceStepNote(int trk, int step, int oldNote, int newNote);
// Select the active track and its shown block as the top pads do; returns
// track x 10 + block.
int ScriptTrkBlk(std::optional<int> trk, std::optional<int> blk);
// Is the note one of the current scale's notes?
bool ScriptIsScaleNote(int note);
// A keyboard pad (key 0..27) or, for an invalid key, an external-keyboard
// note pressed or released through the dispatcher; 1 press, 0 release,
// nothing when neither key nor note is valid.
std::optional<int> ScriptPlayKeyboard(int key, int note, int on);
// New play positions for the first tracks (invalid or SKIP steps are left
// alone); returns the four playing steps.
std::vector<int> ScriptPlayPos(const std::vector<int>& steps);
// Send raw bytes as one message to "Ctrl" (only for the script-controlled
// controller type) or "Play"; the number of bytes sent, 0 when nothing went.
int ScriptMidiOut(const juce::String& port, const std::vector<u8>& bytes);

// ===========================================================================
// Computer-key input (PCKey.cpp)
// ===========================================================================
extern u8 pckey32mode;           // 1: the 32 keys drive the step pads, 0 the keyboard pads
extern juce::String keyName32[32];
extern juce::String keyNameFunc[4];
extern const juce::String keyNameTop[8];
extern const juce::String keyNameCtrl[4];
// Key captions from the settings rows (upper case, row by row).
void InitPCKey();
// Read every assigned key and turn the changes since the last call into pad
// events (message thread; key states through the isKeyDown seam).
void OpePCKey();
// Let go of every pad the computer keys hold, as if every key were released
// (the keys now go to the script).
void ReleasePCKeys();
// The cut of the computer keys' own state: the arrow keys' step edits end and
// the next scan starts from every key up (logic lock held).
void CancelPCKeyScan();

// ===========================================================================
// Gesture state at rest (HeldState.cpp)
// ===========================================================================
// With every source let go of every pad and note: is every gesture state at
// rest (no pad or note in the ledger, no note sounding by key, keyboard pad,
// scale ring or step audition, no edit, lock or lit flag a press set)? why, when given,
// receives the names of the variables not at rest ("noteByKeyboardPad[3]").
// Takes the logic lock.
bool HeldInputAtRest(std::string* why = nullptr);
// The owners whose press the alternative step pads took (FuncPads.cpp).
u32 AltStepPadsTaken();
// Pad 56's press was taken by the fit save of Scale mode (ScaleMode.cpp).
bool FitSavePressTaken();
