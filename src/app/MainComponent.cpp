#include "app/MainComponent.h"
#include "app/StderrLine.h"
#include "app/SettingFile.h"
#include "logic/Logic.h"
#include "platform/AudioOut.h"
#include "platform/MidiDev.h"
#include "platform/PlatformCommon.h"
#include "platform/PlatformIF.h"
#include "script/JavaScript.h"
#include "settings/SettingWindow.h"
#include "shared/NameTables.h"
#include "shared/RoutingNames.h"

namespace
{
// The logo: the word ZELTO in chamfered and rounded letters with three round
// pads after it, 44 x 10 units, in JUCE's path data format (non-zero winding).
const unsigned char pathData[] = {
    110, 109, 0, 0, 0, 0, 205, 204, 76, 63, 108, 205, 204, 76, 63, 0,
    0, 0, 0, 108, 102, 102, 198, 64, 0, 0, 0, 0, 108, 0, 0, 224,
    64, 205, 204, 76, 63, 108, 0, 0, 224, 64, 0, 0, 0, 64, 108, 102,
    102, 38, 64, 0, 0, 0, 65, 108, 0, 0, 224, 64, 0, 0, 0, 65,
    108, 0, 0, 224, 64, 51, 51, 19, 65, 108, 102, 102, 198, 64, 0, 0,
    32, 65, 108, 205, 204, 76, 63, 0, 0, 32, 65, 108, 0, 0, 0, 0,
    51, 51, 19, 65, 108, 0, 0, 0, 0, 0, 0, 0, 65, 108, 205, 204,
    140, 64, 0, 0, 0, 64, 108, 0, 0, 0, 0, 0, 0, 0, 64, 99,
    109, 0, 0, 8, 65, 205, 204, 76, 63, 108, 205, 204, 20, 65, 0, 0,
    0, 0, 108, 0, 0, 104, 65, 0, 0, 0, 0, 108, 0, 0, 104, 65,
    0, 0, 0, 64, 108, 0, 0, 40, 65, 0, 0, 0, 64, 108, 0, 0,
    40, 65, 0, 0, 128, 64, 108, 0, 0, 88, 65, 0, 0, 128, 64, 108,
    0, 0, 88, 65, 0, 0, 192, 64, 108, 0, 0, 40, 65, 0, 0, 192,
    64, 108, 0, 0, 40, 65, 0, 0, 0, 65, 108, 0, 0, 104, 65, 0,
    0, 0, 65, 108, 0, 0, 104, 65, 0, 0, 32, 65, 108, 205, 204, 20,
    65, 0, 0, 32, 65, 108, 0, 0, 8, 65, 51, 51, 19, 65, 99, 109,
    0, 0, 128, 65, 102, 102, 102, 63, 98, 0, 0, 128, 65, 215, 76, 206,
    62, 51, 57, 131, 65, 0, 0, 0, 0, 51, 51, 135, 65, 0, 0, 0,
    0, 108, 205, 204, 136, 65, 0, 0, 0, 0, 98, 205, 198, 140, 65, 0,
    0, 0, 0, 0, 0, 144, 65, 215, 76, 206, 62, 0, 0, 144, 65, 102,
    102, 102, 63, 108, 0, 0, 144, 65, 0, 0, 0, 65, 108, 0, 0, 172,
    65, 0, 0, 0, 65, 108, 0, 0, 172, 65, 0, 0, 32, 65, 108, 102,
    102, 134, 65, 0, 0, 32, 65, 108, 0, 0, 128, 65, 51, 51, 19, 65,
    99, 109, 0, 0, 180, 65, 0, 0, 0, 0, 108, 0, 0, 236, 65, 0,
    0, 0, 0, 108, 0, 0, 236, 65, 0, 0, 0, 64, 108, 0, 0, 216,
    65, 0, 0, 0, 64, 108, 0, 0, 216, 65, 154, 153, 17, 65, 98, 0,
    0, 216, 65, 153, 141, 25, 65, 205, 198, 212, 65, 0, 0, 32, 65, 205,
    204, 208, 65, 0, 0, 32, 65, 108, 51, 51, 207, 65, 0, 0, 32, 65,
    98, 51, 57, 203, 65, 0, 0, 32, 65, 0, 0, 200, 65, 153, 141, 25,
    65, 0, 0, 200, 65, 154, 153, 17, 65, 108, 0, 0, 200, 65, 0, 0,
    0, 64, 108, 0, 0, 180, 65, 0, 0, 0, 64, 99, 109, 0, 0, 13,
    66, 0, 0, 0, 0, 98, 99, 126, 23, 66, 0, 0, 0, 0, 0, 0,
    32, 66, 150, 67, 15, 64, 0, 0, 32, 66, 0, 0, 160, 64, 98, 0,
    0, 32, 66, 53, 94, 248, 64, 99, 126, 23, 66, 0, 0, 32, 65, 0,
    0, 13, 66, 0, 0, 32, 65, 98, 157, 129, 2, 66, 0, 0, 32, 65,
    0, 0, 244, 65, 53, 94, 248, 64, 0, 0, 244, 65, 0, 0, 160, 64,
    98, 0, 0, 244, 65, 150, 67, 15, 64, 157, 129, 2, 66, 0, 0, 0,
    0, 0, 0, 13, 66, 0, 0, 0, 0, 99, 109, 0, 0, 13, 66, 0,
    0, 0, 64, 98, 185, 236, 6, 66, 0, 0, 0, 64, 0, 0, 2, 66,
    90, 245, 85, 64, 0, 0, 2, 66, 0, 0, 160, 64, 98, 0, 0, 2,
    66, 83, 5, 213, 64, 185, 236, 6, 66, 0, 0, 0, 65, 0, 0, 13,
    66, 0, 0, 0, 65, 98, 71, 19, 19, 66, 0, 0, 0, 65, 0, 0,
    24, 66, 83, 5, 213, 64, 0, 0, 24, 66, 0, 0, 160, 64, 98, 0,
    0, 24, 66, 90, 245, 85, 64, 71, 19, 19, 66, 0, 0, 0, 64, 0,
    0, 13, 66, 0, 0, 0, 64, 99, 109, 205, 204, 42, 66, 0, 0, 0,
    0, 98, 6, 172, 45, 66, 0, 0, 0, 0, 0, 0, 48, 66, 155, 254,
    20, 63, 0, 0, 48, 66, 102, 102, 166, 63, 98, 0, 0, 48, 66, 192,
    38, 1, 64, 6, 172, 45, 66, 102, 102, 38, 64, 205, 204, 42, 66, 102,
    102, 38, 64, 98, 148, 237, 39, 66, 102, 102, 38, 64, 154, 153, 37, 66,
    192, 38, 1, 64, 154, 153, 37, 66, 102, 102, 166, 63, 98, 154, 153, 37,
    66, 155, 254, 20, 63, 148, 237, 39, 66, 0, 0, 0, 0, 205, 204, 42,
    66, 0, 0, 0, 0, 99, 109, 205, 204, 42, 66, 205, 204, 108, 64, 98,
    6, 172, 45, 66, 205, 204, 108, 64, 0, 0, 48, 66, 58, 6, 137, 64,
    0, 0, 48, 66, 0, 0, 160, 64, 98, 0, 0, 48, 66, 198, 249, 182,
    64, 6, 172, 45, 66, 154, 153, 201, 64, 205, 204, 42, 66, 154, 153, 201,
    64, 98, 148, 237, 39, 66, 154, 153, 201, 64, 154, 153, 37, 66, 198, 249,
    182, 64, 154, 153, 37, 66, 0, 0, 160, 64, 98, 154, 153, 37, 66, 58,
    6, 137, 64, 148, 237, 39, 66, 205, 204, 108, 64, 205, 204, 42, 66, 205,
    204, 108, 64, 99, 109, 205, 204, 42, 66, 205, 204, 236, 64, 98, 6, 172,
    45, 66, 205, 204, 236, 64, 0, 0, 48, 66, 160, 108, 255, 64, 0, 0,
    48, 66, 51, 51, 11, 65, 98, 0, 0, 48, 66, 22, 176, 22, 65, 6,
    172, 45, 66, 0, 0, 32, 65, 205, 204, 42, 66, 0, 0, 32, 65, 98,
    148, 237, 39, 66, 0, 0, 32, 65, 154, 153, 37, 66, 22, 176, 22, 65,
    154, 153, 37, 66, 51, 51, 11, 65, 98, 154, 153, 37, 66, 160, 108, 255,
    64, 148, 237, 39, 66, 205, 204, 236, 64, 205, 204, 42, 66, 205, 204, 236,
    64, 99, 101,
};
static_assert(sizeof(pathData) == 1043, "logo outline");

// A secondary window as every one of them is shown: native title bar, the
// resizing rule, the content (the window fitted to it), centred, visible.
template <class Window>
Window* ShowWindow(Window* window, bool resizable, juce::Component* content)
{
    window->setUsingNativeTitleBar(true);
    window->setResizable(resizable, resizable);
    window->setContentNonOwned(content, true);
    window->centreWithSize(window->getWidth(), window->getHeight());
    window->setVisible(true);
    return window;
}
// A question with one answer that keeps the work and one that throws it
// away. The box opens with the keyboard focus on the keeping answer, and
// Return and Escape give that answer wherever the focus is: a key pressed
// out of habit loses nothing. Throwing the work away takes a click on its
// button, or Space once the user has moved the focus to it (Space answers
// with the focused button).
class KeepOrLoseQuestion : public juce::AlertWindow
{
public:
    static constexpr int KEEP = 1, LOSE = 2;

