// A line told on stderr: all of it arrives, and a reader that has gone
// neither ends the program nor changes how SIGPIPE is handled (the program,
// and every process it starts later, keeps the handling it was started with).
#include "app/StderrLine.h"
#include <gtest/gtest.h>
#include <csignal>
#include <string>
#include <unistd.h>

namespace
{
constexpr int PIPE_DEFAULT_KEPT = 3;

// stderr is a pipe whose reader has gone; SIGPIPE has its default handling,
// which would end the process.
void TellTheGoneReader()
{
    int fds[2];
    if (::pipe(fds) != 0)
        ::_exit(1);
    ::close(fds[0]);
    ::dup2(fds[1], STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    TellOnStderr("Zelto could not save Zelto.dat");
    TellOnStderr("Zelto could not save Zelto.xml");
    struct sigaction now {};
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    ::sigaction(SIGPIPE, nullptr, &now);
    ::_exit(now.sa_handler == SIG_DFL && !sigismember(&pending, SIGPIPE) ? PIPE_DEFAULT_KEPT : 2);
}
} // namespace

TEST(StderrLine, AGoneReaderNeitherEndsTheProgramNorChangesSigpipe)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TellTheGoneReader(), ::testing::ExitedWithCode(PIPE_DEFAULT_KEPT), "");
}

TEST(StderrLine, TheWholeLineArrivesWithItsNewline)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    std::string line;
    for (int i = 0; i < 1000; ++i)
        line += "ab";
    line += " \xc3\xa4";   // a-umlaut in UTF-8
    TellOnStderr(juce::String::fromUTF8(line.c_str()));
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fds[1]);
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) > 0;)
        got.append(buffer, (size_t) n);
    ::close(fds[0]);
    EXPECT_EQ(got, line + "\n");
}
