// Every gesture cut short, the whole class at once: for every view mode the
// player can be in (with the menus and items that change what the pads do),
// every pad of the grid and every way to leave the mode or cut the gesture
// (the Mode pad, a function pad with each function, a change of a function
// pad's assignment, a change of the controller type, a focus loss while a
// computer key holds the pad), the pad is pressed, the gesture is cut, and
// the pad is let go. Then, with nothing held:
// - every note that went out has had its note-off on the same channel;
// - the release alone changed no sequence data once its press was cut off;
// - no flag that lights a pad while it is held is left set.
#include "PadRig.h"
#include "app/MainComponent.h"
#include "platform/PlatformIF.h"
#include "settings/SettingWindow.h"
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

using namespace padrig;

namespace
{
// ---------------------------------------------------------------------------
// The table: where the press is taken

// One step of the way into a mode: press, release or tap a pad from the
// controller screen. FN_SNAPSHOT taps whichever function pad carries
// "Snapshot".
enum Op { PRESS, RELEASE, TAP };
constexpr u8 FN_SNAPSHOT = 200;
struct Step
{
    Op op;
    u8 pad;
};

struct ModeCase
{
    std::string name;
    viewMode_t mode;            // the mode the steps lead to
    std::vector<Step> steps;    // pads still pressed at the end stay held
};


const std::vector<Step> kToCommand { { PRESS, 9 }, { TAP, PAD_MODE }, { RELEASE, 9 } };
const std::vector<Step> kToScale { { PRESS, 47 }, { TAP, PAD_MODE }, { RELEASE, 47 } };
const std::vector<Step> kToProperty { { TAP, PAD_MODE } };

std::vector<Step> Then(const std::vector<Step>& into, std::initializer_list<Step> more)
{
    std::vector<Step> v = into;
    v.insert(v.end(), more);
    return v;
}

std::vector<ModeCase> ModeCases()
{
    std::vector<ModeCase> m;
    m.push_back({ "Main", VM_MAIN, {} });
    m.push_back({ "MainStepHeld", VM_MAIN, { { PRESS, 9 } } });
    m.push_back({ "MainKeyHeld", VM_MAIN, { { PRESS, 56 } } });
    m.push_back({ "MainShiftHeld", VM_MAIN, { { PRESS, PAD_SHIFT } } });
    m.push_back({ "MainPad39Held", VM_MAIN, { { PRESS, 39 } } });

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
    std::vector<Exit> e { { EXIT_MODE }, { EXIT_ASSIGN_OTHER }, { EXIT_ASSIGN_SELF }, { EXIT_CTRL_TYPE },
                          { EXIT_FOCUS } };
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
    }
    return "?";
}

// ---------------------------------------------------------------------------
// The pads pressed: 0..79, F1 with no function and with one of each kind.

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
struct SeqData
{
    std::vector<u8> bytes;
    static SeqData Take()
    {
        SeqData d;
        auto add = [&d](const void* p, size_t n) {
            const u8* b = static_cast<const u8*>(p);
            d.bytes.insert(d.bytes.end(), b, b + n);
        };
        add(sd, sizeof sd);
        add(td, sizeof td);
        add(midiCh, sizeof midiCh);
        add(chVol, sizeof chVol);
        add(chPrg, sizeof chPrg);
        add(&bpm, sizeof bpm);
        add(&syncOffset, sizeof syncOffset);
        add(&rootTone, sizeof rootTone);
        add(&scaleType, sizeof scaleType);
        add(userScaleTones, sizeof userScaleTones);
        add(scaleTonesSB, sizeof scaleTonesSB);
        return d;
    }
    bool operator==(const SeqData& o) const { return bytes == o.bytes; }
};

