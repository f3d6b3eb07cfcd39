// Helper processes that tests start themselves (a display, a JACK server,
// a screenshot) and waiting for a condition. Each test case runs in its own
// process, so the display and server live as long as that process.
#pragma once

#include <juce_core/juce_core.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Is the program on the PATH?
bool OnPath(const char* program);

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

    // Wait at most ms milliseconds for the child to end; true when it did.
    bool waitForEnd(int ms)
    {
        for (int waited = 0; waited < ms && !ended(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ended();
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

// Points DISPLAY at a display for window tests: the one in DISPLAY, else a
// private Xvfb that stays up until the process ends. False, with the reason,
// when there is none.
bool UseTestDisplay(juce::String& why);
// Skips the running test (or its fixture's set-up) when there is no display.
#define SKIP_WITHOUT_TEST_DISPLAY()                  \
    do                                               \
    {                                                \
        juce::String whyNoDisplay;                   \
        if (!UseTestDisplay(whyNoDisplay))           \
            GTEST_SKIP() << whyNoDisplay;            \
    } while (false)

// Starts a small window manager (jwm) on the test display, for tests of
// what only a window manager does (raising a window on request). It stays up
// until the process ends. False, with the reason, when there is none.
bool UseWindowManager(juce::String& why);

// Writes a picture of the whole test display into png (ImageMagick's
// import). False, with the reason, when it could not.
bool ScreenShot(const juce::File& png, juce::String& why);

// The JACK server name of this test process: the only server its audio
// outputs may reach (the test entry makes it the default).
juce::String TestJackServerName();

// A JACK server for tests on a real audio device: a private one under the
// process's own server name (so nothing else on the machine meets it, and no
// server the test did not start is used), stopped when this goes.
class JackServer
{
public:
    bool start(juce::String& why);

private:
    Spawned jackd;
};

// Polls pred every 10 ms for at most ms milliseconds; true once it holds.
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
