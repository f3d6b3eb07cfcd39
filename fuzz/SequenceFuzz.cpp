// The sequence image through the loader, playback with pad events, and the
// exit write: random and mutated 7244-byte images. Every loaded field must be
// in range, the image written back must load to itself, and every byte sent
// to a port must be a whole MIDI message.
//
// The pads are played in every view mode (Main, Command, Scale, Property with
// its menus and items, Snapshot), from the screen, the controller's input
// port, the computer keys (the arrow keys too) and the external keyboard,
// with other pads held meanwhile, function pads carrying random functions
// (changed now and then while held, as the Preferences page does), and now
// and then a focus loss, a port lost (the controller's input unplugged,
// disconnected or switched with a release still queued, the external
// keyboard unplugged or disconnected) or a script taking an input (the
// computer keys, the external keyboard, the controller). After each input
// every source lets go of what it still can, the player goes back to Main
// and stops: no note may still sound then, and no pad may still count as
// held; both are counted and reported.
#include "FuzzSupport.h"
#include "app/MainComponent.h"
#include "logic/Seams.h"
#include "platform/PlatformIF.h"
#include "script/JavaScript.h"
#include "settings/SettingWindow.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace
{
FuzzRig* theRig = nullptr;
bool tracing = false;   // print every event of the input named by --trace

void Trace(const char* what, int a = -1, int b = -1)
{
    if (!tracing)
        return;
    std::string held;
    for (int p = 0; p < NUM_PADS; ++p)
        if (isPadOn[p])
            held += " " + std::to_string(p);
    std::string keys;
    for (int k = 0; k < 29; ++k)
        if (noteByKeyboardPad[k] != 255)
            keys += " " + std::to_string(k) + ":" + std::to_string(noteByKeyboardPad[k]);
    std::printf("  %-8s %4d %4d  mode %d menu %d items %d %d %d  phase %d target %d hold %d alt %d sel %d-%d"
                " top page %d lock %d kept %d  keys:%s  held:%s  sounding: %s\n",
                what, a, b, (int) viewMode, (int) propMenu, (int) songProp, (int) trkProp, (int) stepProp,
                (int) stepPhase, (int) targetStep, (int) isStepHold, (int) altEditStepNo, (int) stepSelBegin,
                (int) stepSelEnd, (int) topPadPage, (int) isTPMLock, (int) isSuspendNEUT, keys.c_str(),
                held.c_str(), theRig->notes.describe().c_str());
}

std::set<u8> screenHeld;    // pads the screen holds

// A pad event from the screen.
void Pad(u8 pad, padstat_t stat)
{
    if (stat == PAD_ON)
        screenHeld.insert(pad);
    else if (stat == PAD_OFF)
        screenHeld.erase(pad);
    OpeRoot(pad, 255, stat);
    theRig->track();
    Trace("pad", pad, (int) stat);
}

void Tap(u8 pad)
{
    Pad(pad, PAD_ON);
    Pad(pad, PAD_OFF);
}

// ---------------------------------------------------------------------------
// The sources besides the screen: the controller's input port, the computer
// keys, the external keyboard. Each remembers what it holds and lets go of
// it the way it can.

constexpr const char* CTRL_IN = "Ctrl In";
constexpr const char* CTRL_IN_2 = "Ctrl In 2";
constexpr const char* KB_IN = "Kb In";

struct Sources
{
    std::set<u8> ctrlHeld;          // pads held on the controller
    std::set<int> extHeld;          // notes held on the external keyboard
    std::set<int> keysDown;         // key codes down
    std::unique_ptr<JavaScript> script;
    std::unique_ptr<ControllerPageContents> ctrlPage;
};
Sources* theSources = nullptr;

// The message of a Launchpad MK1 for a pad (top pads are control changes).
juce::MidiMessage ControllerMessage(u8 pad, bool on)
{
    const int v = on ? 127 : 0;
    if (pad >= 64 && pad < 72)
        return juce::MidiMessage::controllerEvent(1, 104 + pad - 64, v);
    const int note = pad < 64 ? 16 * (pad / 8) + pad % 8 : 16 * (pad - 72) + 8;
    return on ? juce::MidiMessage::noteOn(1, note, (juce::uint8) v) : juce::MidiMessage::noteOff(1, note, (juce::uint8) 0);
}

// A message from an input port, dispatched as the message thread does.
bool FromPort(const char* port, const juce::MidiMessage& m)
{
    if (!theRig->midi->inject(port, m))
        return false;
    theRig->dev->handleAsyncUpdate();
    theRig->track();
    return true;
}

// What a source holds: v in or out of its set.
template <typename T>
void Hold(std::set<T>& held, T v, bool on)
{
    if (on)
        held.insert(v);
    else
        held.erase(v);
}

void ControllerPad(u8 pad, bool on)
{
    Hold(theSources->ctrlHeld, pad, on);
    const bool sent = FromPort(CTRL_IN, ControllerMessage(pad, on));
    Trace(sent ? "ctrl" : "ctrl lost", pad, on ? 1 : 0);
}

void ExternalNote(int note, bool on)
{
    Hold(theSources->extHeld, note, on);
    const bool sent = FromPort(KB_IN, on ? juce::MidiMessage::noteOn(1, note, (juce::uint8) 100)
                                         : juce::MidiMessage::noteOff(1, note, (juce::uint8) 0));
    Trace(sent ? "ext" : "ext lost", note, on ? 1 : 0);
}

// A key goes down or up; the window's key handler routes the change.
void Key(int code, bool down)
{
    Hold(theSources->keysDown, code, down);
    RouteKeyStateChange(nullptr, down);
    theRig->track();
    Trace("key", code, down ? 1 : 0);
}

// Any key of the computer-key input: the 32, the top, control and function
// keys, backspace, the arrows, the space bar.
int SomeKey(FuzzRandom& rnd)
{
    juce::String name;
    switch (rnd.below(6))
    {
        case 0:
        case 1: name = keyName32[rnd.below(32)]; break;
        case 2: name = keyNameTop[rnd.below(8)]; break;
        case 3: name = rnd.chance(4) ? juce::String("BS") : keyNameCtrl[rnd.below(3)]; break;
        case 4: name = keyNameFunc[rnd.below(4)]; break;
        default:
        {
            static const char* const others[] = { "LFT", "RGT", "LFT", "RGT", "UP", "DN", "SPC" };
            name = others[rnd.below(7)];
            break;
        }
    }
    const auto it = pckeyCode.find(name);
    return it != pckeyCode.end() ? it->second : 0;
}

// The controller's type chosen on the Controller page.
void ControllerType(u32 type)
{
    auto& box = theSources->ctrlPage->ctrlType;
    box.setSelectedId((int) midiCtrlType + 1, juce::dontSendNotification);
    box.setSelectedId((int) type + 1, juce::sendNotificationSync);
    theRig->track();
    Trace("ctrl type", (int) type);
}

// A script run that registers events: it takes those inputs.
void ScriptTakes(u32 events)
{
    JavaScript& js = *theSources->script;
    js.codeDocument.replaceAllContent("zelto.regEvents = zelto.regEvents | " + juce::String((int) events) + ";\n");
    js.eventType = E_TESTRUN;
    js.eventMsg = 0;
    js.runScript();
    theRig->track();
    Trace("script", (int) events);
}

// A port lost, or an input taken by the script.
void CutSource(FuzzRandom& rnd)
{
    MidiDev& dev = *theRig->dev;
    switch (rnd.below(8))
    {
        case 0:
            theRig->midi->removeInput(CTRL_IN);
            dev.poll();
            Trace("ctrl unplugged");
            break;
        case 1:
            dev.selectDevice(dev.midiInCtrl, true, "");
            Trace("ctrl disconnected");
            break;
        case 2:
        {
            // One held pad's release queued, then the input switched.
            if (!theSources->ctrlHeld.empty())
            {
                const u8 pad = *theSources->ctrlHeld.begin();
                theSources->ctrlHeld.erase(pad);
                theRig->midi->inject(CTRL_IN, ControllerMessage(pad, false));
            }
            dev.selectDevice(dev.midiInCtrl, true, dev.midiInCtrl.name == CTRL_IN ? CTRL_IN_2 : CTRL_IN);
            dev.handleAsyncUpdate();
            Trace("ctrl switched");
            break;
        }
        case 3:
            theRig->midi->removeInput(KB_IN);
            dev.poll();
            Trace("ext unplugged");
            break;
        case 4:
            dev.selectDevice(dev.midiInExtKb, true, "");
            Trace("ext disconnected");
            break;
        case 5: ScriptTakes(E_PCKEY_DN | E_PCKEY_UP); break;
        case 6: ScriptTakes(E_MIDIIN_EXT); break;
        default:
            regEvents = regEvents.load() | E_MIDIIN_CTRL;
            ControllerType(5);      // "JavaScript-Controlled"
            break;
    }
    theRig->track();
}

// The inputs back as at the start: both ports present and open in their
// roles, the Launchpad MK1, no input taken by the script.
void RestoreSources(u32 events)
{
    MidiDev& dev = *theRig->dev;
    bool added = false;
    for (const char* name : { CTRL_IN, KB_IN })
    {
        const auto ins = theRig->midi->inputs();
        if (std::none_of(ins.begin(), ins.end(), [&](const MidiPortInfo& d) { return d.name == name; }))
        {
            theRig->midi->addInput(name);
            added = true;
        }
    }
    if (added)
        dev.poll();
    if (dev.midiInCtrl.name != CTRL_IN)
        dev.selectDevice(dev.midiInCtrl, true, CTRL_IN);
    if (dev.midiInExtKb.name != KB_IN)
        dev.selectDevice(dev.midiInExtKb, true, KB_IN);
    regEvents = events;
    if (midiCtrlType != 0)
        ControllerType(0);
    theRig->track();
}

u8 SnapshotPad()
{
    return fpIdxSnapShot < 4 ? (u8) (PAD_F1 + fpIdxSnapShot) : NONE;
}

// Into a view mode the way a player gets there, with a menu or an item
// chosen in it now and then.
void EnterMode(FuzzRandom& rnd)
{
    switch (rnd.below(5))
    {
        case 1:     // Command: a step selected, then Mode; maybe a command
        {
            const u8 step = (u8) rnd.below(32);
            Pad(step, PAD_ON);
            Tap(PAD_MODE);
            Pad(step, PAD_OFF);
            static const u8 cmds[] = { 43, 44, 45, 46, 47, 51, 52, 54, 55, 60, 61, 62, 63 };
            if (rnd.chance(2))
                Tap(cmds[rnd.below(sizeof cmds)]);
            break;
        }
        case 2:     // Scale: pad 47 held, then Mode; maybe a menu
            Pad(47, PAD_ON);
            Tap(PAD_MODE);
            Pad(47, PAD_OFF);
            if (rnd.chance(2))
                Tap((u8) (7 + 8 * rnd.below(4)));
            break;
        case 3:     // Property: Mode, a menu, maybe an item of it
        {
            static const u8 items[3][6] = { { 42, 45, 46, 50, 54, 62 }, { 44, 45, 46, 53, 54, 61 },
                                            { 44, 45, 46, 53, 54, 60 } };
            Tap(PAD_MODE);
            const u32 menu = rnd.below(3);
            Tap((u8) (47 + 8 * menu));
            if (rnd.chance(2))
                Tap(items[menu][rnd.below(6)]);
            break;
        }
        case 4:     // Snapshot: the pad that carries it
            if (SnapshotPad() != NONE)
                Tap(SnapshotPad());
            break;
        default:    // Main
            break;
    }
}

// A pad for the next press: any pad now and then, mostly the pads that do
// something in most modes.
u8 SomePad(FuzzRandom& rnd)
{
    switch (rnd.below(4))
    {
        case 0: return (u8) rnd.below(NUM_PADS);
        case 1: return (u8) rnd.below(32);                  // steps
        case 2: return (u8) (32 + rnd.below(32));           // keyboard area
        default: return (u8) (64 + rnd.below(16));          // top, control, function
    }
}

// The Preferences page changes the function of a pad that may be held.
void ChangeFunction(PrefPageContents& page, FuzzRandom& rnd)
{
    const int i = (int) rnd.below(4);
    for (int k = 0; k < 4; ++k)
        page.funcPad[(size_t) k].setSelectedId(fpIdx[k] + 1, juce::dontSendNotification);
    const int f = (int) rnd.below(FP_COUNT);
    page.funcPad[(size_t) i].setSelectedId(f + 1, juce::sendNotificationSync);
    theRig->track();
    Trace("function", i, f);
}

// Let go of every pad, back to Main as the player goes there, end a step
// held by Shift, and stop. Each source lets go of what it holds; a source
// whose port is gone cannot.
void LetGoAndStop(FuzzRandom& rnd)
{
    // The sources let go in a random order, the screen's pads one by one.
    for (;;)
    {
        const bool any[4] = { !theSources->ctrlHeld.empty(), !theSources->extHeld.empty(), !theSources->keysDown.empty(),
                              !screenHeld.empty() };
        if (!any[0] && !any[1] && !any[2] && !any[3])
            break;
        const u32 k = rnd.below(4);
        if (!any[k])
            continue;
        if (k == 0)
            ControllerPad(*theSources->ctrlHeld.begin(), false);
        else if (k == 1)
            ExternalNote(*theSources->extHeld.begin(), false);
        else if (k == 2)
            Key(*theSources->keysDown.begin(), false);
        else
        {
            auto it = screenHeld.begin();
            std::advance(it, (long) rnd.below((u32) screenHeld.size()));
            Pad(*it, PAD_OFF);
        }
    }
    if (viewMode == VM_SNAPSHOT && SnapshotPad() != NONE)
        Tap(SnapshotPad());
    if (viewMode != VM_MAIN && viewMode != VM_SNAPSHOT)
        Tap(PAD_MODE);
    if (viewMode != VM_MAIN)
        ModeSwitch(VM_MAIN);
    if (isStepHold)
        Tap(PAD_SHIFT);
    if (isPlay)
        Tap(PAD_PLAY);
}
} // namespace

