/*
 * Turns logic state into the screen's per-pad captions, key names and colours, and copies them in
 * one piece under the logic lock. The screen lays out 81 cells on a 9x9 grid and turns presses
 * into pad on and off calls. Presses come from mouse and touch fingers, and from the Option and
 * Command keys acting as extra fingers over the pointer. Destroying the screen cuts every pad it
 * still holds. The window unhooks itself from the main component before its screen goes. The relay
 * turns a burst of requests from any thread into one message, and that message into one timed
 * repaint.
 */
#include "app/ControllerScreen.h"
#include "app/MainComponent.h"
#include "logic/Logic.h"
#include "platform/PlatformCommon.h"
#include "shared/NameTables.h"
#include <algorithm>

namespace
{
// Index of the blank cell; the constructor creates cells 0 to 80, so the 81 cells fill the 9x9
// grid exactly.
constexpr int CORNER_CELL = 80;
// Must match the size of sourcePad; source indexes outside 0 to 9 are ignored.
constexpr int NUM_SOURCES = 10;

juce::String NoteName(u8 note)
{
    // Values above 127 get a placeholder. Otherwise note 60 gives rootName[0] and octave 60 / 12 -
    // 1 = 4.
    if (note > 127)
        return "--";
    return juce::String(rootName[note % 12]) + juce::String(note / 12 - 1);
}

// Property-mode words of the keyboard area for the open menu.
juce::String PropertyCaption(u8 pad)
{
    // The three menu pads keep their names whatever is selected.
    switch (pad)
    {
        case 47: return "General";
        case 55: return "Track";
        case 63: return "Step";
        default: break;
    }
    struct Word { u8 pad; const char* text; };
    static const Word general[] = { { 42, "Clear" }, { 45, "Offset" }, { 46, "BPM" },
                                    { 50, "Resm" }, { 54, "Scale" }, { 62, "Root" } };
    static const Word track[] = { { 44, "Swing" }, { 45, "Ch" }, { 46, "STime" },
                                  { 53, "Vol" }, { 54, "Blks" }, { 61, "PChg" } };
    static const Word step[] = { { 44, "Swing" }, { 45, "Note#" }, { 46, "Skip" },
                                 { 53, "Velo" }, { 54, "Mute" }, { 60, "GTime" } };
    // A pad missing from the table gets an empty caption.
    auto find = [pad](const auto& words) -> juce::String {
        for (const auto& w : words)
            if (w.pad == pad)
                return w.text;
        return {};
    };
    // While an item is selected, Up and Down (or OK for the one-shot items).
    auto upDown = [pad]() -> juce::String {
        return pad == 40 ? "Up" : pad == 48 ? "Down" : "";
    };
    switch (propMenu)
    {
        case 47:
            // In the General menu with an item selected, the items on pads 42 and 50 take OK on
            // pad 56, and the others take Up and Down on pads 40 and 48. Every other pad keeps its
            // table word.
            if (songProp != NONE)
            {
                if (songProp == 42 || songProp == 50)
                {
                    if (pad == 56)
                        return "OK";
                }
                else if (pad == 40 || pad == 48)
                {
                    return upDown();
                }
            }
            return find(general);
        case 55:
            // The Track menu has only Up and Down while an item is selected.
            if (trkProp != NONE && (pad == 40 || pad == 48))
                return upDown();
            return find(track);
        case 63:
            // The Step menu never overrides its words.
            return find(step);
        default:
            return {};
    }
}

juce::String KeyboardAreaCaption(u8 pad)
{
    switch (viewMode)
    {
        case VM_MAIN:
        {
            // The last pad of each row of eight is a menu key: pad 39 gives (39 - 32) / 8 + 1 =
            // "[M1]" and pad 63 gives "[M4]".
            if ((pad & 7) == 7)
                return "[M" + juce::String((pad - 32) / 8 + 1) + "]";
            const u8 key = PAD2KEY[pad];
            // A pad with no key, or no valid active track, gets no note name, so key2note is never
            // indexed out of range.
            if (key >= NUM_KEYS || actvTrk >= NUM_TRACKS)
                return {};
            return NoteName(key2note[actvTrk][key]);
        }
        case VM_PROPERTY:
            return PropertyCaption(pad);
        case VM_SNAPSHOT:
            // Pads 40 to 47 read "[R1]" to "[R8]" and pads 48 to 55 read "[K1]" to "[K8]".
            if (pad >= 40 && pad <= 47)
                return "[R" + juce::String(pad - 39) + "]";
            if (pad >= 48 && pad <= 55)
                return "[K" + juce::String(pad - 47) + "]";
            return {};
        case VM_COMMAND:
        case VM_SCALE:
        default:
            return {};
    }
}
} // namespace

