/*
 * Locates the settings folder and reads and writes settings files through symbolic links. Damaged,
 * unreadable and replaced files are kept as numbered copies beside the real file. A registry
 * shared by all threads under one mutex records which files were left in place as damaged and
 * which could not be read, and WriteExitFile consults and clears these marks before it writes.
 * Notices for the user build up in the same registry until TakeFileNotices hands them over once.
 * Copies made by an exit write take the written file's modification time, so that
 * CopyKeptByLastWrite can find them at a later start.
 */
#include "platform/Paths.h"
#include "logic/Logic.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <mutex>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

juce::File DefaultSettingsFolder()
{
    juce::String base;
    // XDG_CONFIG_HOME is used only when it holds an absolute path. Otherwise the folder is
    // HOME/.config, with JUCE's home directory as the last resort.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        base = juce::String(home) + "/.config";
    else
        base = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName() + "/.config";
    return juce::File(base).getChildFile("Zelto");
}

bool ResolveLinks(std::string path, std::string& out)
{
    // Hop limit. A loop of links, or a chain longer than 40, gives false rather than spinning.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st {};
        // A path that is missing or is not a link ends the walk and counts as resolved, so a file
        // yet to be created resolves to itself.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        {
            out = path;
            return true;
        }
        // The buffer has extra room beyond the size lstat reports, so a link that grew between
        // lstat and readlink is caught as a result filling the buffer.
        std::string link((size_t) st.st_size + 256, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || (size_t) n >= link.size())
            return false;
        link.resize((size_t) n);
        if (link[0] != '/')
        {
            // A relative target is resolved against the link's own folder. For example, /a/b -> c
            // gives /a/c, and a bare name with no slash stays as it is.
            const auto slash = path.rfind('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = link;
    }
    return false;
}

juce::File FileBehindLinks(const juce::File& file)
{
    std::string real;
    // If resolution fails, the path as given is used.
    if (!ResolveLinks(file.getFullPathName().toStdString(), real))
        return file;
    return juce::File(juce::String(real));
}

juce::String FileFailure::Describe() const
{
    return file + " in " + folder + ": " + reason;
}

namespace
{
juce::String ErrnoText(int e)
{
    return juce::String(std::strerror(e));
}

// Copy a file's bytes to dest, which gets the source's mode from its first
// byte.
bool CopyKeepingMode(const juce::File& source, const juce::File& dest, juce::String& why)
{
    struct stat st {};
    if (::stat(source.getFullPathName().toRawUTF8(), &st) != 0)
    {
        why = ErrnoText(errno);
        return false;
    }
    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in(source);
        if (!in.openedOk())
        {
            why = in.getStatus().getErrorMessage();
            return false;
        }
        // A short read fails here instead of writing a truncated copy.
        if (in.readIntoMemoryBlock(bytes) != (size_t) st.st_size)
        {
            why = "it could not be read whole";
            return false;
        }
    }
    // Only the permission bits of the source are passed on.
    return WriteFileReplacing(dest, bytes.getData(), bytes.getSize(), &why, (int) (st.st_mode & 07777));
}

std::mutex registryLock;
// Damaged files left in place at start, and files that could not be read.
std::set<juce::String> notPutAside;
std::set<juce::String> unreadable;
struct Notice
{
    juce::String text;
    bool unreadable;
};
// Pending notices for the user. Each one records whether it is about an unreadable file, so
// TakeFileNotices can count those.
std::vector<Notice> notices;

bool IsIn(const std::set<juce::String>& registry, const juce::File& file)
{
    std::lock_guard<std::mutex> g(registryLock);
    // Registries are keyed by the full path as given, not by the link's target. Marking and
    // checking must use the same path.
    return registry.count(file.getFullPathName()) != 0;
}

void Forget(std::set<juce::String>& registry, const juce::File& file)
{
    std::lock_guard<std::mutex> g(registryLock);
    registry.erase(file.getFullPathName());
}

void AddNotice(const juce::String& text, bool aboutUnreadable)
{
    std::lock_guard<std::mutex> g(registryLock);
    notices.push_back({ text, aboutUnreadable });
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The copy kept by an exit write carries the time of the file that write
// left, so a later start can tell which copy the last write kept.
void GiveTimeOf(const juce::File& from, const juce::File& to)
{
    struct stat st {};
    if (::stat(from.getFullPathName().toRawUTF8(), &st) != 0)
        return;
    // The access time is left untouched. Only the modification time is copied.
    const struct timespec times[2] = { { 0, UTIME_OMIT }, st.st_mtim };
    ::utimensat(AT_FDCWD, to.getFullPathName().toRawUTF8(), times, 0);
}
} // namespace

juce::File AsideFile(const juce::File& real, const juce::String& suffix, int generation)
{
    // Generation 0 has no number. For example, "s.xml" with ".bak" gives s.xml.bak, then
    // s.xml.bak.1, s.xml.bak.2.
    return real.getSiblingFile(real.getFileName() + suffix + (generation == 0 ? juce::String() : "." + juce::String(generation)));
}