    KeepOrLoseQuestion(const juce::String& title, const juce::String& message, const juce::String& keepText,
                       const juce::String& loseText, juce::Component* over)
        : juce::AlertWindow(title, message, juce::MessageBoxIconType::WarningIcon, over)
    {
        addButton(loseText, LOSE);
        addButton(keepText, KEEP, juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey));
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
            {
                // The keeping answer comes first when the focus moves on.
                button->setExplicitFocusOrder(button->getCommandID() == KEEP ? 1 : 2);
                button->addKeyListener(&keys);
                (button->getCommandID() == KEEP ? keep : lose) = button;
            }
    }

    ~KeepOrLoseQuestion() override
    {
        for (auto* button : { keep, lose })
            if (button != nullptr)
                button->removeKeyListener(&keys);
    }

    // Shows the box; answer(true) when the work is to be thrown away. The
    // box deletes itself once answered.
    void Ask(std::function<void(bool lose)> answer)
    {
        enterModalState(true, juce::ModalCallbackFunction::create([answer](int result) { answer(result == LOSE); }),
                        true);
        if (keep != nullptr)
            keep->grabKeyboardFocus();
    }

private:
    // Heard by each button before its own keys: a focused button would
    // answer Return with itself.
    struct Keys : juce::KeyListener
    {
        KeepOrLoseQuestion& box;
        explicit Keys(KeepOrLoseQuestion& b) : box(b) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override
        {
            if (key.isKeyCode(juce::KeyPress::returnKey) || key.isKeyCode(juce::KeyPress::escapeKey))
            {
                if (box.keep != nullptr)
                    box.keep->triggerClick();
                return true;
            }
            if (key.isKeyCode(juce::KeyPress::spaceKey))
            {
                if (auto* button = dynamic_cast<juce::Button*>(origin))
                    button->triggerClick();
                return true;
            }
            return false;
        }
    };
    Keys keys { *this };
    juce::Button* keep = nullptr;
    juce::Button* lose = nullptr;
};

