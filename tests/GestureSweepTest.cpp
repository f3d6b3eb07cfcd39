// Every gesture cut short, the whole class at once: for every view mode the
// player can be in (with the menus and items that change what the pads do,
// a trial paste pending, a step held into Property), every pad of the grid,
// a note of the external keyboard and the two arrow keys, and every way to
// cut the gesture (the Mode pad, a function pad with each function, a change
// of a function pad's assignment, a change of the controller type, a focus
// loss, the controller's input unplugged, disconnected or switched with the
// release still queued, the external keyboard unplugged or disconnected, a
// script taking the computer keys, the external keyboard or the controller),
// the pad is pressed from the source the cut concerns, the gesture is cut,
// the housekeeping runs on into long presses, and the pad is let go. Then:
// - the cut changed no sequence data (a pending trial paste is taken back);
// - the release alone changed no sequence data once its press was cut off;
// - with nothing held, every note that went out has had its note-off on the
//   same channel, and no flag that lights a pad while it is held is set.
// A second sweep has two sources hold the same pad.
#include "PadRig.h"
#include "app/ControllerScreen.h"
#include "app/MainComponent.h"
#include "platform/PlatformIF.h"
#include "script/JavaScript.h"
#include "settings/SettingWindow.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
// ---------------------------------------------------------------------------
// The table: where the press is taken

// One step of the way into a mode: press, release or tap a pad from the
// controller screen, press a step that makes a trial paste, or let a second
// pass. FN_SNAPSHOT taps whichever function pad carries "Snapshot".
enum Op { PRESS, RELEASE, TAP, TRIAL, WAIT };
constexpr u8 FN_SNAPSHOT = 200;
struct SweepStep
{
    Op op;
    u8 pad;
};

struct SweepCase
{
    std::string name;
    viewMode_t mode;            // the mode the steps lead to
    std::vector<SweepStep> steps;    // pads still pressed at the end stay held
};


const std::vector<SweepStep> kToCommand { { PRESS, 9 }, { TAP, PAD_MODE }, { RELEASE, 9 } };
const std::vector<SweepStep> kToScale { { PRESS, 47 }, { TAP, PAD_MODE }, { RELEASE, 47 } };
const std::vector<SweepStep> kToProperty { { TAP, PAD_MODE } };

std::vector<SweepStep> Then(const std::vector<SweepStep>& into, std::initializer_list<SweepStep> more)
{
    std::vector<SweepStep> v = into;
    v.insert(v.end(), more);
    return v;
}

std::vector<SweepCase> ModeCases()
{
    std::vector<SweepCase> m;
    m.push_back({ "Main", VM_MAIN, {} });
    m.push_back({ "MainStepHeld", VM_MAIN, { { PRESS, 9 } } });
    m.push_back({ "MainKeyHeld", VM_MAIN, { { PRESS, 56 } } });
    m.push_back({ "MainShiftHeld", VM_MAIN, { { PRESS, PAD_SHIFT } } });
    m.push_back({ "MainPad39Held", VM_MAIN, { { PRESS, 39 } } });
    // Step 0 copied with "Clipboard 1" on F4, F4 held again (paste mode) and
    // step 9 pressed: the trial paste at step 9 is pending.
    m.push_back({ "MainTrialPaste", VM_MAIN,
                  { { PRESS, 0 }, { TAP, 79 }, { RELEASE, 0 }, { WAIT, 0 }, { PRESS, 79 }, { TRIAL, 9 } } });
    // Property left on the Step menu's "MUTE/TIE Status"; in Main a step
    // pressed with Shift, then Shift let go: the step is held, taken by no
    // edit.
    m.push_back({ "MainStepHeldAfterPropMuteTie", VM_MAIN,
                  { { TAP, PAD_MODE }, { TAP, 63 }, { TAP, 54 }, { TAP, PAD_MODE }, { PRESS, PAD_SHIFT }, { PRESS, 9 },
                    { RELEASE, PAD_SHIFT } } });

    m.push_back({ "Command", VM_COMMAND, kToCommand });
    m.push_back({ "CommandStepHeld", VM_COMMAND, Then(kToCommand, { { PRESS, 12 } }) });
    for (u8 cmd : { 43, 44, 47, 51, 60, 63 })
    {
        m.push_back({ "Command" + std::to_string(cmd), VM_COMMAND, Then(kToCommand, { { TAP, cmd } }) });
    }

    m.push_back({ "Scale", VM_SCALE, kToScale });
    m.push_back({ "ScaleKeyHeld", VM_SCALE, Then(kToScale, { { PRESS, 56 } }) });
    m.push_back({ "ScaleFitHeld", VM_SCALE, Then(kToScale, { { PRESS, 77 } }) });
    m.push_back({ "ScaleToneHeld", VM_SCALE, Then(kToScale, { { PRESS, 11 } }) });
    for (u8 menu : { 7, 23, 31 })
    {
        m.push_back({ "ScaleMenu" + std::to_string(menu), VM_SCALE, Then(kToScale, { { TAP, menu } }) });
    }

    m.push_back({ "PropGeneral", VM_PROPERTY, kToProperty });
    m.push_back({ "PropStepHeld", VM_PROPERTY, Then(kToProperty, { { PRESS, 9 } }) });
    struct Item
    {
        u8 menu, item;
    };
    // The items whose pads act differently: the ones pad 56 executes or taps,
    // the plain values, the channel, the blocks, and every step item.
    static const Item items[] = { { 47, 42 }, { 47, 45 }, { 47, 46 }, { 47, 50 }, { 47, 54 },
                                  { 55, 45 }, { 55, 46 }, { 55, 53 }, { 55, 54 },
                                  { 63, 44 }, { 63, 45 }, { 63, 46 }, { 63, 53 }, { 63, 54 }, { 63, 60 } };
    m.push_back({ "PropTrack", VM_PROPERTY, Then(kToProperty, { { TAP, 55 } }) });
    m.push_back({ "PropStep", VM_PROPERTY, Then(kToProperty, { { TAP, 63 } }) });
    for (const Item& it : items)
    {
        m.push_back({ "Prop" + std::to_string(it.menu) + "Item" + std::to_string(it.item), VM_PROPERTY, Then(kToProperty, { { TAP, it.menu }, { TAP, it.item } }) });
    }
    // The step items with a step held: the bar editors and the note number.
    for (u8 item : { 45, 53, 60 })
    {
        m.push_back({ "Prop63Item" + std::to_string(item) + "StepHeld", VM_PROPERTY,
                      Then(kToProperty, { { TAP, 63 }, { TAP, item }, { PRESS, 9 } }) });
    }

    m.push_back({ "Snapshot", VM_SNAPSHOT, { { TAP, FN_SNAPSHOT } } });
    m.push_back({ "SnapshotStepHeld", VM_SNAPSHOT, { { TAP, FN_SNAPSHOT }, { PRESS, 9 } } });
    return m;
}

