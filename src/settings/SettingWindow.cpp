/*
 * Builds the settings window's four tab pages (controller, playback, preferences, about) and ties
 * each widget to a global of the sequencer logic, written under LOGIC_LOCK. Every page constructor
 * sets its widgets' start values without notification and attaches the handlers afterwards, so
 * building a page writes no globals. Each paint both draws the labels and places the child
 * widgets, then shrinks the page from its provisional 10000 height to its real one. Combo boxes
 * owned by the device manager are shown on a page while it exists and handed back in its
 * destructor. The settingsSeams hooks, when set, replace the folder chooser, the failure message
 * and the folder opening; without them the folder opens through a child process that a
 * message-thread timer watches.
 */
#include "settings/SettingWindow.h"
#include "logic/Logic.h"
#include "platform/AudioOut.h"
#include "platform/MidiDev.h"
#include "platform/PlatformCommon.h"
#include "platform/PlatformIF.h"
#include "platform/PluginHost.h"
#include "platform/Synth.h"
#include "shared/NameTables.h"
#include "shared/RoutingNames.h"
#include "shared/Version.h"
#include <ZeltoArt.h>

// One justification shared by the labels, the section titles and the folder link.
const juce::Justification LEFT(juce::Justification::left);

namespace
{
// Every page is this wide. The constructors give a provisional height of 10000, and paint replaces
// it with one of the heights below.
constexpr int CONTENTS_WIDTH = 590;
constexpr int CONTROLLER_HEIGHT = 938;
constexpr int PLAYBACK_HEIGHT = 700;
constexpr int PREF_HEIGHT = 1240;
constexpr int ABOUT_HEIGHT = 390;

// The device manager and the audio output the device layer delivers to.
MidiDev* DeviceManager() { return deviceTargets.midiDev; }
// Slot is only called with 0 to 3, one index per plug-in row of the playback page.
AudioOut* AudioOutput() { return deviceTargets.audioOut; }
PluginHost* Slot(size_t s) { return deviceTargets.slots[s]; }

// The common frame of every contents' paint: background, white text of
// height 16.
void BeginContents(juce::Component& c, juce::Graphics& g)
{
    g.fillAll(c.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(juce::Colours::white);
    g.setFont(16.0f);
}

void Label(juce::Graphics& g, const juce::String& text, int x, int y, int width)
{
    // Every label is one row 20 high. Text wider than the given width is cut short with an
    // ellipsis, not wrapped.
    g.drawText(text, x, y, width, 20, LEFT, true);
}

// Show one of the device manager's combo boxes here while the page exists.
void AdoptCombo(juce::Component& page, DeviceCombos& adopted, juce::ComboBox& combo)
{
    // The page only shows the combo box; the device manager keeps it, as ReleaseCombos relies on.
    page.addAndMakeVisible(combo);
    // The entry can become null if the combo box is deleted first, and ReleaseCombos skips such
    // entries.
    adopted.emplace_back(&combo);
}

// Give the combo boxes back without deleting them: they belong to the device
// manager for the whole run.
void ReleaseCombos(juce::Component& page, DeviceCombos& adopted)
{
    for (auto& c : adopted)
        if (c != nullptr)
            page.removeChildComponent(c.getComponent());
    // Clearing the list makes a second release do nothing.
    adopted.clear();
}

// The form every colour and interval slider shares.
void SetUpStepSlider(juce::Slider& s, int min, int max, int value)
{
    s.setSliderStyle(juce::Slider::IncDecButtons);
    s.setIncDecButtonsMode(juce::Slider::incDecButtonsDraggable_AutoDirection);
    s.setScrollWheelEnabled(false);
    s.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 40, 20);
    // A step of 1 keeps every value a whole number, so the handlers' casts to integer lose
    // nothing.
    s.setRange((double) min, (double) max, 1.0);
    // Set without notification, so no onValueChange handler runs while the page is being built.
    s.setValue((double) value, juce::dontSendNotification);
}

// A computer-key assignment: only the characters the computer keys accept
// (letters typed in lower case count as their capitals), up to the row's length.
class KeyCharFilter : public juce::TextEditor::LengthAndCharacterRestriction
{
public:
    // Caps the text at the row's length and admits only the characters in pcKeyChar.
    explicit KeyCharFilter(int length) : LengthAndCharacterRestriction(length, pcKeyChar) {}

    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override
    {
        // Upper-cases the input before the base filter checks it. A typed "a" is therefore tested
        // and inserted as "A".
        return LengthAndCharacterRestriction::filterNewText(editor, newInput.toUpperCase());
    }
};

// The names of the functions a function pad can hold.
juce::StringArray FuncPadNames()
{
    // The combo items take ids index + 1 from this list, so id 1 is fpMenu[0].
    return juce::StringArray(fpMenu, FP_COUNT);
}

// A track's route is falling back to the test synthesiser: "MIDI Out" with no
// instrument port, or a plug-in route whose slot is empty.
bool RouteFallsBack(int r)
{
    // Route 2 is "MIDI Out". Routes 3 to 6 are plug-in slots 0 to 3; route 5, for example, checks
    // slot 2. Every other route never falls back.
    if (r == 2)
        return deviceTargets.midiDev == nullptr || !deviceTargets.midiDev->hasInstPort();
    if (r >= 3 && r <= 6)
        return deviceTargets.slots[r - 3] == nullptr || !deviceTargets.slots[r - 3]->hasInstance();
    return false;
}
} // namespace

