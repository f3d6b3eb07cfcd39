// Test entry: JUCE initialised once per process, HOME pointed at a fresh
// temporary folder so nothing touches the real settings, and no audio server
// reached but one a test starts itself.
#include "TestProcesses.h"
#include "platform/AudioOut.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Which tests start a second thread, watched in the program itself: every
// thread (std::thread, juce::Thread, the framework's timer thread, an audio
// device's) starts through pthread_create, which this executable defines and
// forwards to the next definition (the sanitizer's, then the C library's).
// CTest says by ZELTO_TEST_THREADS whether the test is labelled "threaded"
// (and so runs under ThreadSanitizer): "forbid" makes an unlabelled test that
// starts a thread fail, naming it and showing where the thread came from;
// "report" only prints each start; unset (a run by hand) checks nothing.
// A start in a child process (a death test) is noted in a file that the
// test's own process reads at its end.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace threadwatch
{
enum Mode { UNCHECKED, ALLOW, FORBID, REPORT };

Mode ModeFromEnvironment()
{
    const char* v = getenv("ZELTO_TEST_THREADS");
    if (v == nullptr)
        return UNCHECKED;
    if (strcmp(v, "forbid") == 0)
        return FORBID;
    if (strcmp(v, "report") == 0)
        return REPORT;
    return ALLOW;
}

constexpr const char* NOTE_VARIABLE = "ZELTO_TEST_THREAD_NOTE";
std::atomic<bool> shown { false };

void Started()
{
    static const Mode mode = ModeFromEnvironment();
    if (mode == UNCHECKED || mode == ALLOW)
        return;
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    char line[600];
    const int n = snprintf(line, sizeof line, "%s.%s (process %d)\n",
                           t != nullptr ? t->test_suite_name() : "(outside any test)", t != nullptr ? t->name() : "",
                           (int) getpid());
    if (const char* note = getenv(NOTE_VARIABLE); note != nullptr && mode == FORBID)
    {
        const int fd = open(note, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0)
        {
            [[maybe_unused]] const ssize_t w = write(fd, line, (size_t) std::min(n, (int) sizeof line - 1));
            close(fd);
        }
    }
    if (mode == FORBID && shown.exchange(true))
        return;
    fprintf(stderr, "zelto_tests: a thread of the program starts in %s%s; it starts here:\n", line,
            mode == FORBID ? "  which is not labelled \"threaded\"" : "  (ZELTO_TEST_THREADS=report)");
    if (__sanitizer_print_stack_trace != nullptr)
        __sanitizer_print_stack_trace();
    else
        fprintf(stderr, "    (a sanitizer build shows the stack)\n");
}

// Before the tests, in the test's own process: where starts are noted.
void Begin()
{
    if (ModeFromEnvironment() != FORBID || getenv(NOTE_VARIABLE) != nullptr)
        return;
    const juce::String note = "/tmp/zelto-thread-starts-" + juce::String((int) getpid());
    unlink(note.toRawUTF8());
    setenv(NOTE_VARIABLE, note.toRawUTF8(), 1);
}

// After the tests: an unlabelled test that started a thread (here or in a
// child) fails the run.
int Verdict()
{
    const char* note = getenv(NOTE_VARIABLE);
    if (ModeFromEnvironment() != FORBID || note == nullptr)
        return 0;
    const juce::File file(note);
    if (!file.existsAsFile())
        return 0;
    const juce::String starts = file.loadFileAsString();
    file.deleteFile();
    fprintf(stderr,
            "zelto_tests: FAILED: threads of the program started in a test not labelled \"threaded\" (stack "
            "above), so ThreadSanitizer would not run it: take its suite out of ZELTO_UNTHREADED_SUITES in "
            "tests/SerialTests.cmake (or put \"Threaded\" in its name). Started in:\n%s",
            starts.toRawUTF8());
    return 1;
}
} // namespace threadwatch

// Under ThreadSanitizer only the labelled tests run, and its runtime has the
// only say over thread starts.
#if !defined(__SANITIZE_THREAD__)
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    threadwatch::Started();
    return next(thread, attr, start, arg);
}
#endif

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // One folder per process: CTest runs many test processes at once.
        home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("zelto-test-home-" + juce::String((int) getpid()), "", false);
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        // With no DISPLAY, JUCE would connect to ":0.0", which may be a private
        // Xvfb that another test process started (and will stop). Point it at
        // a display nobody runs instead, and say so for tests that want one.
        if (const char* d = getenv("DISPLAY"); d == nullptr || *d == 0)
        {
            setenv("ZELTO_TEST_HEADLESS", "1", 1);
            setenv("DISPLAY", ":65500", 1);
        }
        // A JACK server running on the machine (most musicians run one all
        // day) would open for every audio output a test makes, and its audio
        // thread would consume what the test meant to read. The outputs may
        // open JACK only, on a server name of this process: none but the one
        // a test starts (JackServer, under the same name). No other kind of
        // device (ALSA, a sound server behind it) is offered at all.
        setenv("JACK_DEFAULT_SERVER", TestJackServerName().toRawUTF8(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        AudioOut::deviceTypes = [](juce::OwnedArray<juce::AudioIODeviceType>& types) {
            types.add(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        AudioOut::deviceTypes = nullptr;
        init.reset();
        home.deleteRecursively();
    }

private:
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
} // namespace

int main(int argc, char** argv)
{
    threadwatch::Begin();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment());
    const int failed = RUN_ALL_TESTS();
    const int unlabelled = threadwatch::Verdict();
    return failed != 0 ? failed : unlabelled;
}
