// The sequence, its default, the channel messages and the file Zelto.dat.
#include "TestSupport.h"
#include "platform/Paths.h"
#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <csignal>
#include <thread>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using Image = std::vector<u8>;

constexpr size_t OFS_TD = 7168;
constexpr size_t OFS_CH = 7208;
constexpr size_t OFS_VOL = 7212;
constexpr size_t OFS_PRG = 7228;

u8* StepAt(Image& img, int t, int s) { return img.data() + (size_t) ((t * 128 + s) * 14); }
u8* TrackAt(Image& img, int t) { return img.data() + OFS_TD + (size_t) (t * 10); }

// The default sequence written out byte by byte (reserved bytes zero).
Image DefaultImage()
{
    Image img(SEQ_FILE_SIZE, 0);
    for (int t = 0; t < 4; ++t)
        for (int s = 0; s < 128; ++s)
        {
            const u8 step[14] = { 255, 255, 255, 255, 255, 255, 95, 1, 1, 1, (u8) (s % 2 == 0), 3, 0, 0 };
            std::copy(step, step + 14, StepAt(img, t, s));
        }
    for (int t = 0; t < 4; ++t)
    {
        const u8 track[10] = { 2, 0, 0, 0, 1, 255, 255, 0, 0, 0 };
        std::copy(track, track + 10, TrackAt(img, t));
        img[OFS_CH + (size_t) t] = (u8) t;
    }
    for (int c = 0; c < 16; ++c)
    {
        img[OFS_VOL + (size_t) c] = 100;
        img[OFS_PRG + (size_t) c] = 0;
    }
    return img;
}

Image CurrentImage()
{
    Image img(SEQ_FILE_SIZE);
    MakeSeqImage(img.data());
    return img;
}

Image ReadImage(const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData(mb);
    return Image((const u8*) mb.getData(), (const u8*) mb.getData() + mb.getSize());
}

void WriteImage(const juce::File& f, const Image& bytes)
{
    if (bytes.empty())
    {
        f.deleteFile();
        ASSERT_TRUE(f.create().wasOk());
        return;
    }
    ASSERT_TRUE(f.replaceWithData(bytes.data(), bytes.size()));
}

// A valid sequence that uses every corner of the format: reserved bytes,
// data beyond the block count, loops with 255 ends, a negative swing,
// divisor 0, shared and high channels.
Image CraftedImage()
{
    Image img = DefaultImage();
    std::mt19937 rng(20240611);
    for (int t = 0; t < 4; ++t)
        for (int s = 0; s < 128; ++s)
        {
            u8* st = StepAt(img, t, s);
            const int count = (int) (rng() % 7);
            std::vector<u8> notes;
            for (int i = 0; i < count; ++i)
                notes.push_back((u8) (rng() % 128));
            std::sort(notes.begin(), notes.end());
            for (int i = 0; i < 6; ++i)
                st[i] = i < count ? notes[(size_t) i] : 255;
            st[6] = (u8) (rng() % 128);
            st[7] = (u8) (1 + rng() % 8);
            st[8] = (u8) (rng() % 9);        // 0 is valid: read as 1
            st[9] = (u8) (rng() % 3);
            st[10] = (u8) (rng() % 3);
            st[11] = (u8) (rng() % 4);
            st[12] = (u8) (rng() % 5);
            st[13] = (u8) (rng() % 2 ? 0 : 7);
        }
    // Track 0: 1 block, loop on with both ends 255; its steps 32..127 hold data.
    const u8 t0[10] = { 5, 1, 0xD0, 0xFF /* -48 */, 1, 255, 255, 1, 1, 0xA5 };
    // Track 1: 3 blocks, loop 70..20 (wrapping), on.
    const u8 t1[10] = { 3, 0, 0x11, 0x00 /* 17 */, 3, 70, 20, 1, 0, 0x5A };
    // Track 2: 4 blocks, loop begin 255, end 100, on.
    const u8 t2[10] = { 0, 0, 0x30, 0x00 /* 48 */, 4, 255, 100, 1, 0, 0xFF };
    // Track 3: 2 blocks, stored loop 10..255, off.
    const u8 t3[10] = { 4, 1, 0xF6, 0xFF /* -10 */, 2, 10, 255, 0, 1, 0x01 };
    std::copy(t0, t0 + 10, TrackAt(img, 0));
    std::copy(t1, t1 + 10, TrackAt(img, 1));
    std::copy(t2, t2 + 10, TrackAt(img, 2));
    std::copy(t3, t3 + 10, TrackAt(img, 3));
    const u8 ch[4] = { 15, 15, 9, 0 };
    std::copy(ch, ch + 4, img.begin() + OFS_CH);
    for (int c = 0; c < 16; ++c)
    {
        img[OFS_VOL + (size_t) c] = (u8) (127 - c * 3);
        img[OFS_PRG + (size_t) c] = (u8) (c * 8);
    }
    return img;
}

class SequenceFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int t = 0; t < 4; ++t)
            routingType[t] = 2;
        folder = seams().settingsFolder();
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory());
        dat = folder.getChildFile("Zelto.dat");
        bad = folder.getChildFile("Zelto.dat.bad");
    }
    void TearDown() override
    {
        for (int t = 0; t < 4; ++t)
            routingType[t] = 0;
    }

    LogicRig rig;
    juce::File folder, dat, bad;
};

ByteList DefaultChannelMessages()
{
    ByteList expect;
    for (int t = 0; t < 4; ++t)
    {
        expect.push_back(B({ 0xB0 + t, 7, 100 }));
        expect.push_back(B({ 0xC0 + t, 0 }));
    }
    return expect;
}
} // namespace

TEST_F(SequenceFile, DefaultSequenceImageAndItsEightChannelMessages)
{
    InitSequence(0);

    EXPECT_EQ(CurrentImage(), DefaultImage());
    EXPECT_EQ(rig.inst(), DefaultChannelMessages()) << Hex(rig.inst());
    for (u8 t = 0; t < 4; ++t)
    {
        EXPECT_EQ(beginStep[t], 0);
        EXPECT_EQ(endStep[t], 31);
        EXPECT_EQ(GetStepState(t, 0), ST_OFF);
    }
    EXPECT_FALSE(dat.exists());
    EXPECT_FALSE(bad.exists());
}

TEST_F(SequenceFile, MissingFileGivesTheDefaultAndNoBadCopy)
{
    InitSequence(1);
    EXPECT_EQ(CurrentImage(), DefaultImage());
    EXPECT_EQ(rig.inst(), DefaultChannelMessages()) << Hex(rig.inst());
    EXPECT_FALSE(bad.exists());
}

TEST_F(SequenceFile, SharedChannelGetsTheMessagesOncePerTrackInTrackOrder)
{
    // The reset gives every track its own channel again, so sharing can only
    // be seen through SendChMsg with channels set afterwards.
    InitSequence(0);
    rig.clearPorts();
    midiCh[0] = 5;
    midiCh[1] = 5;
    chVol[5] = 64;
    chPrg[5] = 12;
    SendChMsg(0, false);
    SendChMsg(1, false);   // caches already hold what track 0 sent
    SendChMsg(1, true);
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0xB5, 7, 64 }), B({ 0xC5, 12 }), B({ 0xB5, 7, 64 }), B({ 0xC5, 12 }) }))
        << Hex(rig.inst());

    rig.clearPorts();
    chVol[5] = 90;
    SendChMsg(0, false);
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0xB5, 7, 90 }) })) << Hex(rig.inst());
    rig.clearPorts();
    SendChMsg(4, true);    // no such track
    EXPECT_TRUE(rig.inst().empty());
}

TEST_F(SequenceFile, CraftedFileRoundTripsByteForByte)
{
    const Image crafted = CraftedImage();
    WriteImage(dat, crafted);

    InitSequence(1);

    EXPECT_EQ(CurrentImage(), crafted);
    EXPECT_TRUE(rig.inst().empty()) << "no channel message after a load: " << Hex(rig.inst());
    EXPECT_FALSE(bad.exists());

    // The play range follows the loop fields, 255 ends meaning the track's ends.
    EXPECT_EQ(beginStep[0], 0);
    EXPECT_EQ(endStep[0], 31);
    EXPECT_EQ(beginStep[1], 70);
    EXPECT_EQ(endStep[1], 20);
    EXPECT_EQ(beginStep[2], 0);
    EXPECT_EQ(endStep[2], 100);
    EXPECT_EQ(beginStep[3], 0);
    EXPECT_EQ(endStep[3], 63);
    EXPECT_EQ(td[0].swing, -48);
    EXPECT_EQ(td[0].reserved, 0xA5);
    // Step 40 of the one-block track keeps its contents but does not play.
    EXPECT_EQ(GetStepState(0, 40), ST_OFF);

    ASSERT_TRUE(WriteSequenceFile(folder));
    EXPECT_EQ(ReadImage(dat), crafted);
    EXPECT_FALSE(folder.getChildFile("Zelto.dat.tmp").exists());
}

