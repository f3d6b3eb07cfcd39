/* A preloadable library that counts the X requests a program makes that
 * wait for the server's reply. Every such request goes through Xlib's
 * _XReply; this one writes a line to the file named by XREPLY_COUNT_LOG (the
 * time in milliseconds of the monotonic clock and the thread's id) and then
 * calls Xlib's own. With XREPLY_COUNT_STACK=1 it also writes the caller's
 * stack to standard error, which tells where a round trip comes from.
 *
 * Xlib may be loaded late and privately (dlopen with RTLD_LOCAL), where the
 * next object in the search order does not see it; it is then looked up by
 * its name among the loaded objects. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

typedef int (*XReplyFn)(void* display, void* reply, int extra, int discard);

static XReplyFn FindXReply(void)
{
    static XReplyFn real;
    if (real != NULL)
        return real;
    real = (XReplyFn) dlsym(RTLD_NEXT, "_XReply");
    if (real == NULL)
    {
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (lib != NULL)
            real = (XReplyFn) dlsym(lib, "_XReply");
    }
    return real;
}

static void Record(void)
{
    static int fd = -2;
    if (fd == -2)
    {
        const char* path = getenv("XREPLY_COUNT_LOG");
        fd = path != NULL ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (fd >= 0)
    {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        char line[64];
        const int n = snprintf(line, sizeof line, "%lld %ld\n",
                               (long long) ts.tv_sec * 1000 + ts.tv_nsec / 1000000, (long) syscall(SYS_gettid));
        if (n > 0 && write(fd, line, (size_t) n) < 0)
            return;
    }
    const char* stack = getenv("XREPLY_COUNT_STACK");
    if (stack != NULL && strcmp(stack, "1") == 0)
    {
        void* frames[32];
        const int depth = backtrace(frames, 32);
        static const char mark[] = "--- _XReply\n";
        if (write(2, mark, sizeof mark - 1) < 0)
            return;
        backtrace_symbols_fd(frames, depth, 2);
    }
}

int _XReply(void* display, void* reply, int extra, int discard)
{
    /* Xlib holds the display's lock here: only this thread's request runs. */
    Record();
    XReplyFn real = FindXReply();
    if (real == NULL)
        abort();
    return real(display, reply, extra, discard);
}