// ===========================================================================
// Controller page
// ===========================================================================
ControllerPageContents::ControllerPageContents()
{
    // Start states first, handlers after: nothing runs while the page is built.
    for (int i = 0; i < 6; ++i)
        ctrlType.addItem(midiCtrlTypeName[i], i + 1);
    // Item ids are the type plus one because a combo box uses id 0 for "nothing selected".
    ctrlType.setSelectedId((int) midiCtrlType + 1, juce::dontSendNotification);
    addAndMakeVisible(ctrlType);

    if (auto* dev = DeviceManager())
    {
        AdoptCombo(*this, deviceCombos, dev->midiInCtrl.combo);
        AdoptCombo(*this, deviceCombos, dev->midiOutCtrl.combo);
    }

    const char* brightNames[3] = { "Low", "Mid", "Hi" };
    for (int i = 0; i < 3; ++i)
    {
        bright[(size_t) i].setButtonText(brightNames[i]);
        // A shared radio group keeps exactly one of the three brightness buttons on.
        bright[(size_t) i].setRadioGroupId(1000, juce::dontSendNotification);
        addAndMakeVisible(bright[(size_t) i]);
    }
    // A stored brightness of 3 or more leaves all three buttons off.
    if (dispBright < 3)
        bright[dispBright].setToggleState(true, juce::dontSendNotification);

    useCustomColour.setButtonText("Use Custom Pads Color (for Launchpad with RGB pads)");
    useCustomColour.setToggleState(isUseCLP != 0, juce::dontSendNotification);
    addAndMakeVisible(useCustomColour);

    for (size_t k = 0; k < 4; ++k)
    {
        // 0 to 127 is the range of one colour-table value, the same range the label in paint
        // shows.
        SetUpStepSlider(colourLP[k], 0, 127, dispColorLP[k]);
        SetUpStepSlider(colourPC[k], 0, 127, dispColorPC[k]);
        addAndMakeVisible(colourLP[k]);
        addAndMakeVisible(colourPC[k]);
    }

    for (auto& t : offForm)
    {
        // The two message-form toggles share their own radio group, so exactly one form is chosen.
        t.setRadioGroupId(1001, juce::dontSendNotification);
        addAndMakeVisible(t);
    }
    if (progctrlOutSel < 2)
        offForm[progctrlOutSel].setToggleState(true, juce::dontSendNotification);

    intervalEn.setButtonText("Apply Minimum Input Intervals for Slower Connection (ms, 0 to 20)");
    intervalEn.setToggleState(progctrlIntervalEn != 0, juce::dontSendNotification);
    addAndMakeVisible(intervalEn);
    SetUpStepSlider(intervalSE, 0, 20, progctrlIntervalSE);
    SetUpStepSlider(intervalRT, 0, 20, progctrlIntervalRT);
    addAndMakeVisible(intervalSE);
    addAndMakeVisible(intervalRT);

    // Each entry holds an editor, the global row it edits and the exact length that row needs. The
    // handlers below use the same table.
    struct KeyEditor { juce::TextEditor* editor; juce::String* row; int length; };
    const KeyEditor keys[] = {
        { &keyRow2, &pckeyRow2, 8 }, { &keyRow3, &pckeyRow3, 8 }, { &keyRow4, &pckeyRow4, 8 }, { &keyFunc, &pckeyFunc, 4 },
    };
    for (const auto& k : keys)
    {
        k.editor->setFont(juce::Font(16.0f));
        k.editor->setText(*k.row, false);
        // true hands the filter over to the editor, which deletes it.
        k.editor->setInputFilter(new KeyCharFilter(k.length), true);
        addAndMakeVisible(*k.editor);
    }

    displayInfo.setButtonText("Display Information");
    displayInfo.setToggleState(isCSInfo, juce::dontSendNotification);
    addAndMakeVisible(displayInfo);

    if (auto* dev = DeviceManager())
        AdoptCombo(*this, deviceCombos, dev->midiInExtKb.combo);

    // ---- Handlers ----------------------------------------------------------
    ctrlType.onChange = [this] {
        // A selected id below 1 means nothing is selected, so there is no type to switch to.
        const int id = ctrlType.getSelectedId();
        if (id < 1)
            return;
        // Each message is read by the map of the type it arrived under: what
        // the controller sent before the change (a press still queued) is
        // handed over now, so the change cuts it with the rest.
        if (auto* dev = DeviceManager())
            dev->handleAsyncUpdate();
        // Ids are the type plus one, so id 3 switches to type 2.
        SwitchControllerType((u32) (id - 1));
    };

    // Runs on every state change of the group, mouse-over included.
    for (auto& b : bright)
        b.onStateChange = [this] {
            // The loop keeps the first button that is on. If a state change reports while none is
            // on, dispBright keeps its previous value and only SetDispVal runs again.
            LOGIC_LOCK;
            for (u8 i = 0; i < 3; ++i)
                if (bright[i].getToggleState())
                {
                    dispBright = i;
                    break;
                }
            SetDispVal();
        };

    useCustomColour.onClick = [this] {
        LOGIC_LOCK;
        isUseCLP = useCustomColour.getToggleState() ? 1 : 0;
        SetDispVal();
    };

    for (size_t k = 0; k < 4; ++k)
    {
        colourLP[k].onValueChange = [this, k] {
            LOGIC_LOCK;
            // The slider stays within 0 to 127, so the value fits a u8 unchanged.
            dispColorLP[k] = (u8) (int) colourLP[k].getValue();
            SetDispVal();
        };
        colourPC[k].onValueChange = [this, k] {
            LOGIC_LOCK;
            dispColorPC[k] = (u8) (int) colourPC[k].getValue();
            SetDispVal();
        };
    }

    for (auto& t : offForm)
        t.onStateChange = [this] {
            LOGIC_LOCK;
            // Both toggles share this handler and read only the second one: 1 when offForm[1] is
            // on, 0 otherwise.
            progctrlOutSel = offForm[1].getToggleState() ? 1 : 0;
        };

    intervalEn.onClick = [this] {
        LOGIC_LOCK;
        progctrlIntervalEn = intervalEn.getToggleState() ? 1 : 0;
    };
    intervalSE.onValueChange = [this] {
        LOGIC_LOCK;
        progctrlIntervalSE = (u8) (int) intervalSE.getValue();
    };
    intervalRT.onValueChange = [this] {
        LOGIC_LOCK;
        progctrlIntervalRT = (u8) (int) intervalRT.getValue();
    };

    for (const auto& k : keys)
    {
        auto* editor = k.editor;
        auto* row = k.row;
        // The function-pad editor writes pckeyFunc through TextFuncChanged. Each row editor passes
        // its own global to TextRowChanged.
        std::function<void()> check = editor == &keyFunc ? std::function<void()>([this] { TextFuncChanged(); })
                                                         : std::function<void()>([this, editor, row] { TextRowChanged(*editor, *row); });
        // The same check runs on Return and on focus loss, so text left without pressing Return is
        // also checked.
        editor->onReturnKey = check;
        editor->onFocusLost = check;
    }

    displayInfo.onClick = [this] {
        isCSInfo = displayInfo.getToggleState();
        // A repaint request lets the controller screen show or hide its information at once.
        seams().requestRepaint();
    };

    setSize(CONTENTS_WIDTH, 10000);
}

