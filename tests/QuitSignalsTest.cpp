// SIGINT, SIGTERM and SIGHUP (the terminal closed) ask the message loop for a
// quit; signals that follow wait for it, unless it is stuck; one ignored from
// the start stays ignored. Each case runs in a process of its own, whose
// signal handlers it changes.
#include "app/QuitSignals.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <csignal>
#include <unistd.h>

namespace
{
struct SignalCase
{
    const char* name;
    int number;
};
const SignalCase SIGNALS[] = { { "SIGINT", SIGINT }, { "SIGTERM", SIGTERM }, { "SIGHUP", SIGHUP } };

constexpr int QUIT_RAN = 3;

// Each case starts from the signal's default handling, however the tests
// were started (a shell's background job starts with SIGINT ignored).
void StartFromTheDefault(int number)
{
    ::signal(number, SIG_DFL);
}

// The signal comes; the message loop runs the quit, which ends the process.
void SignalWithTheLoopRunning(int number)
{
    StartFromTheDefault(number);
    QuitOnSignals([] { ::_exit(QUIT_RAN); });
    ::raise(number);
    for (int i = 0; i < 6000; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ::_exit(1);
}

// Signals in a row with the loop not running: the process goes on while they
// come within stuckSeconds of the first.
void SignalsInARow(int number, int count, double stuckSeconds)
{
    StartFromTheDefault(number);
    QuitOnSignals([] {}, stuckSeconds);
    for (int i = 0; i < count; ++i)
        ::raise(number);
    ::_exit(0);
}

// The program started with the signal ignored (nohup, a background job):
// the signal stays ignored, runs no quit and leaves the process running.
void IgnoredFromTheStart(int number)
{
    ::signal(number, SIG_IGN);
    QuitOnSignals([] { ::_exit(QUIT_RAN); });
    struct sigaction now {};
    if (::sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_IGN)
        ::_exit(1);
    ::raise(number);
    // A quit asked would run on the loop's first turn.
    for (int i = 0; i < 5; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    ::_exit(0);
}

class QuitSignals : public ::testing::TestWithParam<SignalCase>
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
} // namespace

TEST_P(QuitSignals, TheSignalRunsTheQuitOnTheMessageLoop)
{
    EXPECT_EXIT(SignalWithTheLoopRunning(GetParam().number), ::testing::ExitedWithCode(QUIT_RAN), "");
}

// A session that ends sends several signals at once: they wait for the quit
// the first asked for.
TEST_P(QuitSignals, SignalsThatFollowSoonWaitForTheQuit)
{
    EXPECT_EXIT(SignalsInARow(GetParam().number, 3, 3600.0), ::testing::ExitedWithCode(0), "");
}

// Once the quit has had its time, a further signal ends the program the way
// the signal does by default.
TEST_P(QuitSignals, ASignalAfterTheQuitHadItsTimeEndsTheProgramAtOnce)
{
    EXPECT_EXIT(SignalsInARow(GetParam().number, 2, 0.0), ::testing::KilledBySignal(GetParam().number), "");
}

TEST_P(QuitSignals, ASignalIgnoredFromTheStartStaysIgnored)
{
    EXPECT_EXIT(IgnoredFromTheStart(GetParam().number), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignals, ::testing::ValuesIn(SIGNALS),
                         [](const ::testing::TestParamInfo<SignalCase>& c) { return std::string(c.param.name); });
