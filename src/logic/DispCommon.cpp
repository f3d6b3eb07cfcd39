// The layered pad display: the layers, the merge that sends only the pads
// whose colour changed in the message form of the controller type, and the
// LED values of each controller type.
#include "logic/Logic.h"
#include "platform/PlatformCommon.h"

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
u8 dispTopmostResetCnt = 0;
disp_t dispData[NUM_PADS];
u8 dispByte[4];
u8 isReqRefreshDisp = 0;

// Blink phase of the merge (1 the blink layer shows, 2 it hides) and the
// number of merges done since start (held at 2).
static u8 blinkPhase = 1;
static u8 mergeCnt = 0;

// One pad's LED message in the form of the controller type; false when the
// pad has no LED to light.
static bool PadMessage(u32 type, int pad, disp_t colour, juce::MidiMessage& m)
{
    const u8 v = dispByte[colour];
    const u8 n = PAD2CONTROLLER[type][pad];
    const bool isTopRow = pad >= 64 && pad <= 71;
    if ((type == 0 || type == 1) && isTopRow)
    {
        // The top row of these Launchpads is addressed by control number.
        m = juce::MidiMessage(0xB0, pad + 40, v);
        return true;
    }
    // A pad without a controller number has no LED to light.
    if (n > 127)
        return false;
    if (type == 2 && pad >= 64)
        m = juce::MidiMessage(0xB0, n, v);
    else if (type == 4 && progctrlOutSel != 0 && colour == D_OFF)
        m = juce::MidiMessage(0x80, n, 0);
    else
        m = juce::MidiMessage(0x90, n, v);
    return true;
}

void DispFinal(u8 phase)
{
    LOGIC_LOCK;
    if (phase != 0)
        blinkPhase = phase;
    const int mode = (int) viewMode;
    if (mode < 0 || mode >= NUM_MODES)
        return;

    // Blink marks of the displayed block of the active track.
    if (actvTrk < NUM_TRACKS && actvBlk[actvTrk] < 4)
    {
        const int first = actvBlk[actvTrk] * STEPS_PER_BLOCK;
        for (int s = first; s < first + STEPS_PER_BLOCK; ++s)
            dispBlink[mode][STEP2PAD[s % STEPS_PER_BLOCK]] = dispBlinkLS[mode][s];
    }

    const u32 type = midiCtrlType;
    bool changed = false;
    for (int p = 0; p < NUM_PADS; ++p)
    {
        disp_t c = dispBuf[mode][p];
        if (blinkPhase == 1 && dispBlink[mode][p] != D_OFF)
            c = dispBlink[mode][p];
        if (dispFlashBuf[p] != D_OFF)
            c = dispFlashBuf[p];
        if (dispTopmost[p] != D_TRANS)
            c = dispTopmost[p];
        if ((int) c < 0 || (int) c > 3)
            c = D_OFF;

        if (!isReqRefreshDisp && c == dispData[p])
            continue;
        dispData[p] = c;
        changed = true;
        if (type > 4)
            continue;
        juce::MidiMessage m;
        const bool has = PadMessage(type, p, c, m);
        if (type == 4)
        {
            // Paced on the controller's own sender: the pause after each
            // changed pad, sent or not, never holds up this thread.
            const int ms = (mergeCnt < 2 && progctrlIntervalEn != 0) ? progctrlIntervalSE : progctrlIntervalRT;
            QueuePacedPad(p, m, has, ms);
        }
        else if (has)
        {
            SendToCtrl(m);
        }
    }

    if (changed && seams().requestRepaint)
        seams().requestRepaint();
    isReqRefreshDisp = 0;
    if (mergeCnt < 2)
        ++mergeCnt;
}

void SetDispVal()
{
    LOGIC_LOCK;
    static const u8 lp1[3][4] = { { 0, 1, 16, 17 }, { 0, 2, 32, 34 }, { 0, 3, 48, 51 } };
    static const u8 rgb[3][4] = { { 0, 7, 23, 11 }, { 0, 6, 22, 10 }, { 0, 5, 21, 9 } };
    static const u8 apc[4] = { 0, 3, 1, 5 };
    const int level = dispBright == 0 ? 0 : dispBright == 1 ? 1 : 2;
    const u8* values = nullptr;
    switch (midiCtrlType)
    {
        case 0: values = lp1[level]; break;
        case 1:
        case 2: values = isUseCLP ? dispColorLP : rgb[level]; break;
        case 3: values = apc; break;
        case 4: values = dispColorPC; break;
        default: break;
    }
    if (values != nullptr)
        for (int i = 0; i < 4; ++i)
            dispByte[i] = juce::jmin<u8>(values[i], 127);  // a MIDI data byte

    for (auto& d : dispData)
        d = D_OFF;
    isReqRefreshDisp = 1;
}