int main(int argc, char** argv)
{
    const FuzzArgs args = ParseFuzzArgs(argc, argv);
    long traceInput = -1;   // --trace N: print the events of input N
    for (int a = 1; a + 1 < argc; ++a)
        if (std::strcmp(argv[a], "--trace") == 0)
            traceInput = std::strtol(argv[a + 1], nullptr, 10);
    const juce::File home = UseTemporaryHome("SequenceFuzz");
    KeepOffSharedDisplay();     // the script and settings components are windows' parts
    juce::ScopedJuceInitialiser_GUI juce;
    FuzzRandom rnd(args.seed);
    FuzzRig rig;
    theRig = &rig;
    // An export (F1 with pad 39) fails at once instead of writing files.
    midiFilePath = home.getChildFile("no such folder").getFullPathName();
    PrefPageContents prefPage;
    long notesLeft = 0, inputsWithNotesLeft = 0, padsLeft = 0, inputsWithPadsLeft = 0;

    // The other sources: a second controller input to switch to, the
    // computer keys, a script component whose runs can take inputs.
    Sources sources;
    theSources = &sources;
    rig.midi->addInput(CTRL_IN_2);
    rig.dev->poll();
    MakePckeyMap();
    seams().isKeyDown = [](int code) { return theSources->keysDown.count(code) != 0; };
    sources.script = std::make_unique<JavaScript>("Zelto.js");
    seams().raiseEvent = [](u32, int) {};   // recorded nowhere, never delivered
    sources.ctrlPage = std::make_unique<ControllerPageContents>();
    const u32 startEvents = regEvents.load();

    ByteVec valid(SEQ_FILE_SIZE);
    {
        LOGIC_LOCK;
        MakeSeqImage(valid.data());
    }
    const juce::File folder = home.getChildFile("exit");
    folder.createDirectory();

    const auto t0 = std::chrono::steady_clock::now();
    long i = 0;
    for (; i < args.count; ++i)
    {
        FuzzInput(args.seed, i);
        tracing = i == traceInput;
        ByteVec image;
        if (rnd.chance(4))
        {
            image = rnd.bytes(SEQ_FILE_SIZE);
        }
        else
        {
            image = valid;
            rnd.mutate(image, 1 + (int) rnd.below(64));
            image.resize(SEQ_FILE_SIZE, rnd.byte());
        }
        if (i % 100 == 0)
        {
            // The whole way now and then: Zelto.dat on disk, read at a resume.
            juce::File dat = seams().settingsFolder().getChildFile(SEQ_FILE_NAME);
            dat.getParentDirectory().createDirectory();
            dat.replaceWithData(image.data(), image.size());
            InitSequence(1);
        }
        else
        {
            LOGIC_LOCK;
            ApplySeqImage(image.data());
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                SetPlayRange(t);
        }
        {
            LOGIC_LOCK;
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                actvBlk[t] = 0;
        }
        CheckLogicInRange("load");

        ByteVec out(SEQ_FILE_SIZE), again(SEQ_FILE_SIZE);
        {
            LOGIC_LOCK;
            MakeSeqImage(out.data());
            ApplySeqImage(out.data());
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                SetPlayRange(t);
            MakeSeqImage(again.data());
        }
        if (out != again)
            FuzzFail("write", "the written image does not load to itself");

        // Play a while in some view mode, with pads pressed, held and let
        // go, function pads carrying random functions; then let go of
        // everything, back to Main, and stop.
        {
            LOGIC_LOCK;
            for (auto& f : fpIdx)
                f = rnd.chance(3) ? (u8) FP_NONE : (u8) rnd.below(FP_COUNT);
            InitFuncPad();
            for (auto& r : routingType)
                r = rnd.chance(4) ? 1 : 2;
            if (tracing)
                std::printf("  functions %d %d %d %d, routing %d %d %d %d\n", fpIdx[0], fpIdx[1], fpIdx[2],
                            fpIdx[3], routingType[0], routingType[1], routingType[2], routingType[3]);
        }
        rig.track();
        rig.notes.clear();
        if (rnd.chance(2))
            Tap(PAD_PLAY);
        EnterMode(rnd);
        const int ticks = 8 + (int) rnd.below(120);
        for (int k = 0; k < ticks; ++k)
        {
            TickProc();
            rig.track();
            Trace("tick", k);
            if (rnd.chance(3))
            {
                switch (rnd.below(8))
                {
                    case 0:
                    case 1:
                    {
                        // From the controller: its own pads' releases.
                        const u8 pad = SomePad(rnd);
                        ControllerPad(pad, theSources->ctrlHeld.count(pad) == 0);
                        break;
                    }
                    case 2:
                    {
                        const int code = SomeKey(rnd);
                        if (code != 0)
                            Key(code, theSources->keysDown.count(code) == 0);
                        break;
                    }
                    case 3:
                    {
                        const int note = 48 + (int) rnd.below(25);
                        ExternalNote(note, theSources->extHeld.count(note) == 0);
                        break;
                    }
                    default:
                    {
                        // From the screen: a press, a long press or a
                        // release of its own pads, now and then a release
                        // of a pad another source holds.
                        const u8 pad = SomePad(rnd);
                        const padstat_t stat = screenHeld.count(pad) != 0 ? (rnd.chance(8) ? PAD_LONG : PAD_OFF)
                                               : isPadOn[pad] && rnd.chance(4)     ? PAD_OFF
                                                                                   : PAD_ON;
                        Pad(pad, stat);
                        break;
                    }
                }
            }
            if (rnd.chance(20))
            {
                // The housekeeping: long presses of held pads.
                Polling100ms();
                theRig->track();
            }
            if (rnd.chance(200))
                CutSource(rnd);
            if (rnd.chance(40))
                EnterMode(rnd);
            if (rnd.chance(150))
            {
                ChangeFunction(prefPage, rnd);
                rig.track();
            }
            if (rnd.chance(300))
            {
                RouteFocusLoss(nullptr);
                rig.track();
                Trace("focus");
            }
        }
        Trace("let go");
        LetGoAndStop(rnd);
        TickProc();
        rig.track();
        Trace("stopped");
        if (rig.notes.sounding() != 0)
        {
            notesLeft += rig.notes.sounding();
            if (++inputsWithNotesLeft <= 10)
                std::printf("input %ld: %d notes left sounding: %s\n", i, rig.notes.sounding(),
                            rig.notes.describe().c_str());
            rig.notes.clear();
        }
        // Every source has let go: no pad may count as held.
        int held = 0;
        for (u8 p = 0; p < NUM_PADS; ++p)
            if (isPadOn[p])
            {
                ++held;
                OpeRoot(p, 255, PAD_OFF);
            }
        if (held != 0)
        {
            padsLeft += held;
            if (++inputsWithPadsLeft <= 10)
                std::printf("input %ld: %d pads left held\n", i, held);
            rig.track();
            rig.notes.clear();
        }
        RestoreSources(startEvents);
        CheckLogicInRange("playback");
        rig.checkPorts("playback");

        if (i % 1000 == 0)
        {
            LOGIC_LOCK;
            if (!WriteSequenceFile(folder))
                FuzzFail("exit write", "Zelto.dat not written");
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sources.ctrlPage.reset();
    sources.script.reset();
    home.deleteRecursively();
    std::printf("SequenceFuzz: %ld notes played, %ld left sounding after a stop with nothing held, in %ld of %ld"
                " inputs\n", rig.notes.started(), notesLeft, inputsWithNotesLeft, i);
    std::printf("SequenceFuzz: %ld pads left held after every source let go, in %ld of %ld inputs\n", padsLeft,
                inputsWithPadsLeft, i);
    if (notesLeft != 0 || padsLeft != 0)
    {
        std::printf("SequenceFuzz: seed %llu, %ld inputs, %.1f s, FAIL: %s\n", (unsigned long long) args.seed, i, s,
                    notesLeft != 0 ? "notes left sounding" : "pads left held");
        return 1;
    }
    FuzzReport("SequenceFuzz", args, i, s);
    return 0;
}
