// The files a run leaves behind: a quit writes Zelto.dat, Zelto.js and
// Zelto.xml before anything is torn down, asks the user when one cannot be
// written (a quit no one can be asked about tells on stderr instead), never
// replaces a sequence file it never loaded without a copy, puts damaged files
// aside (behind a link, where they lie), leaves files that cannot be read as
// they are, tells both, and creates every temporary file with its final mode.
#include "TestProcesses.h"
#include "TestSupport.h"
#include "app/MainComponent.h"
#include "app/SettingFile.h"
#include "platform/Paths.h"
#include "script/JavaScript.h"
#include "shared/DefaultCode.h"
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File Folder() { return DefaultSettingsFolder(); }

struct Ports
{
    std::shared_ptr<VirtualMidiBackend> midi = std::make_shared<VirtualMidiBackend>();
    Ports() { setMidiPortBackend(midi); }
    ~Ports() { setMidiPortBackend(nullptr); }
};

std::string ReadAll(const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData(b);
    return b.getSize() == 0 ? std::string() : std::string((const char*) b.getData(), b.getSize());
}

void WriteBytes(const juce::File& f, const std::string& bytes)
{
    f.deleteFile();
    ASSERT_TRUE(f.replaceWithData(bytes.data(), bytes.size()));
}

bool IsLink(const juce::File& f)
{
    struct stat st {};
    return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK(st.st_mode);
}

void Link(const juce::File& link, const juce::File& target)
{
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

// A fresh settings folder in which link leads into the missing folder gone.
void LinkIntoMissingFolder(const juce::File& link, const juce::File& gone)
{
    Folder().deleteRecursively();
    ASSERT_TRUE(Folder().createDirectory());
    gone.deleteRecursively();
    Link(link, gone.getChildFile(link.getFileName()));
}

// A fresh settings folder with a directory where the file should be.
juce::File DirectoryInPlaceOf(const char* name)
{
    Folder().deleteRecursively();
    const juce::File dir = Folder().getChildFile(name);
    dir.createDirectory();
    return dir;
}

// A sequence image with one note in track 0, step 0.
std::string SequenceWithNote(u8 note)
{
    std::string image(SEQ_FILE_SIZE, '\0');
    {
        LOGIC_LOCK;
        InitSequenceFrom(0, nullptr);
        sd[0][0].notes[0] = note;
        MakeSeqImage(reinterpret_cast<u8*>(image.data()));
    }
    return image;
}

// The question after a failed save, answered by the test.
struct Question
{
    int asked = 0;
    juce::String message;
    std::function<void(bool)> answer;
    void install(MainComponent& mc)
    {
        mc.askAfterFailedSave = [this](const juce::String& m, std::function<void(bool)> a) {
            ++asked;
            message = m;
            answer = std::move(a);
        };
    }
};

// The change a run makes to one exit file, and how to see it on disk.
struct ExitFileCase
{
    const char* name;
    std::function<void(MainComponent&)> change;
    std::function<bool(const juce::File&)> holdsChange;
};

const ExitFileCase EXIT_FILES[] = {
    { "Zelto.dat",
      [](MainComponent&) {
          LOGIC_LOCK;
          sd[0][0].notes[0] = 61;
      },
      [](const juce::File& f) { return f.getSize() == SEQ_FILE_SIZE && (u8) ReadAll(f)[0] == 61; } },
    { "Zelto.js", [](MainComponent& mc) { mc.javaScript->codeDocument.replaceAllContent("// mine"); },
      [](const juce::File& f) { return ReadAll(f) == "// mine"; } },
    { "Zelto.xml",
      [](MainComponent&) {
          LOGIC_LOCK;
          bpm = 141;
      },
      [](const juce::File& f) { return ReadAll(f).find("val=\"141\"") != std::string::npos; } },
};
} // namespace

// Each exit file in turn is a link into a folder that is gone (an unmounted
// drive): the quit writes nothing there, asks, and "Stay" keeps the program
// running with the run's state as it was; once the folder is back, the next
// quit writes through the link and ends the program.
TEST(ExitFiles, AFailedWriteAsksAndStayKeepsTheProgramRunning)
{
    for (const auto& c : EXIT_FILES)
    {
        SCOPED_TRACE(c.name);
        Ports ports;
        const juce::File gone = Folder().getSiblingFile("drive");
        const juce::File link = Folder().getChildFile(c.name);
        LinkIntoMissingFolder(link, gone);

        MainComponent mc(false);
        Question question;
        question.install(mc);
        c.change(mc);
        {
            LOGIC_LOCK;
            scaleType = 25;
            scaleTypeOrg = 3;
        }
        int quits = 0;
        mc.QuitWhenSaved([&] { ++quits; });

        EXPECT_EQ(quits, 0);
        ASSERT_EQ(question.asked, 1);
        EXPECT_TRUE(question.message.contains(c.name)) << question.message;
        EXPECT_TRUE(question.message.contains(gone.getFullPathName())) << question.message;
        EXPECT_TRUE(question.message.contains("does not exist")) << question.message;
        EXPECT_TRUE(IsLink(link));
        EXPECT_FALSE(gone.exists());

        // A second quit while the question shows asks nothing more.
        mc.QuitWhenSaved([&] { ++quits; });
        EXPECT_EQ(question.asked, 1);

        question.answer(false);     // Stay
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(scaleType, 25u) << "the run goes on with the scale it had";

        ASSERT_TRUE(gone.createDirectory());
        mc.QuitWhenSaved([&] { ++quits; });
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(question.asked, 1);
        EXPECT_TRUE(IsLink(link));
        EXPECT_TRUE(c.holdsChange(gone.getChildFile(c.name)));
    }
}