// ---------------------------------------------------------------------------
// The table: how the gesture is cut

enum ExitKind
{
    EXIT_MODE,          // tap the Mode pad
    EXIT_FUNC,          // tap F2 carrying a function
    EXIT_ASSIGN_OTHER,  // F2 takes over F1's function on the Preferences page
    EXIT_ASSIGN_SELF,   // F1 gets another function on the Preferences page
    EXIT_CTRL_TYPE,     // the Controller page switches to another type
    EXIT_FOCUS,         // the window loses the focus
    EXIT_CTRL_UNPLUG,   // the controller's input device is unplugged
    EXIT_CTRL_DISCONNECT,   // "( Disconnect )" chosen for the controller's input
    EXIT_CTRL_SWITCH,   // the controller's input switched, the release queued
    EXIT_EXT_UNPLUG,    // the external keyboard is unplugged
    EXIT_EXT_DISCONNECT,    // "( Disconnect )" chosen for the external keyboard
    EXIT_SCRIPT_KEYS,   // a script registers the computer-key events
    EXIT_SCRIPT_EXT,    // a script registers the external keyboard's event
    EXIT_SCRIPT_CTRL,   // the controller becomes "JavaScript-Controlled"
};

struct Exit
{
    ExitKind kind;
    u8 function = FP_NONE;  // EXIT_FUNC: the function of F2
};

// One function of each kind: the four clipboards act alike, the two
// alternative step pads, the two fit pads and the edit commands of a kind too.
const u8 kFunctions[] = { FP_CLIPBOARD1, FP_PROCEED, FP_SNAPSHOT, FP_MUTE, FP_PANIC, FP_FIT_UP,
                          12 /* Copy */, 13 /* Cut */, 15 /* Paste */, 19 /* Ripple Insert */,
                          20 /* Transpose Up */, 22 /* Reverse */, FP_SCRIPT };

// Function pads run their functions in Main and Snapshot mode only; in the
// other modes F2 is a fit pad (Scale), a paste filter (Command) or nothing,
// whatever it carries, so one function stands for all there.
std::vector<Exit> Exits(viewMode_t mode)
{
    std::vector<Exit> e { { EXIT_MODE },         { EXIT_ASSIGN_OTHER },    { EXIT_ASSIGN_SELF },
                          { EXIT_CTRL_TYPE },    { EXIT_FOCUS },           { EXIT_CTRL_UNPLUG },
                          { EXIT_CTRL_DISCONNECT }, { EXIT_CTRL_SWITCH },  { EXIT_EXT_UNPLUG },
                          { EXIT_EXT_DISCONNECT }, { EXIT_SCRIPT_KEYS },   { EXIT_SCRIPT_EXT },
                          { EXIT_SCRIPT_CTRL } };
    if (mode == VM_MAIN || mode == VM_SNAPSHOT)
        for (u8 f : kFunctions)
            e.push_back({ EXIT_FUNC, f });
    else
        e.push_back({ EXIT_FUNC, FP_MUTE });
    return e;
}

