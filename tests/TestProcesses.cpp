#include "TestProcesses.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <cerrno>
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

bool UseWindowManager(juce::String& why)
{
    static Spawned manager;
    static juce::TemporaryFile config(".jwmrc");
    static juce::String failure;
    static bool ok = [] {
        if (!UseTestDisplay(failure))
            return false;
        if (!OnPath("jwm"))
        {
            failure = "jwm is not installed";
            return false;
        }
        // No tray, menus or start-up programs: only the windows.
        config.getFile().replaceWithText("<?xml version=\"1.0\"?>\n<JWM></JWM>\n");
        if (!manager.spawn({ "jwm", "-f", config.getFile().getFullPathName().toStdString() },
                           "zelto-test-wm-" + juce::String((int) getpid())))
        {
            failure = "jwm did not start";
            return false;
        }
        // It takes over the display at once, or ends (another one runs).
        if (manager.waitForEnd(500))
        {
            failure = "jwm ended: " + manager.output();
            return false;
        }
        return true;
    }();
    why = failure;
    return ok;
}

bool ScreenShot(const juce::File& png, juce::String& why)
{
    if (!OnPath("import"))
    {
        why = "ImageMagick's import is not installed";
        return false;
    }
    png.deleteFile();
    Spawned import;
    if (!import.spawn({ "import", "-window", "root", png.getFullPathName().toStdString() },
                      "zelto-test-shot-" + juce::String((int) getpid())))
    {
        why = "import did not start";
        return false;
    }
    if (!import.waitForEnd(20000) || !png.existsAsFile())
    {
        why = "import made no picture: " + import.output();
        return false;
    }
    return true;
}

namespace
{
bool JackServerReachable()
{
    std::unique_ptr<juce::AudioIODeviceType> jack(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return false;
    jack->scanForDevices();
    return jack->getDeviceNames(false).contains("system");
}

// Files that servers of earlier test processes, stopped abruptly, left in
// /dev/shm (their names carry that process's id).
void RemoveStaleJackFiles()
{
    for (const auto& f : juce::File("/dev/shm").findChildFiles(juce::File::findFiles, false, "*zelto-test-*"))
    {
        const auto name = f.getFileName();
        const int owner = name.fromFirstOccurrenceOf("zelto-test-", false, false).getIntValue();
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
            f.deleteFile();
    }
}
} // namespace

juce::String TestJackServerName()
{
    return "zelto-test-" + juce::String((int) getpid());
}

bool JackServer::start(juce::String& why)
{
    // The process's own server name (the test entry sets it too): a server
    // that answers is one this process started.
    const juce::String name = TestJackServerName();
    setenv("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    if (JackServerReachable())
        return true;
    RemoveStaleJackFiles();
    if (!jackd.spawn({ "jackd", "-n", name.toStdString(), "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512" }, name))
    {
        why = "jackd did not start";
        return false;
    }
    for (int i = 0; i < 100; ++i)
    {
        if (JackServerReachable())
            return true;
        if (jackd.ended())
        {
            why = "jackd ended: " + jackd.output();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    why = "jackd did not answer: " + jackd.output();
    return false;
}