// The question after a failed save: "Stay" keeps the work, "Quit without
// saving" throws it away.
juce::Component* ShowFailedSaveQuestion(juce::Component* over, const juce::String& message,
                                        std::function<void(bool quitAnyway)> answer)
{
    auto* box = new KeepOrLoseQuestion("Zelto could not save", message, "Stay", "Quit without saving", over);
    box->Ask(std::move(answer));
    return box;
}

// The component and the windows holding it are shown, told by state the
// framework keeps. isShowing() asks the X server whether the window is
// minimised and waits for the answer; made from a timer, such a wait reads
// the input that arrives meanwhile into Xlib's queue, where the message loop
// does not see it until more input comes.
bool IsOnScreen(const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return component.getPeer() != nullptr;
}

// Files found damaged or unreadable at start, and what took their place.
void ShowFileNoticeWindow(juce::Component* over, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::WarningIcon)
                                     .withTitle(title)
                                     .withMessage(message)
                                     .withButton("OK")
                                     .withAssociatedComponent(over),
                                 nullptr);
}
} // namespace

MainComponent::MainComponent(bool startClocks)
{
    // What an earlier start in this process found about the files is
    // forgotten: this one looks at them afresh.
    ForgetFileMarks();

    // The MIDI device manager first: its poll opens the saved ports about
    // half a second from now.
    midiDev = std::make_unique<MidiDev>(this);
    deviceTargets.midiDev = midiDev.get();
    // The controller's paced sender, made here rather than by the tick.
    StartPacedCtrl();

    // Every setting is read here, once.
    settingFile = std::make_unique<SettingFile>();

    startTime = seams().hiResMillis() * 0.001;
    mainComponent = this;

    seams().settingsFolder = [this] {
        return settingFile != nullptr ? juce::File(settingFile->settingsFolderPath) : juce::File();
    };
    seams().statusMon = [this](const juce::String& t) { StatusMonOut(t); };
    seams().statusMon2 = [this](const juce::String& t) { StatusMon2Out(t); };
    seams().requestRepaint = [this] { screenRepaint.Request(); };
    // The logic asks under its lock, on every housekeeping round while the
    // request stands; the quit writes files, so it runs later, outside the
    // lock, and not while the question after a failed save shows.
    seams().requestQuit = [this] {
        juce::Component::SafePointer<MainComponent> safe(this);
        juce::MessageManager::callAsync([safe] {
            if (safe == nullptr || safe->quitState == QuitState::Asking)
                return;
            // Stay answered meanwhile: the request is gone.
            {
                LOGIC_LOCK;
                if (isReqExit == 0)
                    return;
            }
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    };

    for (auto* line : { &statusMon, &statusMon2 })
    {
        addAndMakeVisible(*line);
        line->setFont(juce::Font(STATUS_FONT_HEIGHT));
        line->setReadOnly(true);
        line->setCaretVisible(false);
        line->setColour(juce::TextEditor::backgroundColourId, juce::Colours::dimgrey);
        line->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        line->setWantsKeyboardFocus(false);
    }

    struct ButtonSetup { juce::TextButton* button; std::function<void()> onClick; };
    const ButtonSetup buttons[] = {
        { &ctrlScreenButton, [this] { OpenControllerScreen(); } },
        { &javaScriptButton, [this] { OpenJavaScriptWindow(); } },
        { &panicButton, [this] { Panic(); } },
        { &settingsButton, [this] { OpenSettingsWindow(); } },
        { &exitButton, [this] { Quit(); } },
    };
    for (auto& b : buttons)
    {
        addAndMakeVisible(*b.button);
        b.button->onClick = b.onClick;
        b.button->setWantsKeyboardFocus(false);
    }

    setWantsKeyboardFocus(true);
    setSize(350, 205);

    // The audio output opens its device from the state read above and makes
    // its synthesiser and slots the note routing's targets.
    audioOut = std::make_unique<AudioOut>();
    // Each slot's plug-in and state from the saved strings; the slot learns
    // its number afterwards.
    for (int i = 0; i < 4; ++i)
    {
        audioOut->pluginHost[i].InitPluginHost(pluginInfo[i]);
        audioOut->pluginHost[i].slotIndex = i;
    }

    ForgetSequenceFileLoaded();
    InitLogic();
    NoteStartSequence();
    MakePckeyMap();
    seams().isKeyDown = [](int code) { return juce::KeyPress::isKeyCurrentlyDown(code); };

    // The high-resolution counter and the tick clock read the same monotonic
    // clock: the grid is anchored at startTime.
    tickClock.start(startTime);
    if (startClocks)
    {
        tickClock.startTicking();
        juce::Timer::startTimer(10);
        clocksStarted = true;
    }
    isTimerStart = true;

    tellOnStderr = [](const juce::String& line) { TellOnStderr(line); };
    askAfterFailedSave = [this](const juce::String& message, std::function<void(bool)> answer) {
        saveQuestion = ShowFailedSaveQuestion(this, message, std::move(answer));
    };
    showFileNotice = [this](const juce::String& title, const juce::StringArray& notices) {
        ShowFileNoticeWindow(this, title, notices.joinIntoString("\n\n"));
    };

    // Last the script component; its first run answers the start-up event.
    javaScript = std::make_unique<JavaScript>("Zelto.js");
    javaScript->RaiseEvent(E_STARTUP, 0);
}

MainComponent::~MainComponent()
{
    // No tick runs after this. Pad events stay accepted: releases of pads
    // held at shut-down still reach the logic.
    tickClock.stopTicking();
    juce::Timer::stopTimer();

    // Stop once no tick can follow it with a clock, Song Position or
    // Continue.
    if (isSyncEn != 0)
        SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);

    // The secondary windows still open; the screen releases the pads it
    // holds (pad events stay accepted for them).
    delete controllerScreenWindow.getComponent();
    delete settingsWindow.getComponent();
    delete javaScriptWindow.getComponent();
    // The script takes no more events and lets go of what it holds, so its
    // pads go out before the controller's reset and its notes end before the
    // instrument is silenced.
    if (javaScript != nullptr)
        javaScript->StopForExit();

    // The sequence file, once nothing holds a pad (unless the user chose to
    // quit without saving, or a quit no one was asked about told what it
    // could not save; a quit has normally written it already, and then it
    // is written again only when the sequence changed since).
    if (WritesAtTeardown())
    {
        FileFailure failure;
        if (!WriteSequence(failure))
            juce::Logger::writeToLog("Not saved: " + failure.Describe());
    }

    // Nothing queues controller messages after this: the reset below is the
    // last the controller gets.
    if (midiCtrlType == 2)
    {
        const uint8_t x[] = { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x00, 0xF7 };
        const uint8_t mini[] = { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x00, 0xF7 };
        SendToCtrl(juce::MidiMessage(x, (int) sizeof(x)));
        SendToCtrl(juce::MidiMessage(mini, (int) sizeof(mini)));
    }
    AllSoundOff(MIDIOUT_CTRL);
    AllSoundOff(MIDIOUT_INST);
    // The controller's LEDs go off, paced, before its port closes.
    DrainPacedCtrl();

    // Members in reverse order: the settings are written while the audio
    // output still exists; the MIDI ports close last. The script file is
    // written first, while the settings folder is still known.
    if (!WritesAtTeardown())
    {
        if (javaScript != nullptr)
            javaScript->saveAtExit = false;
        if (settingFile != nullptr)
            settingFile->saveAtExit = false;
    }
    javaScript.reset();
    settingFile.reset();
    audioOut.reset();
    // The paced sender has ended (anything queued by mistake since is
    // dropped) before the device goes: it never reads the pointer cleared
    // here, and no thread of ours outlives the exit.
    EndPacedCtrl();
    deviceTargets.midiDev = nullptr;
    midiDev.reset();

    ResetSeams();
}

void MainComponent::NoteStartSequence()
{
    {
        LOGIC_LOCK;
        startSequence.assign(SEQ_FILE_SIZE, 0);
        MakeSeqImage(startSequence.data());
    }
    // The earlier saved sequence the last quit kept aside is named: the
    // sequence file now holds the sequence of that quit.
    const juce::File kept = CopyKeptByLastWrite(SequenceFilePath(), ".bak");
    if (kept != juce::File())
    {
        LOGIC_LOCK;
        ShowStatusNotice(EARLIER_SEQUENCE_NOTICE + kept.getFileName(), SAVED_SEQUENCE_NOTICE_SECONDS);
    }
    if (isAutoResume != 0 || SequenceFileWasLoaded())
        return;
    // A sequence the user saved and this run did not load stays on disk
    // (see WriteSequence); the user is told how to get it back. The file is
    // looked at as loading it would: one that is damaged or cannot be read
    // is told so instead of offered.
    std::vector<u8> saved(SEQ_FILE_SIZE);
    if (ReadSequenceImage(saved.data(), "The default sequence is used.") && saved != startSequence
        && kept == juce::File())
    {
        LOGIC_LOCK;
        ShowStatusNotice(SAVED_SEQUENCE_NOTICE, SAVED_SEQUENCE_NOTICE_SECONDS);
    }
}

bool MainComponent::HoldsStartSequence(const juce::MemoryBlock& bytes) const
{
    return bytes.getSize() == startSequence.size()
           && std::memcmp(bytes.getData(), startSequence.data(), startSequence.size()) == 0;
}

bool MainComponent::WriteSequence(FileFailure& failure)
{
    if (settingFile == nullptr)
        return true;
    // The image is taken under the logic lock and written after it.
    std::vector<u8> image(SEQ_FILE_SIZE);
    {
        LOGIC_LOCK;
        MakeSeqImage(image.data());
    }
    const juce::File file = juce::File(settingFile->settingsFolderPath).getChildFile(SEQ_FILE_NAME);
    if (image == writtenSequence && file.existsAsFile())
        return true;

    // A file that holds this image already is left as it is (also where it
    // could not be written).
    juce::MemoryBlock old;
    const bool hasOld = file.existsAsFile() && file.loadFileAsData(old);
    if (hasOld && old.matches(image.data(), image.size()))
    {
        writtenSequence = std::move(image);
        return true;
    }
    // A run that never loaded Zelto.dat started from the default sequence.
    // While it still holds just that, it has nothing of the user's to save,
    // and the file there stays as it is.
    const bool loaded = SequenceFileWasLoaded();
    if (!loaded && image == startSequence && file.existsAsFile())
        return true;
    // Otherwise the file it never loaded is kept aside as .bak (every
    // earlier .bak stays), unless that file holds nothing but the default.
    const bool keepOld = !loaded && !(hasOld && HoldsStartSequence(old));
    if (!WriteExitFile(file, image.data(), image.size(), keepOld, failure))
        return false;
    writtenSequence = std::move(image);
    return true;
}

std::vector<FileFailure> MainComponent::WriteExitFiles()
{
    std::vector<FileFailure> failures;
    FileFailure failure;
    if (!WriteSequence(failure))
        failures.push_back(failure);
    if (javaScript != nullptr && !javaScript->SaveScriptFile(failure))
        failures.push_back(failure);
    if (settingFile != nullptr && !settingFile->Save(failure))
        failures.push_back(failure);
    return failures;
}

// The ways the program ends, and what each writes (the exit files are
// Zelto.dat, Zelto.js and Zelto.xml); quitState (MainComponent.h) keeps
// what the teardown may still write:
//
//  who asks              | what is written            | what may be asked     | exit status
//  ----------------------+----------------------------+-----------------------+------------
//  EXIT, the close       | the exit files, before the | on a failure, "Zelto  | 0
//  button or the window  | teardown (QuitWhenSaved);  | could not save":      |
//  manager, pad 39 + F4  | the teardown writes what   | "Stay" runs on (and   |
//  (half a second after  | changed since              | calls off the pads'   |
//  the quit picture)     |                            | quit); "Quit without  |
//                        |                            | saving" ends, writing |
//                        |                            | nothing more          |
//                        |                            | (LeftUnsaved)         |
//  SIGINT, SIGTERM,      | every exit file that can   | nothing; a question   | 0, or 1 when
//  SIGHUP (each unless   | be; each failure told on   | showing is taken back | a file failed
//  ignored from the      | stderr (SaveUnasked; then  |                       |
//  start)                | FailuresTold)              |                       |
//  the display lost      | as for a signal, the tick  | nothing               | 1
//                        | stopped first              |                       |
//                        | (SaveWithoutDisplay)       |                       |
//  no display at start   | nothing; a line on stderr  | nothing               | 1
//  a further signal 3 s  | nothing more               | nothing               | ended by
//  after the first       |                            |                       | the signal
bool MainComponent::SaveAndTell()
{
    if (!WritesAtTeardown())
        return true;
    quitState = QuitState::FilesUnsettled;
    const auto failures = WriteExitFiles();
    for (const auto& f : failures)
        tellOnStderr("Zelto could not save " + f.Describe());
    if (!failures.empty())
        quitState = QuitState::FailuresTold;
    return failures.empty();
}

bool MainComponent::SaveUnasked()
{
    // No one will answer the question after a failed save.
    if (quitState == QuitState::Asking)
        delete saveQuestion.getComponent();
    return SaveAndTell();
}

bool MainComponent::SaveWithoutDisplay()
{
    // The tick thread may hold the logic lock; once it has ended, the
    // sequence is taken under the lock and written after it.
    tickClock.stopTicking();
    const bool saved = SaveAndTell();
    if (isSyncEn != 0)
        SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);
    AllSoundOff(MIDIOUT_CTRL);
    AllSoundOff(MIDIOUT_INST);
    DrainPacedCtrl();
    return saved;
}

