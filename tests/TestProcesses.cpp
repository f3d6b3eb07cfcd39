#include "TestProcesses.h"
#include <dlfcn.h>
#include <poll.h>

bool OnPath(const char* program)
{
    const char* path = getenv("PATH");
    juce::StringArray dirs;
    dirs.addTokens(path != nullptr ? path : "/usr/bin:/bin", ":", "");
    for (auto& d : dirs)
        if (juce::File(d).getChildFile(program).existsAsFile())
            return true;
    return false;
}

namespace
{
// A display for the window tests: the one in DISPLAY, else a private Xvfb.
class TestDisplay
{
public:
    bool start(juce::String& why)
    {
        if (const char* d = getenv("DISPLAY"); d != nullptr && *d != 0 && getenv("ZELTO_TEST_HEADLESS") == nullptr)
            return true;
        if (!OnPath("Xvfb"))
        {
            why = "no display, and Xvfb is not installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const bool started = xvfb.spawn({ "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp" },
                                        "zelto-test-xvfb-" + juce::String((int) getpid()), fds[1]);
        close(fds[1]);
        std::string number;
        if (started)
        {
            pollfd p { fds[0], POLLIN, 0 };
            char c = 0;
            while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
                number += c;
        }
        close(fds[0]);
        if (number.empty())
        {
            why = "Xvfb did not start: " + xvfb.output();
            return false;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

private:
    Spawned xvfb;
};

// The display stays up until the process ends: JUCE keeps its connection to
// it until then.
//
// Outside an application JUCE leaves Xlib's error handler in place, which
// ends the process on the harmless errors a bare X server without a window
// manager gives; a handler that only ignores them is installed instead.
int IgnoreXError(void*, void*) { return 0; }

} // namespace

bool UseTestDisplay(juce::String& why)
{
    static TestDisplay display;
    static bool ok = [&] {
        if (!display.start(why))
            return false;
        using Handler = int (*)(void*, void*);
        using SetHandler = Handler (*)(Handler);
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
        auto* setHandler = x11 != nullptr ? (SetHandler) dlsym(x11, "XSetErrorHandler") : nullptr;
        if (setHandler == nullptr)
        {
            why = "libX11 is not available";
            return false;
        }
        setHandler(IgnoreXError);
        return true;
    }();
    return ok;
}
