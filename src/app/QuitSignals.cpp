#include "app/QuitSignals.h"
#include <juce_events/juce_events.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int signalPipe[2] = { -1, -1 };
std::function<void()> onQuit;

void OnSignal(int)
{
    // Only what is safe in a signal handler: one write to the pipe.
    const int saved = errno;
    if (signalPipe[1] >= 0)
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

void QuitOnSignals(std::function<void()> quit)
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    onQuit = std::move(quit);
    juce::LinuxEventLoop::registerFdCallback(signalPipe[0], [](int fd) {
        Drain(fd);
        if (onQuit)
            onQuit();
    });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void StopQuitOnSignals()
{
    if (signalPipe[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback(signalPipe[0]);
    onQuit = nullptr;
}