void MainComponent::QuitWhenSaved(std::function<void()> quit)
{
    if (quitState == QuitState::Asking)
    {
        if (auto* open = saveQuestion.getComponent())
            open->toFront(true);
        return;
    }
    const auto failures = WriteExitFiles();
    if (failures.empty())
    {
        quit();
        return;
    }

    juce::String message = failures.size() == 1 ? "This file could not be saved:\n\n" : "These files could not be saved:\n\n";
    for (const auto& f : failures)
        message << f.Describe() << "\n\n";
    message << "\"Quit without saving\" ends the program now, and what these files would hold is lost. "
               "\"Stay\" keeps the program running with nothing lost; the next quit tries again.";
    juce::Logger::writeToLog("Not saved:\n" + message);

    quitState = QuitState::Asking;
    juce::Component::SafePointer<MainComponent> safe(this);
    askAfterFailedSave(message, [safe, quit](bool quitAnyway) {
        auto* mc = safe.getComponent();
        // A quit no one was asked about has taken the question back.
        if (mc == nullptr || mc->quitState != QuitState::Asking)
            return;
        if (quitAnyway)
        {
            mc->quitState = QuitState::LeftUnsaved;
            quit();
            return;
        }
        mc->quitState = QuitState::FilesUnsettled;
        // Staying calls off the quit the pads asked for too: their quit
        // picture goes and they show the sequence again.
        CancelQuit();
    });
}