TEST_F(SequenceFile, WrongSizeFilesGiveTheDefaultAndAreKeptAsBad)
{
    for (int size : { 7243, 7245, 0, 1 })
    {
        SCOPED_TRACE(size);
        Image content((size_t) size);
        for (int i = 0; i < size; ++i)
            content[(size_t) i] = (u8) (i * 7);
        const juce::File bad1 = folder.getChildFile("Zelto.dat.bad.1");
        bad1.deleteFile();
        WriteImage(dat, content);
        WriteImage(bad, Image(3, 0xEE));   // an older bad file stays; this one goes beside it
        rig.clearPorts();

        InitSequence(1);

        EXPECT_EQ(CurrentImage(), DefaultImage());
        EXPECT_EQ(rig.inst(), DefaultChannelMessages()) << Hex(rig.inst());
        EXPECT_FALSE(dat.exists());
        EXPECT_EQ(ReadImage(bad), Image(3, 0xEE));
        EXPECT_EQ(ReadImage(bad1), content);

        // The exit write cannot touch the kept files.
        ASSERT_TRUE(WriteSequenceFile(folder));
        EXPECT_EQ(ReadImage(dat), DefaultImage());
        EXPECT_EQ(ReadImage(bad), Image(3, 0xEE));
        EXPECT_EQ(ReadImage(bad1), content);
    }
}