std::string ExitName(const Exit& x)
{
    switch (x.kind)
    {
        case EXIT_MODE: return "Mode pad";
        case EXIT_FUNC: return std::string("F2 \"") + fpMenu[x.function] + "\"";
        case EXIT_ASSIGN_OTHER: return "F1's function given to F2";
        case EXIT_ASSIGN_SELF: return "F1 given another function";
        case EXIT_CTRL_TYPE: return "controller type changed";
        case EXIT_FOCUS: return "focus lost";
        case EXIT_CTRL_UNPLUG: return "controller unplugged";
        case EXIT_CTRL_DISCONNECT: return "controller disconnected";
        case EXIT_CTRL_SWITCH: return "controller input switched, release queued";
        case EXIT_EXT_UNPLUG: return "external keyboard unplugged";
        case EXIT_EXT_DISCONNECT: return "external keyboard disconnected";
        case EXIT_SCRIPT_KEYS: return "script took the computer keys";
        case EXIT_SCRIPT_EXT: return "script took the external keyboard";
        case EXIT_SCRIPT_CTRL: return "script took the controller";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// The pads pressed: 0..79, F1 with no function and with one of each kind; a
// note of the external keyboard; the left and right arrow keys.

constexpr u8 PAD_EXT = 250, PAD_LEFT = 251, PAD_RIGHT = 252;
constexpr int EXT_NOTE = 60;
constexpr const char* CTRL_IN_2 = "Ctrl In 2";

struct PadCase
{
    u8 pad;
    u8 f1 = FP_NONE;    // the function F1 carries
};

std::vector<PadCase> Pads()
{
    std::vector<PadCase> p;
    for (u8 pad = 0; pad < NUM_PADS; ++pad)
        if (pad != PAD_F1)
            p.push_back({ pad });
    p.push_back({ PAD_F1, FP_NONE });
    for (u8 f : kFunctions)
        p.push_back({ PAD_F1, f });
    for (u8 pad : { PAD_EXT, PAD_LEFT, PAD_RIGHT })
        p.push_back({ pad });
    return p;
}

// ---------------------------------------------------------------------------
// What sounds: every note-on on the instrument port, until its note-off or
// an all-notes-off or all-sound-off on its channel (a "Panic !" pad sends
// those, which Sounding does not read).

std::set<std::pair<int, int>> NotesLeft(const ByteList& sent)
{
    std::set<std::pair<int, int>> on;
    for (const Bytes& m : sent)
    {
        if (m.size() != 3)
            continue;
        const int type = m[0] & 0xF0, ch = m[0] & 0x0F;
        if (type == 0x90 && m[2] > 0)
            on.insert({ ch, m[1] });
        else if (type == 0x80 || (type == 0x90 && m[2] == 0))
            on.erase({ ch, m[1] });
        else if (type == 0xB0 && (m[1] == 120 || m[1] == 123))
            for (int n = 0; n < 128; ++n)
                on.erase({ ch, n });
    }
    return on;
}

// The sequence data a release may change only where its press was taken.
// Held in place, not on the heap: the sweep takes it thousands of times, and
// under AddressSanitizer every fresh block of that size costs new pages.
constexpr size_t kSeqDataSize = sizeof sd + sizeof td + sizeof midiCh + sizeof chVol + sizeof chPrg + sizeof bpm
                                + sizeof syncOffset + sizeof rootTone + sizeof scaleType + sizeof userScaleTones
                                + sizeof scaleTonesSB;
struct SeqData
{
    std::array<u8, kSeqDataSize> bytes {};
    struct Part
    {
        const char* name;
        const void* at;
        size_t size;
    };
    static const std::vector<Part>& Parts()
    {
        static const std::vector<Part> parts { { "sd", sd, sizeof sd },
                 { "td", td, sizeof td },
                 { "midiCh", midiCh, sizeof midiCh },
                 { "chVol", chVol, sizeof chVol },
                 { "chPrg", chPrg, sizeof chPrg },
                 { "bpm", &bpm, sizeof bpm },
                 { "syncOffset", &syncOffset, sizeof syncOffset },
                 { "rootTone", &rootTone, sizeof rootTone },
                 { "scaleType", &scaleType, sizeof scaleType },
                 { "userScaleTones", userScaleTones, sizeof userScaleTones },
                 { "scaleTonesSB", scaleTonesSB, sizeof scaleTonesSB } };
        return parts;
    }
    static SeqData Take()
    {
        SeqData d;
        size_t at = 0;
        for (const Part& p : Parts())
        {
            if (at + p.size > d.bytes.size())
                std::abort();   // kSeqDataSize leaves out a part
            std::memcpy(d.bytes.data() + at, p.at, p.size);
            at += p.size;
        }
        return d;
    }
    // Where the first difference from o lies: " (sd track 0 step 9 byte 12)".
    std::string FirstDifference(const SeqData& o) const
    {
        size_t i = 0;
        while (i < bytes.size() && i < o.bytes.size() && bytes[i] == o.bytes[i])
            ++i;
        size_t base = 0;
        for (const Part& p : Parts())
        {
            if (i < base + p.size)
            {
                const size_t k = i - base;
                if (p.at == (const void*) sd)
                {
                    const size_t step = k / sizeof(stepData_t);
                    return " (sd track " + std::to_string(step / MAX_STEPS) + " step "
                           + std::to_string(step % MAX_STEPS) + " byte " + std::to_string(k % sizeof(stepData_t)) + ")";
                }
                return std::string(" (") + p.name + " byte " + std::to_string(k) + ")";
            }
            base += p.size;
        }
        return {};
    }
    bool operator==(const SeqData& o) const { return bytes == o.bytes; }
};

// The gesture state left on with nothing held (the logic's own list of
// every gesture state), empty when all of it is at rest.
std::string HeldFlagsLeft()
{
    std::string why;
    HeldInputAtRest(&why);
    return why;
}

// The flags the cases before may have left set, cleared for a fresh start.
void ClearHeldFlags()
{
    isCurUpExec = isCurDnExec = isEnterEn = 0;
    PropModeState::isCurUpExec = PropModeState::isCurDnExec = 0;
    isDispItemName = 0;
    isKeyUp = isKeyDown = 0;
    isOneStepSel = 0;
    playedNoteOnM2 = stBaseKeyNo = 255;
    isShowLoop = 0;
    rotState = 0;
    isFitSaveAvail = 0;
    selKeyNo = 255;
    for (auto& f : isFpPad)
        f = 0;
    for (int t = 0; t < 12; ++t)
        isSelTone[t] = isKeyTone[t] = noteCnt[t] = 0;
    for (auto& n : noteByCC)
        n = 255;
}

// How the pad is pressed and let go: the mouse on the on-screen controller,
// the controller's input port, a computer key, the external keyboard. The way
// into a mode is played on the controller (straight into the dispatcher).
enum Source { SCREEN, CONTROLLER, KEYS, EXT_KEYBOARD };

class GestureSweep : public PadTest, public testing::WithParamInterface<SweepCase>
{
protected:
    std::set<int> keysDown;
    int cases = 0;
    std::unique_ptr<PrefPageContents> prefPage;
    std::unique_ptr<ControllerPageContents> ctrlPage;
    std::unique_ptr<JavaScript> script;
    std::unique_ptr<ControllerScreen> screen;
    SeqData preTrial, afterTrial;   // around the way's trial paste, if it makes one
    bool hasTrial = false;
    bool isFocusLost = false;       // the window lost the keyboard focus

    void SetUp() override
    {
        PadTest::SetUp();
        pckeyCode.clear();
        MakePckeyMap();
        seams().isKeyDown = [this](int code) { return keysDown.count(code) != 0; };
        // A second controller input to switch to.
        rig.midi->addInput(CTRL_IN_2);
        rig.midiDev->poll();
        screen = std::make_unique<ControllerScreen>();
    }

    void TearDown() override
    {
        std::printf("[ sweep    ] %s: %d cases\n", GetParam().name.c_str(), cases);
        script.reset();
        screen.reset();
        prefPage.reset();
        ctrlPage.reset();
        PadTest::TearDown();
    }

    // The rig's two inputs present and open in their roles, as at the start.
    void PlugInputsBack()
    {
        MidiDev& dev = *rig.midiDev;
        bool added = false;
        for (const char* name : { CTRL_IN, KB_IN })
        {
            const auto ins = rig.midi->inputs();
            if (std::none_of(ins.begin(), ins.end(), [&](const MidiPortInfo& d) { return d.name == name; }))
            {
                rig.midi->addInput(name);
                added = true;
            }
        }
        if (added)
            dev.poll();
        if (dev.midiInCtrl.name != CTRL_IN)
            dev.selectDevice(dev.midiInCtrl, true, CTRL_IN);
        if (dev.midiInExtKb.name != KB_IN)
            dev.selectDevice(dev.midiInExtKb, true, KB_IN);
    }

    // A fresh start for every case: the default sequence with a note on
    // every step of the first block, the function pads as the case needs.
    void Fresh(const PadCase& pc, const Exit& x)
    {
        isTimerStart = false;
        midiCtrlType = 0;
        regEvents = E_STARTUP | E_PLAYBACK;
        PlugInputsBack();
        if (viewMode != VM_MAIN)
            ModeSwitch(VM_MAIN);
        InitLogic();    // the pad maps of the type too
        // What the modes keep between visits starts as at program start.
        propMenu = 47;
        songProp = trkProp = stepProp = stateBuf = 255;
        scaleMenu = 255;
        isMute = 0;
        undoState = 0;
        ClearHeldFlags();
        for (u8 s = 0; s < 32; ++s)
            SetNotes(0, s, { 60 + s % 12 });
        fpIdx[0] = pc.f1;
        fpIdx[1] = x.kind == EXIT_FUNC ? x.function : (u8) FP_NONE;
        // "Snapshot" on F3 unless F1 or F2 carries it; F4 keeps its default.
        fpIdx[2] = (pc.f1 == FP_SNAPSHOT || fpIdx[1] == FP_SNAPSHOT) ? FP_NONE : FP_SNAPSHOT;
        fpIdx[3] = 1;
        InitFuncPad();
        keysDown.clear();
        pckey32mode = 0;
        isFocusLost = false;
        OpePCKey();     // the scan forgets keys of the last case
        for (int p = 0; p < NUM_PADS; ++p)
        {
            padPressTime[p] = 0;    // and the housekeeping its long presses
            isPadLp[p] = 0;
        }
        rig.status1.clear();
        rig.status2.clear();
        rig.nowMs += 1000;
        isTimerStart = true;
        DispByOpe();
        // The sweep reads no controller output: the paced sender's picture
        // goes on out in its own time, not waited for (a low-priority thread
        // on a busy machine, thousands of times a case).
        rig.midi->clearSent();
        hasTrial = false;
    }

    void Run(const SweepStep& s)
    {
        if (s.op == WAIT)
        {
            rig.nowMs += 1000;
            return;
        }
        u8 pad = s.pad;
        if (pad == FN_SNAPSHOT)
            pad = fpIdxSnapShot < 4 ? (u8) (PAD_F1 + fpIdxSnapShot) : NONE;
        if (pad >= NUM_PADS)
            return;
        if (s.op == TRIAL)
        {
            preTrial = SeqData::Take();
            rig.press(pad);
            afterTrial = SeqData::Take();
            hasTrial = !(preTrial == afterTrial);
            return;
        }
        if (s.op != RELEASE)
            rig.press(pad);
        if (s.op != PRESS)
            rig.release(pad);
    }

    // The key that drives a pad in the current mode, empty when none does.
    std::string KeyOf(u8 pad)
    {
        if (pad == PAD_LEFT)
            return "LFT";
        if (pad == PAD_RIGHT)
            return "RGT";
        std::string name;
        const bool stepsOnly = viewMode == VM_COMMAND || viewMode == VM_PROPERTY;
        if (pad < 64)
        {
            const int base = (pckey32mode == 1 || stepsOnly) ? 0 : 32;
            if (pad < base || pad >= base + 32)
                return {};
            name = keyName32[pad - base].toStdString();
        }
        else if (pad < 72)
            name = keyNameTop[pad - 64].toStdString();
        else if (pad < PAD_MODE)
            name = keyNameCtrl[pad - 72].toStdString();
        else if (pad == PAD_MODE)
            return {};
        else if (pad < NUM_PADS)
            name = keyNameFunc[pad - PAD_F1].toStdString();
        else
            return {};
        return pckeyCode.count(name.c_str()) ? name : std::string();
    }

    // A key goes down or up: the window's key handler routes the change.
    // Without the focus the window hears no key: a key let go then is seen
    // only at the next key event.
    void Key(const std::string& name, bool down)
    {
        const int code = pckeyCode.at(name.c_str());
        if (down)
            keysDown.insert(code);
        else
            keysDown.erase(code);
        if (!isFocusLost)
            RouteKeyStateChange(nullptr, down);
    }

    // A message from an input port, dispatched as the message thread does;
    // false when the port is not open (unplugged or deselected).
    bool FromPort(const char* port, const Bytes& b)
    {
        if (!rig.midi->inject(port, juce::MidiMessage(b.data(), (int) b.size())))
            return false;
        rig.midiDev->handleAsyncUpdate();
        return true;
    }

    // The controller's own message for a pad of a Launchpad MK1. A release
    // as a note-off: read with another type's map it is a release there too
    // (an APC mini takes every note-on as a press).
    static Bytes ControllerMessage(u8 pad, bool on)
    {
        const int v = on ? 127 : 0;
        return pad >= 64 && pad < 72 ? B({ 0xB0, 104 + pad - 64, v }) : B({ on ? 0x90 : 0x80, Note(pad), v });
    }

    static Bytes ExternalMessage(bool on) { return on ? B({ 0x90, EXT_NOTE, 100 }) : B({ 0x80, EXT_NOTE, 0 }); }

    // The script takes inputs: a run that registers their events.
    void ScriptRegisters(u32 events)
    {
        if (!script)
        {
            script = std::make_unique<JavaScript>("Zelto.js");
            // Events are recorded, never delivered: no run but the ones here.
            seams().raiseEvent = [this](u32 e, int d) { rig.events.push_back({ e, d }); };
        }
        script->codeDocument.replaceAllContent("zelto.regEvents = zelto.regEvents | " + juce::String((int) events)
                                               + ";\n");
        script->eventType = E_TESTRUN;
        script->eventMsg = 0;
        script->runScript();
        ASSERT_EQ(regEvents.load() & events, events);
    }

    void ControllerType(u32 type)
    {
        if (!ctrlPage)
            ctrlPage = std::make_unique<ControllerPageContents>();
        ctrlPage->ctrlType.setSelectedId((int) midiCtrlType + 1, juce::dontSendNotification);
        ctrlPage->ctrlType.setSelectedId((int) type + 1, juce::sendNotificationSync);
    }

    // Cut the gesture. The controller's switch to another port carries the
    // held pad's release, queued before the switch: it is sent here.
    void Cut(const Exit& x, u8 pad)
    {
        MidiDev& dev = *rig.midiDev;
        switch (x.kind)
        {
            case EXIT_MODE: rig.tap(PAD_MODE); break;
            case EXIT_FUNC: rig.tap(77); break;
            case EXIT_ASSIGN_OTHER:
            case EXIT_ASSIGN_SELF:
            {
                // The page shows the assignments of this case first.
                if (!prefPage)
                    prefPage = std::make_unique<PrefPageContents>();
                for (int k = 0; k < 4; ++k)
                    prefPage->funcPad[(size_t) k].setSelectedId(fpIdx[k] + 1, juce::dontSendNotification);
                const int i = x.kind == EXIT_ASSIGN_OTHER ? 1 : 0;
                u8 f = x.kind == EXIT_ASSIGN_OTHER ? fpIdx[0] : (u8) ((fpIdx[0] + 1) % FP_COUNT);
                if (x.kind == EXIT_ASSIGN_OTHER && f == FP_NONE)
                    f = FP_MUTE;
                prefPage->funcPad[(size_t) i].setSelectedId(f + 1, juce::sendNotificationSync);
                break;
            }
            case EXIT_CTRL_TYPE: ControllerType(3); break;     // APC mini
            case EXIT_SCRIPT_CTRL:
                regEvents = regEvents.load() | E_MIDIIN_CTRL;
                ControllerType(5);                              // "JavaScript-Controlled"
                break;
            case EXIT_FOCUS:
                RouteFocusLoss(nullptr);    // as the window does
                isFocusLost = true;
                break;
            case EXIT_CTRL_UNPLUG:
                rig.midi->removeInput(CTRL_IN);
                dev.poll();
                break;
            case EXIT_CTRL_DISCONNECT: dev.selectDevice(dev.midiInCtrl, true, ""); break;
            case EXIT_CTRL_SWITCH:
            {
                const Bytes b = ControllerMessage(pad, false);
                ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(b.data(), (int) b.size())));
                dev.selectDevice(dev.midiInCtrl, true, CTRL_IN_2);
                dev.handleAsyncUpdate();
                break;
            }
            case EXIT_EXT_UNPLUG:
                rig.midi->removeInput(KB_IN);
                dev.poll();
                break;
            case EXIT_EXT_DISCONNECT: dev.selectDevice(dev.midiInExtKb, true, ""); break;
            case EXIT_SCRIPT_KEYS: ScriptRegisters(E_PCKEY_DN | E_PCKEY_UP); break;
            case EXIT_SCRIPT_EXT: ScriptRegisters(E_MIDIIN_EXT); break;
        }
    }

    // The left mouse button goes down or up on a pad of the screen.
    void Mouse(u8 pad, bool down)
    {
        const juce::Point<float> p = screen->pads[pad]->getBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), p,
                                 down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, screen.get(),
                                 screen.get(), now, p, now, 1, false);
        if (down)
            screen->mouseDown(e);
        else
            screen->mouseUp(e);
    }

    // Press or let go of the pad the way the source does; false when the
    // source can no longer send it (its port is gone).
    bool Send(Source src, u8 pad, const std::string& key, bool down)
    {
        switch (src)
        {
            case CONTROLLER: return FromPort(CTRL_IN, ControllerMessage(pad, down));
            case EXT_KEYBOARD: return FromPort(KB_IN, ExternalMessage(down));
            case KEYS: Key(key, down); return true;
            case SCREEN: Mouse(pad, down); return true;
        }
        return true;
    }

    // The source a cut acts on, for a pad of the grid.
    static Source SourceFor(ExitKind k)
    {
        if (k == EXIT_CTRL_TYPE || k == EXIT_SCRIPT_CTRL || k == EXIT_CTRL_UNPLUG || k == EXIT_CTRL_DISCONNECT
            || k == EXIT_CTRL_SWITCH)
            return CONTROLLER;
        if (k == EXIT_FOCUS || k == EXIT_SCRIPT_KEYS)
            return KEYS;
        return SCREEN;
    }

    // Does the cut apply to a press of this kind of pad?
    static bool Applies(ExitKind k, u8 pad)
    {
        const bool ext = k == EXIT_EXT_UNPLUG || k == EXIT_EXT_DISCONNECT || k == EXIT_SCRIPT_EXT;
        const bool ctrlPort = k == EXIT_CTRL_UNPLUG || k == EXIT_CTRL_DISCONNECT || k == EXIT_CTRL_SWITCH
                              || k == EXIT_SCRIPT_CTRL;
        if (pad < NUM_PADS)
            return !ext;
        if (pad == PAD_EXT)
            return !ctrlPort && k != EXIT_SCRIPT_KEYS;
        return !ext && !ctrlPort;   // the arrow keys
    }

    // Does the cut end the way's presses (every press, or the controller's)?
    static bool EndsTheWay(ExitKind k)
    {
        return k == EXIT_FOCUS || k == EXIT_CTRL_TYPE || k == EXIT_SCRIPT_CTRL || k == EXIT_CTRL_UNPLUG
               || k == EXIT_CTRL_DISCONNECT || k == EXIT_CTRL_SWITCH;
    }

    // The sequence once a pending trial paste is taken back: what the trial
    // changed goes back to what it was, unless edited since.
    SeqData TrialTakenBack(const SeqData& now) const
    {
        SeqData d = now;
        for (size_t i = 0; i < d.bytes.size(); ++i)
            if (afterTrial.bytes[i] != preTrial.bytes[i] && now.bytes[i] == afterTrial.bytes[i])
                d.bytes[i] = preTrial.bytes[i];
        return d;
    }

    // The cut changed no sequence data, or took back what the press changed
    // (a scale shown for saving goes back to the one edited). A pending trial
    // paste must be taken back when the cut ends the way's presses, and may
    // be when it ends the press that made it.
    void CheckCutKeepsTheSequence(const SeqData& beforePress, const SeqData& before, bool mustTakeBack,
                                  bool mayTakeBack)
    {
        const SeqData now = SeqData::Take();
        const bool kept = now == before || now == beforePress;
        if (!hasTrial)
        {
            if (!kept)
                Found("the cut changed the sequence", now.FirstDifference(before));
            return;
        }
        const bool takenBack = now == preTrial || now == TrialTakenBack(before) || now == TrialTakenBack(beforePress);
        if (mustTakeBack ? takenBack : (kept || (mayTakeBack && takenBack)))
            return;
        Found(mustTakeBack && kept ? "the cut kept the trial paste" : "the cut changed the sequence",
              now.FirstDifference(mustTakeBack ? preTrial : before));
    }

    // Let go of everything the way in holds, end a step held by Shift, and
    // stop; then check that nothing sounds and no held flag is left.
    void LetGoAndCheck(const SweepCase& mc)
    {
        for (auto it = mc.steps.rbegin(); it != mc.steps.rend(); ++it)
            if ((it->op == PRESS || it->op == TRIAL) && isPadOn[it->pad])
                rig.release(it->pad);
        if (isStepHold)
            rig.tap(PAD_SHIFT);
        if (isPlay)
            rig.tap(PAD_PLAY);

        const auto left = NotesLeft(rig.inst());
        if (!left.empty())
            Found("notes left sounding", ": " + std::to_string(left.size()) + ", e.g. ch "
                  + std::to_string(left.begin()->first + 1) + " note " + std::to_string(left.begin()->second));
        const std::string flags = HeldFlagsLeft();
        if (!flags.empty())
            Found("left set with nothing held", ": " + flags);
    }

    // The ledger agrees with the source: a press it holds is held or was
    // cut; once it let go, the ledger holds nothing of it.
    void CheckLedger(Source src, u8 pad, bool down)
    {
        u8 bit = 0, held = 0, cut = 0;
        if (src == EXT_KEYBOARD)
        {
            bit = InBit(IN_EXTKB);
            held = noteHeldBy[EXT_NOTE];
            cut = noteCutBy[EXT_NOTE];
        }
        else if (pad < NUM_PADS)
        {
            bit = InBit(src == SCREEN ? IN_SCREEN : src == CONTROLLER ? IN_CONTROLLER : IN_PCKEY);
            held = padHeldBy[pad];
            cut = padCutBy[pad];
        }
        if (bit == 0)
            return;     // the arrow keys hold no pad
        if (down && ((held | cut) & bit) == 0)
            Found("the ledger lost the press", "");
        if (!down && (held & bit) != 0)
            Found("the ledger holds the press after its release", "");
    }

    // The housekeeping runs on for 1.3 s: a pad held that long repeats its
    // long press.
    static void OnIntoLongPresses()
    {
        for (int k = 0; k < 13; ++k)
            Polling100ms();
    }

    // Into the case's mode; false when the way does not lead there.
    bool Enter(const SweepCase& mc)
    {
        for (const SweepStep& s : mc.steps)
            Run(s);
        return viewMode == mc.mode;
    }

    std::string Name(const SweepCase& mc, const PadCase& pc)
    {
        std::ostringstream what;
        what << mc.name << ": ";
        if (pc.pad == PAD_EXT)
            what << "external key " << EXT_NOTE;
        else if (pc.pad == PAD_LEFT || pc.pad == PAD_RIGHT)
            what << "arrow key " << KeyOf(pc.pad);
        else
            what << "pad " << (int) pc.pad;
        if (pc.pad == PAD_F1)
            what << " (\"" << fpMenu[pc.f1] << "\")";
        return what.str();
    }

    // Every pad of the mode, cut every way. A switch of the controller's type
    // (to another type, or to the script's) paces its clears through the
    // controller's own sender thread: those cuts are a test of their own,
    // which ThreadSanitizer runs; the others start no thread.
    void SweepCuts(bool typeSwitches)
    {
        const SweepCase& mc = GetParam();
        const auto pads = Pads();
        const auto exits = Exits(mc.mode);
        for (const PadCase& pc : pads)
            for (const Exit& x : exits)
                if ((x.kind == EXIT_CTRL_TYPE || x.kind == EXIT_SCRIPT_CTRL) == typeSwitches)
                    RunCase(mc, pc, x);
        Report();
    }

    void RunCase(const SweepCase& mc, const PadCase& pc, const Exit& x)
    {
        // Skip what is no gesture: the exit's own pad, the Mode pad cut by
        // itself, a pad no key drives (keys), a cut of another source.
        if (x.kind == EXIT_FUNC && pc.pad == 77)
            return;
        if (x.kind == EXIT_MODE && pc.pad == PAD_MODE)
            return;
        if (!Applies(x.kind, pc.pad))
            return;
        Source src = pc.pad == PAD_EXT ? EXT_KEYBOARD : pc.pad >= NUM_PADS ? KEYS : SourceFor(x.kind);

        Fresh(pc, x);
        if (!Enter(mc))
            return;
        if (pc.pad < NUM_PADS && isPadOn[pc.pad])
            return;     // the pad is one of the way's held pads
        std::string key = src == KEYS ? KeyOf(pc.pad) : std::string();
        if (src == KEYS && key.empty())
        {
            // No key drives the pad here: a focus loss cuts a pad the screen
            // holds; the script takes no pad of its keys.
            if (x.kind != EXIT_FOCUS)
                return;
            src = SCREEN;
        }

        where = Name(mc, pc);
        how = "cut by " + ExitName(x);
        ++cases;

        const SeqData beforePress = SeqData::Take();
        const bool pressSent = Send(src, pc.pad, key, true);
        if (pressSent)
            CheckLedger(src, pc.pad, true);
        const viewMode_t pressedIn = viewMode;

        const SeqData before = SeqData::Take();
        Cut(x, pc.pad);
        const viewMode_t releasedIn = viewMode;
        const bool modeChanged = releasedIn != pressedIn;
        // Held pads that the cut ended must not go on into long presses.
        if (modeChanged || EndsTheWay(x.kind))
            OnIntoLongPresses();

        // The release is cut off from its press when it reaches another mode,
        // when the cut let go of it (a focus loss, a change of the controller
        // type, a port gone or taken by the script), or when the function of
        // the held pad changed. A port switched carried the release already.
        const bool isAssign = x.kind == EXIT_ASSIGN_OTHER || x.kind == EXIT_ASSIGN_SELF;
        const bool isCut = modeChanged || !(x.kind == EXIT_MODE || x.kind == EXIT_FUNC || isAssign)
                           || (isAssign && pc.pad >= PAD_F1 && pc.pad < NUM_PADS);
        const bool edits = x.kind == EXIT_FUNC && x.function >= 13 && x.function <= 22;
        if (!edits)
            CheckCutKeepsTheSequence(beforePress, before, modeChanged || EndsTheWay(x.kind), isCut);
        const SeqData afterCut = SeqData::Take();

        if (x.kind != EXIT_CTRL_SWITCH)
            Send(src, pc.pad, key, false);
        CheckLedger(src, pc.pad, false);
        if (isCut && !(SeqData::Take() == afterCut))
            Found("the release changed the sequence", SeqData::Take().FirstDifference(afterCut));

        LetGoAndCheck(mc);
    }

    // What went wrong, by kind (the cut and the fault), with a few cases each.
    std::string where, how;     // the case: mode and pad; the cut
    std::vector<std::string> kinds;
    std::map<std::string, std::vector<std::string>> found;
    void Found(const std::string& problem, const std::string& detail = {})
    {
        const std::string kind = how + ": " + problem;
        auto& list = found[kind];
        if (list.empty())
            kinds.push_back(kind);
        list.push_back(where + detail);
    }

    void Report()
    {
        std::ostringstream s;
        size_t n = 0;
        for (const std::string& kind : kinds)
        {
            const auto& list = found[kind];
            n += list.size();
            s << list.size() << " x " << kind << ", e.g.:\n";
            for (size_t k = 0; k < list.size() && k < 3; ++k)
                s << "    " << list[k] << "\n";
        }
        EXPECT_TRUE(found.empty()) << n << " finds in " << cases << " cases:\n" << s.str();
    }
};