void MainComponent::ShowFileNotices()
{
    if (!IsOnScreen(*this))
        return;
    int unreadable = 0;
    const auto notices = TakeFileNotices(&unreadable);
    if (notices.isEmpty())
        return;
    const bool one = notices.size() == 1;
    juce::String title;
    if (unreadable == 0)
        title = one ? "Zelto: a damaged file was put aside" : "Zelto: damaged files were put aside";
    else if (unreadable == notices.size())
        title = one ? "Zelto: a file cannot be read" : "Zelto: files cannot be read";
    else
        title = "Zelto: files cannot be used";
    showFileNotice(title, notices);
}

void MainComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int bw = (w - 40) / 3;
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));

    // Logo: fitted into a 120 x 120 box centred on (70, 25), keeping its
    // proportions.
    juce::Path logo;
    logo.loadPathFromData(pathData, sizeof(pathData));
    logo.applyTransform(logo.getTransformToScaleToFit(juce::Rectangle<float>(10.0f, -35.0f, 120.0f, 120.0f), true));
    g.setColour(juce::Colours::silver);
    g.fillPath(logo);

    g.setFont(juce::Font(16.0f));
    g.drawText("Melodic step sequencer", juce::Rectangle<int>(150, 20, 200, 30), juce::Justification::topLeft, true);

    statusMon2.setBounds(10, 50, w - 20, 24);
    statusMon.setBounds(10, 80, w - 20, 24);
    g.drawLine(10.0f, 115.0f, (float) (w - 10), 115.0f, 1.0f);
    ctrlScreenButton.setButtonText("CTRL SCREEN");
    ctrlScreenButton.setBounds(10, 125, bw, 24);
    javaScriptButton.setButtonText("JAVASCRIPT");
    javaScriptButton.setBounds(bw + 20, 125, bw, 24);
    g.drawLine(10.0f, 159.0f, (float) (w - 10), 159.0f, 1.0f);
    panicButton.setButtonText("PANIC !");
    panicButton.setBounds(10, h - 34, bw, 24);
    settingsButton.setButtonText("SETTINGS");
    settingsButton.setBounds(bw + 20, h - 34, bw, 24);
    exitButton.setButtonText("EXIT");
    exitButton.setBounds(2 * bw + 30, h - 34, bw, 24);

    static bool isInitialized = false;
    if (!isInitialized && isVisible())
    {
        grabKeyboardFocus();
        isInitialized = true;
    }
}

