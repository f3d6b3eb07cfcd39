/*
 * Turns on detectable auto-repeat through the copy of the X library JUCE already loaded, on JUCE's
 * own display connection, and returns whether the server granted it.
 */
#include "platform/KeyRepeat.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <dlfcn.h>

bool UseDetectableKeyRepeat()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    // JUCE loads the X library itself; take the function from the copy it loaded.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr)
        return false;
    using SetDetectable = Bool (*)(::Display*, Bool, Bool*);
    auto set = reinterpret_cast<SetDetectable>(dlsym(x11, "XkbSetDetectableAutoRepeat"));
    // Stays False when the symbol is missing, so the result is then false.
    Bool supported = False;
    if (set != nullptr)
    {
        // The call uses JUCE's shared display connection, so it runs under JUCE's X lock.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        set(display, True, &supported);
    }
    // Gives back only the reference dlopen took; JUCE's copy of the library stays loaded.
    dlclose(x11);
    return supported == True;
}