namespace
{
bool Taken(const juce::File& f)
{
    struct stat st {};
    // lstat, so a dangling link or a directory under an aside name still counts as taken.
    return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0;
}

bool SameBytes(const juce::File& a, const juce::File& b)
{
    // Comparing sizes first skips loading the files when they differ in length.
    if (!a.existsAsFile() || !b.existsAsFile() || a.getSize() != b.getSize())
        return false;
    juce::MemoryBlock x, y;
    return a.loadFileAsData(x) && b.loadFileAsData(y) && x == y;
}

// Rename without replacing a file that appeared at the destination since it
// was found free.
bool RenameNoReplace(const juce::File& from, const juce::File& to)
{
    const char* a = from.getFullPathName().toRawUTF8();
    const char* b = to.getFullPathName().toRawUTF8();
    if (::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0)
        return true;
    // The no-replace rename is refused as unsupported with EINVAL or ENOSYS. Only then does a
    // plain rename follow.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    return std::rename(a, b) == 0;
}
} // namespace

bool PutFileAside(const juce::File& file, const juce::String& suffix, bool move, juce::File& keptAs,
                  juce::String& why)
{
    // All copies and moves act on the link's target, so the aside files sit beside the real file.
    const juce::File real = FileBehindLinks(file);
    // A copy whose bytes an earlier one already holds is not made twice.
    if (!move)
        for (int g = 0; g < ASIDE_GENERATIONS; ++g)
            if (const juce::File earlier = AsideFile(real, suffix, g); SameBytes(real, earlier))
            {
                keptAs = earlier;
                return true;
            }

    // Every earlier file put aside stays: the first free generation.
    juce::File aside;
    // The first free generation is used. For example, with s.bak taken and s.bak.1 free, the aside
    // file becomes s.bak.1.
    for (int g = 0; g < ASIDE_GENERATIONS && aside == juce::File(); ++g)
        if (!Taken(AsideFile(real, suffix, g)))
            aside = AsideFile(real, suffix, g);
    // Copies of earlier work kept at exit (".bak"): with every name taken the
    // oldest copy gives way to the newer work, so quitting keeps working for
    // a user who saves new work at every session.
    if (aside == juce::File() && !move && suffix == ".bak")
    {
        // The generation with the oldest modification time is picked, starting from generation 0.
        aside = AsideFile(real, suffix, 0);
        for (int g = 1; g < ASIDE_GENERATIONS; ++g)
            if (const juce::File f = AsideFile(real, suffix, g);
                f.getLastModificationTime() < aside.getLastModificationTime())
                aside = f;
        // If the oldest name is not a plain file, for example a directory, it is not overwritten
        // and the call fails instead.
        if (!aside.existsAsFile())
            aside = juce::File();
    }
    if (aside == juce::File())
    {
        why = AsideFile(real, suffix, 0).getFileName() + " and " + AsideFile(real, suffix, 1).getFileName() + " to "
              + AsideFile(real, suffix, ASIDE_GENERATIONS - 1).getFileName()
              + " all hold earlier copies; move some of them elsewhere";
        return false;
    }

    if (move)
    {
        // A failed move falls through to a copy, leaving the original in place. The rename's
        // reason is kept in case the copy fails too.
        if (RenameNoReplace(real, aside))
        {
            keptAs = aside;
            return true;
        }
        why = ErrnoText(errno);
    }
    juce::String copyWhy;
    if (CopyKeepingMode(real, aside, copyWhy))
    {
        keptAs = aside;
        return true;
    }
    // For a move, the rename's reason is reported even when the copy also failed.
    why = move ? why : copyWhy;
    return false;
}

bool PutDamagedFileAside(const juce::File& file, const juce::String& problem, const juce::String& instead,
                         juce::File* kept)
{
    juce::File keptAs;
    juce::String why;
    const juce::String what = file.getFileName() + " could not be used: " + problem + ".";
    // Damaged files are moved, not copied, under a ".bad" name.
    if (PutFileAside(file, ".bad", true, keptAs, why))
    {
        PostFileNotice(what + " It is kept as " + keptAs.getFileName() + " in " + keptAs.getParentDirectory().getFullPathName()
                       + ". " + instead);
        if (kept != nullptr)
            *kept = keptAs;
        return true;
    }
    // The file stays put and is marked. WriteExitFile then tries to move it aside again before it
    // writes over it.
    MarkNotPutAside(file);
    PostFileNotice(what + " It could not be kept aside (" + why + "), so it stays as it is in "
                   + FileBehindLinks(file).getParentDirectory().getFullPathName() + " and quitting will not write over it. "
                   + instead);
    return false;
}

void MarkNotPutAside(const juce::File& file)
{
    std::lock_guard<std::mutex> g(registryLock);
    notPutAside.insert(file.getFullPathName());
}

void ForgetFileMarks()
{
    std::lock_guard<std::mutex> g(registryLock);
    notPutAside.clear();
    unreadable.clear();
}

juce::String WhyUnreadable(const juce::File& file)
{
    const char* path = file.getFullPathName().toRawUTF8();
    struct stat st {};
    // A missing file gives an empty reason, the same as a readable file, so callers do not treat
    // it as unreadable.
    if (::stat(path, &st) != 0)
        return errno == ENOENT ? juce::String() : ErrnoText(errno);
    if (S_ISDIR(st.st_mode))
        return ErrnoText(EISDIR);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // Opening read-only tests permission without reading. The descriptor is closed at once.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ErrnoText(errno);
    ::close(fd);
    return {};
}

