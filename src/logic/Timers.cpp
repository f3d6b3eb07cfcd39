// The logic's 100 ms housekeeping: status lines, long presses, the quit
// request, the blink and flash cycle and the timeout of topmost messages.
#include "logic/Logic.h"

namespace
{
// Command names by menu code; any other code yields an empty string, which CommandLine shows as no
// command selected.
juce::String CommandName(u8 menu)
{
    switch (menu)
    {
        case 43: return "Reverse";
        case 44: return "Transpose";
        case 45: return "Ripple Paste";
        case 46: return "Paste";
        case 47: return "Copy";
        case 51: return "Rotation";
        case 52: return "Transpose (Oct)";
        case 54: return "Ripple Cut";
        case 55: return "Cut";
        case 60: return "Transpose (Circle)";
        case 61: return "Ripple Insert";
        case 62: return "Ripple Delete";
        case 63: return "Delete";
        default: return {};
    }
}

juce::String MainLine()
{
    // The tempo is zero-padded to three digits, so 95 shows as 095; the last part follows
    // pckey32mode.
    return juce::String("Main Mode    ") + format("%03d", bpm) + "bpm    " + "32keys: "
           + (pckey32mode ? "Steps" : "KB Inst");
}

juce::String CommandLine()
{
    juce::String s = "Command Mode - ";
    if (isCurUpExec || isEnterEn || isCurDnExec)
        return s + "EXECUTED";
    const bool selected = stepSelBegin != 255;
    const juce::String name = CommandName(cmdMenu);
    // With no menu chosen the text says whether steps are selected; an unknown code counts as no
    // command even when steps are selected.
    if (cmdMenu == 255 || name.isEmpty())
        return s + (cmdMenu == 255 && !selected ? "(No Steps Selected)" : "(No Command Selected)");
    // The command name stands bare once steps are selected and in brackets before that, e.g.
    // "(Copy)" for menu 47 without a selection.
    return s + (selected ? name : "(" + name + ")");
}

juce::String ScaleLine()
{
    static u8 isInit = 0;
    if (!isInit)
    {
        DispScName(dispBufByOpe[VM_SCALE], 1, 2);
        DispRoot(dispBufByOpe[VM_SCALE], 2);
        isInit = 1;
    }
    juce::String s = "Scale Mode - ";
    switch (scaleMenu)
    {
        case 7: return s + szRoot + " [" + szScale + "]";
        case 15: return s + "Save Scale to [" + szScale + "]";
        case 23: return s + "[" + szRoot + "] " + szScale;
        case 31: return s + "Total Transpose [" + szRoot + ", " + "] ";
        default: return s + szRoot + " " + szScale;
    }
}

juce::String PropertyLine()
{
    juce::String s = "Property Mode ";
    // 47, 55 and 63 pick the general, track and step property pages; any other value leaves just
    // the mode name.
    if (propMenu == 47)
    {
        s += "- General ";
        switch (songProp)
        {
            case 42: s += "- Clear Sequence Data"; break;
            case 45: s += "- Step Offset"; break;
            case 46: s += "- BPM (Tempo)"; break;
            case 50: s += "- Resume Sequence Data"; break;
            case 54: s += juce::String("- Scale : ") + (szScale.isNotEmpty() ? szScale : juce::String()); break;
            case 62: s += "- Root"; break;
            default: break;
        }
    }
    else if (propMenu == 55)
    {
        s += "- Track ";
        switch (trkProp)
        {
            case 44: s += "- Swing Value"; break;
            case 45: s += "- MIDI Ch."; break;
            case 46: s += "- Step Time"; break;
            case 53: s += "- Ch. Volume"; break;
            case 54: s += "- Number of Blocks"; break;
            case 61: s += "- Ch. Program Change"; break;
            default: break;
        }
    }
    else if (propMenu == 63)
    {
        s += "- Step ";
        bool withState = false;
        switch (stepProp)
        {
            case 44: s += "- Swing Responce"; break;
            case 45: s += "- Note Number"; break;
            case 46: s += "- SKIP Status"; withState = true; break;
            case 53: s += "- Velocity"; break;
            case 54: s += "- MUTE/TIE Status"; withState = true; break;
            case 60: s += "- Gate Time (Staccato)"; break;
            default: break;
        }
        // Indexed by stateBuf and shown only for the SKIP and MUTE/TIE items; a stateBuf of 5 or
        // more adds nothing.
        static const char* const stateText[5] = { "  [OFF]", "  [MUTE]", "  [ON]", "  [TIE]", "  [SKIP]" };
        if (withState && stateBuf < 5)
            s += stateText[stateBuf];
    }
    return s;
}

// A notice shown in place of the first line, and the housekeeping rounds
// it has left.
juce::String statusNotice;
// Counted in 100 ms rounds: ShowStatusNotice sets seconds times 10, so a 3 s notice holds 30.
int noticeRounds = 0;

juce::String FirstLine()
{
    if (noticeRounds > 0)
        return statusNotice;
    switch (viewMode)
    {
        case VM_MAIN: return MainLine();
        case VM_COMMAND: return CommandLine();
        case VM_SCALE: return ScaleLine();
        case VM_PROPERTY: return PropertyLine();
        case VM_SNAPSHOT: return "Main Mode - Snapshot";
        default: return {};
    }
}

juce::String SecondLine()
{
    juce::String s = isPlay ? "[PLAY]" : "[STOP]";
    static const char* const label[4] = { "  Tr1: ", "  Tr2: ", "  Tr3: ", "  Tr4: " };
    for (int t = 0; t < NUM_TRACKS; ++t)
        s += juce::String(label[t]) + format("%03d", nowStep[t] + 1);
    return s;
}

void LongPresses()
{
    for (int p = 0; p < NUM_PADS; ++p)
    {
        if (padPressTime[p] != 0)
        {
            // A count running from 1 reaches 11 after ten rounds and raises the long press on the
            // next, about 1.1 s in; the count then returns to 0 and stops.
            if (padPressTime[p] >= 11)
            {
                isPadLp[p] = 1;
                padPressTime[p] = 0;
            }
            else
            {
                ++padPressTime[p];
            }
        }
        // OpeRoot gets PAD_LONG on every round while isPadLp stays set; nothing here clears it.
        if (isPadLp[p])
            OpeRoot((u8) p, 255, PAD_LONG);
    }
}

void BlinkFlashDisp()
{
    static u8 blinkCount = 0;
    static u8 flashCnt[NUM_PADS] = {};

    // blinkCount runs 0 to 5 and back to 0, a 600 ms cycle; a clear request restarts it at 0.
    if (isReqClrBlink == 1)
    {
        blinkCount = 0;
        isReqClrBlink = 0;
    }
    else if (++blinkCount > 5)
    {
        blinkCount = 0;
    }

    const u8 t = actvTrk < NUM_TRACKS ? actvTrk : 0;
    // Step flashes of the active block (block 2 covers steps 64 to 95) go onto the 32 step pads;
    // then all of the track's step flashes are cleared.
    const int base = (actvBlk[t] & 3) * 32;
    for (int i = 0; i < 32; ++i)
        if (dispFlashLS[base + i] != D_OFF)
            dispFlash[STEP2PAD[i]] = dispFlashLS[base + i];
    const int n = juce::jlimit(0, MAX_STEPS, TrackSteps(t));
    for (int s = 0; s < n; ++s)
        dispFlashLS[s] = D_OFF;

    bool anyFlash = false;
    for (int p = 0; p < NUM_PADS; ++p)
    {
        if (dispFlash[p] == D_OFF)
            continue;
        anyFlash = true;
        // A new flash shows its colour, then off, on, off, and is cleared on the fifth round, as
        // the count goes 4, 3, 2, 1 and odd counts show the colour.
        if (flashCnt[p] == 0)
        {
            flashCnt[p] = 4;
            dispFlashBuf[p] = dispFlash[p];
        }
        else if (flashCnt[p] == 1)
        {
            dispFlashBuf[p] = D_OFF;
            dispFlash[p] = D_OFF;
            flashCnt[p] = 0;
        }
        else
        {
            dispFlashBuf[p] = (flashCnt[p] & 1) ? dispFlash[p] : D_OFF;
            --flashCnt[p];
        }
    }

    // DispFinal gets 1 at count 0 and 2 at count 4; on other rounds it is called with 0 only while
    // some pad flashes.
    if (blinkCount == 0)
        DispFinal(1);
    else if (blinkCount == 4)
        DispFinal(2);
    else if (anyFlash)
        DispFinal(0);
}

void TopmostTimeout()
{
    // 0 means no topmost message is timing out; otherwise the count falls by one per round, and at
    // 0 every topmost pad turns transparent, so 20 clears after 2 s.
    if (dispTopmostResetCnt == 0)
        return;
    if (--dispTopmostResetCnt == 0)
    {
        for (auto& d : dispTopmost)
            d = D_TRANS;
        DispFinal(0);
    }
}
} // namespace

void ShowStatusNotice(const juce::String& text, int seconds)
{
    statusNotice = text;
    // An empty text clears any notice at once, and negative seconds count as 0.
    noticeRounds = text.isEmpty() ? 0 : juce::jmax(0, seconds) * 10;
    seams().statusMon(FirstLine());
}

void Polling100ms()
{
    // Holds the same LOGIC_LOCK that TickProc takes, for the whole round.
    LOGIC_LOCK;
    // The notice count falls before the first line is built, so a 30-round notice shows on 29
    // rounds after the one that set it.
    if (noticeRounds > 0)
        --noticeRounds;
    seams().statusMon(FirstLine());
    seams().statusMon2(SecondLine());
    LongPresses();
    ServeQuitRequest();
    if (isReqExit == 1)
        seams().requestQuit();
    BlinkFlashDisp();
    TopmostTimeout();
}