// The quit asked on the pads (pad 39 held, F4) and a save that fails:
// "Stay" calls that quit off: the B Y picture goes (the pads' own picture
// is checked in FuncPadsTest) and the housekeeping asks no further quit.
TEST(ExitFiles, StayCallsOffTheQuitThePadsAsked)
{
    Ports ports;
    const juce::File gone = Folder().getSiblingFile("drive");
    LinkIntoMissingFolder(Folder().getChildFile("Zelto.dat"), gone);
    MainComponent mc(false);
    Question question;
    question.install(mc);
    EXIT_FILES[0].change(mc);
    int asked = 0;
    seams().requestQuit = [&] { ++asked; };
    u32 now = 1000;
    seams().millis = [&] { return now; };
    {
        LOGIC_LOCK;
        OpeRootFrom(IN_PCKEY, 39, 255, PAD_ON);
        OpeRootFrom(IN_PCKEY, 79, 255, PAD_ON);
        OpeRootFrom(IN_PCKEY, 79, 255, PAD_OFF);
        OpeRootFrom(IN_PCKEY, 39, 255, PAD_OFF);
        ASSERT_EQ(dispData[79], D_RED) << "the quit picture shows";
    }
    for (int round = 0; round < 10 && asked == 0; ++round)
    {
        now += 100;
        Polling100ms();
    }
    ASSERT_EQ(asked, 1);
    int quits = 0;
    mc.QuitWhenSaved([&] { ++quits; });
    ASSERT_EQ(question.asked, 1);

    question.answer(false);     // Stay
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(isReqExit, 0);
    now += 100;
    Polling100ms();
    EXPECT_EQ(asked, 1) << "no further quit is asked";
    LOGIC_LOCK;
    EXPECT_NE(dispData[79], D_RED) << "F4 shows its own function again";
    for (int p = 0; p < NUM_PADS; ++p)
        EXPECT_EQ(dispTopmost[p], D_TRANS) << "pad " << p;
}

// "Quit without saving" ends the program, and the exit then writes nothing,
// not even where it now could.
TEST(ExitFiles, QuitWithoutSavingEndsTheProgramAndWritesNothing)
{
    for (const auto& c : EXIT_FILES)
    {
        SCOPED_TRACE(c.name);
        Ports ports;
        const juce::File gone = Folder().getSiblingFile("drive");
        const juce::File link = Folder().getChildFile(c.name);
        LinkIntoMissingFolder(link, gone);
        int quits = 0;
        {
            MainComponent mc(false);
            Question question;
            question.install(mc);
            c.change(mc);
            mc.QuitWhenSaved([&] { ++quits; });
            ASSERT_EQ(question.asked, 1);
            question.answer(true);
            EXPECT_EQ(quits, 1);
            ASSERT_TRUE(gone.createDirectory());
        }
        EXPECT_TRUE(IsLink(link));
        EXPECT_FALSE(gone.getChildFile(c.name).exists());
    }
}

// A quit whose writes all succeed ends the program at once, and the
// teardown that follows writes nothing again.
TEST(ExitFiles, AQuitThatSavesEndsAtOnce)
{
    Ports ports;
    MainComponent mc(false);
    Question question;
    question.install(mc);
    int quits = 0;
    mc.QuitWhenSaved([&] { ++quits; });
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(question.asked, 0);
    for (const auto& c : EXIT_FILES)
        EXPECT_TRUE(Folder().getChildFile(c.name).existsAsFile()) << c.name;
}

// A quit no one can be asked about (a signal) asks nothing: every file that
// can be written is, each that cannot is told on stderr with its folder and
// why, and the files in the way stay as they are.
TEST(ExitFiles, AQuitNoOneIsAskedAboutWritesWhatItCanAndTellsTheRest)
{
    for (const auto& c : EXIT_FILES)
    {
        SCOPED_TRACE(c.name);
        Ports ports;
        const juce::File inTheWay = DirectoryInPlaceOf(c.name);
        std::vector<juce::String> told;
        {
            MainComponent mc(false);
            Question question;
            question.install(mc);
            mc.tellOnStderr = [&](const juce::String& line) { told.push_back(line); };
            for (const auto& change : EXIT_FILES)
                change.change(mc);
            EXPECT_FALSE(mc.SaveUnasked());
            EXPECT_EQ(question.asked, 0);
            for (const auto& other : EXIT_FILES)
            {
                if (juce::String(other.name) != c.name)
                {
                    EXPECT_TRUE(other.holdsChange(Folder().getChildFile(other.name))) << other.name;
                }
            }
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].startsWith("Zelto could not save " + juce::String(c.name) + " in " + Folder().getFullPathName()))
            << told[0];
        EXPECT_TRUE(told[0].contains("Is a directory")) << told[0];
        EXPECT_TRUE(inTheWay.isDirectory());
        EXPECT_FALSE(Folder().getChildFile(juce::String(c.name) + ".tmp").exists());
    }
}