void MainComponent::resized() {}

void MainComponent::PostStatus(juce::TextEditor MainComponent::*line, const juce::String& text)
{
    juce::Component::SafePointer<MainComponent> safe(this);
    const juce::String copy(text);
    juce::MessageManager::callAsync([safe, line, copy] {
        if (auto* mc = safe.getComponent())
            ShowStatusText(mc->*line, copy);
    });
}

void ShowStatusText(juce::TextEditor& line, const juce::String& text)
{
    // The room for text: the line less its border and indents on both sides.
    const float room = (float) (line.getWidth() - line.getBorder().getLeftAndRight() - 2 * line.getLeftIndent());
    juce::Font font(STATUS_FONT_HEIGHT);
    juce::String shown = text;
    const float width = font.getStringWidthFloat(text);
    if (room > 0.0f && width > room)
    {
        // A line a little too long is narrowed; one still too long after
        // that keeps its start and the end of the path it names, and loses
        // the middle of the path.
        font.setHorizontalScale(juce::jmax(STATUS_MIN_SCALE, room / width));
        const int path = text.indexOf(" /") + 1;
        if (font.getStringWidthFloat(text) > room && path > 0)
        {
            const juce::String head = text.substring(0, path), tail = text.substring(path);
            const juce::String ellipsis = juce::String::charToString((juce::juce_wchar) 0x2026);
            int cut = 1;
            while (cut < tail.length()
                   && font.getStringWidthFloat(head + ellipsis + tail.substring(cut)) > room)
                ++cut;
            shown = head + ellipsis + tail.substring(cut);
        }
    }
    line.clear();
    line.setFont(font);
    line.insertTextAtCaret(shown);
    // The line shows its beginning: what happened comes first.
    line.setCaretPosition(0);
}

