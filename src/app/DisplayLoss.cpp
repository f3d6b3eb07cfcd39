#include "app/DisplayLoss.h"
#include "app/StderrLine.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>
#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace
{
std::function<void()> onLoss;
std::atomic<bool> lost { false };

// Xlib calls this when the connection breaks and ends the process when it
// returns, so it never returns: it saves and ends the program itself. Xlib
// may call it again from a call made meanwhile; that call ends at once.
int OnDisplayLost(Display* display)
{
    if (lost.exchange(true))
        ::_exit(1);
    const char* name = display != nullptr ? XDisplayString(display) : nullptr;
    TellOnStderr("Zelto lost its display" + (name != nullptr ? " \"" + juce::String(name) + "\"" : juce::String())
                 + (onLoss ? ": saving its work and ending" : ": ending"));
    if (onLoss)
        onLoss();
    ::_exit(1);
}
} // namespace

juce::String NoDisplayLine()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0)
        return "Zelto needs a graphical display: DISPLAY is not set";
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "Zelto needs a graphical display: cannot open display \"" + juce::String(name) + "\"";
    return {};
}

void SaveWhenDisplayLost(std::function<void()> save)
{
    onLoss = std::move(save);
    XSetIOErrorHandler(OnDisplayLost);
}

void StopSavingWhenDisplayLost()
{
    onLoss = nullptr;
}