// Such a quit while the question after a failed save shows takes the
// question back and ends at once; an answer that still comes changes
// nothing.
TEST(ExitFiles, AQuitNoOneIsAskedAboutTakesTheQuestionBack)
{
    Ports ports;
    const juce::File gone = Folder().getSiblingFile("drive");
    const juce::File link = Folder().getChildFile("Zelto.dat");
    LinkIntoMissingFolder(link, gone);
    MainComponent mc(false);
    Question question;
    question.install(mc);
    std::vector<juce::String> told;
    mc.tellOnStderr = [&](const juce::String& line) { told.push_back(line); };
    EXIT_FILES[0].change(mc);
    int quits = 0;
    mc.QuitWhenSaved([&] { ++quits; });
    ASSERT_EQ(question.asked, 1);

    EXPECT_FALSE(mc.SaveUnasked());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains("Zelto.dat in " + gone.getFullPathName() + ": the folder does not exist")) << told[0];
    question.answer(true);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(IsLink(link));
    EXPECT_FALSE(gone.exists());
}

// The display gone: the tick stops, the files are written from what the
// program holds, nothing is asked and each failure is told.
TEST(ExitFiles, TheDisplayGoneSavesWithTheTickStoppedAndAsksNothing)
{
    Ports ports;
    DirectoryInPlaceOf("Zelto.js");
    MainComponent mc(true);
    Question question;
    question.install(mc);
    std::vector<juce::String> told;
    mc.tellOnStderr = [&](const juce::String& line) { told.push_back(line); };
    for (const auto& change : EXIT_FILES)
        change.change(mc);
    ASSERT_TRUE(mc.tickClock.isTicking());

    EXPECT_FALSE(mc.SaveWithoutDisplay());
    EXPECT_FALSE(mc.tickClock.isTicking());
    EXPECT_EQ(question.asked, 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains("Zelto.js in " + Folder().getFullPathName())) << told[0];
    EXPECT_TRUE(EXIT_FILES[0].holdsChange(Folder().getChildFile("Zelto.dat")));
    EXPECT_TRUE(EXIT_FILES[2].holdsChange(Folder().getChildFile("Zelto.xml")));
}