// The flags that light a pad while it is held, named when one is still set.
std::string HeldFlagsLeft()
{
    std::ostringstream s;
    auto flag = [&s](const char* name, bool set) {
        if (set)
            s << name << " ";
    };
    flag("Command isCurUpExec", isCurUpExec != 0);
    flag("Command isCurDnExec", isCurDnExec != 0);
    flag("Command isEnterEn", isEnterEn != 0);
    flag("Property isCurUpExec", PropModeState::isCurUpExec != 0);
    flag("Property isCurDnExec", PropModeState::isCurDnExec != 0);
    flag("isKeyUp", isKeyUp != 0);
    flag("isKeyDown", isKeyDown != 0);
    flag("isOneStepSel", isOneStepSel != 0);
    flag("isDispItemName", isDispItemName != 0);
    flag("stBaseKeyNo", stBaseKeyNo != 255);
    flag("playedNoteOnM2", playedNoteOnM2 != 255);
    flag("isShowLoop", isShowLoop != 0);
    flag("isMute", isMute != 0);
    flag("stepPhase 2/3", stepPhase == 2 || stepPhase == 3);
    flag("rotState", rotState != 0);
    flag("isFitSaveAvail", isFitSaveAvail != 0);
    flag("fitToScalePhase held", fitToScalePhase % 2 != 0);
    flag("selKeyNo", selKeyNo != 255);
    for (int i = 0; i < 4; ++i)
        flag("isFpPad", isFpPad[i] != 0);
    for (int t = 0; t < 12; ++t)
    {
        flag("isSelTone", isSelTone[t] != 0);
        flag("isKeyTone", isKeyTone[t] != 0);
        flag("noteCnt", noteCnt[t] != 0);
    }
    for (u8 n : noteByKeyboardPad)
        flag("noteByKeyboardPad", n != 255);
    for (u8 n : noteByCC)
        flag("noteByCC", n != 255);
    for (int n = 0; n < 128; ++n)
        flag("isNotePlayedByKey", isNotePlayedByKey[n] != 0);
    for (int p = 0; p < NUM_PADS; ++p)
        flag("isPadOn", isPadOn[p] != 0);
    return s.str();
}

// Every flag of HeldFlagsLeft cleared, for a fresh start.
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

// How the pad is pressed and let go.
enum Source { SCREEN, CONTROLLER, KEYS };

class GestureSweep : public PadTest, public testing::WithParamInterface<ModeCase>
{
protected:
    std::set<int> keysDown;
    int cases = 0;
    std::unique_ptr<PrefPageContents> prefPage;
    std::unique_ptr<ControllerPageContents> ctrlPage;

    void SetUp() override
    {
        PadTest::SetUp();
        pckeyCode.clear();
        MakePckeyMap();
        seams().isKeyDown = [this](int code) { return keysDown.count(code) != 0; };
    }

    void TearDown() override
    {
        std::printf("[ sweep    ] %s: %d cases\n", GetParam().name.c_str(), cases);
        prefPage.reset();
        ctrlPage.reset();
        PadTest::TearDown();
    }

    // A fresh start for every case: the default sequence with a note on
    // every step of the first block, the function pads as the case needs.
    void Fresh(const PadCase& pc, const Exit& x)
    {
        isTimerStart = false;
        midiCtrlType = 0;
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
        OpePCKey();     // the scan forgets keys of the last case
        isTimerStart = true;
        DispByOpe();
        rig.clearPorts();
    }

    void Run(const Step& s)
    {
        u8 pad = s.pad;
        if (pad == FN_SNAPSHOT)
            pad = fpIdxSnapShot < 4 ? (u8) (PAD_F1 + fpIdxSnapShot) : NONE;
        if (pad >= NUM_PADS)
            return;
        if (s.op != RELEASE)
            rig.press(pad);
        if (s.op != PRESS)
            rig.release(pad);
    }

    // The key that drives a pad in the current mode, nullptr when none does.
    std::string KeyOf(u8 pad)
    {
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
        else
            name = keyNameFunc[pad - PAD_F1].toStdString();
        return pckeyCode.count(name.c_str()) ? name : std::string();
    }

    void Key(const std::string& name, bool down)
    {
        const int code = pckeyCode.at(name.c_str());
        if (down)
            keysDown.insert(code);
        else
            keysDown.erase(code);
        OpePCKey();
    }