ControllerPageContents::~ControllerPageContents()
{
    // The editors lose the focus while they are taken apart: nothing may run then.
    for (auto* editor : { &keyRow2, &keyRow3, &keyRow4, &keyFunc })
        editor->onReturnKey = editor->onFocusLost = nullptr;
    // The adopted combo boxes leave the page but stay alive for the device manager's next use.
    ReleaseCombos(*this, deviceCombos);
}

void ControllerPageContents::TextRowChanged(juce::TextEditor& editor, juce::String& row)
{
    const auto text = editor.getText();
    // Only a full row of 8 is accepted. With 7 characters the editor goes back to the stored row
    // and no global changes.
    if (text.length() != 8)
    {
        editor.setText(row, false);
        return;
    }
    LOGIC_LOCK;
    // The row is stored and the key map rebuilt within one lock, so no input is read against a
    // half-updated map.
    row = text;
    InitPCKey();
}

void ControllerPageContents::TextFuncChanged()
{
    const auto text = keyFunc.getText();
    // Same rule as a row, with the four function-pad keys as the required length.
    if (text.length() != 4)
    {
        keyFunc.setText(pckeyFunc, false);
        return;
    }
    LOGIC_LOCK;
    pckeyFunc = text;
    InitPCKey();
}

void ControllerPageContents::paint(juce::Graphics& g)
{
    const int W = getWidth();
    BeginContents(*this, g);

    SettingsComponent::drawTitle("Grid MIDI Controller", g, 10, W);
    Label(g, "Type", 10, 40, 40);
    // Widgets are placed during paint, so their bounds follow the page's width on every repaint.
    ctrlType.setBounds(50, 40, W - 60, 20);
    Label(g, "In", 10, 70, 40);
    Label(g, "Out", 10, 100, 40);
    if (auto* dev = DeviceManager())
    {
        // The adopted combo boxes are placed here as well, whenever a device manager exists.
        dev->midiInCtrl.combo.setBounds(50, 70, W - 60, 20);
        dev->midiOutCtrl.combo.setBounds(50, 100, W - 60, 20);
    }

    SettingsComponent::drawTitle("Launchpad", g, 150, W);
    Label(g, "Pads Brightness", 10, 180, 120);
    for (int i = 0; i < 3; ++i)
        bright[(size_t) i].setBounds(130 + 60 * i, 180, 60, 20);
    useCustomColour.setBounds(7, 210, W - 20, 20);
    Label(g, "(Launchpad Color Table Value, 0 to 127)", 33, 228, W - 33);
    const char* colourNames[4] = { "OFF", "RED", "GREEN", "AMBER" };
    for (int k = 0; k < 4; ++k)
    {
        // Two colours per row: k = 0 at (33, 258), k = 1 at (203, 258), k = 2 at (33, 288), k = 3
        // at (203, 288), counting the label's x.
        const int y = 258 + 30 * (k / 2);
        const int x = (k % 2) * 170;
        Label(g, colourNames[k], 33 + x, y, 50);
        colourLP[(size_t) k].setBounds(83 + x, y, 85, 20);
    }

    SettingsComponent::drawTitle("General Controller", g, 338, W);
    Label(g, "Input (ZELTO -> Controller) Messages", 10, 368, W - 20);
    for (int k = 0; k < 4; ++k)
    {
        // One row per colour, 30 apart, from 398 down to 488.
        const int y = 398 + 30 * k;
        Label(g, colourNames[k], 33, y, 50);
        Label(g, "\"90h, Pad#,", 100, y, 85);
        colourPC[(size_t) k].setBounds(185, y, 85, 20);
        Label(g, "\"", 270, y, 10);
    }
    // Both form toggles sit on the OFF row, the first before its "90h" message and the second
    // before the "80h" one.
    offForm[0].setBounds(75, 398, 22, 20);
    offForm[1].setBounds(300, 398, 22, 20);
    // Wide enough for the whole message at this font.
    Label(g, "\"80h, Pad#, 0\"", 325, 398, W - 335);
    intervalEn.setBounds(7, 528, W - 20, 20);
    Label(g, "Start/Exit", 33, 558, 70);
    intervalSE.setBounds(103, 558, 85, 20);
    Label(g, "Run Time", 213, 558, 70);
    intervalRT.setBounds(283, 558, 85, 20);

    SettingsComponent::drawTitle("Computer Keyboard Assignments", g, 608, W);
    Label(g, "32 keys, 2nd row (8 keys)", 10, 638, 200);
    keyRow2.setBounds(210, 638, W - 220, 20);
    Label(g, "32 keys, 3rd row (8 keys)", 10, 668, 200);
    keyRow3.setBounds(210, 668, W - 220, 20);
    Label(g, "32 keys, 4th row (8 keys)", 10, 698, 200);
    keyRow4.setBounds(210, 698, W - 220, 20);
    Label(g, "Function Pads (4 keys)", 10, 728, 200);
    keyFunc.setBounds(210, 728, W - 220, 20);

    SettingsComponent::drawTitle("Controller Screen", g, 778, W);
    displayInfo.setBounds(7, 808, W - 20, 20);

    SettingsComponent::drawTitle("MIDI In (External MIDI Keyboard)", g, 858, W);
    if (auto* dev = DeviceManager())
        dev->midiInExtKb.combo.setBounds(10, 888, W - 20, 20);

    // The real height, set last so that the scrolling viewport shows exactly this content.
    setSize(CONTENTS_WIDTH, CONTROLLER_HEIGHT);
}