// Zelto.dat is replaced at exit. One this run never loaded (auto resume off
// and no Resume) is kept as Zelto.dat.bak when the run has a sequence of its
// own to save; a run that only holds the default it started with leaves the
// file as it is.
TEST(ExitFiles, ASequenceFileTheRunNeverLoadedIsKeptAsBak)
{
    struct Case
    {
        const char* what;
        const char* autoResume;
        bool resume;
        bool enterNote;
        bool sameAsDefault;
        bool expectBak;
        bool expectUntouched;
    };
    const Case cases[] = {
        { "auto resume off, nothing entered", "0", false, false, false, false, true },
        { "auto resume off, a note entered", "0", false, true, false, true, false },
        { "auto resume on, a note entered", "1", false, true, false, false, false },
        { "auto resume off, then Resume, a note entered", "0", true, true, false, false, false },
        { "auto resume off, file already the default, a note entered", "0", false, true, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Ports ports;
        Folder().deleteRecursively();
        WriteSettings({ { "Auto Resume", c.autoResume } });
        const std::string old = c.sameAsDefault ? SequenceWithNote(255) : SequenceWithNote(64);
        const juce::File dat = Folder().getChildFile("Zelto.dat");
        const juce::File bak = Folder().getChildFile("Zelto.dat.bak");
        WriteBytes(dat, old);
        ASSERT_EQ(::chmod(dat.getFullPathName().toRawUTF8(), 0600), 0);
        {
            MainComponent mc(false);
            if (c.resume)
                InitSequence(2);
            if (c.enterNote)
            {
                LOGIC_LOCK;
                sd[1][3].notes[0] = 50;
            }
        }
        EXPECT_EQ(bak.existsAsFile(), c.expectBak);
        EXPECT_EQ(ReadAll(dat) == old, c.expectUntouched);
        if (c.expectBak)
        {
            EXPECT_TRUE(ReadAll(bak) == old);
            struct stat st {};
            ASSERT_EQ(::stat(bak.getFullPathName().toRawUTF8(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy is as private as the file";
        }
    }
}

namespace
{
// The sequence files of the settings folder: Zelto.dat and every copy kept
// aside, by name, each with the note of track 0, step 0 (255 none).
std::map<juce::String, int> SequenceFiles()
{
    std::map<juce::String, int> files;
    for (const auto& entry : juce::RangedDirectoryIterator(Folder(), false, "Zelto.dat*"))
    {
        const std::string bytes = ReadAll(entry.getFile());
        files[entry.getFile().getFileName()] = bytes.size() == (size_t) SEQ_FILE_SIZE ? (int) (u8) bytes[0] : -1;
    }
    return files;
}

// One start with auto resume off: what the first status line says, then,
// when note is given, that note entered on track 0, step 0, and the quit.
juce::String StartAndQuit(int note)
{
    ShowStatusNotice({}, 0);     // what an earlier start in this process said
    Ports ports;
    MainComponent mc(false);
    std::vector<juce::String> lines;
    seams().statusMon = [&](const juce::String& t) { lines.push_back(t); };
    Polling100ms();
    if (note >= 0)
    {
        LOGIC_LOCK;
        sd[0][0].notes[0] = (u8) note;
    }
    int quits = 0;
    mc.QuitWhenSaved([&] { ++quits; });
    EXPECT_EQ(quits, 1);
    return lines.empty() ? juce::String() : lines.front();
}
} // namespace

// With auto resume off, no number of starts loses the sequence the user
// saved: a start that enters nothing leaves Zelto.dat as it is, and every
// start that enters notes keeps the file before it aside without replacing
// an earlier copy. Each start tells that the saved sequence is kept and how
// to load it.
TEST(ExitFiles, AutoResumeOffNeverLosesASavedSequence)
{
    Folder().deleteRecursively();
    WriteSettings({ { "Auto Resume", "0" } });
    WriteBytes(Folder().getChildFile("Zelto.dat"), SequenceWithNote(72));

    const juce::String said = StartAndQuit(-1);
    EXPECT_TRUE(said.contains("kept")) << said;
    EXPECT_TRUE(said.contains("\"Resume Sequence Data\"")) << said;
    EXPECT_EQ(SequenceFiles(), (std::map<juce::String, int> { { "Zelto.dat", 72 } })) << "a start that changed nothing";

    StartAndQuit(-1);
    EXPECT_EQ(SequenceFiles(), (std::map<juce::String, int> { { "Zelto.dat", 72 } }));

    StartAndQuit(60);
    EXPECT_EQ(SequenceFiles(), (std::map<juce::String, int> { { "Zelto.dat", 60 }, { "Zelto.dat.bak", 72 } }));

    StartAndQuit(-1);
    StartAndQuit(61);
    EXPECT_EQ(SequenceFiles(), (std::map<juce::String, int> {
                                   { "Zelto.dat", 61 }, { "Zelto.dat.bak", 72 }, { "Zelto.dat.bak.1", 60 } }));

    // A start that finds no saved sequence of the user's says nothing of it.
    Folder().getChildFile("Zelto.dat").deleteFile();
    EXPECT_FALSE(StartAndQuit(-1).contains("Resume Sequence Data"));
}

// Auto resume off: a saved Zelto.dat is looked at as loading it would look
// at it. One cut short is damaged: told so (and kept as .bad), not offered.
TEST(ExitFiles, AutoResumeOffTellsADamagedSavedSequenceInsteadOfOfferingIt)
{
    Folder().deleteRecursively();
    WriteSettings({ { "Auto Resume", "0" } });
    const std::string cut = SequenceWithNote(72).substr(0, 5000);
    WriteBytes(Folder().getChildFile("Zelto.dat"), cut);
    TakeFileNotices();

    const juce::String said = StartAndQuit(-1);
    EXPECT_FALSE(said.contains("Resume Sequence Data")) << said;
    const auto notices = TakeFileNotices().joinIntoString("\n");
    EXPECT_TRUE(notices.contains("Zelto.dat could not be used: it holds 5000 bytes, not 7244")) << notices;
    EXPECT_TRUE(notices.contains("kept as Zelto.dat.bad in")) << notices;
    EXPECT_TRUE(ReadAll(Folder().getChildFile("Zelto.dat.bad")) == cut);
}

// When a quit kept the earlier saved sequence aside, the starts after it
// name the copy, until Zelto.dat is written again without keeping one.
TEST(ExitFiles, TheStartAfterAQuitThatKeptTheSavedSequenceNamesTheCopy)
{
    const juce::String earlier(EARLIER_SEQUENCE_NOTICE);
    Folder().deleteRecursively();
    WriteSettings({ { "Auto Resume", "0" } });
    WriteBytes(Folder().getChildFile("Zelto.dat"), SequenceWithNote(72));

    EXPECT_FALSE(StartAndQuit(60).contains(earlier));
    EXPECT_EQ(StartAndQuit(-1), earlier + "Zelto.dat.bak");
    EXPECT_EQ(StartAndQuit(61), earlier + "Zelto.dat.bak");
    EXPECT_EQ(StartAndQuit(-1), earlier + "Zelto.dat.bak.1");
    EXPECT_EQ(SequenceFiles(), (std::map<juce::String, int> {
                                   { "Zelto.dat", 61 }, { "Zelto.dat.bak", 72 }, { "Zelto.dat.bak.1", 60 } }));

    // A run that loaded Zelto.dat writes it without keeping a copy.
    WriteSettings({ { "Auto Resume", "1" } });
    StartAndQuit(62);
    EXPECT_FALSE(StartAndQuit(-1).contains(earlier));
}

// A file put aside never replaces one put aside before: Zelto.dat, Zelto.js
// and Zelto.xml found damaged at three starts in a row are each kept, as
// .bad, .bad.1 and .bad.2, and each notice names the file that holds it.
TEST(ExitFiles, DamagedFilesAtEveryStartAreAllKept)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "Zelto.dat", std::string(100, '\x01') },
        { "Zelto.js", std::string("\xFF\xFF\xFF") },
        { "Zelto.xml", std::string("<PROPERTIES><VALUE") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Folder().deleteRecursively();
        WriteSettings({ { "Auto Resume", "1" } });
        const juce::File file = Folder().getChildFile(c.name);
        const juce::String names[] = { juce::String(c.name) + ".bad", juce::String(c.name) + ".bad.1",
                                       juce::String(c.name) + ".bad.2" };
        for (int start = 0; start < 3; ++start)
        {
            WriteBytes(file, c.bytes + std::to_string(start));
            TakeFileNotices();
            Ports ports;
            MainComponent mc(false);
            const auto notices = TakeFileNotices().joinIntoString("\n");
            EXPECT_TRUE(notices.contains("kept as " + names[start] + " in")) << notices;
        }
        for (int start = 0; start < 3; ++start)
            EXPECT_TRUE(ReadAll(Folder().getChildFile(names[start])) == c.bytes + std::to_string(start)) << names[start];
    }
}

// Putting aside, by rename or by copy: the first free of ten names; a copy
// whose bytes an earlier one holds is not made again; with all ten taken
// nothing is put aside, none is removed, and the reason names them.
TEST(ExitFiles, PuttingAsideKeepsTenGenerationsAndOnlyTheOldestExitCopyGivesWay)
{
    Folder().deleteRecursively();
    ASSERT_TRUE(Folder().createDirectory());
    const juce::File file = Folder().getChildFile("Zelto.dat");
    juce::File keptAs;
    juce::String why;
    for (int g = 0; g < ASIDE_GENERATIONS; ++g)
    {
        WriteBytes(file, "copy " + std::to_string(g));
        ASSERT_TRUE(PutFileAside(file, ".bak", g % 2 == 0, keptAs, why)) << why;
        EXPECT_EQ(keptAs.getFileName(), g == 0 ? juce::String("Zelto.dat.bak") : "Zelto.dat.bak." + juce::String(g));
    }
    // The same bytes as the third copy: that copy is the one kept.
    WriteBytes(file, "copy 3");
    ASSERT_TRUE(PutFileAside(file, ".bak", false, keptAs, why));
    EXPECT_EQ(keptAs.getFileName(), "Zelto.dat.bak.3");

    WriteBytes(file, "one more");
    EXPECT_FALSE(PutFileAside(file, ".bak", true, keptAs, why));
    EXPECT_TRUE(why.contains("Zelto.dat.bak") && why.contains("Zelto.dat.bak.9")) << why;
    EXPECT_EQ(ReadAll(file), "one more");
    for (int g = 0; g < ASIDE_GENERATIONS; ++g)
        EXPECT_EQ(ReadAll(AsideFile(file, ".bak", g)), "copy " + std::to_string(g));

    // A copy of earlier work at exit: with every name taken, the oldest copy
    // gives way to the newer work, and the others stay.
    for (int g = 0; g < ASIDE_GENERATIONS; ++g)
        AsideFile(file, ".bak", g).setLastModificationTime(juce::Time(2020, 0, 1, 12, g == 4 ? 0 : 30));
    ASSERT_TRUE(PutFileAside(file, ".bak", false, keptAs, why)) << why;
    EXPECT_EQ(keptAs.getFileName(), "Zelto.dat.bak.4");
    for (int g = 0; g < ASIDE_GENERATIONS; ++g)
        EXPECT_EQ(ReadAll(AsideFile(file, ".bak", g)), g == 4 ? std::string("one more") : "copy " + std::to_string(g));

    // At start, a damaged file with no name left stays where it is, told.
    TakeFileNotices();
    for (int g = 0; g < ASIDE_GENERATIONS; ++g)
        WriteBytes(AsideFile(file, ".bad", g), "bad " + std::to_string(g));
    EXPECT_FALSE(PutDamagedFileAside(file, "it is damaged", "The default sequence is used instead."));
    const auto notices = TakeFileNotices().joinIntoString("\n");
    EXPECT_TRUE(notices.contains("could not be kept aside")) << notices;
    EXPECT_TRUE(notices.contains("Zelto.dat.bad.9")) << notices;
    EXPECT_EQ(ReadAll(file), "one more");
}

// Values out of range in Zelto.dat at two starts: each file as it was is
// kept, and each notice names its own copy.
TEST(ExitFiles, EveryAdjustedSequenceFileIsKept)
{
    Folder().deleteRecursively();
    WriteSettings({ { "Auto Resume", "1" } });
    const juce::File dat = Folder().getChildFile("Zelto.dat");
    std::vector<std::string> originals;
    for (int start = 0; start < 2; ++start)
    {
        std::string image = SequenceWithNote((u8) (60 + start));
        image[7] = 99;     // a length multiplier out of range
        originals.push_back(image);
        WriteBytes(dat, image);
        TakeFileNotices();
        Ports ports;
        MainComponent mc(false);
        const auto notices = TakeFileNotices().joinIntoString("\n");
        EXPECT_TRUE(notices.contains(start == 0 ? "kept as Zelto.dat.bad in" : "kept as Zelto.dat.bad.1 in")) << notices;
    }
    EXPECT_TRUE(ReadAll(Folder().getChildFile("Zelto.dat.bad")) == originals[0]);
    EXPECT_TRUE(ReadAll(Folder().getChildFile("Zelto.dat.bad.1")) == originals[1]);
}

// A Zelto.js that cannot be decoded is put aside as Zelto.js.bad, the editor
// shows the sample, the window is told, and the exit writes the sample in
// its place without touching the kept file.
TEST(ExitFiles, AScriptFileThatCannotBeDecodedIsPutAside)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "not UTF-8", std::string("var a = '\xC3\x28';\n") },
        { "a NUL inside", std::string("var a = 1;\0var b = 2;\n", 22) },
        { "cut inside a character", std::string("// \xE6\x97") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Ports ports;
        Folder().deleteRecursively();
        ASSERT_TRUE(Folder().createDirectory());
        const juce::File js = Folder().getChildFile("Zelto.js");
        const juce::File bad = Folder().getChildFile("Zelto.js.bad");
        WriteBytes(js, c.bytes);
        TakeFileNotices();
        {
            MainComponent mc(false);
            EXPECT_EQ(mc.javaScript->codeDocument.getAllContent(), juce::String(defaultCode));
            const auto notices = TakeFileNotices().joinIntoString("\n");
            EXPECT_TRUE(notices.contains("Zelto.js could not be used")) << notices;
            EXPECT_TRUE(notices.contains("Zelto.js.bad")) << notices;
            EXPECT_TRUE(notices.contains("sample script")) << notices;
        }
        EXPECT_TRUE(ReadAll(bad) == c.bytes);
        EXPECT_EQ(js.loadFileAsString(), juce::String(defaultCode));
    }
}

