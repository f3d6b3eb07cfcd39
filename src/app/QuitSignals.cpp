#include "app/QuitSignals.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int signalPipe[2] = { -1, -1 };
std::function<void()> onQuit;
// When the first signal came (monotonic nanoseconds; 0: none yet), and how
// long the quit it asked for may take before a further signal ends the
// program at once.
std::atomic<long long> waitingSince { 0 };
std::atomic<long long> stuckAfter { 0 };
static_assert(std::atomic<long long>::is_always_lock_free, "read and written in a signal handler");

constexpr int QUIT_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP };

long long MonotonicNanos()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long) ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void OnSignal(int sig)
{
    // Only what is safe in a signal handler: the clock, atomics, one write.
    const int saved = errno;
    const long long now = MonotonicNanos();
    long long since = 0;
    if (!waitingSince.compare_exchange_strong(since, now) && now - since >= stuckAfter.load())
    {
        // The quit the first signal asked for is stuck: end as the signal
        // does by default (delivered once this handler returns).
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(sig, &fallback, nullptr);
        ::kill(::getpid(), sig);
    }
    else if (signalPipe[1] >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    }
    errno = saved;
}

void Drain(int fd)
{
    char buffer[64];
    while (::read(fd, buffer, sizeof(buffer)) > 0) {}
}
} // namespace

void QuitOnSignals(std::function<void()> quit, double stuckSeconds)
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    stuckAfter = (long long) (stuckSeconds * 1e9);
    onQuit = std::move(quit);
    juce::LinuxEventLoop::registerFdCallback(signalPipe[0], [](int fd) {
        Drain(fd);
        if (onQuit)
            onQuit();
    });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : QUIT_SIGNALS)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int sig : QUIT_SIGNALS)
    {
        // The disposition the program was started with: an ignored signal
        // is left ignored.
        struct sigaction inherited {};
        if (::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &action, nullptr);
    }
}

void StopQuitOnSignals()
{
    if (signalPipe[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback(signalPipe[0]);
    onQuit = nullptr;
}