// ===========================================================================
// Playback page
// ===========================================================================
PlaybackPageContents::PlaybackPageContents()
{
    auto* dev = DeviceManager();
    for (int t = 0; t < 4; ++t)
    {
        auto& combo = route[(size_t) t];
        for (int r = 0; r < 6; ++r)
            combo.addItem(routingTypeName[r], r + 1);
        {
            // A route never chosen becomes a real one the first time the
            // window is built.
            LOGIC_LOCK;
            // Routing type 0 means never chosen. It becomes 2 ("MIDI Out") when an instrument
            // output device is selected (index not -1), otherwise 1.
            if (routingType[t] == 0)
                routingType[t] = (dev != nullptr && dev->midiOutInst.index != -1) ? 2 : 1;
        }
        // Routing types 1 to 6 are used directly as item ids, so item r + 1 shows
        // routingTypeName[r].
        combo.setSelectedId(routingType[t], juce::dontSendNotification);
        combo.onChange = [this, t] { RouteChanged(t); };
        addAndMakeVisible(combo);
    }

    volume.setScrollWheelEnabled(false);
    volume.setRange(0.0, 100.0, 1.0);
    volume.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 40, 20);
    // The level is an atomic, read and written here without LOGIC_LOCK. The slider's range and
    // step keep it to whole numbers 0 to 100.
    volume.setValue((double) synthOutLevel.load(), juce::dontSendNotification);
    volume.onValueChange = [this] { synthOutLevel.store((u32) (int) volume.getValue()); };
    addAndMakeVisible(volume);

    if (dev != nullptr)
        AdoptCombo(*this, deviceCombos, dev->midiOutInst.combo);

    for (size_t s = 0; s < 4; ++s)
    {
        load[s].setButtonText("Load");
        // The slot is looked up on each click, not when the page is built, so a slot that appears
        // later is still found.
        load[s].onClick = [s] {
            if (auto* slot = Slot(s))
                slot->OpenPluginSelector();
        };
        window[s].setButtonText("Window");
        window[s].onClick = [s] {
            if (auto* slot = Slot(s))
                slot->OpenPluginWindow();
        };
        unload[s].setButtonText("X");
        // Unloading also clears the slot's name and refreshes these fields.
        unload[s].onClick = [s] {
            if (auto* slot = Slot(s))
                slot->UnloadPlugin(1);
        };
        pluginName[s].setFont(juce::Font(16.0f));
        pluginName[s].setReadOnly(true);
        pluginName[s].setCaretVisible(false);
        // The slot's name is shown read-only. An absent slot shows an empty field.
        pluginName[s].setText(Slot(s) != nullptr ? Slot(s)->pluginName : juce::String(), false);
        addAndMakeVisible(load[s]);
        addAndMakeVisible(window[s]);
        addAndMakeVisible(pluginName[s]);
        addAndMakeVisible(unload[s]);
    }

    deviceSelector.setButtonText("Device Selector");
    deviceSelector.onClick = [] {
        if (auto* a = AudioOutput())
            a->ShowDeviceSetting();
    };
    addAndMakeVisible(deviceSelector);

    syncOn.setButtonText("On");
    syncOn.setToggleState(isSyncEn != 0, juce::dontSendNotification);
    syncOn.onClick = [this] {
        LOGIC_LOCK;
        isSyncEn = syncOn.getToggleState() ? 1 : 0;
    };
    addAndMakeVisible(syncOn);

    if (dev != nullptr)
    {
        AdoptCombo(*this, deviceCombos, dev->midiOutSync.combo);
        // This text is shown while no sync device is selected.
        dev->midiOutSync.combo.setTextWhenNothingSelected("(The same as a \"MIDI Out\" device)");
    }

    setSize(CONTENTS_WIDTH, 10000);
}

PlaybackPageContents::~PlaybackPageContents()
{
    ReleaseCombos(*this, deviceCombos);
}

void PlaybackPageContents::RouteChanged(int track)
{
    // Id 0 means nothing is selected, and no route is changed then.
    const int id = route[(size_t) track].getSelectedId();
    if (id < 1)
        return;
    const u8 t = (u8) track;
    LOGIC_LOCK;
    const int old = routingType[t];
    // The old route is silenced before the new one is stored, so its sounding notes are stopped
    // where they play.
    SilenceRoute(old);
    // A falling-back route played on the test sound: notes still held there
    // would never get their note-off, which now goes to the new route.
    if (RouteFallsBack(old) && deviceTargets.synth != nullptr)
        deviceTargets.synth->isReqAllSoundOff.store(true);
    // Example: track 0 moves from route 5 while slot 2 is empty. Route 5 is silenced, the test
    // synthesiser is asked for all sound off, then the track plays on its new route.
    routingType[t] = id;
    const u8 ch = midiCh[t];
    // The new route is sent the channel's current volume (controller 7 on 0xB0) and program
    // (0xC0), so it starts with the same settings. Each Pre copy is then set to the value just
    // sent.
    SendMidiOutPlay(t, ch, 0xB0, 7, chVol[ch]);
    chVolPre[ch] = chVol[ch];
    SendMidiOutPlay(t, ch, 0xC0, chPrg[ch], 0);
    chPrgPre[ch] = chPrg[ch];
}

void PlaybackPageContents::RefreshPluginNames()
{
    for (size_t s = 0; s < 4; ++s)
        pluginName[s].setText(Slot(s) != nullptr ? Slot(s)->pluginName : juce::String(), true);
}

void PlaybackPageContents::paint(juce::Graphics& g)
{
    const int W = getWidth();
    BeginContents(*this, g);

    SettingsComponent::drawTitle("Routing", g, 10, W);
    for (int t = 0; t < 4; ++t)
    {
        const int y = 40 + 30 * t;
        Label(g, "Track " + juce::String(t + 1), 10, y, 70);
        // One routing combo per track, rows 30 apart from 40.
        route[(size_t) t].setBounds(80, y, W - 90, 20);
    }

    SettingsComponent::drawTitle("Test Sound", g, 180, W);
    Label(g, "Volume", 10, 210, 70);
    volume.setBounds(80, 210, W - 90, 20);

    SettingsComponent::drawTitle("MIDI Out", g, 260, W);
    if (auto* dev = DeviceManager())
        dev->midiOutInst.combo.setBounds(10, 290, W - 20, 20);

    SettingsComponent::drawTitle("Plug-in Host (VST3 instrument)", g, 340, W);
    for (int s = 0; s < 4; ++s)
    {
        const int y = 370 + 30 * s;
        Label(g, "Plug-in " + juce::String(s + 1), 10, y, 70);
        load[(size_t) s].setBounds(80, y, 70, 24);
        window[(size_t) s].setBounds(155, y, 70, 24);
        pluginName[(size_t) s].setBounds(230, y, W - 280, 20);
        // The unload button is pinned to the right edge, and the name field takes the width left
        // between.
        unload[(size_t) s].setBounds(W - 34, y, 24, 24);
    }

    SettingsComponent::drawTitle("Audio Out", g, 510, W);
    deviceSelector.setBounds(10, 540, 120, 24);

    SettingsComponent::drawTitle("Sync Out (MIDI Clock)", g, 590, W);
    syncOn.setBounds(7, 620, 50, 20);
    if (auto* dev = DeviceManager())
        dev->midiOutSync.combo.setBounds(10, 650, W - 20, 20);

    setSize(CONTENTS_WIDTH, PLAYBACK_HEIGHT);
}