void TellUnreadableFile(const juce::File& file, const juce::String& why, const juce::String& instead)
{
    {
        std::lock_guard<std::mutex> g(registryLock);
        // The full path is registered before the notice is posted, so WriteExitFile protects the
        // file from then on.
        unreadable.insert(file.getFullPathName());
    }
    AddNotice(file.getFileName() + " cannot be read (" + why + "), so it is left as it is in "
                  + FileBehindLinks(file).getParentDirectory().getFullPathName() + " and quitting will not write over it. "
                  + instead,
              true);
}

juce::File CopyKeptByLastWrite(const juce::File& file, const juce::String& suffix)
{
    const juce::File real = FileBehindLinks(file);
    struct stat st {};
    // No copy is looked for when the real file is missing or is not a regular file.
    if (::stat(real.getFullPathName().toRawUTF8(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    for (int g = 0; g < ASIDE_GENERATIONS; ++g)
    {
        const juce::File aside = AsideFile(real, suffix, g);
        struct stat a {};
        // A copy matches when its modification time equals the real file's to the nanosecond, as
        // GiveTimeOf set it, and its bytes differ. A copy identical to the real file is not
        // returned.
        if (::lstat(aside.getFullPathName().toRawUTF8(), &a) == 0 && S_ISREG(a.st_mode) && SameTime(a.st_mtim, st.st_mtim)
            && !SameBytes(real, aside))
            return aside;
    }
    return {};
}

bool WriteExitFile(const juce::File& file, const void* data, size_t size, bool keepOld, FileFailure& failure)
{
    const juce::File real = FileBehindLinks(file);
    failure.file = file.getFileName();
    failure.folder = real.getParentDirectory().getFullPathName();
    // A resolved path that differs from the given one means the given path is a link. Every
    // failure message then names its target.
    const bool isLink = real != file;
    const juce::String linkText = isLink ? " (" + file.getFileName() + " is a link to " + real.getFullPathName() + ")"
                                         : juce::String();

    // The parent folder is created only for a plain path. The folder of a link's target must
    // already exist.
    if (!isLink && !file.getParentDirectory().isDirectory())
        file.getParentDirectory().createDirectory();
    if (!real.getParentDirectory().isDirectory())
    {
        failure.reason = "the folder does not exist" + linkText;
        return false;
    }

    // A file that could not be read at start is not written over while it
    // still cannot be; one that can be read now was never read by this run,
    // so its bytes are kept aside first.
    const bool wasUnreadable = IsIn(unreadable, file);
    if (wasUnreadable)
        if (const juce::String still = WhyUnreadable(file); still.isNotEmpty())
        {
            failure.reason = "it could not be read (" + still + "), so it is left as it is" + linkText;
            return false;
        }

    juce::String why;
    // A damaged file left in place must be moved aside before it can be written over. If the file
    // has gone since, the mark is simply dropped.
    if (IsIn(notPutAside, file))
    {
        juce::File keptAs;
        if (real.existsAsFile() && !PutFileAside(file, ".bad", true, keptAs, why))
        {
            failure.reason = "the damaged file there could not be kept aside (" + why + ")";
            return false;
        }
        Forget(notPutAside, file);
    }

    juce::File keptAs;
    if ((keepOld || wasUnreadable) && real.existsAsFile())
    {
        juce::MemoryBlock old;
        // Identical bytes need no backup. Any difference in size, a failed load or a memcmp
        // mismatch counts as changed.
        const bool same = real.getSize() == (juce::int64) size && real.loadFileAsData(old)
                          && old.getSize() == size && std::memcmp(old.getData(), data, size) == 0;
        if (!same && !PutFileAside(file, ".bak", false, keptAs, why))
        {
            failure.reason = "the file there could not be copied aside (" + why + ")";
            return false;
        }
    }

    // Writes through the given path. Unreadable and damaged marks are cleared only after each of
    // the earlier steps has succeeded.
    if (!WriteFileReplacing(file, data, size, &why))
    {
        failure.reason = why + linkText;
        return false;
    }
    Forget(unreadable, file);
    if (keptAs != juce::File())
        GiveTimeOf(real, keptAs);
    return true;
}

void PostFileNotice(const juce::String& text)
{
    AddNotice(text, false);
}

juce::StringArray TakeFileNotices(int* unreadableCount)
{
    std::vector<Notice> taken;
    {
        std::lock_guard<std::mutex> g(registryLock);
        // Swapping under the lock hands each notice over exactly once and leaves the list empty
        // for new ones.
        taken.swap(notices);
    }
    juce::StringArray texts;
    int count = 0;
    for (const auto& n : taken)
    {
        texts.add(n.text);
        // Counts only the notices posted by TellUnreadableFile.
        count += n.unreadable ? 1 : 0;
    }
    if (unreadableCount != nullptr)
        *unreadableCount = count;
    return texts;
}