juce::String ScreenCaption(u8 pad)
{
    const viewMode_t mode = viewMode;
    // Scale mode shows no captions at all; indexes past the last pad get none either.
    if (mode == VM_SCALE || pad >= NUM_PADS)
        return {};
    if (pad < 32)
    {
        // In Property mode the step pads are captioned only while the Step menu has an item
        // selected.
        if (mode == VM_PROPERTY && !(propMenu == 63 && stepProp != NONE))
            return {};
        return PadNameStepPads(pad);
    }
    // Bands: 32 to 63 keyboard area, 64 to 71 top pads, 72 to 75 control pads, the rest function
    // pads.
    if (pad < 64)
        return mode == VM_COMMAND ? juce::String() : KeyboardAreaCaption(pad);
    if (pad < 72)
        return mode == VM_SNAPSHOT ? juce::String() : PadNameTopPads(pad);
    if (pad < 76)
        return PadNameCtrlPads(pad);
    return PadNameFuncPads(pad);
}

juce::String ScreenKeyName(u8 pad)
{
    if (pad >= NUM_PADS)
        return {};
    if (pad >= 64)
    {
        // The top, control and function keys in every mode.
        if (pad < 72)
            return keyNameTop[pad - 64];
        if (pad < 76)
            return keyNameCtrl[pad - 72];
        return keyNameFunc[pad - 76];
    }
    // The 32 keys: where they play in Main and Snapshot mode, on the step
    // pads in Property mode; no names in Command and Scale mode.
    const viewMode_t mode = viewMode;
    const bool isStepPad = pad < 32;
    if (mode == VM_PROPERTY)
        return isStepPad ? keyName32[pad] : juce::String();
    if (mode != VM_MAIN && mode != VM_SNAPSHOT)
        return {};
    // pckey32mode 1 puts the 32 computer keys on the step pads, any other value puts them on the
    // keyboard area. With mode 0, pad 40 shows keyName32[40 & 31] = keyName32[8].
    if (isStepPad != (pckey32mode == 1))
        return {};
    return keyName32[pad & 31];
}

void TakeScreenSnapshot(ScreenSnapshot& snap)
{
    // One lock for the whole loop, so all colours and texts come from the same logic state; the
    // caption functions need it held.
    LOGIC_LOCK;
    snap.isInfo = isCSInfo;
    for (int p = 0; p < NUM_PADS; ++p)
    {
        snap.colour[p] = dispData[p];
        if (snap.isInfo)
            snap.text[p] = ScreenCaption((u8) p) + "\n" + ScreenKeyName((u8) p);
        else
            snap.text[p].clear();
    }
}

// ---------------------------------------------------------------------------

ControllerScreen::CSPad::CSPad(int index) : padIndex(index)
{
    // Cells take no clicks, so every event reaches the screen, which finds the pad itself with
    // HitTest.
    setInterceptsMouseClicks(false, false);
}

ControllerScreen::CSPad::~CSPad() = default;