// ===========================================================================
// Preferences and About pages
// ===========================================================================
namespace
{
// Preset scale k is bit k + 1 of scaleEnabled: k = 0 (Major) is bit 1 and k = 13 is bit 14. Bit 0
// has no toggle; paint draws the chromatic caption as plain text.
const char* const scaleCaption[14] = {
    "MJ (Major)", "MN (Minor)", "HM (Harmonic Minor)", "MP (Major Pentatonic)", "NP (Minor Pentatonic)",
    "BL (Blues)", "JP (Japanese)", "FG (Freygish)", "GS (Gypsy)", "FM (Flamenco)", "AT (Altered)",
    "WL (Whole Tone)", "HW (Half-Whole Diminished)", "WH (Whole-Half Diminished)",
};
// Item v + 1 stands for scaleEditRange value v.
const char* const rangeName[4] = { "Current Track", "Current Track with Snapshot", "All Tracks", "All Tracks with Snapshot" };
// Group k is bit k of a pasteFilter entry, for k from 0 to 6.
const char* const pasteGroupName[7] = {
    "Note Number (ON/OFF Status)", "Step Time Magnification", "Gate Time", "Velocity",
    "MUTE/TIE Status", "SKIP Status", "Swing Response",
};
// User scale s uses bit 15 + s, so ten user scales take bits 15 to 24, above the presets' bits 1
// to 14.
constexpr int USER_SCALE_BIT = 15;

juce::Rectangle<int> ScaleToggleBounds(int k)
{
    // Toggles 0 to 6 fill a left column from y 690 to 810. Toggles 7 to 13 fill a right column
    // from 670 to 790, whose first row is level with the chromatic caption.
    return k < 7 ? juce::Rectangle<int>(30, 690 + 20 * k, 200, 20) : juce::Rectangle<int>(220, 670 + 20 * (k - 7), 200, 20);
}

// A toggle bound to one option global (1 on, 0 off).
template <class T>
void BindOption(juce::Component& page, juce::ToggleButton& t, const char* caption, T& global)
{
    t.setButtonText(caption);
    t.setToggleState(global != 0, juce::dontSendNotification);
    // The handler keeps references to the toggle and the global, so both must outlive the button;
    // the toggles are page members and the options are globals.
    t.onClick = [&t, &global] {
        LOGIC_LOCK;
        global = t.getToggleState() ? 1 : 0;
    };
    page.addAndMakeVisible(t);
}
} // namespace

PrefPageContents::PrefPageContents()
{
    folder.setFont(juce::Font(16.0f));
    folder.setReadOnly(true);
    folder.setCaretVisible(false);
    // Only the chooser's result writes the folder: the field itself is read-only.
    folder.setText(midiFilePath, false);
    addAndMakeVisible(folder);
    selectFolder.setButtonText("Select Folder...");
    selectFolder.onClick = [this] { btnMidiFileOnClick(); };
    addAndMakeVisible(selectFolder);

    const auto names = FuncPadNames();
    for (int i = 0; i < 4; ++i)
    {
        auto& combo = funcPad[(size_t) i];
        for (int f = 0; f < names.size(); ++f)
            combo.addItem(names[f], f + 1);
        // Selected before the handler is set, notified later: each handler
        // runs once soon after the window is built.
        combo.setSelectedId(fpIdx[i] + 1, juce::sendNotificationAsync);
        combo.onChange = [this, i] { FuncPadChanged(i); };
        addAndMakeVisible(combo);
    }

    BindOption(*this, quickCmd, "Quick Action (There is no need to use an Execute Pad.)", isQuickCmd);
    BindOption(*this, allowStepP, "Allow Step Preview during Playback.", isAllowStepP);
    BindOption(*this, autoResume, "Auto resuming on startup.", isAutoResume);
    BindOption(*this, oneNoteLimit, "Limit to one Note per Step.", isOneNoteLimit);

    for (size_t k = 0; k < 14; ++k)
    {
        auto& t = scale[k];
        // For example, k = 2 (Harmonic Minor) toggles bit 3 alone and leaves every other scale's
        // bit as it is.
        const u32 bit = 1u << (k + 1);
        t.setButtonText(scaleCaption[k]);
        t.setToggleState((scaleEnabled & bit) != 0, juce::dontSendNotification);
        t.onClick = [&t, bit] {
            LOGIC_LOCK;
            if (t.getToggleState())
                scaleEnabled |= bit;
            else
                scaleEnabled &= ~bit;
        };
        addAndMakeVisible(t);
    }

    // A count outside 1 to 10 shows at the nearer end, without being written back.
    SetUpStepSlider(userScales, 1, 10, userScaleNum);
    userScales.onValueChange = [this] {
        // For example, n = 3 sets bits 15, 16 and 17 and clears bits 18 to 24, so exactly the
        // first n user scales are enabled.
        const int n = (int) userScales.getValue();
        LOGIC_LOCK;
        userScaleNum = (u8) n;
        for (int s = 0; s < 10; ++s)
        {
            const u32 bit = 1u << (USER_SCALE_BIT + s);
            if (s < n)
                scaleEnabled |= bit;
            else
                scaleEnabled &= ~bit;
        }
    };
    addAndMakeVisible(userScales);

    for (size_t j = 0; j < 2; ++j)
    {
        for (int v = 0; v < 4; ++v)
            range[j].addItem(rangeName[v], v + 1);
        // Ids are the stored range plus one. An id of 0 would mean nothing is selected, and the
        // handler ignores it.
        range[j].setSelectedId(scaleEditRange[j] + 1, juce::dontSendNotification);
        range[j].onChange = [this, j] {
            const int id = range[j].getSelectedId();
            if (id < 1)
                return;
            LOGIC_LOCK;
            scaleEditRange[j] = (u8) (id - 1);
        };
        addAndMakeVisible(range[j]);
    }

    BindOption(*this, pasteFilterOn, "On (If it is not checked, Type 1 will be always applied.)", isPasteFilterEn);

    for (size_t t = 0; t < 4; ++t)
        for (size_t k = 0; k < 7; ++k)
        {
            auto& b = paste[t][k];
            // Column t is paste type t + 1, and each type keeps its own 16-bit mask in
            // pasteFilter[t].
            const u16 bit = (u16) (1u << k);
            b.setToggleState((pasteFilter[t] & bit) != 0, juce::dontSendNotification);
            b.onClick = [&b, t, bit] {
                LOGIC_LOCK;
                if (b.getToggleState())
                    pasteFilter[t] = (u16) (pasteFilter[t] | bit);
                else
                    pasteFilter[t] = (u16) (pasteFilter[t] & ~bit);
            };
            addAndMakeVisible(b);
        }

    setSize(CONTENTS_WIDTH, 10000);
}

