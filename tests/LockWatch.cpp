// The lock calls of the C library, defined in the test binary (see
// LockWatch.h). The binary's definitions come first for every library loaded
// with it (the C++ library's std::mutex, the framework's critical sections,
// the sanitizer runtimes), and each passes on to the next one, found once
// with dlsym(RTLD_NEXT): under the address sanitizer that is its interceptor,
// under the thread sanitizer its own, which keeps seeing every lock.
//
// A condition's wait takes its mutex again inside the library, not through
// these calls; the waiting thread held that mutex before it waited, so it was
// looked at when it was taken.
#include "LockWatch.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <pthread.h>

// The sanitizers' symboliser, where one is linked in.
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* fmt, char* out, size_t size) __attribute__((weak));

namespace
{
// The protocol bit of a mutex's kind in the C library (PTHREAD_MUTEX_PRIO_INHERIT_NP).
constexpr int kPrioInheritBit = 32;

thread_local bool watched = false;
thread_local bool inside = false;       // in a watch of this thread already
thread_local int probeCount = 0;        // locks that reached us on this thread
std::atomic<long> checked { 0 };

constexpr int kFrames = 10;
struct Slot
{
    std::atomic<const void*> lock { nullptr };
    const char* call = nullptr;
    void* frames[kFrames] = {};
    int frameCount = 0;
    std::atomic<bool> ready { false };
};
constexpr int kSlots = 128;
Slot slots[kSlots];

void Note(const void* lock, const char* call)
{
    for (auto& s : slots)
    {
        const void* expected = nullptr;
        if (s.lock.load() == lock)
            return;
        if (s.lock.compare_exchange_strong(expected, lock))
        {
            s.call = call;
            s.frameCount = backtrace(s.frames, kFrames);
            s.ready = true;
            return;
        }
        if (expected == lock)
            return;
    }
}

// Look at a lock about to be taken by a call that can wait.
void Look(const void* lock, bool inherits, const char* call)
{
    ++probeCount;
    if (!watched || inside)
        return;
    inside = true;
    checked.fetch_add(1);
    if (!inherits)
        Note(lock, call);
    inside = false;
}

bool Inherits(const pthread_mutex_t* m)
{
    return (m->__data.__kind & kPrioInheritBit) != 0;
}

[[noreturn]] void Unresolved(const char* name)
{
    std::fprintf(stderr, "lock watch: no next definition of %s\n", name);
    std::abort();
}

// The next definition of a lock call, looked up once. (The C library's
// dlsym takes its own locks internally, never through these calls.)
template <typename Fn>
Fn Next(std::atomic<Fn>& slot, const char* name)
{
    Fn f = slot.load(std::memory_order_acquire);
    if (f != nullptr)
        return f;
    f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    if (f == nullptr)
        Unresolved(name);
    slot.store(f, std::memory_order_release);
    return f;
}

using MutexFn = int (*)(pthread_mutex_t*);
using MutexTimedFn = int (*)(pthread_mutex_t*, const struct timespec*);
using MutexClockFn = int (*)(pthread_mutex_t*, clockid_t, const struct timespec*);
using RwFn = int (*)(pthread_rwlock_t*);
using RwTimedFn = int (*)(pthread_rwlock_t*, const struct timespec*);

std::atomic<MutexFn> nextLock { nullptr };
std::atomic<MutexTimedFn> nextTimedLock { nullptr };
std::atomic<MutexClockFn> nextClockLock { nullptr };
std::atomic<RwFn> nextRdLock { nullptr }, nextWrLock { nullptr };
std::atomic<RwTimedFn> nextTimedRdLock { nullptr }, nextTimedWrLock { nullptr };

std::string Describe(void* pc)
{
    char text[512] = {};
    if (__sanitizer_symbolize_pc != nullptr)
    {
        __sanitizer_symbolize_pc(pc, "%f %L", text, sizeof text);
        return text;
    }
    Dl_info info {};
    if (dladdr(pc, &info) != 0 && info.dli_sname != nullptr)
    {
        int status = 0;
        char* name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        std::string s = status == 0 && name != nullptr ? name : info.dli_sname;
        std::free(name);
        return s;
    }
    std::snprintf(text, sizeof text, "%p", pc);
    return text;
}
} // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* m)
{
    Look(m, Inherits(m), "pthread_mutex_lock");
    return Next(nextLock, "pthread_mutex_lock")(m);
}

int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t)
{
    Look(m, Inherits(m), "pthread_mutex_timedlock");
    return Next(nextTimedLock, "pthread_mutex_timedlock")(m, t);
}

int pthread_mutex_clocklock(pthread_mutex_t* m, clockid_t c, const struct timespec* t)
{
    Look(m, Inherits(m), "pthread_mutex_clocklock");
    return Next(nextClockLock, "pthread_mutex_clocklock")(m, c, t);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    Look(l, false, "pthread_rwlock_rdlock");
    return Next(nextRdLock, "pthread_rwlock_rdlock")(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    Look(l, false, "pthread_rwlock_wrlock");
    return Next(nextWrLock, "pthread_rwlock_wrlock")(l);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t* l, const struct timespec* t)
{
    Look(l, false, "pthread_rwlock_timedrdlock");
    return Next(nextTimedRdLock, "pthread_rwlock_timedrdlock")(l, t);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t* l, const struct timespec* t)
{
    Look(l, false, "pthread_rwlock_timedwrlock");
    return Next(nextTimedWrLock, "pthread_rwlock_timedwrlock")(l, t);
}

} // extern "C"

namespace lockwatch
{
bool Active()
{
    // A lock taken through the C++ library, as the program takes most.
    const int before = probeCount;
    std::mutex m;
    m.lock();
    m.unlock();
    return probeCount > before;
}

void WatchThisThread() { watched = true; }
void StopWatchingThisThread() { watched = false; }

std::vector<Finding> Findings()
{
    std::vector<Finding> out;
    for (auto& s : slots)
    {
        if (s.lock.load() == nullptr || !s.ready.load())
            continue;
        std::string where;
        // Frame 0 is the note itself, 1 the look, 2 the lock call.
        for (int i = 3; i < s.frameCount; ++i)
            where += "\n    " + Describe(s.frames[i]);
        out.push_back({ s.lock.load(), s.call, where });
    }
    return out;
}

long Checked() { return checked.load(); }

void Reset()
{
    for (auto& s : slots)
    {
        s.ready = false;
        s.lock = nullptr;
    }
    checked = 0;
}
} // namespace lockwatch