void ControllerScreen::CSPad::paint(juce::Graphics& g)
{
    if (padIndex < 0 || padIndex >= NUM_PADS)
        return;
    // The cell draws from its parent's last snapshot; outside a ControllerScreen it draws nothing.
    auto* screen = dynamic_cast<ControllerScreen*>(getParentComponent());
    if (screen == nullptr)
        return;
    const auto& snap = screen->Shown();

    juce::Colour fill = juce::Colours::transparentBlack, text = juce::Colours::transparentBlack;
    // D_TRANS and any unknown value leave both fill and text transparent.
    switch (snap.colour[padIndex])
    {
        case D_OFF: fill = juce::Colours::grey; text = juce::Colours::white; break;
        case D_RED: fill = juce::Colours::red; text = juce::Colours::black; break;
        case D_GREEN: fill = juce::Colours::lime; text = juce::Colours::black; break;
        case D_AMBER: fill = juce::Colours::yellow; text = juce::Colours::black; break;
        case D_TRANS:
        default: break;
    }
    g.setColour(fill);
    // The 64 grid pads are square; the top, control and function pads are rounded with a radius of
    // a sixth of their width.
    if (padIndex < 64)
        g.fillRect(getLocalBounds());
    else
        g.fillRoundedRectangle(getLocalBounds().toFloat(), (float) (getWidth() / 6));

    if (!snap.isInfo)
        return;
    g.setColour(text);
    g.drawMultiLineText(snap.text[padIndex], 1, 11, getWidth(), juce::Justification::left, 0.0f);
}

// ---------------------------------------------------------------------------

ControllerScreen::ControllerScreen()
{
    // 255 marks a source that holds no pad.
    std::fill(std::begin(sourcePad), std::end(sourcePad), 255);
    for (int i = 0; i <= CORNER_CELL; ++i)
        addAndMakeVisible(pads.add(new CSPad(i)));
    setSize(400, 400);
    setWantsKeyboardFocus(true);
}

ControllerScreen::~ControllerScreen()
{
    // Requests made by the releases below reach nothing.
    isClosing = true;
    // The timer stops first, so no repaint runs while the held pads are being cut.
    stopTimer();

    // The screen going away is a cut of what it holds: Option's pad, then
    // Command's, then the fingers'.
    auto cut = [](inputSource_t source, int pad) {
        if (pad != 255)
            CancelHeldPad(source, (u8) pad);
    };
    cut(IN_SCREEN_OPTION, optionPad);
    cut(IN_SCREEN_COMMAND, commandPad);
    for (auto& pad : sourcePad)
        cut(IN_SCREEN, pad);
    // Clears any input still marked held for the three screen sources after the single pads are
    // cut.
    CancelHeldInput((u8) (InBit(IN_SCREEN) | InBit(IN_SCREEN_OPTION) | InBit(IN_SCREEN_COMMAND)));
    pads.clear();
}

void ControllerScreen::resized()
{
    // The grid stays square and centred, with a margin of two gaps on each side.
    const int side = juce::jmin(getWidth(), getHeight());
    const int offX = (getWidth() - side) / 2, offY = (getHeight() - side) / 2;
    const int gap = side / 60;

    using Track = juce::Grid::TrackInfo;
    juce::Grid grid;
    for (int i = 0; i < 9; ++i)
    {
        grid.templateColumns.add(Track(juce::Grid::Fr(1)));
        grid.templateRows.add(Track(juce::Grid::Fr(1)));
    }
    grid.columnGap = grid.rowGap = juce::Grid::Px(gap);
    // The top pads and the corner cell fill the first row. Pads 72 to 79 are pinned to column 9 of
    // rows 2 to 9 (pad 72 spans rows 2 to 3), and pads 0 to 63 flow into the 8x8 block left over.
    for (int p = 64; p <= 71; ++p)
        grid.items.add(juce::GridItem(pads[p]));
    grid.items.add(juce::GridItem(pads[CORNER_CELL]));
    for (int p = 0; p < 64; ++p)
        grid.items.add(juce::GridItem(pads[p]));
    for (int p = 72; p <= 79; ++p)
        grid.items.add(juce::GridItem(pads[p]).withArea(p - 70, 9, p - 69, 10));
    grid.performLayout({ offX + 2 * gap, offY + 2 * gap, side - 4 * gap, side - 4 * gap });

    // The grid gives each cell the smallest whole-pixel box that holds it,
    // which narrows every gap by a pixel and makes touching cells overlap.
    // Each edge goes to its nearest pixel instead, so the gaps keep their
    // width and touching cells share their border line.
    for (const auto& item : grid.items)
    {
        const auto& r = item.currentBounds;
        const int left = juce::roundToInt(r.getX()), top = juce::roundToInt(r.getY());
        item.associatedComponent->setBounds(left, top, juce::roundToInt(r.getRight()) - left,
                                            juce::roundToInt(r.getBottom()) - top);
    }
}