PrefPageContents::~PrefPageContents() = default;

void PrefPageContents::FuncPadChanged(int i)
{
    auto& combo = funcPad[(size_t) i];
    const int id = combo.getSelectedId();
    if (id < 1)
        return;
    // SetFuncPad decides what is stored in fpIdx. The choice is passed as a zero-based index.
    SetFuncPad(i, (u8) (id - 1));
    // The combo is set back to what was stored. If that equals the choice, the id is unchanged and
    // the combo sends no further notification. Otherwise one more asynchronous FuncPadChanged runs
    // with the stored value.
    combo.setSelectedId(fpIdx[i] + 1, juce::sendNotificationAsync);
}

void PrefPageContents::btnMidiFileOnClick()
{
    // The page can be closed while the dialog is open. The safe pointer is then null, and the
    // result is dropped.
    juce::Component::SafePointer<PrefPageContents> safe(this);
    auto done = [safe](const juce::String& text) {
        if (auto* page = safe.getComponent())
            page->FolderChosen(text);
    };
    // A hook set in settingsSeams takes the place of the system dialog and reports through the
    // same callback.
    if (settingsSeams().chooseFolder)
    {
        settingsSeams().chooseFolder(done);
        return;
    }
    // Kept as a member because an asynchronous chooser must outlive its own dialog.
    fileChooser = std::make_unique<juce::FileChooser>("Select Folder", juce::File::getCurrentWorkingDirectory(), "*", true);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                             [done](const juce::FileChooser& chooser) {
                                 const auto url = chooser.getURLResult();
                                 // A local folder gives its full path, and any other result gives
                                 // the URL's text. A cancelled dialog yields an empty URL, and
                                 // FolderChosen ignores the empty text.
                                 done(url.isLocalFile() ? url.getLocalFile().getFullPathName() : url.toString(false));
                             });
}

void PrefPageContents::FolderChosen(const juce::String& text)
{
    // An empty result keeps the folder already set.
    if (text.isEmpty())
        return;
    {
        LOGIC_LOCK;
        // Only the global is written under the lock. The editor is updated after the lock is
        // released.
        midiFilePath = text;
    }
    folder.setText(text, false);
}

void PrefPageContents::paint(juce::Graphics& g)
{
    const int W = getWidth();
    BeginContents(*this, g);

    SettingsComponent::drawTitle("MIDI File Export", g, 10, W);
    Label(g, "Folder", 10, 40, 60);
    folder.setBounds(60, 40, W - 80, 20);
    selectFolder.setBounds(60, 70, 120, 24);

    SettingsComponent::drawTitle("Function Pads", g, 120, W);
    for (int i = 0; i < 4; ++i)
    {
        const int y = 150 + 30 * i;
        Label(g, "[F" + juce::String(i + 1) + "]", 10, y, 60);
        funcPad[(size_t) i].setBounds(60, y, W - 70, 20);
    }

    SettingsComponent::drawTitle("Command Mode", g, 290, W);
    quickCmd.setBounds(7, 320, W - 10, 20);
    SettingsComponent::drawTitle("Playback", g, 370, W);
    allowStepP.setBounds(7, 400, W - 10, 20);
    SettingsComponent::drawTitle("Resuming (Restore sequence data of the last time)", g, 450, W);
    autoResume.setBounds(7, 480, W - 10, 20);
    SettingsComponent::drawTitle("Step Recording", g, 530, W);
    oneNoteLimit.setBounds(7, 560, W - 10, 20);

    SettingsComponent::drawTitle("Scales", g, 610, W);
    Label(g, "Select available preset scales", 10, 640, W - 20);
    Label(g, "CR (Chromatic)", 55, 670, 150);
    for (int k = 0; k < 14; ++k)
        scale[(size_t) k].setBounds(ScaleToggleBounds(k));
    Label(g, "Number of User Scales (1 to 10)", 10, 850, 230);
    userScales.setBounds(240, 850, 85, 20);
    Label(g, "\"Total Transpose\" affects", 10, 880, 230);
    range[0].setBounds(240, 880, W - 250, 20);
    Label(g, "\"Fit to Scale\" affects", 10, 910, 230);
    range[1].setBounds(240, 910, W - 250, 20);

    SettingsComponent::drawTitle("Paste Filter", g, 960, W);
    pasteFilterOn.setBounds(7, 990, W - 20, 20);
    Label(g, "Type", 10, 1020, 100);
    Label(g, "Step Property Item", 110, 1020, 300);
    Label(g, "1   2   3   4", 15, 1040, 100);
    Label(g, "(Checked items will NOT be pasted.)", 110, 1040, 300);
    for (int k = 0; k < 7; ++k)
    {
        const int y = 1070 + 20 * k;
        Label(g, pasteGroupName[k], 110, y, 300);
        for (int t = 0; t < 4; ++t)
            paste[(size_t) t][(size_t) k].setBounds(7 + 22 * t, y, 22, 20);
    }

    setSize(CONTENTS_WIDTH, PREF_HEIGHT);
}