namespace
{
// Each file in turn stands where it cannot be read; the settings (when the
// file is not Zelto.xml itself) say whether the start loads Zelto.dat.
struct UnreadableCase
{
    const char* name;
    const char* autoResume;
    const char* instead;
};
const UnreadableCase UNREADABLE_FILES[] = {
    { "Zelto.dat", "1", "The default sequence is used" },
    { "Zelto.dat", "0", "The default sequence is used" },
    { "Zelto.js", "1", "sample script" },
    { "Zelto.xml", "1", "Every setting takes its default" },
};

void FreshFolderFor(const UnreadableCase& c)
{
    Folder().deleteRecursively();
    if (juce::String(c.name) == "Zelto.xml")
        ASSERT_TRUE(Folder().createDirectory());
    else
        WriteSettings({ { "Auto Resume", c.autoResume } });
}

// The start with the file unreadable: what it told, and what the quit asked
// (the question answered with "Quit without saving", after every other file
// was written).
struct UnreadableRun
{
    juce::String notices;
    int unreadableNotices = 0;
    juce::String question;
    bool othersWritten = true;
};
UnreadableRun StartAndQuitOver(const UnreadableCase& c)
{
    UnreadableRun run;
    Ports ports;
    TakeFileNotices();
    MainComponent mc(false);
    run.notices = TakeFileNotices(&run.unreadableNotices).joinIntoString("\n");
    Question question;
    question.install(mc);
    for (const auto& change : EXIT_FILES)
        change.change(mc);
    int quits = 0;
    mc.QuitWhenSaved([&] { ++quits; });
    if (question.asked == 1)
    {
        run.question = question.message;
        question.answer(true);
    }
    for (const auto& other : EXIT_FILES)
        if (juce::String(other.name) != c.name && !other.holdsChange(Folder().getChildFile(other.name)))
            run.othersWritten = false;
    return run;
}

void ExpectToldAndLeftAlone(const UnreadableCase& c, const UnreadableRun& run, const juce::String& why)
{
    EXPECT_EQ(run.unreadableNotices, 1) << run.notices;
    EXPECT_TRUE(run.notices.contains(juce::String(c.name) + " cannot be read (" + why + ")")) << run.notices;
    EXPECT_TRUE(run.notices.contains("left as it is in " + Folder().getFullPathName())) << run.notices;
    EXPECT_TRUE(run.notices.contains(c.instead)) << run.notices;
    EXPECT_FALSE(run.notices.contains("kept as")) << run.notices;
    EXPECT_TRUE(run.question.contains(juce::String(c.name) + " in " + Folder().getFullPathName())) << run.question;
    EXPECT_TRUE(run.question.contains("could not be read (" + why + ")")) << run.question;
    EXPECT_TRUE(run.othersWritten);
    for (const char* suffix : { ".bad", ".bak" })
        EXPECT_FALSE(Folder().getChildFile(juce::String(c.name) + suffix).exists()) << suffix;
}
} // namespace