TEST_P(GestureSweep, NothingOutlivesACutGesture)
{
    SweepCuts(false);
}

TEST_P(GestureSweep, NothingOutlivesAGestureCutByAControllerTypeSwitchThreaded)
{
    SweepCuts(true);
}

// Two sources hold one pad: the screen and the controller, the controller and
// a computer key, a computer key and the screen. Either lets go first, or a
// cut comes while both hold it. The second source's press and release
// neither end what the first's press started; once both let go nothing is
// left; a cut changes no sequence data, nor do the releases after it.
TEST_P(GestureSweep, ASecondSourceOnTheSamePadEndsNothingOfTheFirst)
{
    const SweepCase& mc = GetParam();
    struct Pair
    {
        Source first, second;
    };
    static const Pair pairs[] = { { SCREEN, CONTROLLER }, { CONTROLLER, KEYS }, { KEYS, SCREEN } };
    enum Variant { SECOND_LETS_GO_FIRST, FIRST_LETS_GO_FIRST, CUT_FOCUS, CUT_UNPLUG, CUT_MODE };
    static const char* const variantNames[] = { "the second lets go first", "the first lets go first",
                                                "focus lost", "controller unplugged", "Mode pad" };
    static const char* const sourceNames[] = { "screen", "controller", "key", "external keyboard" };

    for (u8 pad = 0; pad < NUM_PADS; ++pad)
        for (const Pair& pair : pairs)
            for (int v = SECOND_LETS_GO_FIRST; v <= CUT_MODE; ++v)
            {
                const bool withController = pair.first == CONTROLLER || pair.second == CONTROLLER;
                if ((v == CUT_UNPLUG && !withController) || (v == CUT_MODE && pad == PAD_MODE))
                    continue;
                Fresh({ pad }, { EXIT_MODE });
                if (!Enter(mc) || isPadOn[pad])
                    continue;
                const std::string key = KeyOf(pad);
                if ((pair.first == KEYS || pair.second == KEYS) && key.empty())
                    continue;
                where = Name(mc, { pad });
                how = std::string("held from the ") + sourceNames[pair.first] + " and the " + sourceNames[pair.second]
                      + ", " + variantNames[v];
                ++cases;

                const SeqData beforePress = SeqData::Take();
                Send(pair.first, pad, key, true);
                const viewMode_t mode = viewMode;
                const auto firstNotes = NotesLeft(rig.inst());
                const u32 phase = stepPhase;
                // Still there: the pad held, the first press's notes, its phase.
                auto firstStillThere = [&](const char* when) {
                    if (viewMode != mode)
                        return;
                    const auto now = NotesLeft(rig.inst());
                    if (!std::includes(now.begin(), now.end(), firstNotes.begin(), firstNotes.end()))
                        Found(std::string("the second source's ") + when + " ended the first's notes");
                    if (stepPhase != phase)
                        Found(std::string("the second source's ") + when + " changed stepPhase",
                              " from " + std::to_string(phase) + " to " + std::to_string(stepPhase));
                    if (!isPadOn[pad])
                        Found(std::string("the pad counts as let go after the second source's ") + when);
                };
                Send(pair.second, pad, key, true);
                firstStillThere("press");

                const SeqData before = SeqData::Take();
                const viewMode_t modeBeforeCut = viewMode;
                bool isCut = false;
                if (v == CUT_FOCUS)
                    Cut({ EXIT_FOCUS }, pad);
                else if (v == CUT_UNPLUG)
                    Cut({ EXIT_CTRL_UNPLUG }, pad);
                else if (v == CUT_MODE)
                    Cut({ EXIT_MODE }, pad);
                if (v >= CUT_FOCUS)
                {
                    // A controller unplugged ends the way's presses, but
                    // leaves the screen's or the key's press held: its long
                    // presses and its release go on.
                    isCut = v == CUT_FOCUS || viewMode != modeBeforeCut;
                    if (isCut)
                        OnIntoLongPresses();
                    CheckCutKeepsTheSequence(beforePress, before, isCut, true);
                }
                const SeqData afterCut = SeqData::Take();

                if (v == FIRST_LETS_GO_FIRST)
                {
                    Send(pair.first, pad, key, false);
                    Send(pair.second, pad, key, false);
                }
                else
                {
                    Send(pair.second, pad, key, false);
                    if (v == SECOND_LETS_GO_FIRST)
                        firstStillThere("release");
                    Send(pair.first, pad, key, false);
                }
                if (isCut && !(SeqData::Take() == afterCut))
                    Found("a release after the cut changed the sequence", SeqData::Take().FirstDifference(afterCut));
                LetGoAndCheck(mc);
            }
    Report();
}