    // The controller's own message for a pad of a Launchpad MK1.
    void FromController(u8 pad, bool on)
    {
        // A release as a note-off: read with another type's map it is a
        // release there too (an APC mini takes every note-on as a press).
        const int v = on ? 127 : 0;
        const Bytes b = pad >= 64 && pad < 72 ? B({ 0xB0, 104 + pad - 64, v })
                                              : B({ on ? 0x90 : 0x80, Note(pad), v });
        ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(b.data(), (int) b.size())));
        rig.midiDev->handleAsyncUpdate();
    }

    void Cut(const Exit& x, u8 pad)
    {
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
            case EXIT_CTRL_TYPE:
            {
                if (!ctrlPage)
                    ctrlPage = std::make_unique<ControllerPageContents>();
                ctrlPage->ctrlType.setSelectedId((int) midiCtrlType + 1, juce::dontSendNotification);
                ctrlPage->ctrlType.setSelectedId(4, juce::sendNotificationSync);    // APC mini
                break;
            }
            case EXIT_FOCUS: RouteFocusLoss(nullptr); break;    // as the window does
        }
        (void) pad;
    }

    // Press or let go of the pad the way the source does.
    void Send(Source src, u8 pad, const std::string& key, bool down)
    {
        if (src == CONTROLLER)
            FromController(pad, down);
        else if (src == KEYS)
            Key(key, down);
        else if (down)
            rig.press(pad);
        else
            rig.release(pad);
    }

    void RunCase(const ModeCase& mc, const PadCase& pc, const Exit& x)
    {
        // Skip what is no gesture: the exit's own pad, the Mode pad cut by
        // itself, a pad no key drives (focus), a pad the controller lacks.
        if (x.kind == EXIT_FUNC && pc.pad == 77)
            return;
        if (x.kind == EXIT_MODE && pc.pad == PAD_MODE)
            return;
        const Source src = x.kind == EXIT_CTRL_TYPE ? CONTROLLER : x.kind == EXIT_FOCUS ? KEYS : SCREEN;

        Fresh(pc, x);
        for (const Step& s : mc.steps)
            Run(s);
        if (viewMode != mc.mode)
            return;     // the way in did not lead there (e.g. no Snapshot pad)
        if (isPadOn[pc.pad])
            return;     // the pad is one of the way's held pads
        const std::string key = src == KEYS ? KeyOf(pc.pad) : std::string();
        if (src == KEYS && key.empty())
            return;

        std::ostringstream what;
        what << mc.name << ": pad " << (int) pc.pad;
        if (pc.pad == PAD_F1)
            what << " (\"" << fpMenu[pc.f1] << "\")";
        what << ", cut by " << ExitName(x) << ": ";
        ++cases;

        Send(src, pc.pad, key, true);
        const viewMode_t pressedIn = viewMode;

        Cut(x, pc.pad);

        const SeqData before = SeqData::Take();
        const viewMode_t releasedIn = viewMode;
        Send(src, pc.pad, key, false);
        // The release is cut off from its press when it reaches another mode,
        // when the pad was let go already (a focus loss, a change of the
        // controller type), or when the function of the held pad changed.
        const bool isAssign = x.kind == EXIT_ASSIGN_OTHER || x.kind == EXIT_ASSIGN_SELF;
        const bool isCut = releasedIn != pressedIn || src != SCREEN || (isAssign && pc.pad >= PAD_F1);
        if (isCut && !(SeqData::Take() == before))
            Found(what.str() + "the release changed the sequence");

        // Let go of everything the way in holds, end a step held by Shift,
        // and stop.
        for (auto it = mc.steps.rbegin(); it != mc.steps.rend(); ++it)
            if (it->op == PRESS && isPadOn[it->pad])
                rig.release(it->pad);
        if (isStepHold)
            rig.tap(PAD_SHIFT);
        if (isPlay)
            rig.tap(PAD_PLAY);

        const auto left = NotesLeft(rig.inst());
        if (!left.empty())
            Found(what.str() + std::to_string(left.size()) + " notes left sounding, e.g. ch "
                  + std::to_string(left.begin()->first + 1) + " note " + std::to_string(left.begin()->second));
        const std::string flags = HeldFlagsLeft();
        if (!flags.empty())
            Found(what.str() + "left set with nothing held: " + flags);
    }

    std::vector<std::string> found;
    void Found(const std::string& s) { found.push_back(s); }
};

TEST_P(GestureSweep, NothingOutlivesACutGesture)
{
    const ModeCase& mc = GetParam();
    const auto pads = Pads();
    const auto exits = Exits(mc.mode);
    for (const PadCase& pc : pads)
        for (const Exit& x : exits)
            RunCase(mc, pc, x);
    std::string list;
    for (size_t k = 0; k < found.size() && k < 40; ++k)
        list += found[k] + "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " of " << cases << " cases went wrong:\n" << list;
}

void PrintTo(const ModeCase& mc, std::ostream* os)
{
    *os << mc.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, GestureSweep, testing::ValuesIn(ModeCases()),
                         [](const testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });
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
}  // namespace