void MainComponent::StatusMonOut(const juce::String& text) { PostStatus(&MainComponent::statusMon, text); }
void MainComponent::StatusMon2Out(const juce::String& text) { PostStatus(&MainComponent::statusMon2, text); }

ControllerScreen* MainComponent::OpenScreen()
{
    auto* window = controllerScreenWindow.getComponent();
    return window != nullptr ? &window->controllerScreen : nullptr;
}

void MainComponent::OpenControllerScreen()
{
    if (auto* open = controllerScreenWindow.getComponent())
    {
        open->toFront(true);
        return;
    }
    auto* window = new ControllerScreenWindow("ZELTO Controller Screen", juce::Colours::black,
                                              juce::DocumentWindow::allButtons);
    controllerScreenWindow = ShowWindow(window, true, &window->controllerScreen);
}

void MainComponent::OpenSettingsWindow()
{
    if (auto* open = settingsWindow.getComponent())
    {
        open->toFront(true);
        return;
    }
    // The settings window shows itself: "ZELTO Settings", close button only,
    // not resizable, 600 x 400 content.
    settingsWindow = new SettingsWindow();
}

void MainComponent::RefreshSettingsWindow()
{
    if (auto* window = settingsWindow.getComponent())
        window->RefreshPluginNames();
}

void MainComponent::Panic()
{
    AllSoundOff(MIDIOUT_INST);
}

void MainComponent::OpenJavaScriptWindow()
{
    if (auto* w = javaScriptWindow.getComponent())
    {
        w->toFront(true);
        return;
    }
    javaScriptWindow = new JavaScriptWindow(*javaScript);
}

void MainComponent::Quit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void MainComponent::timerCallback()
{
    if (!focusTakenByTimer && isVisible())
    {
        grabKeyboardFocus();
        focusTakenByTimer = true;
    }
    ShowFileNotices();
    ServiceSequenceRequests();
    if (++timerCount >= 10)
    {
        timerCount = 0;
        Polling100ms();
    }
}

// ---------------------------------------------------------------------------
// Computer keys and focus

bool KeysGoToScript()
{
    return (regEvents.load() & (E_PCKEY_DN | E_PCKEY_UP)) != 0;
}

bool RouteKeyPress(MainComponent* mc, const juce::KeyPress& key)
{
    return KeysGoToScript() && mc != nullptr && mc->keyPressedJS(key);
}