// A file that cannot be read is no damaged file: the default sequence is
// used, and the file stays where and as it is, told with the reason.
TEST_F(SequenceFile, AFileThatCannotBeReadGivesTheDefaultAndStaysAsItIs)
{
    // A directory in its place.
    ASSERT_TRUE(dat.createDirectory());
    TakeFileNotices();
    InitSequence(1);
    EXPECT_EQ(CurrentImage(), DefaultImage());
    EXPECT_TRUE(dat.isDirectory());
    EXPECT_FALSE(bad.exists());
    const auto notices = TakeFileNotices().joinIntoString("\n");
    EXPECT_TRUE(notices.contains("Zelto.dat cannot be read (Is a directory)")) << notices;
    ASSERT_TRUE(dat.deleteRecursively());

    // A file this user may not open.
    const Image crafted = CraftedImage();
    WriteImage(dat, crafted);
    ASSERT_EQ(::chmod(dat.getFullPathName().toRawUTF8(), 0), 0);
    {
        AsOrdinaryUser user;
        if (juce::FileInputStream(dat).openedOk())
            GTEST_SKIP() << "this user reads every file";
        InitSequence(1);
    }
    EXPECT_EQ(CurrentImage(), DefaultImage());
    EXPECT_FALSE(bad.exists());
    ASSERT_EQ(::chmod(dat.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(ReadImage(dat), crafted);
}

TEST_F(SequenceFile, ResumeReadsTheFileAgainAtAnyTime)
{
    InitSequence(0);
    const Image crafted = CraftedImage();
    WriteImage(dat, crafted);
    sd[1][3].notes[0] = 1;
    InitSequence(1);
    EXPECT_EQ(CurrentImage(), crafted);
    // Clear keeps the file as it is.
    InitSequence(0);
    // The default sequence, with the reserved bytes of the loaded tracks kept.
    Image expect = DefaultImage();
    for (int t = 0; t < 4; ++t)
        TrackAt(expect, t)[9] = crafted[OFS_TD + (size_t) (t * 10 + 9)];
    EXPECT_EQ(CurrentImage(), expect);
    EXPECT_EQ(ReadImage(dat), crafted);
    EXPECT_FALSE(bad.exists());
}

TEST_F(SequenceFile, CorruptFileLoadsWithEveryFieldInRange)
{
    for (u32 seed : { 1u, 2u, 3u, 0xFEu })
    {
        SCOPED_TRACE(seed);
        Image corrupt((size_t) SEQ_FILE_SIZE);
        std::mt19937 rng(seed);
        for (auto& b : corrupt)
            b = seed == 0xFE ? 0xFE : (u8) rng();
        WriteImage(dat, corrupt);
        bad.deleteFile();

        InitSequence(1);

        for (u8 t = 0; t < 4; ++t)
        {
            const trackData_t& tr = td[t];
            EXPECT_LE(tr.noteVal, 5);
            EXPECT_GE(tr.swing, -(int) timebase);
            EXPECT_LE(tr.swing, (int) timebase);
            EXPECT_GE(tr.blocks, 1);
            EXPECT_LE(tr.blocks, 4);
            const int steps = tr.blocks * 32;
            EXPECT_TRUE(tr.loopBegin == 255 || tr.loopBegin < steps);
            EXPECT_TRUE(tr.loopEnd == 255 || tr.loopEnd < steps);
            EXPECT_LE(tr.loopOn, 1);
            EXPECT_LE(tr.mute, 1);
            EXPECT_LT(beginStep[t], steps);
            EXPECT_LT(endStep[t], steps);
            EXPECT_LE(midiCh[t], 15);
            for (u8 s = 0; s < 128; ++s)
            {
                const stepData_t& st = sd[t][s];
                bool empty = false;
                for (int i = 0; i < 6; ++i)
                {
                    EXPECT_TRUE(st.notes[i] <= 127 || st.notes[i] == 255);
                    if (st.notes[i] == 255)
                    {
                        empty = true;
                    }
                    else
                    {
                        EXPECT_FALSE(empty) << "an empty slot before a note";
                    }
                    if (i > 0 && st.notes[i] != 255)
                    {
                        EXPECT_LE(st.notes[i - 1], st.notes[i]);
                    }
                }
                EXPECT_LE(st.velocity, 127);
                EXPECT_GE(st.lenMul, 1);
                EXPECT_LE(st.lenMul, 8);
                EXPECT_LE(st.lenDiv, 8);
                EXPECT_LE(st.gate, 3);
                EXPECT_LE(GetStepState(t, s), 4);
                EXPECT_GE(StepLc(t, s), 0);
            }
        }
        for (int c = 0; c < 16; ++c)
        {
            EXPECT_LE(chVol[c], 127);
            EXPECT_LE(chPrg[c], 127);
        }
        // The original is kept, since it is not what the exit write will save.
        EXPECT_EQ(ReadImage(bad), corrupt);
        EXPECT_EQ(ReadImage(dat), corrupt);
    }
}

TEST_F(SequenceFile, OutOfRangeFieldsTakeTheirNearestValidValue)
{
    Image img = CraftedImage();
    const u8 notes[6] = { 200, 60, 255, 128, 10, 127 };
    std::copy(notes, notes + 6, StepAt(img, 0, 0));
    u8* st = StepAt(img, 0, 1);
    st[6] = 200; st[7] = 0; st[8] = 9; st[11] = 4;
    st = StepAt(img, 0, 2);
    st[7] = 255; st[8] = 0;
    u8* tr = TrackAt(img, 1);
    tr[0] = 6; tr[2] = 0x00; tr[3] = 0x80; /* -32768 */ tr[4] = 0; tr[5] = 40; tr[6] = 31; tr[7] = 2; tr[8] = 9;
    tr = TrackAt(img, 2);
    tr[2] = 0xFF; tr[3] = 0x7F; /* 32767 */ tr[4] = 9; tr[5] = 200; tr[6] = 254; tr[7] = 1;
    img[OFS_CH + 3] = 16;
    img[OFS_VOL + 4] = 128;
    img[OFS_PRG + 5] = 255;
    WriteImage(dat, img);

    InitSequence(1);

    EXPECT_EQ(Hex(Bytes(sd[0][0].notes, sd[0][0].notes + 6)), Hex(B({ 10, 60, 127, 255, 255, 255 })));
    EXPECT_EQ(sd[0][1].velocity, 127);
    EXPECT_EQ(sd[0][1].lenMul, 1);
    EXPECT_EQ(sd[0][1].lenDiv, 8);
    EXPECT_EQ(sd[0][1].gate, 3);
    EXPECT_EQ(sd[0][2].lenMul, 8);
    EXPECT_EQ(sd[0][2].lenDiv, 0);          // kept: counts as 1
    EXPECT_EQ(td[1].noteVal, 5);
    EXPECT_EQ(td[1].swing, -(int) timebase);
    EXPECT_EQ(td[1].blocks, 1);
    EXPECT_EQ(td[1].loopBegin, 31);
    EXPECT_EQ(td[1].loopEnd, 31);
    EXPECT_EQ(td[1].loopOn, 1);
    EXPECT_EQ(td[1].mute, 1);
    EXPECT_EQ(td[2].swing, (int) timebase);
    EXPECT_EQ(td[2].blocks, 4);
    EXPECT_EQ(td[2].loopBegin, 127);
    EXPECT_EQ(td[2].loopEnd, 127);
    EXPECT_EQ(beginStep[2], 127);
    EXPECT_EQ(endStep[2], 127);
    EXPECT_EQ(midiCh[3], 15);
    EXPECT_EQ(chVol[4], 127);
    EXPECT_EQ(chPrg[5], 127);
    EXPECT_EQ(ReadImage(bad), img);
}

TEST_F(SequenceFile, FailedExitWriteLeavesTheOldFileIntact)
{
    const Image old = CraftedImage();
    WriteImage(dat, old);
    InitSequence(0);   // the default sequence in memory, different from the file

    // The temporary file cannot be created: its name is taken by a folder.
    const juce::File blocker = folder.getChildFile("Zelto.dat.tmp");
    ASSERT_TRUE(blocker.createDirectory());
    EXPECT_FALSE(WriteSequenceFile(folder));
    EXPECT_EQ(ReadImage(dat), old);
    ASSERT_TRUE(blocker.deleteRecursively());

    // A short write: the file size limit stops the temporary file half way.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteSequenceFile(folder);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, prev);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadImage(dat), old);
    EXPECT_FALSE(folder.getChildFile("Zelto.dat.tmp").exists()) << "the partial temporary file is removed";

    // The target cannot be replaced: in another folder Zelto.dat is a folder
    // with contents.
    const juce::File other = folder.getChildFile("other");
    ASSERT_TRUE(other.getChildFile("Zelto.dat").createDirectory());
    ASSERT_TRUE(other.getChildFile("Zelto.dat").getChildFile("keep").replaceWithText("keep"));
    EXPECT_FALSE(WriteSequenceFile(other));
    EXPECT_EQ(other.getChildFile("Zelto.dat").getChildFile("keep").loadFileAsString(), "keep");
    EXPECT_FALSE(other.getChildFile("Zelto.dat.tmp").exists());

    // And with nothing in the way it writes.
    EXPECT_TRUE(WriteSequenceFile(folder));
    EXPECT_EQ(ReadImage(dat), DefaultImage());
}

// Zelto.dat as a symbolic link: the file it names is replaced and keeps its
// mode, through a chain of links too, and a dangling link gets the file it
// names; a loop of links writes nothing.
TEST_F(SequenceFile, ExitWriteGoesThroughLinksToTheFileTheyName)
{
    const juce::File store = folder.getChildFile("store");
    ASSERT_TRUE(store.createDirectory());
    const juce::File target = store.getChildFile("seq.dat");
    const auto link = [](const juce::String& to, const juce::File& at) {
        return ::symlink(to.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
    };
    InitSequence(0);
    const Image image = CurrentImage();

    struct Case
    {
        const char* name;
        bool targetExists;
        std::function<bool()> makeLinks;
    };
    const Case cases[] = {
        { "relative link", true, [&] { return link("store/seq.dat", dat); } },
        { "absolute link", true, [&] { return link(target.getFullPathName(), dat); } },
        { "chain of links", true,
          [&] { return link("seq.dat", store.getChildFile("hop")) && link("store/hop", dat); } },
        { "dangling link", false, [&] { return link("store/seq.dat", dat); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        dat.deleteFile();
        store.getChildFile("hop").deleteFile();
        target.deleteFile();
        if (c.targetExists)
        {
            WriteImage(target, CraftedImage());
            ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);
        }
        ASSERT_TRUE(c.makeLinks());
        EXPECT_TRUE(WriteSequenceFile(folder));
        EXPECT_TRUE(dat.isSymbolicLink());
        EXPECT_EQ(ReadImage(target), image);
        struct stat st {};
        ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &st), 0);
        if (c.targetExists)
        {
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_FALSE(store.getChildFile("seq.dat.tmp").exists());
    }

    dat.deleteFile();
    ASSERT_TRUE(link("Zelto.dat", dat));
    EXPECT_FALSE(WriteSequenceFile(folder));
    EXPECT_TRUE(dat.isSymbolicLink());
}

TEST_F(SequenceFile, ReadOnlyFolderFailsTheWriteAndKeepsTheFile)
{
    const Image old = CraftedImage();
    WriteImage(dat, old);
    InitSequence(0);
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
    {
        AsOrdinaryUser user;
        if (::geteuid() == 0)
        {
            ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
            GTEST_SKIP() << "root writes into read-only folders";
        }
        EXPECT_FALSE(WriteSequenceFile(folder));
    }
    ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ(ReadImage(dat), old);
}

TEST_F(SequenceFile, WriteCreatesAMissingSettingsFolder)
{
    folder.deleteRecursively();
    InitSequence(0);
    EXPECT_TRUE(WriteSequenceFile(folder));
    EXPECT_EQ(ReadImage(dat), DefaultImage());
}

TEST_F(SequenceFile, ClearWhilePlayingStopsOutrightAndResetsTransport)
{
    InitSequence(0);
    regEvents = E_STARTUP | E_PLAYBACK;
    isSyncEn = 1;
    isPlay = 1;
    isPadOn[47] = 1;          // a modifier held on the grid must not turn the stop into a follow
    stepPhase = 2;            // nor Shift into a rewind
    nextStep[2] = 17;
    nowStep[2] = 16;
    isReqContinue = 1;
    isReqLocate = 1;
    reqRewind = 1;
    isMute = 1;
    isAllSkip[1] = 1;
    nowNote[3][0] = 60;
    rig.clearPorts();

    InitSequence(0);

    EXPECT_EQ(isPlay, 0);
    EXPECT_EQ(rig.sync(), (ByteList { B({ 0xFC }) })) << Hex(rig.sync());
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].event, (u32) E_PLAYBACK);
    EXPECT_EQ(rig.events[0].datum, 0);
    for (int t = 0; t < 4; ++t)
    {
        EXPECT_EQ(nowStep[t], 0);
        EXPECT_EQ(nextStep[t], 0);
        EXPECT_EQ(isReqClrTick[t], 1u);
        EXPECT_EQ(isAllSkip[t], 0u);
        EXPECT_EQ(isReqPosChg[t], 0u);
        EXPECT_EQ(isStepMoved[t], 0u);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(nowNote[t][i], 255);
            EXPECT_EQ(nowNoteFitted[t][i], 255);
        }
    }
    EXPECT_EQ(isReqContinue, 0);
    EXPECT_EQ(isReqLocate, 0u);
    EXPECT_EQ(reqRewind, 255);
    EXPECT_EQ(isMute, 0);

    // Stopped, with sync on: no second MIDI Stop.
    rig.clearPorts();
    InitSequence(0);
    EXPECT_TRUE(rig.sync().empty());
}

