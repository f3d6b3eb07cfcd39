#include "app/StderrLine.h"
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

void TellOnStderr(const juce::String& line)
{
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // A SIGPIPE already waiting for this thread is not ours to take back.
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);

    const juce::String text = line + "\n";
    const char* p = text.toRawUTF8();
    size_t left = text.getNumBytesAsUTF8();
    bool brokenPipe = false;
    while (left > 0)
    {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        brokenPipe = n < 0 && errno == EPIPE;
        if (n <= 0)
            break;
        p += n;
        left -= (size_t) n;
    }

    if (brokenPipe && !wasPending)
    {
        // The write raised SIGPIPE for this thread, where it waits blocked:
        // take it, so that unblocking delivers nothing.
        const struct timespec now {};
        while (::sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {}
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