void ControllerScreen::paint(juce::Graphics& g)
{
    auto& laf = getLookAndFeel();
    const int id = juce::ResizableWindow::backgroundColourId;
    g.fillAll(laf.isColourSpecified(id) ? laf.findColour(id) : juce::Colours::black);

    // The cells drawn in this pass read this copy, not the logic.
    TakeScreenSnapshot(shown);

    if (!isFocusGrabbed && isVisible())
    {
        grabKeyboardFocus();
        isFocusGrabbed = true;
    }
}

int ControllerScreen::HitTest(juce::Point<int> p) const
{
    for (int i = 0; i < NUM_PADS; ++i)
    {
        const auto r = pads[i]->getBounds();
        // Strict comparisons, so a point on a shared border line belongs to no pad. The loop stops
        // before the corner cell, so it never hits.
        if (r.getX() < p.x && p.x < r.getRight() && r.getY() < p.y && p.y < r.getBottom())
            return i;
    }
    return 255;
}

void ControllerScreen::RecordPosition(const juce::MouseEvent& e)
{
    // Only real mouse positions are kept; they are what the Option and Command keys press under.
    if (!e.source.isMouse())
        return;
    const auto pos = e.getEventRelativeTo(this).getPosition();
    mouseX = pos.x;
    mouseY = pos.y;
}

void ControllerScreen::mouseMove(const juce::MouseEvent& e)
{
    // Moving over the screen takes focus, so modifier changes reach it without a click.
    if (!hasKeyboardFocus(false))
        grabKeyboardFocus();
    RecordPosition(e);
}

void ControllerScreen::mouseDrag(const juce::MouseEvent& e)
{
    // The held pad does not follow the pointer.
    RecordPosition(e);
}

void ControllerScreen::mouseDown(const juce::MouseEvent& e)
{
    SourceDown(e.source.getIndex(), e.getEventRelativeTo(this).getPosition(), e.mods.isLeftButtonDown());
}

void ControllerScreen::mouseUp(const juce::MouseEvent& e)
{
    SourceUp(e.source.getIndex());
}

void ControllerScreen::SourceDown(int source, juce::Point<int> p, bool isLeftButton)
{
    // Other buttons are ignored, as is a second down from a source that already holds a pad.
    if (!isLeftButton || source < 0 || source >= NUM_SOURCES)
        return;
    const int pad = HitTest(p);
    if (pad == 255 || sourcePad[source] != 255)
        return;
    // Another finger on the cell: this one joins its press, unless a cut
    // ended that press (then this one is a press of its own).
    const bool isJoining = FingersOn(pad) > 0 && IsPadHeldFrom(IN_SCREEN, (u8) pad);
    sourcePad[source] = pad;
    if (!isJoining)
        OpeRootFrom(IN_SCREEN, (u8) pad, NONE, PAD_ON);
}

void ControllerScreen::SourceUp(int source)
{
    if (source < 0 || source >= NUM_SOURCES || sourcePad[source] == 255)
        return;
    const int pad = sourcePad[source];
    // The source is cleared before counting, so the pad is released only when no other finger
    // remains.
    sourcePad[source] = 255;
    // The cell is let go with its last finger.
    if (FingersOn(pad) == 0)
        OpeRootFrom(IN_SCREEN, (u8) pad, NONE, PAD_OFF);
}

int ControllerScreen::FingersOn(int pad) const
{
    return (int) std::count(std::begin(sourcePad), std::end(sourcePad), pad);
}