void PrintTo(const SweepCase& mc, std::ostream* os)
{
    *os << mc.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, GestureSweep, testing::ValuesIn(ModeCases()),
                         [](const testing::TestParamInfo<SweepCase>& i) { return std::string(i.param.name); });
}  // namespace

// ---------------------------------------------------------------------------
// What the sweep found, one case each.

namespace
{
using SweepFinds = PadTest;

// Scale mode: a key held while a tone edit moves it onto another note. Its
// release puts out the tone its press lit (the lower ring shows held keys),
// not the tone of its new note.
TEST_F(SweepFinds, ScaleKeyReleasePutsOutTheToneItsPressLit)
{
    press(47);
    tap(PAD_MODE);
    release(47);
    ASSERT_EQ(viewMode, VM_SCALE);
    const int tone = (key2note[0][0] - rootTone + 12) % 12;
    press(KEY2PAD[0]);
    ASSERT_EQ(isKeyTone[tone], 1u);
    tap(1);                         // tone 10 joins the scale: the layout moves
    ASSERT_NE((key2note[0][0] - rootTone + 12) % 12, tone);
    rig.clearPorts();
    release(KEY2PAD[0]);
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(isKeyTone[t], 0u) << "tone " << t;
    EXPECT_EQ(LastLed(rig.ctrl(), P_CC_LOWER[tone]), Led(P_CC_LOWER[tone], OFF)) << Hex(rig.ctrl());
}

// Property mode, a bar item of the Step menu: the down pad pressed with no
// step selected steps the item (and lights); a step is held meanwhile, which
// makes pads 32..63 bar levels, and the down pad is let go. Its release must
// put out the light its press lit.
TEST_F(SweepFinds, PropertyDownPadLetGoWhileAStepIsHeldGoesDark)
{
    SetNotes(0, 9, { 60 });
    tap(PAD_MODE);
    tap(63);    // the Step menu
    tap(53);    // "Velocity", a bar item
    ASSERT_EQ(viewMode, VM_PROPERTY);
    press(48);
    ASSERT_NE(PropModeState::isCurDnExec, 0u);
    press(9);
    ASSERT_NE(stepSelBegin, NONE);
    release(48);
    release(9);
    EXPECT_EQ(PropModeState::isCurDnExec, 0u);
    std::string why;
    EXPECT_TRUE(HeldInputAtRest(&why)) << why;
}

// Main: a range left selected, a key played (keyboard play), a step pressed
// to take the key's note, then Loop: the range becomes the loop and the edit
// ends. The step the keys took must go with it, or a later edit finds it set.
TEST_F(SweepFinds, LoopDuringKeyboardPlayEndsTheStepTheKeysTook)
{
    press(3);
    press(7);
    release(7);
    release(3);
    ASSERT_EQ(stepSelBegin, 3);
    ASSERT_EQ(stepSelEnd, 7);
    press(48);
    ASSERT_EQ(stepPhase, 3u);
    press(0);
    ASSERT_NE(altEditStepNo, NONE);
    press(PAD_LOOP);
    release(PAD_LOOP);
    release(48);
    release(0);
    EXPECT_EQ(altEditStepNo, NONE);
    std::string why;
    EXPECT_TRUE(HeldInputAtRest(&why)) << why;
}

// Main: a key held on pad 40, then Mode: Property cuts the key's press. A
// long press of that pad (its press cut) must neither change the selected
// item nor light the up pad for good.
TEST_F(SweepFinds, PropertyLongPressOfACutUpPadLightsNothing)
{
    press(40);
    tap(PAD_MODE);
    ASSERT_EQ(viewMode, VM_PROPERTY);
    tap(55);    // the Track menu
    if (trkProp != 46)
        tap(46);    // an item of it
    ASSERT_EQ(trkProp, 46);
    rig.longPress(40);
    EXPECT_EQ(PropModeState::isCurUpExec, 0u);
    release(40);
    EXPECT_EQ(PropModeState::isCurUpExec, 0u);
    std::string why;
    EXPECT_TRUE(HeldInputAtRest(&why)) << why;
}
}  // namespace

}  // namespace padrig