TEST_F(SequenceFile, StopWithoutSyncSendsNoMidiStop)
{
    InitSequence(0);
    isSyncEn = 0;
    isPlay = 1;
    rig.clearPorts();
    InitSequence(0);
    EXPECT_EQ(isPlay, 0);
    EXPECT_TRUE(rig.sync().empty());
    EXPECT_TRUE(rig.inst().size() == 8u) << Hex(rig.inst());
}

TEST_F(SequenceFile, ResetOfAMultiBlockTrackMovesItsDisplayToBlockZero)
{
    InitSequence(0);
    // Track 2 had 3 blocks and was shown at block 2; track 0 is active with a selection.
    td[2].blocks = 3;
    td[2].loopOn = 1;
    td[2].reserved = 0x77;
    actvBlk[2] = 2;
    actvTrk = 0;
    stepSelBegin = 4;
    stepSelEnd = 6;
    stepPhase = 1;

    InitSequence(0);

    EXPECT_EQ(td[2].blocks, 1);
    EXPECT_EQ(actvBlk[2], 0);
    EXPECT_EQ(td[2].loopOn, 0);
    EXPECT_EQ(endStep[2], 31);
    EXPECT_EQ(td[2].reserved, 0x77) << "the reserved byte survives a reset";
    EXPECT_EQ(stepSelBegin, 4) << "not the active track: the selection stays";
    EXPECT_EQ(stepPhase, 1u);

    // The active track: the selection goes.
    td[0].blocks = 4;
    actvBlk[0] = 3;
    InitSequence(0);
    EXPECT_EQ(actvBlk[0], 0);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepSelEnd, 255);
    EXPECT_EQ(stepPhase, 0u);

    ASSERT_TRUE(WriteSequenceFile(folder));
    EXPECT_EQ(ReadImage(dat)[OFS_TD + 2 * 10 + 9], 0x77);
}