// A directory where a file of ours should be is no damaged file: the start
// tells so with the reason and what the program uses instead, and leaves it
// where and as it is; the quit writes the other files, does not touch it and
// says why.
TEST(ExitFiles, ADirectoryInPlaceOfAFileIsToldAndLeftAsItIs)
{
    for (const auto& c : UNREADABLE_FILES)
    {
        SCOPED_TRACE(juce::String(c.name) + ", auto resume " + c.autoResume);
        FreshFolderFor(c);
        const juce::File dir = Folder().getChildFile(c.name);
        ASSERT_TRUE(dir.createDirectory());
        ASSERT_TRUE(dir.getChildFile("inside").replaceWithText("mine"));
        const auto run = StartAndQuitOver(c);
        ExpectToldAndLeftAlone(c, run, "Is a directory");
        EXPECT_TRUE(dir.isDirectory());
        EXPECT_EQ(dir.getChildFile("inside").loadFileAsString(), "mine");
    }
}

// A file this user may not read is left as it is too: not renamed, not
// written over, and told with the reason.
TEST(ExitFiles, AFileThisUserMayNotReadIsToldAndLeftAsItIs)
{
    for (const auto& c : UNREADABLE_FILES)
    {
        SCOPED_TRACE(juce::String(c.name) + ", auto resume " + c.autoResume);
        FreshFolderFor(c);
        const juce::File file = Folder().getChildFile(c.name);
        WriteBytes(file, "mine");
        ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0), 0);
        UnreadableRun run;
        {
            AsOrdinaryUser user;
            if (juce::FileInputStream(file).openedOk())
                GTEST_SKIP() << "this user reads every file";
            run = StartAndQuitOver(c);
        }
        ExpectToldAndLeftAlone(c, run, "Permission denied");
        ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_EQ(ReadAll(file), "mine");
    }
}