bool RouteKeyStateChange(MainComponent* mc, bool keyWentDown)
{
    if (KeysGoToScript())
    {
        // Pads the keys held before the script took them are let go.
        ReleasePCKeys();
        return mc != nullptr && mc->keyStateChangedJS(keyWentDown);
    }
    OpePCKey();
    return true;
}

void RouteFocusLoss(MainComponent* mc)
{
    if (KeysGoToScript())
    {
        ReleasePCKeys();
        if (mc != nullptr)
            mc->focusLostJS();
        return;
    }
    // Whatever held them (keys, controller, screen), every pad's press is
    // cut; the holders' later releases do nothing.
    ReleaseHeldPads();
}

namespace
{
// The modifiers in the order every operation visits them.
struct ModifierBit
{
    int bit;
    bool (juce::ModifierKeys::*isDown)() const noexcept;
};
constexpr ModifierBit MODIFIERS[] = {
    { MainComponent::PCKEY_SHIFT, &juce::ModifierKeys::isShiftDown },
    { MainComponent::PCKEY_ALT, &juce::ModifierKeys::isAltDown },
    { MainComponent::PCKEY_CTRL, &juce::ModifierKeys::isCtrlDown },
    { MainComponent::PCKEY_COMMAND, &juce::ModifierKeys::isCommandDown },
};
} // namespace

bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    return RouteKeyPress(this, key);
}

bool MainComponent::keyStateChanged(bool keyWentDown)
{
    return RouteKeyStateChange(this, keyWentDown);
}

void MainComponent::modifierKeysChanged(const juce::ModifierKeys& modifiers)
{
    if (KeysGoToScript())
        modifierKeysChangedJS(modifiers);
}

void MainComponent::focusLost(FocusChangeType)
{
    RouteFocusLoss(this);
}

bool MainComponent::keyPressedJS(const juce::KeyPress& key)
{
    int c = key.getKeyCode();
    // X11 reports letters in lower case unless Shift is held; scripts get
    // the map's codes (A = 65) whatever the Shift state.
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    if (c == 0)
        return false;
    if (!pressedPCKeys.empty() && pressedPCKeys.back() == c)
        return false;  // auto-repeat of the key pressed last
    pressedPCKeys.push_back(c);
    if ((regEvents.load() & E_PCKEY_DN) == 0)
        return false;
    RaiseScriptEvent(E_PCKEY_DN, c);
    return true;
}

bool MainComponent::keyStateChangedJS(bool keyWentDown)
{
    if (keyWentDown)
        return false;
    std::vector<int> stillDown, released;
    for (int c : pressedPCKeys)
        (seams().isKeyDown(c) ? stillDown : released).push_back(c);
    pressedPCKeys.swap(stillDown);
    if (released.empty() || (regEvents.load() & E_PCKEY_UP) == 0)
        return false;
    // Keys let go together each reach the script, in the order of the list.
    for (int c : released)
        RaiseScriptEvent(E_PCKEY_UP, c);
    return true;
}

void MainComponent::modifierKeysChangedJS(const juce::ModifierKeys& modifiers)
{
    for (const auto& m : MODIFIERS)
    {
        const bool wasDown = (pressedModifiers & m.bit) != 0;
        const bool isDown = (modifiers.*m.isDown)();
        if (wasDown && !isDown)
        {
            pressedModifiers &= ~m.bit;
            RaiseScriptEvent(E_PCKEY_UP, PCKEY_MOD | m.bit);
        }
        else if (!wasDown && isDown)
        {
            pressedModifiers |= m.bit;
            RaiseScriptEvent(E_PCKEY_DN, PCKEY_MOD | m.bit);
        }
    }
}

void MainComponent::focusLostJS()
{
    for (int c : pressedPCKeys)
        RaiseScriptEvent(E_PCKEY_UP, c);
    pressedPCKeys.clear();
    for (const auto& m : MODIFIERS)
        if ((pressedModifiers & m.bit) != 0)
            RaiseScriptEvent(E_PCKEY_UP, PCKEY_MOD | m.bit);
    pressedModifiers = 0;
}

juce::String MainComponent::GetKeyName(int code) const
{
    if ((code & PCKEY_MOD) != 0)
    {
        if ((code & PCKEY_SHIFT) != 0)
            return "shift";
        if ((code & PCKEY_ALT) != 0)
            return "alt";
        if ((code & PCKEY_CTRL) != 0)
            return "ctrl";
        if ((code & PCKEY_COMMAND) != 0)
            return "command";
    }
    if (code == 0)
        return {};
    return juce::KeyPress(code).getTextDescription();
}

std::vector<int> MainComponent::GetPressedPCKeys() const
{
    std::vector<int> keys = pressedPCKeys;
    for (const auto& m : MODIFIERS)
        if ((pressedModifiers & m.bit) != 0)
            keys.push_back(PCKEY_MOD | m.bit);
    return keys;
}