TEST_F(SequenceFile, DefaultStepsSwingByParity)
{
    for (int s : { 0, 1, 2, 31, 126, 127 })
    {
        const stepData_t e = EmptyStep(s);
        EXPECT_EQ(e.swingSide, s % 2 == 0 ? 1 : 0) << s;
        EXPECT_EQ(CountNotes(e), 0);
    }
    // With swing 0 the sides make no difference; with swing they do.
    InitSequence(0);
    EXPECT_EQ(StepLc(0, 0), StepLc(0, 1));
    td[0].swing = 12;
    EXPECT_EQ(StepLc(0, 0), 48 + 12);
    EXPECT_EQ(StepLc(0, 1), 48 - 12);
}

TEST_F(SequenceFile, PlayRangeRule)
{
    InitSequence(0);
    struct Case { u8 blocks, loopOn, begin, end, expBegin, expEnd; };
    const Case cases[] = {
        { 1, 0, 5, 9, 0, 31 },
        { 2, 0, 255, 255, 0, 63 },
        { 4, 1, 255, 255, 0, 127 },
        { 2, 1, 10, 255, 10, 63 },
        { 2, 1, 255, 12, 0, 12 },
        { 1, 1, 28, 3, 28, 3 },       // wraps over the track end
        { 1, 1, 100, 120, 31, 31 },   // left beyond the track: never past its end
    };
    for (const Case& c : cases)
    {
        td[1].blocks = c.blocks;
        td[1].loopOn = c.loopOn;
        td[1].loopBegin = c.begin;
        td[1].loopEnd = c.end;
        SetPlayRange(1);
        EXPECT_EQ(beginStep[1], c.expBegin) << (int) c.blocks << " " << (int) c.begin << ".." << (int) c.end;
        EXPECT_EQ(endStep[1], c.expEnd) << (int) c.blocks << " " << (int) c.begin << ".." << (int) c.end;
    }
    SetPlayRange(4);   // no such track: nothing happens
}

TEST_F(SequenceFile, ThreadedLoadIsNeverSeenHalfDone)
{
    // A reader on another thread that holds the logic lock (as the tick
    // procedure does) sees either the whole file or the whole default.
    const Image crafted = CraftedImage();
    WriteImage(dat, crafted);
    const Image def = DefaultImage();
    InitSequence(0);
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, reads { 0 };
    std::thread reader([&] {
        Image img(SEQ_FILE_SIZE);
        while (!done.load())
        {
            {
                LOGIC_LOCK;
                MakeSeqImage(img.data());
                for (u8 t = 0; t < 4; ++t)
                    for (u8 s = 0; s < 128; s += 17)
                        GetStepState(t, s);
            }
            // Reserved bytes are not reset: compare the rest.
            for (int t = 0; t < 4; ++t)
                TrackAt(img, t)[9] = 0;
            Image c = crafted;
            for (int t = 0; t < 4; ++t)
                TrackAt(c, t)[9] = 0;
            if (img != c && img != def)
                ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 40; ++i)
        InitSequence(i % 2);
    while (reads.load() < 5)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
