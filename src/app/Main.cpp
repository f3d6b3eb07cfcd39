// The application object and the main window.
#include "app/DisplayLoss.h"
#include "app/MainComponent.h"
#include "app/QuitSignals.h"
#include "app/StderrLine.h"
#include "platform/KeyRepeat.h"
#include "shared/Version.h"
#include <juce_gui_basics/juce_gui_basics.h>

class ZeltoApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Zelto"; }
    const juce::String getApplicationVersion() override { return zeltoVersionText; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise(const juce::String&) override
    {
        // Without a display there is no window to show: one line says so,
        // and the program ends before anything is read or made.
        if (const juce::String noDisplay = NoDisplayLine(); noDisplay.isNotEmpty())
        {
            TellOnStderr(noDisplay);
            setApplicationReturnValue(1);
            quit();
            return;
        }
        mainWindow.reset(new MainWindow(getApplicationName()));
        // A held computer key stays held through the server's auto-repeat.
        UseDetectableKeyRepeat();
        // SIGINT, SIGTERM and SIGHUP quit without asking anything; one that
        // was ignored when the program started stays ignored.
        QuitOnSignals([this] { QuitUnasked(); });
        // A lost display saves the work as far as it can and ends the program.
        SaveWhenDisplayLost([this] {
            if (auto* mc = Content())
                mc->SaveWithoutDisplay();
        });
    }

    void shutdown() override
    {
        StopSavingWhenDisplayLost();
        StopQuitOnSignals();
        mainWindow = nullptr;
    }
    void anotherInstanceStarted(const juce::String&) override {}

    // The exit files are written before the program ends; when one cannot
    // be, the user chooses between quitting without saving and staying.
    void systemRequestedQuit() override
    {
        auto* mc = Content();
        if (mc == nullptr)
        {
            quit();
            return;
        }
        mc->QuitWhenSaved([] { quit(); });
    }

    // A quit asked by a signal asks nothing: what can be written is, and the
    // program ends at once, with status 1 when a file could not be saved.
    void QuitUnasked()
    {
        if (auto* mc = Content(); mc != nullptr && !mc->SaveUnasked())
            setApplicationReturnValue(1);
        quit();
    }

    MainComponent* Content() const
    {
        return mainWindow != nullptr ? dynamic_cast<MainComponent*>(mainWindow->getContentComponent()) : nullptr;
    }

    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow(const juce::String& name)
            : DocumentWindow(name,
                             juce::Desktop::getInstance().getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                             DocumentWindow::minimiseButton | DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar(true);
            setContentOwned(new MainComponent(), true);
            setResizable(false, false);
            centreWithSize(getWidth(), getHeight());
            setVisible(true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION(ZeltoApplication)