// A file that could not be read at start and can be by the quit (the user
// put it right meanwhile) was never read by this run: it is kept as .bak
// before the quit writes the file.
TEST(ExitFiles, AFileReadableOnlyByTheQuitIsKeptAsBakFirst)
{
    for (const auto& c : EXIT_FILES)
    {
        SCOPED_TRACE(c.name);
        Ports ports;
        const juce::File file = DirectoryInPlaceOf(c.name);
        MainComponent mc(false);
        Question question;
        question.install(mc);
        c.change(mc);
        ASSERT_TRUE(file.deleteRecursively());
        WriteBytes(file, "put right");
        int quits = 0;
        mc.QuitWhenSaved([&] { ++quits; });
        EXPECT_EQ(question.asked, 0) << question.message;
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(c.holdsChange(file));
        EXPECT_EQ(ReadAll(Folder().getChildFile(juce::String(c.name) + ".bak")), "put right");
    }
}

// Damaged files at start are told, once the window shows: which file, that
// it is kept as .bad, and what the program uses instead. Behind a link the
// file the link names is put aside where it lies, the link stays, and the
// exit writes through it.
TEST(ExitFiles, DamagedFilesArePutAsideWhereTheyLieAndTold)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* instead;
    };
    const Case cases[] = {
        { "Zelto.dat", std::string(100, '\x01'), "default sequence" },
        { "Zelto.js", std::string("\xFF\xFF\xFF"), "sample script" },
        { "Zelto.xml", std::string("<PROPERTIES><VALUE"), "Every setting takes its default" },
    };
    // The window shows on the test display when there is one (chosen before
    // anything of the framework's windowing starts).
    juce::String noDisplay;
    const bool display = UseTestDisplay(noDisplay);
    for (bool behindLink : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.name) + (behindLink ? " behind a link" : ""));
            Ports ports;
            Folder().deleteRecursively();
            WriteSettings({ { "Auto Resume", "1" } });
            const juce::File elsewhere = Folder().getSiblingFile("elsewhere");
            elsewhere.deleteRecursively();
            ASSERT_TRUE(elsewhere.createDirectory());
            const juce::File named = Folder().getChildFile(c.name);
            const juce::File real = behindLink ? elsewhere.getChildFile(c.name) : named;
            WriteBytes(real, c.bytes);
            if (behindLink)
            {
                named.deleteFile();
                Link(named, real);
            }
            TakeFileNotices();

            MainComponent mc(false);
            juce::String shown;
            int shows = 0;
            juce::String title;
            mc.showFileNotice = [&](const juce::String& t, const juce::StringArray& notices) {
                ++shows;
                title = t;
                shown = notices.joinIntoString("\n");
            };
            mc.timerCallback();
            EXPECT_EQ(shows, 0) << "nothing is shown before the window is";
            if (display)
            {
                mc.setVisible(true);
                mc.addToDesktop(0);
                mc.timerCallback();
                mc.timerCallback();
                EXPECT_EQ(shows, 1) << "once, when the window shows";
                EXPECT_EQ(title, "Zelto: a damaged file was put aside");
                mc.removeFromDesktop();
            }
            else
                shown = TakeFileNotices().joinIntoString("\n");
            EXPECT_TRUE(shown.contains(juce::String(c.name) + " could not be used")) << shown;
            EXPECT_TRUE(shown.contains(juce::String(c.name) + ".bad in " + real.getParentDirectory().getFullPathName()))
                << shown;
            EXPECT_TRUE(shown.contains(c.instead)) << shown;

            const juce::File bad = real.getSiblingFile(juce::String(c.name) + ".bad");
            EXPECT_TRUE(ReadAll(bad) == c.bytes);
            EXPECT_EQ(IsLink(named), behindLink);

            int quits = 0;
            mc.QuitWhenSaved([&] { ++quits; });
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(IsLink(named), behindLink) << "the exit writes through the link";
            EXPECT_TRUE(real.existsAsFile());
            EXPECT_FALSE(ReadAll(real) == c.bytes);
            EXPECT_TRUE(ReadAll(bad) == c.bytes);
        }
}

