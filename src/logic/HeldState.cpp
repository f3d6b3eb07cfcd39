// Gesture state at rest: every variable a press sets and its release (or a
// cut) must clear, listed once. When every source has let go of every pad
// and note, each must hold its rest value; a variable added to a gesture
// belongs in this list.
#include "logic/Logic.h"
#include <functional>

namespace
{
// One entry: the variable's name and whether it is at rest. An array is
// checked element by element; the first element not at rest is named.
struct AtRest
{
    const char* name;
    bool isArray;
    std::function<int()> firstNotAtRest;    // -1 at rest, else the index (0 for a scalar)
};

template <typename T, size_t N, typename Pred>
std::function<int()> Each(T (&a)[N], Pred atRest)
{
    return [&a, atRest]() {
        for (size_t i = 0; i < N; ++i)
            if (!atRest(a[i]))
                return (int) i;
        return -1;
    };
}

std::function<int()> Scalar(std::function<bool()> atRest)
{
    return [atRest]() { return atRest() ? -1 : 0; };
}

const std::vector<AtRest>& AtRestList()
{
    static const std::vector<AtRest> list = {
        // The ledger.
        { "isPadOn", true, Each(isPadOn, [](u32 v) { return v == 0; }) },
        { "padHeldBy", true, Each(padHeldBy, [](u8 v) { return v == 0; }) },
        { "noteHeldBy", true, Each(noteHeldBy, [](u8 v) { return v == 0; }) },
        { "isCutRelease", false, Scalar([] { return !isCutRelease; }) },
        // Step pads: a step held by Shift stays selected on purpose.
        { "stepPhase", false, Scalar([] { return stepPhase == 0 || (stepPhase == 1 && isStepHold); }) },
        { "isStepPadTaken", true, Each(isStepPadTaken, [](u8 v) { return v == 0; }) },
        { "altEditStepNo", false, Scalar([] { return altEditStepNo == NONE; }) },
        { "isSuspendNEUT", false, Scalar([] { return isSuspendNEUT == 0; }) },
        { "isOneStepSel", false, Scalar([] { return isOneStepSel == 0; }) },
        // Notes sounding by key, keyboard pad and scale ring.
        { "isNotePlayedByKey", true, Each(isNotePlayedByKey, [](u32 v) { return v == 0; }) },
        { "noteByKeyboardPad", true, Each(noteByKeyboardPad, [](u8 v) { return v == NONE; }) },
        { "noteByCC", true, Each(noteByCC, [](u8 v) { return v == NONE; }) },
        // A step auditioned: a step held by Shift sounds on purpose.
        { "auditionedStep", false, Scalar([] { return AuditionedStep() == NONE || isStepHold; }) },
        { "stBaseKeyNo", false, Scalar([] { return stBaseKeyNo == NONE; }) },
        { "playedNoteOnM2", false, Scalar([] { return playedNoteOnM2 == NONE; }) },
        { "isKeyUp", false, Scalar([] { return isKeyUp == 0; }) },
        { "isKeyDown", false, Scalar([] { return isKeyDown == 0; }) },
        // Top, control and function pads.
        { "isTPMLock", false, Scalar([] { return isTPMLock == 0; }) },
        { "isShowLoop", false, Scalar([] { return isShowLoop == 0; }) },
        { "isMute", false, Scalar([] { return isMute == 0; }) },
        { "isFpPad", true, Each(isFpPad, [](u32 v) { return v == 0; }) },
        { "altStepPadsTaken", false, Scalar([] { return AltStepPadsTaken() == 0; }) },
        { "isPasteMode", false, Scalar([] { return CmdClipBoardState::isPasteMode == 0; }) },
        // Command and Property mode's up, down and enter pads.
        { "isCurUpExec", false, Scalar([] { return isCurUpExec == 0; }) },
        { "isCurDnExec", false, Scalar([] { return isCurDnExec == 0; }) },
        { "isEnterEn", false, Scalar([] { return isEnterEn == 0; }) },
        { "PropModeState::isCurUpExec", false, Scalar([] { return PropModeState::isCurUpExec == 0; }) },
        { "PropModeState::isCurDnExec", false, Scalar([] { return PropModeState::isCurDnExec == 0; }) },
        { "isDispItemName", false, Scalar([] { return isDispItemName == 0; }) },
        // Scale mode.
        { "rotState", false, Scalar([] { return rotState == 0; }) },
        { "isFitSaveAvail", false, Scalar([] { return isFitSaveAvail == 0; }) },
        { "fitSavePress", false, Scalar([] { return !FitSavePressTaken(); }) },
        { "fitToScalePhase", false, Scalar([] { return fitToScalePhase % 2 == 0; }) },
        { "selKeyNo", false, Scalar([] { return selKeyNo == NONE; }) },
        { "isSelTone", true, Each(isSelTone, [](u32 v) { return v == 0; }) },
        { "isKeyTone", true, Each(isKeyTone, [](u32 v) { return v == 0; }) },
        { "noteCnt", true, Each(noteCnt, [](u8 v) { return v == 0; }) },
    };
    return list;
}
}  // namespace

bool HeldInputAtRest(std::string* why)
{
    LOGIC_LOCK;
    bool atRest = true;
    for (const AtRest& v : AtRestList())
    {
        const int i = v.firstNotAtRest();
        if (i < 0)
            continue;
        atRest = false;
        if (why == nullptr)
            return false;
        if (!why->empty())
            *why += " ";
        *why += v.name;
        if (v.isArray)
            *why += "[" + std::to_string(i) + "]";
    }
    return atRest;
}