SettingsSeams& settingsSeams()
{
    // One instance, made on first use. Every hook is empty until something sets it, and each
    // caller then takes its default path.
    static SettingsSeams s;
    return s;
}

namespace
{
// Message thread: the folder did not open; reason says why.
void ReportFolderNotOpened(const juce::String& path, const juce::String& reason)
{
    const juce::String message = "The folder could not be opened: " + reason + "\n\n" + path;
    if (settingsSeams().showFailure)
    {
        // The hook receives the same single message that the default alert shows.
        settingsSeams().showFailure(message);
        return;
    }
    // Fallback: an asynchronous alert, so the timer callback that reports does not block.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Setting File Location", message);
}

// The child that cannot run the program exits with 255 (exec failed).
constexpr juce::uint32 EXEC_FAILED = 255;

// Why the launcher that ended with this code did not open the folder.
juce::String LauncherFailure(juce::uint32 code)
{
    // The generic reason is also kept for codes 2 and 3. For example, code 4 gives "xdg-open ended
    // with error 4."
    const juce::String reason = "xdg-open ended with error " + juce::String(code) + ".";
    if (code == EXEC_FAILED)
        return "xdg-open was not found (it comes with the package xdg-utils).";
    if (code == 2)
        return "the folder does not exist (yet); " + reason;
    if (code == 3)
        return "no program to show folders was found; " + reason;
    return reason;
}

// The browser launchers still running. The message thread looks at them
// every POLL_MS until each has ended (a failure is reported) or has run for
// WAIT_MS (taken as working): no thread waits for them. The framework
// deletes this at the teardown, before the message loop goes; a launcher
// still running then is left to itself.
class FolderLaunchers final : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    // The watcher is made on the first launch. After the teardown has deleted it, current is null
    // again and a later call makes a new one.
    static FolderLaunchers& get()
    {
        if (current == nullptr)
            current = new FolderLaunchers();
        return *current;
    }

    ~FolderLaunchers() override
    {
        stopTimer();
        // Clearing current keeps get from returning the deleted watcher.
        current = nullptr;
    }

    void watch(std::unique_ptr<juce::ChildProcess> process, const juce::String& path)
    {
        // The start time is taken here, at the time the launch is handed over for watching.
        launches.push_back({ std::move(process), path, juce::Time::getMillisecondCounter() });
        // A single timer serves every launcher, and it is started only while something is being
        // watched.
        if (!isTimerRunning())
            startTimer(POLL_MS);
    }

private:
    FolderLaunchers() = default;

    static constexpr int POLL_MS = 100;
    static constexpr juce::uint32 WAIT_MS = 60000;

    struct Launch
    {
        std::unique_ptr<juce::ChildProcess> process;
        juce::String path;
        juce::uint32 startedMs;
    };

    void timerCallback() override
    {
        // The counter is unsigned, so now - startedMs stays correct even when the counter wraps
        // around between the two readings.
        const juce::uint32 now = juce::Time::getMillisecondCounter();
        std::vector<std::pair<juce::String, juce::String>> failures;
        for (auto it = launches.begin(); it != launches.end();)
        {
            // A launcher still running and younger than WAIT_MS stays in the list. One still
            // running after WAIT_MS is dropped without a report.
            if (it->process->isRunning())
            {
                if (now - it->startedMs < WAIT_MS)
                {
                    ++it;
                    continue;
                }
            }
            else if (const auto code = it->process->getExitCode(); code != 0)
                failures.emplace_back(it->path, LauncherFailure(code));
            // An ended launcher always leaves the list; only a nonzero exit code adds a failure.
            it = launches.erase(it);
        }
        // The timer stops once the list is empty, and watch restarts it.
        if (launches.empty())
            stopTimer();
        // Failures are reported after the loop, so a report hook that starts another launch cannot
        // disturb the list while it is being walked.
        for (const auto& [path, reason] : failures)
            ReportFolderNotOpened(path, reason);
    }

    std::vector<Launch> launches;
    static inline FolderLaunchers* current = nullptr;
};
} // namespace

void OpenFolderInBrowser(const juce::String& path)
{
    // A hook set in settingsSeams takes the place of the launcher.
    if (settingsSeams().openFolder)
    {
        settingsSeams().openFolder(path);
        return;
    }
    // The path is one argument of its own: nothing in it reaches a shell.
    auto process = std::make_unique<juce::ChildProcess>();
    // A flags value of 0 asks for no output stream, so the launcher's output is never read.
    if (!process->start(juce::StringArray { "xdg-open", path }, 0))
    {
        ReportFolderNotOpened(path, "xdg-open could not be started.");
        return;
    }
    // The launcher is handed to the watcher without waiting, so the message thread goes on at
    // once.
    FolderLaunchers::get().watch(std::move(process), path);
}

// The URL only fills the base class. The click goes through OpenFolderInBrowser instead of the
// button's own URL handling.
FolderLink::FolderLink(const juce::String& path)
    : juce::HyperlinkButton(path, juce::URL(path))
{
    setJustificationType(LEFT);
}

void FolderLink::clicked()
{
    // The button's text is the path it was made with.
    OpenFolderInBrowser(getButtonText());
}

AboutPageContents::AboutPageContents()
{
    // Both images are decoded from data built into the program, and ImageCache keeps them for
    // later use.
    emblem = juce::ImageCache::getFromMemory(ZeltoArt::emblem_png, ZeltoArt::emblem_pngSize);
    badge = juce::ImageCache::getFromMemory(ZeltoArt::badge_png, ZeltoArt::badge_pngSize);
    // Without a settingsFolder hook, the link shows empty text.
    const auto folder = seams().settingsFolder ? seams().settingsFolder().getFullPathName() : juce::String();
    link = std::make_unique<FolderLink>(folder);
    addAndMakeVisible(*link);
    setSize(CONTENTS_WIDTH, 10000);
}