void ControllerScreen::ModifierAsFinger(u8 source, bool isDown, bool& wasDown, int& heldPad)
{
    // Acts only on edges. A key going down while the pointer is off every pad presses nothing, and
    // its release then sends nothing.
    if (!wasDown && isDown)
    {
        wasDown = true;
        const int pad = HitTest({ mouseX, mouseY });
        if (pad != 255 && heldPad == 255)
        {
            heldPad = pad;
            OpeRootFrom((inputSource_t) source, (u8) pad, NONE, PAD_ON);
        }
    }
    else if (wasDown && !isDown)
    {
        // The release goes to the pad pressed on the way down, even if the pointer has moved
        // since.
        wasDown = false;
        if (heldPad != 255)
        {
            OpeRootFrom((inputSource_t) source, (u8) heldPad, NONE, PAD_OFF);
            heldPad = 255;
        }
    }
}

// Keys and focus are routed as on the main window: to the script while it
// registered the key events (the main component keeps the one list of held
// keys), else to the sequencer's key input.
void ControllerScreen::modifierKeysChanged(const juce::ModifierKeys& modifiers)
{
    // While the script has the keys, modifiers never press pads, but a pad already held is still
    // released.
    if (KeysGoToScript())
    {
        if (mainComponent != nullptr)
            mainComponent->modifierKeysChangedJS(modifiers);
        // A pad that Option or Command pressed before the script took the
        // keys is still let go when its key comes up.
        if (!modifiers.isAltDown())
            ModifierAsFinger(IN_SCREEN_OPTION, false, isOptionDown, optionPad);
        if (!modifiers.isCommandDown())
            ModifierAsFinger(IN_SCREEN_COMMAND, false, isCommandDown, commandPad);
        return;
    }
    ModifierAsFinger(IN_SCREEN_OPTION, modifiers.isAltDown(), isOptionDown, optionPad);
    ModifierAsFinger(IN_SCREEN_COMMAND, modifiers.isCommandDown(), isCommandDown, commandPad);
}

bool ControllerScreen::keyPressed(const juce::KeyPress& key)
{
    return RouteKeyPress(mainComponent, key);
}

bool ControllerScreen::keyStateChanged(bool keyWentDown)
{
    return RouteKeyStateChange(mainComponent, keyWentDown);
}

void ControllerScreen::focusLost(FocusChangeType)
{
    RouteFocusLoss(mainComponent);
}

void ControllerScreen::RequestRepaint()
{
    // One-shot 1 ms timer; restarting it before it fires still gives a single repaint.
    if (!isClosing)
        startTimer(1);
}

void ControllerScreen::timerCallback()
{
    // Stopped first so each request causes exactly one repaint.
    stopTimer();
    ++repaintCount;
    repaint();
}

// ---------------------------------------------------------------------------

ControllerScreenWindow::ControllerScreenWindow(const juce::String& title, juce::Colour background, int buttons)
    : juce::DocumentWindow(title, background, buttons, true)
{
}

ControllerScreenWindow::~ControllerScreenWindow()
{
    // Repaint requests stop reaching this window before the screen releases
    // the pads it holds.
    if (mainComponent != nullptr && mainComponent->controllerScreenWindow.getComponent() == this)
        mainComponent->controllerScreenWindow = nullptr;
    // Detaches the content before the base destructor runs.
    clearContentComponent();
}

void ControllerScreenWindow::closeButtonPressed()
{
    // Closing destroys the window, and its destructor unhooks it from the main component.
    delete this;
}

// ---------------------------------------------------------------------------

ScreenRepaintRelay::ScreenRepaintRelay(std::function<ControllerScreen*()> t) : target(std::move(t)) {}

ScreenRepaintRelay::~ScreenRepaintRelay()
{
    cancelPendingUpdate();
}

void ScreenRepaintRelay::Request()
{
    // exchange returns the previous flag, so only the first request since the last message posts
    // one.
    if (!dirty.exchange(true))
    {
        posted.fetch_add(1);
        triggerAsyncUpdate();
    }
}

void ScreenRepaintRelay::handleAsyncUpdate()
{
    // Cleared before the lookup, so a request arriving during this call posts a new message rather
    // than being lost.
    dirty.store(false);
    // No screen open means the request is dropped.
    if (auto* screen = target != nullptr ? target() : nullptr)
        screen->RequestRepaint();
}
