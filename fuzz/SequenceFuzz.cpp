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
// keyboard unplugged or disconnected), a script taking an input (the
// computer keys, the external keyboard, the controller) or the controller's
// type changed while pads are held (their releases come later, in the old
// type's messages), while a press is still queued, or after the script got
// presses as "JavaScript-Controlled". The screen has fingers of its own: two
// touches, and Option and Command over a cell, two of them on one cell now
// and then, and it is closed now and then with fingers on it. In Property
// mode's bar editor a top pad comes and goes from every source while a step
// and a bar pad are held.
//
// After every event the held-input ledger must agree with what each source
// physically holds (a press it holds is in the ledger or was cut; the ledger
// holds nothing a source does not), and whenever every source has let go,
// every gesture state must be at rest and, stopped, no note may sound. After
// each input every source lets go of what it still can, the player goes back
// to Main and stops: no note may still sound then, and no pad may still count
// as held. Every failed check is counted by kind and reported.
#include "FuzzSupport.h"
#include "app/ControllerScreen.h"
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
#include <set>

namespace
{
FuzzRig* theRig = nullptr;
bool tracing = false;   // print every event of the input named by --trace

constexpr const char* CTRL_IN = "Ctrl In";
constexpr const char* CTRL_IN_2 = "Ctrl In 2";
constexpr const char* KB_IN = "Kb In";

// What each source physically holds, as the player's hands do. A press a
// lost port could not deliver holds nothing; a release is always made.
struct Sources
{
    std::set<u8> ctrlHeld;          // pads held on the controller, pressed under the current type
    std::set<u8> ctrlScript;        // pads held on it whose presses the script got ("JavaScript-Controlled")
    std::vector<juce::MidiMessage> ctrlStale;   // releases still to come of pads pressed under another type
    std::set<int> extHeld;          // notes held on the external keyboard
    std::set<int> extLive;          // those of them pressed while the notes went to the pads
    std::set<int> keysDown;         // key codes down
    bool optionDown = false;        // the screen's Option and Command keys
    bool commandDown = false;
    std::unique_ptr<ControllerScreen> screen;
    std::unique_ptr<JavaScript> script;
    std::unique_ptr<ControllerPageContents> ctrlPage;
};
Sources* theSources = nullptr;

// The pads the screen's fingers hold: the touches, Option's and Command's.
std::vector<u8> ScreenFingers()
{
    std::vector<u8> f;
    const ControllerScreen& s = *theSources->screen;
    for (int p : s.sourcePad)
        if (p != 255)
            f.push_back((u8) p);
    for (int p : { s.optionPad, s.commandPad })
        if (p != 255)
            f.push_back((u8) p);
    return f;
}

bool AnythingHeld()
{
    const Sources& h = *theSources;
    return !h.ctrlHeld.empty() || !h.ctrlScript.empty() || !h.ctrlStale.empty() || !h.extHeld.empty()
           || !h.keysDown.empty() || h.optionDown || h.commandDown || !ScreenFingers().empty();
}

// ---------------------------------------------------------------------------
// The oracle, after every event: the ledger agrees with the sources, and
// with every source let go every gesture state is at rest.

std::map<std::string, long> violations;     // by kind
long checksAtRest = 0;
long currentInput = 0;

// How often the rare shapes were played.
long queuedPressAtTypeChange = 0;   // a press still queued when the type changed
long scriptPressAtTypeChange = 0;   // a press the script got, held when the type changed
long barAuditions = 0;              // a step and a bar pad held in the bar editor
long topPadOverBarAudition = 0;     // ... and a top pad come or gone while its audition sounded
long screensClosed = 0;

void Violation(const std::string& kind, const std::string& detail)
{
    long& n = violations[kind];
    if (++n <= 3)
        std::printf("input %ld: %s: %s\n", currentInput, kind.c_str(), detail.c_str());
}

// The ledger bit of each screen finger: a touch, Option, Command.
u8 TouchBit() { return InBit(IN_SCREEN); }
u8 OptionBit() { return InBit(IN_SCREEN_OPTION); }
u8 CommandBit() { return InBit(IN_SCREEN_COMMAND); }

void CheckLedger()
{
    const Sources& h = *theSources;
    // What the sources hold, per pad and note (bit per source).
    u8 pads[NUM_PADS] = {}, notes[128] = {};
    for (u8 p : h.ctrlHeld)
        pads[p] |= InBit(IN_CONTROLLER);
    const ControllerScreen& s = *h.screen;
    for (int p : s.sourcePad)
        if (p != 255)
            pads[p] |= TouchBit();
    if (s.optionPad != 255)
        pads[s.optionPad] |= OptionBit();
    if (s.commandPad != 255)
        pads[s.commandPad] |= CommandBit();
    for (int n : h.extLive)
        notes[n] |= InBit(IN_EXTKB);
    // The computer keys' pads depend on the key map: any key down may hold any.
    const u8 keys = h.keysDown.empty() ? 0 : InBit(IN_PCKEY);
    LOGIC_LOCK;
    for (int p = 0; p < NUM_PADS; ++p)
    {
        const u8 held = padHeldBy[p], cut = padCutBy[p];
        if ((isPadOn[p] != 0) != (held != 0))
            Violation("isPadOn disagrees with the ledger", "pad " + std::to_string(p));
        const u8 phantom = (u8) (held & ~(pads[p] | keys));
        if (phantom != 0)
            Violation("the ledger holds a pad for a source that does not",
                      "pad " + std::to_string(p) + " sources " + std::to_string(phantom));
        const u8 lost = (u8) (pads[p] & ~(held | cut));
        if (lost != 0)
            Violation("a press neither held nor cut", "pad " + std::to_string(p) + " sources " + std::to_string(lost));
    }
    for (int n = 0; n < 128; ++n)
    {
        const u8 held = noteHeldBy[n], cut = noteCutBy[n];
        if ((held & ~notes[n]) != 0)
            Violation("the ledger holds a note for a source that does not", "note " + std::to_string(n));
        if ((notes[n] & ~(held | cut)) != 0)
            Violation("an external note neither held nor cut", "note " + std::to_string(n));
    }
}

// With nothing held: every gesture state at rest; stopped, no note sounds
// (a step held by Shift sounds on purpose).
void CheckAtRest(bool notesToo)
{
    if (AnythingHeld())
        return;
    ++checksAtRest;
    std::string why;
    if (!HeldInputAtRest(&why))
    {
        // One kind per variable: the first name, without its index.
        std::string kind = why.substr(0, why.find_first_of(" ["));
        Violation("left on with every source let go: " + kind, why);
    }
    if (notesToo && !isPlay && !isStepHold && theRig->notes.sounding() != 0)
        Violation("a note sounds with every source let go, stopped", theRig->notes.describe());
}

void Trace(const char* what, int a = -1, int b = -1)
{
    if (!tracing)
        return;
    std::string held;
    for (int p = 0; p < NUM_PADS; ++p)
        if (isPadOn[p] || padHeldBy[p])
            held += " " + std::to_string(p) + "/" + std::to_string(padHeldBy[p]);
    std::string keys;
    for (int k = 0; k < 29; ++k)
        if (noteByKeyboardPad[k] != 255)
            keys += " " + std::to_string(k) + ":" + std::to_string(noteByKeyboardPad[k]);
    std::string fingers;
    for (u8 p : ScreenFingers())
        fingers += " " + std::to_string(p);
    std::string why;
    HeldInputAtRest(&why);
    std::printf("  %-8s %4d %4d  mode %d type %u menu %d items %d %d %d scale %d phase %d target %d hold %d alt %d"
                " sel %d-%d top page %d lock %d kept %d  keys:%s  held:%s  screen:%s  not at rest: %s"
                "  sounding: %s\n",
                what, a, b, (int) viewMode, (unsigned) midiCtrlType, (int) propMenu, (int) songProp, (int) trkProp,
                (int) stepProp, (int) scaleMenu, (int) stepPhase, (int) targetStep, (int) isStepHold,
                (int) altEditStepNo, (int) stepSelBegin, (int) stepSelEnd, (int) topPadPage, (int) isTPMLock,
                (int) isSuspendNEUT, keys.c_str(), held.c_str(), fingers.c_str(), why.c_str(),
                theRig->notes.describe().c_str());
}

// After every event: bring the note ledger up to date, trace, check.
void After(const char* what, int a = -1, int b = -1, bool notesToo = false)
{
    theRig->track();
    Trace(what, a, b);
    CheckLedger();
    CheckAtRest(notesToo);
}

// ---------------------------------------------------------------------------
// The screen: touches, and Option and Command over a cell.

juce::Point<int> CellCentre(u8 pad)
{
    return theSources->screen->pads[pad]->getBounds().getCentre();
}

// A touch goes down on a pad (the first touch free), or the touch on it up.
void Touch(u8 pad, bool down)
{
    ControllerScreen& s = *theSources->screen;
    for (int i = 0; i < 10; ++i)
        if (down ? s.sourcePad[i] == 255 : s.sourcePad[i] == pad)
        {
            if (down)
                s.SourceDown(i, CellCentre(pad), true);
            else
                s.SourceUp(i);
            break;
        }
    After(down ? "touch" : "untouch", pad);
}

void Tap(u8 pad)
{
    Touch(pad, true);
    Touch(pad, false);
}

// Option (or Command) goes down with the pointer over a pad, or comes up.
void Modifier(bool command, bool down, u8 pad = 0)
{
    Sources& h = *theSources;
    (command ? h.commandDown : h.optionDown) = down;
    if (down)
    {
        const auto c = CellCentre(pad);
        h.screen->mouseX = c.x;
        h.screen->mouseY = c.y;
    }
    int mods = 0;
    if (h.optionDown)
        mods |= juce::ModifierKeys::altModifier;
    if (h.commandDown)
        mods |= juce::ModifierKeys::commandModifier;
    h.screen->modifierKeysChanged(juce::ModifierKeys(mods));
    After(command ? "command" : "option", pad, down ? 1 : 0);
}

// A release the screen sends for a pad it does not hold (a stray one).
void StrayRelease(u8 pad)
{
    OpeRootFrom(IN_SCREEN, pad, 255, PAD_OFF);
    After("stray off", pad);
}

// A long press of a pad a screen finger holds.
void LongPress(u8 pad)
{
    OpeRootFrom(IN_SCREEN, pad, 255, PAD_LONG);
    After("long", pad);
}

// ---------------------------------------------------------------------------
// The sources besides the screen: the controller's input port, the computer
// keys, the external keyboard.

// A controller's message for a pad under a type: its note where the type's
// map has one, else the control change that types 0, 1 and 4 read as pads.
// A release takes one of the forms the type reads as a release.
juce::MidiMessage ControllerMessage(u32 type, u8 pad, bool on, bool offAsNoteOn)
{
    int note = -1;
    for (int n = 0; n < 128 && type < 5; ++n)
        if (CONTROLLER2PAD[type][n] == pad)
        {
            note = n;
            break;
        }
    const bool isCC = type == 0 ? pad >= 64 && pad < 72 : note < 0;
    if (isCC)
        return juce::MidiMessage::controllerEvent(1, type == 0 ? 104 + pad - 64 : pad + 40, on ? 127 : 0);
    if (note < 0)
        note = 0;
    if (on)
        return juce::MidiMessage::noteOn(1, note, (juce::uint8) 127);
    if (type == 3 || (type != 2 && !offAsNoteOn))
        return juce::MidiMessage::noteOff(1, note, (juce::uint8) 0);
    return juce::MidiMessage::noteOn(1, note, (juce::uint8) 0);
}

// Does the type's map give the pad a message of its own?
bool TypeReaches(u32 type, u8 pad)
{
    if (type >= 5)
        return false;
    if (type == 0 || type == 1 || type == 4)
        return true;    // control changes 40..119 reach every pad
    for (int n = 0; n < 128; ++n)
        if (CONTROLLER2PAD[type][n] == pad)
            return true;
    return false;
}

// A message from an input port, dispatched as the message thread does.
bool FromPort(const char* port, const juce::MidiMessage& m)
{
    if (!theRig->midi->inject(port, m))
        return false;
    theRig->dev->handleAsyncUpdate();
    return true;
}

bool offAsNoteOn = false;   // this input's controller releases: note-on velocity 0, or note-off

// Is the key or control of the message one whose release from another type
// is still to come (the finger is on it: it cannot be pressed again)?
bool IsStillDown(const juce::MidiMessage& m)
{
    for (const auto& r : theSources->ctrlStale)
        if (r.getRawData()[1] == m.getRawData()[1] && r.isController() == m.isController())
            return true;
    return false;
}

// While the controller is "JavaScript-Controlled" the grid is a Launchpad
// MK1 whose presses the script gets.
u32 HardwareType()
{
    return midiCtrlType < 5 ? midiCtrlType : 0;
}

// The pads the controller holds under the type in force.
std::set<u8>& CtrlHeldNow()
{
    return midiCtrlType < 5 ? theSources->ctrlHeld : theSources->ctrlScript;
}

void ControllerPad(u8 pad, bool on)
{
    const u32 type = HardwareType();
    if (on && !TypeReaches(type, pad))
        return;
    const juce::MidiMessage m = ControllerMessage(type, pad, on, offAsNoteOn);
    if (on && IsStillDown(m))
        return;
    const bool sent = FromPort(CTRL_IN, m);
    if (on && sent)
        CtrlHeldNow().insert(pad);
    else if (!on)
        CtrlHeldNow().erase(pad);
    After(sent ? "ctrl" : "ctrl lost", pad, on ? 1 : 0);
}

// A controller pad: pressed when the controller does not hold it, else let go.
void ToggleControllerPad(u8 pad)
{
    ControllerPad(pad, CtrlHeldNow().count(pad) == 0);
}

// The release of a pad pressed under another type arrives.
void StaleRelease()
{
    auto& stale = theSources->ctrlStale;
    if (stale.empty())
        return;
    const juce::MidiMessage m = stale.front();
    stale.erase(stale.begin());
    const bool sent = FromPort(CTRL_IN, m);
    After(sent ? "late off" : "late lost", m.getRawData()[1], m.getRawData()[0]);
}

void ExternalNote(int note, bool on)
{
    const bool sent = FromPort(KB_IN, on ? juce::MidiMessage::noteOn(1, note, (juce::uint8) 100)
                                         : juce::MidiMessage::noteOff(1, note, (juce::uint8) 0));
    // A note the script takes is no press of the sequencer's.
    if (on && sent)
    {
        theSources->extHeld.insert(note);
        if ((regEvents.load() & E_MIDIIN_EXT) == 0)
            theSources->extLive.insert(note);
    }
    else if (!on)
    {
        theSources->extHeld.erase(note);
        theSources->extLive.erase(note);
    }
    After(sent ? "ext" : "ext lost", note, on ? 1 : 0);
}

// A key goes down or up; the window's key handler routes the change.
void Key(int code, bool down)
{
    if (down)
        theSources->keysDown.insert(code);
    else
        theSources->keysDown.erase(code);
    RouteKeyStateChange(nullptr, down);
    After("key", code, down ? 1 : 0);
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

// The controller's type chosen on the Controller page. The pads the
// controller holds keep their fingers: their releases come later, in the
// messages of the type they were pressed under.
// With rnd, now and then a pad is pressed just before the change and its
// press is still queued when the change comes.
void ControllerType(u32 type, FuzzRandom* rnd = nullptr)
{
    Sources& h = *theSources;
    const u32 old = midiCtrlType, form = HardwareType();
    // The script's presses are held at the change now and then.
    if (rnd != nullptr && old == 5 && rnd->chance(2))
    {
        const u8 pad = (u8) rnd->below(NUM_PADS);
        if (CtrlHeldNow().count(pad) == 0)
            ControllerPad(pad, true);
    }
    if (rnd != nullptr && rnd->chance(3))
    {
        const u8 pad = (u8) rnd->below(NUM_PADS);
        const juce::MidiMessage m = ControllerMessage(form, pad, true, offAsNoteOn);
        if (TypeReaches(form, pad) && CtrlHeldNow().count(pad) == 0 && !IsStillDown(m)
            && theRig->midi->inject(CTRL_IN, m))
        {
            CtrlHeldNow().insert(pad);
            ++queuedPressAtTypeChange;
        }
    }
    if (!h.ctrlScript.empty())
        ++scriptPressAtTypeChange;
    for (u8 pad : h.ctrlHeld)
        h.ctrlStale.push_back(ControllerMessage(old, pad, false, offAsNoteOn));
    for (u8 pad : h.ctrlScript)
        h.ctrlStale.push_back(ControllerMessage(form, pad, false, offAsNoteOn));
    h.ctrlHeld.clear();
    h.ctrlScript.clear();
    auto& box = h.ctrlPage->ctrlType;
    box.setSelectedId((int) old + 1, juce::dontSendNotification);
    box.setSelectedId((int) type + 1, juce::sendNotificationSync);
    // The message loop hands over what the port delivered meanwhile.
    theRig->dev->handleAsyncUpdate();
    After("ctrl type", (int) type);
}

// The controller screen's window closed, whatever its fingers hold, and
// opened again later. Option and Command stay as the keyboard holds them.
void CloseScreen()
{
    Sources& h = *theSources;
    h.screen.reset();
    ++screensClosed;
    h.screen = std::make_unique<ControllerScreen>();
    After("screen closed");
}

// A script run that registers events: it takes those inputs.
void ScriptTakes(u32 events)
{
    JavaScript& js = *theSources->script;
    js.codeDocument.replaceAllContent("zelto.regEvents = zelto.regEvents | " + juce::String((int) events) + ";\n");
    js.eventType = E_TESTRUN;
    js.eventMsg = 0;
    js.runScript();
    After("script", (int) events);
}

// A port lost, an input taken by the script, or the controller's type changed.
void CutSource(FuzzRandom& rnd)
{
    MidiDev& dev = *theRig->dev;
    switch (rnd.below(11))
    {
        case 0:
            theRig->midi->removeInput(CTRL_IN);
            dev.poll();
            After("ctrl unplugged");
            break;
        case 1:
            dev.selectDevice(dev.midiInCtrl, true, "");
            After("ctrl disconnected");
            break;
        case 2:
        {
            // One held pad's release queued, then the input switched.
            if (!theSources->ctrlHeld.empty() && midiCtrlType < 5)
            {
                const u8 pad = *theSources->ctrlHeld.begin();
                theSources->ctrlHeld.erase(pad);
                theRig->midi->inject(CTRL_IN, ControllerMessage(midiCtrlType, pad, false, offAsNoteOn));
            }
            dev.selectDevice(dev.midiInCtrl, true, dev.midiInCtrl.name == CTRL_IN ? CTRL_IN_2 : CTRL_IN);
            dev.handleAsyncUpdate();
            After("ctrl switched");
            break;
        }
        case 3:
            theRig->midi->removeInput(KB_IN);
            dev.poll();
            After("ext unplugged");
            break;
        case 4:
            dev.selectDevice(dev.midiInExtKb, true, "");
            After("ext disconnected");
            break;
        case 5: ScriptTakes(E_PCKEY_DN | E_PCKEY_UP); break;
        case 6: ScriptTakes(E_MIDIIN_EXT); break;
        case 7:
            // "JavaScript-Controlled", or back from it to a grid's type.
            regEvents = regEvents.load() | E_MIDIIN_CTRL;
            ControllerType(midiCtrlType != 5 ? 5 : rnd.below(5), &rnd);
            break;
        case 8:
            CloseScreen();
            break;
        default:
        {
            // Another grid controller, while pads are held on this one.
            u32 type = rnd.below(5);
            if (type == midiCtrlType)
                type = (type + 1) % 5;
            ControllerType(type, &rnd);
            break;
        }
    }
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
            Touch(step, true);
            Tap(PAD_MODE);
            Touch(step, false);
            static const u8 cmds[] = { 43, 44, 45, 46, 47, 51, 52, 54, 55, 60, 61, 62, 63 };
            if (rnd.chance(2))
                Tap(cmds[rnd.below(sizeof cmds)]);
            break;
        }
        case 2:     // Scale: pad 47 held, then Mode; maybe a menu, the list most
            Touch(47, true);
            Tap(PAD_MODE);
            Touch(47, false);
            if (rnd.chance(2))
                Tap(rnd.chance(2) ? (u8) 7 : (u8) (7 + 8 * rnd.below(4)));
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
// something in most modes; in Scale mode the rings and menu pads too.
u8 SomePad(FuzzRandom& rnd)
{
    if (viewMode == VM_SCALE && rnd.chance(3))
    {
        switch (rnd.below(3))
        {
            case 0: return P_CC_UPPER[rnd.below(12)];
            case 1: return P_CC_LOWER[rnd.below(12)];
            default: return (u8) (7 + 8 * rnd.below(4));
        }
    }
    switch (rnd.below(4))
    {
        case 0: return (u8) rnd.below(NUM_PADS);
        case 1: return (u8) rnd.below(32);                  // steps
        case 2: return (u8) (32 + rnd.below(32));           // keyboard area
        default: return (u8) (64 + rnd.below(16));          // top, control, function
    }
}

// A screen event: a touch down or up, a long press, Option or Command over
// a cell (now and then the cell a touch holds), a stray release.
void ScreenEvent(FuzzRandom& rnd)
{
    Sources& h = *theSources;
    const std::vector<u8> fingers = ScreenFingers();
    switch (rnd.below(8))
    {
        case 0:
        case 1:
        {
            if (fingers.empty())
                break;
            const u8 pad = fingers[rnd.below((u32) fingers.size())];
            if (rnd.chance(8))
                LongPress(pad);
            else if (pad == h.screen->optionPad && h.optionDown)
                Modifier(false, false);
            else if (pad == h.screen->commandPad && h.commandDown)
                Modifier(true, false);
            else
                Touch(pad, false);
            break;
        }
        case 2:
        {
            // Option or Command: up when down, else down over a cell.
            const bool command = rnd.chance(2);
            if (command ? h.commandDown : h.optionDown)
                Modifier(command, false);
            else
                Modifier(command, true, !fingers.empty() && rnd.chance(2) ? fingers[0] : SomePad(rnd));
            break;
        }
        case 3:
        {
            const u8 pad = SomePad(rnd);
            if (isPadOn[pad] && std::find(fingers.begin(), fingers.end(), pad) == fingers.end() && rnd.chance(4))
                StrayRelease(pad);
            else
                Touch(pad, true);
            break;
        }
        default:
            Touch(SomePad(rnd), true);
            break;
    }
}

// A top pad comes and goes from one of the sources: the controller, a
// screen touch, Option over it, its computer key, or a touch the screen's
// closing cuts.
void TopPadFromAnySource(FuzzRandom& rnd, u8 top)
{
    Sources& h = *theSources;
    switch (rnd.below(5))
    {
        case 0:
            if (CtrlHeldNow().count(top) == 0)
            {
                ControllerPad(top, true);
                ControllerPad(top, false);
            }
            break;
        case 1:
            Tap(top);
            break;
        case 2:
            if (!h.optionDown)
            {
                Modifier(false, true, top);
                Modifier(false, false);
            }
            break;
        case 3:
        {
            const auto it = pckeyCode.find(keyNameTop[top - 64]);
            if (it != pckeyCode.end() && h.keysDown.count(it->second) == 0)
            {
                Key(it->second, true);
                Key(it->second, false);
            }
            break;
        }
        default:
            Touch(top, true);
            CloseScreen();
            break;
    }
}

// Property's bar editor: a step pad held (on the screen or the controller),
// a bar pad pressed, which sounds a step, and a top pad coming and going
// from any source; the two are let go in either order, or later.
void BarAuditionWithATopPad(FuzzRandom& rnd)
{
    if (viewMode == VM_MAIN)
        Tap(PAD_MODE);
    if (viewMode != VM_PROPERTY)
        return;
    if (propMenu != 63)
        Tap(63);
    const u8 item = rnd.chance(2) ? 53 : 60;
    if (stepProp != item)
        Tap(item);
    // Mostly the row of a step that sounds (one is given a note when the
    // block shown has none): the bar pad of that step, a step pad of its row
    // held.
    int sounding = -1;
    if (!rnd.chance(5))
    {
        LOGIC_LOCK;
        const u8 t = actvTrk < NUM_TRACKS ? actvTrk : 0;
        std::vector<int> on;
        for (int i = 0; i < 32; ++i)
        {
            const int st = actvBlk[t] * 32 + i;
            if (st < TrackSteps(t) && GetStepState(t, (u8) st) == ST_ON)
                on.push_back(i);
        }
        if (!on.empty())
            sounding = on[rnd.below((u32) on.size())];
        else if (actvBlk[t] * 32 < TrackSteps(t))
        {
            sounding = (int) rnd.below(32);
            stepData_t& st = sd[t][actvBlk[t] * 32 + sounding];
            std::fill(std::begin(st.notes), std::end(st.notes), (u8) 255);
            st.notes[0] = (u8) (36 + rnd.below(48));
            st.lenMul = 1;
            st.lenDiv = 1;
            st.tieMute = 0;
            st.skip = 0;
        }
    }
    const int row = sounding >= 0 ? sounding / 8 : (int) rnd.below(4);
    const u8 step = STEP2PAD[row * 8 + (int) rnd.below(8)];
    const int column = sounding >= 0 ? sounding % 8 : (int) rnd.below(8);
    const u8 bar = (u8) (32 + 8 * (int) rnd.below(4) + column);
    const bool fromCtrl = rnd.chance(3);
    auto pad = [&](u8 p, bool on) {
        if (!fromCtrl || midiCtrlType != 0)
            Touch(p, on);
        else if (on != (CtrlHeldNow().count(p) != 0))
            ControllerPad(p, on);
    };
    pad(step, true);
    pad(bar, true);
    ++barAuditions;
    if (AuditionedStep() != NONE)
        ++topPadOverBarAudition;
    TopPadFromAnySource(rnd, (u8) (64 + rnd.below(8)));
    if (rnd.chance(4))
        return;     // let go later
    const bool barFirst = rnd.chance(2);
    pad(barFirst ? bar : step, false);
    pad(barFirst ? step : bar, false);
}

// Two-hand moves the plain random events seldom make: a top pad tapped
// while a keyboard key or Shift is held, a scale ring pad during a held key,
// the bar editor with a top pad.
void Combination(FuzzRandom& rnd)
{
    const u8 top = (u8) (64 + rnd.below(8));
    switch (rnd.below(4))
    {
        case 0:
        {
            const u8 key = (u8) (32 + rnd.below(32));
            Touch(key, true);
            Tap(top);
            if (rnd.chance(2))
                Touch(key, false);  // else it is let go later
            break;
        }
        case 1:
            Touch(PAD_SHIFT, true);
            Tap(top);
            if (rnd.chance(2))
                Touch(PAD_SHIFT, false);
            break;
        case 2:
        {
            const u8 key = (u8) (32 + rnd.below(32));
            Touch(key, true);
            Touch(rnd.chance(2) ? P_CC_UPPER[rnd.below(12)] : P_CC_LOWER[rnd.below(12)], true);
            break;
        }
        default:
            BarAuditionWithATopPad(rnd);
            break;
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
    After("function", i, f);
}

// Let go of every pad, back to Main as the player goes there, end a step
// held by Shift, and stop. Each source lets go of what it holds; a source
// whose port is gone cannot.
void LetGoAndStop(FuzzRandom& rnd)
{
    // The sources let go in a random order, the screen's fingers one by one.
    Sources& h = *theSources;
    while (AnythingHeld())
    {
        switch (rnd.below(5))
        {
            case 0:
                if (!h.ctrlStale.empty() && rnd.chance(2))
                    StaleRelease();
                else if (!CtrlHeldNow().empty())
                    ControllerPad(*CtrlHeldNow().begin(), false);
                break;
            case 1:
                if (!h.extHeld.empty())
                    ExternalNote(*h.extHeld.begin(), false);
                break;
            case 2:
                if (!h.keysDown.empty())
                    Key(*h.keysDown.begin(), false);
                break;
            case 3:
                if (h.optionDown)
                    Modifier(false, false);
                else if (h.commandDown)
                    Modifier(true, false);
                break;
            default:
            {
                const ControllerScreen& s = *h.screen;
                std::vector<u8> touches;
                for (int p : s.sourcePad)
                    if (p != 255)
                        touches.push_back((u8) p);
                if (!touches.empty())
                    Touch(touches[rnd.below((u32) touches.size())], false);
                break;
            }
        }
    }
    if (viewMode == VM_SNAPSHOT && SnapshotPad() != NONE)
        Tap(SnapshotPad());
    if (viewMode != VM_MAIN && viewMode != VM_SNAPSHOT)
        Tap(PAD_MODE);
    if (viewMode != VM_MAIN)
    {
        ModeSwitch(VM_MAIN);
        After("to Main");
    }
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
    sources.screen = std::make_unique<ControllerScreen>();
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
        currentInput = i;
        tracing = i == traceInput;
        offAsNoteOn = rnd.chance(2);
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
        CheckAtRest(true);
        if (rnd.chance(2))
            Tap(PAD_PLAY);
        EnterMode(rnd);
        const int ticks = 8 + (int) rnd.below(120);
        for (int k = 0; k < ticks; ++k)
        {
            TickProc();
            After("tick", k, -1, true);
            if (rnd.chance(3))
            {
                switch (rnd.below(9))
                {
                    case 0:
                    case 1:
                    {
                        // From the controller: its own pads' releases.
                        const u8 pad = SomePad(rnd);
                        ToggleControllerPad(pad);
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
                    case 4:
                        if (!theSources->ctrlStale.empty())
                            StaleRelease();
                        else if (rnd.chance(8))
                            Combination(rnd);
                        else if (viewMode == VM_PROPERTY && rnd.chance(3))
                            BarAuditionWithATopPad(rnd);
                        else
                            ScreenEvent(rnd);
                        break;
                    default:
                        ScreenEvent(rnd);
                        break;
                }
            }
            if (rnd.chance(20))
            {
                // The housekeeping: long presses of held pads.
                Polling100ms();
                After("100 ms");
            }
            if (rnd.chance(200))
                CutSource(rnd);
            else if (midiCtrlType == 5 && rnd.chance(40))
                ControllerType(rnd.below(5), &rnd);    // a grid's type again, the script's presses held
            if (rnd.chance(40))
                EnterMode(rnd);
            if (rnd.chance(150))
                ChangeFunction(prefPage, rnd);
            if (rnd.chance(300))
            {
                RouteFocusLoss(nullptr);
                After("focus");
            }
        }
        Trace("let go");
        LetGoAndStop(rnd);
        TickProc();
        After("stopped", -1, -1, true);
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
        CheckAtRest(true);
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
    sources.screen.reset();
    sources.ctrlPage.reset();
    sources.script.reset();
    home.deleteRecursively();
    std::printf("SequenceFuzz: %ld notes played, %ld left sounding after a stop with nothing held, in %ld of %ld"
                " inputs\n", rig.notes.started(), notesLeft, inputsWithNotesLeft, i);
    std::printf("SequenceFuzz: %ld pads left held after every source let go, in %ld of %ld inputs\n", padsLeft,
                inputsWithPadsLeft, i);
    long failed = 0;
    for (const auto& [kind, n] : violations)
    {
        std::printf("SequenceFuzz: %ld x %s\n", n, kind.c_str());
        failed += n;
    }
    std::printf("SequenceFuzz: %ld checks with every source let go, %ld failed checks\n", checksAtRest, failed);
    std::printf("SequenceFuzz: shapes played: %ld type changes with a press queued, %ld with presses the script"
                " got, %ld bar editors played with a top pad, %ld of them over an audition, %ld screens closed\n",
                queuedPressAtTypeChange, scriptPressAtTypeChange, barAuditions, topPadOverBarAudition, screensClosed);
    if (notesLeft != 0 || padsLeft != 0 || failed != 0)
    {
        std::printf("SequenceFuzz: seed %llu, %ld inputs, %.1f s, FAIL: %s\n", (unsigned long long) args.seed, i, s,
                    failed != 0 ? "the held-input checks failed" : notesLeft != 0 ? "notes left sounding"
                                                                           : "pads left held");
        return 1;
    }
    FuzzReport("SequenceFuzz", args, i, s);
    return 0;
}