// Every exit write goes through a temporary file beside the old one. It is
// created with the old file's mode and never changes it: no other user can
// open a private file's new content through a moment of wider permissions.
TEST(ExitFiles, TheTemporaryFileHasTheFinalModeFromItsFirstByte)
{
    Ports ports;
    Folder().deleteRecursively();
    WriteSettings({ { "BPM", "100" } });
    WriteBytes(Folder().getChildFile("Zelto.dat"), SequenceWithNote(60));
    WriteBytes(Folder().getChildFile("Zelto.js"), "// old");
    for (const char* name : { "Zelto.dat", "Zelto.js", "Zelto.xml" })
        ASSERT_EQ(::chmod(Folder().getChildFile(name).getFullPathName().toRawUTF8(), 0600), 0);
    const mode_t oldMask = ::umask(022);

    // The mode each temporary file has when its first byte is written.
    std::vector<mode_t> modesAtWrite;
    const auto realWrite = seams().writeFd;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, Folder().getFullPathName().toRawUTF8(), IN_ATTRIB | IN_CREATE), 0);
    {
        MainComponent mc(false);
        seams().writeFd = [&](int fd, const u8* data, size_t size) {
            struct stat st {};
            ::fstat(fd, &st);
            modesAtWrite.push_back(st.st_mode & 07777);
            return realWrite(fd, data, size);
        };
        mc.javaScript->codeDocument.replaceAllContent("// new");
        LOGIC_LOCK;
        bpm = 130;
        sd[0][0].notes[0] = 62;
    }
    ::umask(oldMask);

    // Creations and mode changes of the temporary files, in order.
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof(buffer))) > 0;)
        for (char* p = buffer; p < buffer + n;)
        {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            const std::string name = e->len > 0 ? e->name : "";
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                events.push_back(((e->mask & IN_CREATE) != 0 ? "created " : "mode changed ") + name);
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);

    const std::vector<std::string> expected = { "created Zelto.dat.tmp", "created Zelto.js.tmp",
                                                "created Zelto.xml.tmp" };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(modesAtWrite, (std::vector<mode_t> { 0600, 0600, 0600 }));
    for (const char* name : { "Zelto.dat", "Zelto.js", "Zelto.xml" })
    {
        struct stat st {};
        ASSERT_EQ(::stat(Folder().getChildFile(name).getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

// A read-only settings folder, and a run that changed nothing: every file
// there already holds what the quit would write, so nothing is listed as
// lost and the quit ends the program at once.
TEST(ExitFiles, UnchangedFilesInAReadOnlyFolderAreNotListedAsLost)
{
    Ports ports;
    Folder().deleteRecursively();
    WriteSettings({ { "Auto Resume", "1" } });
    WriteBytes(Folder().getChildFile("Zelto.dat"), SequenceWithNote(67));
    WriteBytes(Folder().getChildFile("Zelto.js"), "// my own script\r\nvar a = 'ä';\n");
    {
        // The settings as this program writes them, so that they are unchanged too.
        MainComponent first(false);
    }
    const std::string before[] = { ReadAll(Folder().getChildFile("Zelto.dat")), ReadAll(Folder().getChildFile("Zelto.js")),
                                   ReadAll(Folder().getChildFile("Zelto.xml")) };

    MainComponent mc(false);
    Question question;
    question.install(mc);
    int quits = 0;
    ASSERT_EQ(::chmod(Folder().getFullPathName().toRawUTF8(), 0555), 0);
    {
        AsOrdinaryUser user;
        mc.QuitWhenSaved([&] { ++quits; });
    }
    ASSERT_EQ(::chmod(Folder().getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ(question.asked, 0) << question.message;
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(ReadAll(Folder().getChildFile("Zelto.dat")) == before[0]);
    EXPECT_TRUE(ReadAll(Folder().getChildFile("Zelto.js")) == before[1]);
    EXPECT_TRUE(ReadAll(Folder().getChildFile("Zelto.xml")) == before[2]);
}
