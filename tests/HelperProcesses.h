// Helper processes that tests start themselves (a display, a JACK server)
// and waiting for a condition. Each test case runs in its own process, so
// the display and server live as long as that process.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
inline bool OnPath(const char* program)
{
    const char* path = getenv("PATH");
    juce::StringArray dirs;
    dirs.addTokens(path != nullptr ? path : "/usr/bin:/bin", ":", "");
    for (auto& d : dirs)
        if (juce::File(d).getChildFile(program).existsAsFile())
            return true;
    return false;
}

// A child process (fork and exec), its output in a log file, and
// stopped (SIGTERM, then SIGKILL) when this goes.
class Spawned
{
public:
    // extraFd: a descriptor handed to the child as its descriptor 3 (-1: none).
    // The child is told to end with this process, so nothing outlives a test
    // that crashes or is stopped.
    bool spawn(const std::vector<std::string>& args, const juce::String& logName, int extraFd = -1)
    {
        log = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(logName + ".log");
        const std::string logPath = log.getFullPathName().toStdString();
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls until exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0)
            {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            if (extraFd >= 0)
                dup2(extraFd, 3);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0)
            pid = -1;
        return pid > 0;
    }

    // Has the child ended already?
    bool ended()
    {
        if (pid <= 0)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }

    juce::String output() const { return log.loadFileAsString(); }

    ~Spawned()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            for (int i = 0; i < 50 && !ended(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (pid > 0)
            {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        log.deleteFile();
    }

private:
    pid_t pid = -1;
    juce::File log;
};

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
inline int IgnoreXError(void*, void*) { return 0; }

inline bool UseTestDisplay(juce::String& why)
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
} // namespace

namespace
{
inline bool JackServerReachable()
{
    std::unique_ptr<juce::AudioIODeviceType> jack(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return false;
    jack->scanForDevices();
    return jack->getDeviceNames(false).contains("system");
}

// Uses a JACK server that already runs, else starts a private one (its own
// server name, so nothing else on the machine meets it) and stops it after.
// Files that servers of earlier test processes, stopped abruptly, left in
// /dev/shm (their names carry that process's id).
inline void RemoveStaleJackFiles()
{
    for (const auto& f : juce::File("/dev/shm").findChildFiles(juce::File::findFiles, false, "*zelto-test-*"))
    {
        const auto name = f.getFileName();
        const int owner = name.fromFirstOccurrenceOf("zelto-test-", false, false).getIntValue();
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
            f.deleteFile();
    }
}

class JackServer
{
public:
    bool start(juce::String& why)
    {
        if (JackServerReachable())
            return true;
        RemoveStaleJackFiles();
        const juce::String name = "zelto-test-" + juce::String((int) getpid());
        setenv("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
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

private:
    Spawned jackd;
};

template <typename Pred>
bool WaitFor(Pred pred, int ms)
{
    for (int waited = 0; waited < ms; waited += 10)
    {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}
} // namespace