AboutPageContents::~AboutPageContents() = default;

namespace
{
// The framework's version text without its name, which the credits line
// already gives ("JUCE v7.0.5" reads "v7.0.5").
juce::String FrameworkVersion()
{
    const juce::String v = juce::SystemStats::getJUCEVersion();
    // Text that does not start with "JUCE " is returned as it is.
    return v.startsWith("JUCE ") ? v.substring(5) : v;
}
} // namespace

juce::StringArray AboutPageContents::Credits()
{
    // paint draws exactly five lines from this list, so its length must stay five.
    return {
        juce::String("ZELTO - Melodic MIDI Step Sequencer v") + zeltoVersionText,
        "Copyright (C) 2026 The Zelto Project",
        "Made with JUCE framework " + FrameworkVersion(),
        "VST is a trademark of Steinberg Media Technologies GmbH,",
        "registered in Europe and other countries.",
    };
}

void AboutPageContents::paint(juce::Graphics& g)
{
    const int W = getWidth();
    BeginContents(*this, g);

    SettingsComponent::drawTitle("About", g, 10, W);
    // The last two lines are one sentence split in two, so they stand 20 apart instead of 30.
    const int lineY[5] = { 40, 70, 100, 130, 150 };
    const auto credits = Credits();
    for (int i = 0; i < 5; ++i)
        Label(g, credits[i], 10, lineY[i], W - 10);
    g.drawImage(emblem, juce::Rectangle<float>(10.0f, 180.0f, 80.0f, 80.0f), juce::RectanglePlacement::centred);
    g.drawImage(badge, juce::Rectangle<float>(110.0f, 180.0f, 100.0f, 80.0f), juce::RectanglePlacement::centred);

    SettingsComponent::drawTitle("Setting File Location", g, 280, W);
    link->setBounds(10, 310, W - 10, 23);
    g.setColour(juce::Colours::white);
    // Drawn after the link, in the white colour set just above.
    Label(g, "(Setting file will be updated when this application is about to close.)", 10, 340, W - 10);

    setSize(CONTENTS_WIDTH, ABOUT_HEIGHT);
}

// ===========================================================================
// Tabs, content and window
// ===========================================================================
SettingsTabbedComponent::SettingsTabbedComponent()
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop)
{
    const auto colour = findColour(juce::ResizableWindow::backgroundColourId);
    // true lets the tab bar delete each page when the tabs are destroyed.
    addTab("Controller", colour, new ControllerPage(), true);
    auto* playback = new PlaybackPage();
    // A plain pointer kept for RefreshPluginNames. The tab bar owns the page, so the pointer is
    // valid for as long as the tabs exist.
    playbackPage = playback;
    addTab("Playback", colour, playback, true);
    addTab("Preferences", colour, new PrefPage(), true);
    addTab("About", colour, new AboutPage(), true);
}

SettingsTabbedComponent::~SettingsTabbedComponent() = default;

SettingsComponent::SettingsComponent()
{
    addAndMakeVisible(tabs);
    addAndMakeVisible(closeButton);
    closeButton.setButtonText("Close");
    // The button belongs to the window it deletes: delete it once the click
    // has finished.
    closeButton.onClick = [this] {
        // The safe pointer turns null if the window is deleted another way before the queued call
        // runs. Deleting null then does nothing.
        juce::Component::SafePointer<SettingsWindow> window(findParentComponentOfClass<SettingsWindow>());
        juce::MessageManager::callAsync([window] { delete window.getComponent(); });
    };
    tabs.setOutline(0);
    // A start size that the window's content resizing takes over.
    setSize(600, 400);
}

SettingsComponent::~SettingsComponent() = default;

void SettingsComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void SettingsComponent::resized()
{
    // The tabs fill all but the bottom 42 pixels, which hold the close button.
    tabs.setBounds(0, 0, getWidth(), getHeight() - 42);
    closeButton.setBounds(getWidth() - 100, getHeight() - 32, 90, 24);
}

void SettingsComponent::drawTitle(const juce::String& title, juce::Graphics& g, int y, int width)
{
    // A dim grey bar 20 high across the full width. The title is drawn in white, 10 pixels in from
    // the left.
    g.setColour(juce::Colours::dimgrey);
    g.fillRect(0, y, width, 20);
    g.setColour(juce::Colours::white);
    g.drawText(title, 10, y, width, 20, LEFT, true);
}

SettingsWindow::SettingsWindow()
    : juce::DocumentWindow("ZELTO Settings", juce::Colours::black, juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    // The component is a member of the window, so the window must not delete it. true sizes the
    // window to the content.
    setContentNonOwned(&settingsComponent, true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

SettingsWindow::~SettingsWindow()
{
    // The content is detached before the member component is destroyed.
    clearContentComponent();
}

void SettingsWindow::closeButtonPressed()
{
    // The window deletes itself, so it must have been made with new, and nothing may use it after
    // a close.
    delete this;
}

void SettingsWindow::RefreshPluginNames()
{
    // Only the playback page shows plug-in names. Nothing happens while the tabs have no playback
    // page.
    if (auto* page = settingsComponent.tabs.GetPlaybackPage())
        page->contents.RefreshPluginNames();
}

void SwitchControllerType(u32 to)
{
    const u32 from = midiCtrlType;
    // Both resets are built before the lock is taken, from the old type and the new one.
    const CtrlReset offOld = ComposeCtrlReset(from), offNew = ComposeCtrlReset(to);
    // One locked sequence: no tick sends pad colours between the old
    // type's reset and the new type's tables.
    LOGIC_LOCK;
    // The controller's held pads would have their releases read by the
    // new type's map (or taken by the script): their presses are cut
    // under the old one.
    if (to != from)
        CancelHeldInput(InBit(IN_CONTROLLER));
    // The old type's reset is queued before the type changes. The new type's reset is queued after
    // the tables and the display are ready for it.
    QueueCtrlReset(offOld);
    midiCtrlType = to;
    MakeTable();
    InitController();
    // Choosing the same type again still rebuilds the tables and queues both resets. Only
    // cancelling the held input is skipped.
    SetDispVal();
    QueueCtrlReset(offNew);
}
