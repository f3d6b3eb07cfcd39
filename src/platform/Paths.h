#pragma once
#include <juce_core/juce_core.h>
#include <string>

// The folder of Zelto.xml, Zelto.dat and Zelto.js: "Zelto" under
// $XDG_CONFIG_HOME, or under ~/.config when that is not set.
juce::File DefaultSettingsFolder();

// The file a path names, following symbolic links (relative ones from the
// folder of the link): the path itself when it is no link, the file a
// dangling link names when that does not exist yet. False for a loop of
// links or a link that cannot be read.
bool ResolveLinks(std::string path, std::string& out);
juce::File FileBehindLinks(const juce::File& file);

// A file that could not be written: its name, the folder it was to be
// written in and why.
struct FileFailure
{
    juce::String file;
    juce::String folder;
    juce::String reason;
    // "Zelto.dat in /home/x/.config/Zelto: Permission denied"
    juce::String Describe() const;
};

// Files put aside never replace one another: the first goes to
// "<name><suffix>", later ones to "<name><suffix>.1" up to ".9". With all ten
// taken nothing more is put aside (PutFileAside fails and says so), except a
// copy of earlier work kept at exit (".bak", copied), which then replaces the
// oldest of those copies. No damaged file (".bad") is ever removed.
constexpr int ASIDE_GENERATIONS = 10;
juce::File AsideFile(const juce::File& real, const juce::String& suffix, int generation);

// Put a file aside in the folder where it lies (behind a link: the file the
// link names, and the link stays), under the first free name above. move:
// renamed (a copy when the rename fails); else copied, unless a file already
// put aside holds the same bytes. The copy keeps the file's mode. On success
// keptAs is the file now holding the old bytes; else why says what failed.
bool PutFileAside(const juce::File& file, const juce::String& suffix, bool move, juce::File& keptAs,
                  juce::String& why);

// A file found damaged or unreadable at start (problem: what is wrong with
// it): put aside as "<name>.bad" where it lies, and the window tells which
// file, where it is kept and what the program uses instead. When it cannot
// be put aside it stays as it is and the exit does not write over it (see
// WriteExitFile). False in that case; else kept, when given, receives the
// file that now holds it.
bool PutDamagedFileAside(const juce::File& file, const juce::String& problem, const juce::String& instead,
                         juce::File* kept = nullptr);

// A damaged file that could not be put aside at start: the exit does not
// write over it before it is put aside.
void MarkNotPutAside(const juce::File& file);

// A start forgets what an earlier one in the same process found (the
// marks above and below).
void ForgetFileMarks();

// Why a file of ours cannot be read where it stands: a directory or
// something else that is no regular file in its place, or one this user
// may not open ("Is a directory", "Permission denied"...). Empty when it can
// be read, and when nothing is there (a link into a missing place included).
// Opens nothing that could block (a pipe, a device).
juce::String WhyUnreadable(const juce::File& file);
// A file found at start that cannot be read (why, as above) is not damaged:
// it stays where and as it is, the window tells so with what the program
// uses instead, and the exit does not write over it while it still cannot
// be read (see WriteExitFile).
void TellUnreadableFile(const juce::File& file, const juce::String& why, const juce::String& instead);

// The copy aside ("<name><suffix>", ".1" to ".9") that the last exit write of
// the file kept of the file's earlier bytes, while the file is still the one
// that write left; none otherwise.
juce::File CopyKeptByLastWrite(const juce::File& file, const juce::String& suffix);

// Write one of the files the exit writes (Zelto.dat, Zelto.js, Zelto.xml)
// safely: a damaged file left in place at start is put aside first; a file
// that could not be read at start is not written over while it still cannot
// be (one that can be read now is copied aside first); with keepOld, an
// existing file whose bytes differ is copied aside as ".bak"; then the file
// is replaced whole (through a link, never replacing it). The settings
// folder is made when missing; the missing folder of a link's target is not.
// False with failure filled on anything that failed; the old file is then as
// it was.
bool WriteExitFile(const juce::File& file, const void* data, size_t size, bool keepOld, FileFailure& failure);

// Notices about damaged files put aside and files that cannot be read (any
// thread); the main window shows them once it is on screen. unreadable, when
// given, receives how many of the notices taken are about files that cannot
// be read.
void PostFileNotice(const juce::String& text);
juce::StringArray TakeFileNotices(int* unreadable = nullptr);
