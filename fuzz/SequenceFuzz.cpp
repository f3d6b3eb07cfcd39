// The sequence image through the loader, playback with pad events, and the
// exit write: random and mutated 7244-byte images. Every loaded field must be
// in range, the image written back must load to itself, and every byte sent
// to a port must be a whole MIDI message.
#include "FuzzSupport.h"
#include "logic/Seams.h"
#include <chrono>

int main(int argc, char** argv)
{
    const FuzzArgs args = ParseFuzzArgs(argc, argv);
    const juce::File home = UseTemporaryHome("SequenceFuzz");
    juce::ScopedJuceInitialiser_GUI juce;
    FuzzRandom rnd(args.seed);
    FuzzRig rig;

    ByteVec valid(SEQ_FILE_SIZE);
    {
        LOGIC_LOCK;
        MakeSeqImage(valid.data());
    }
    const juce::File folder = home.getChildFile("exit");
    folder.createDirectory();

    const auto t0 = std::chrono::steady_clock::now();
    long i = 0;
    for (; i < args.count; ++i)
    {
        FuzzInput(args.seed, i);
        ByteVec image;
        if (rnd.chance(4))
        {
            image = rnd.bytes(SEQ_FILE_SIZE);
        }
        else
        {
            image = valid;
            rnd.mutate(image, 1 + (int) rnd.below(64));
            image.resize(SEQ_FILE_SIZE, rnd.byte());
        }
        if (i % 100 == 0)
        {
            // The whole way now and then: Zelto.dat on disk, read at a resume.
            juce::File dat = seams().settingsFolder().getChildFile(SEQ_FILE_NAME);
            dat.getParentDirectory().createDirectory();
            dat.replaceWithData(image.data(), image.size());
            InitSequence(1);
        }
        else
        {
            LOGIC_LOCK;
            ApplySeqImage(image.data());
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                SetPlayRange(t);
        }
        {
            LOGIC_LOCK;
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                actvBlk[t] = 0;
        }
        CheckLogicInRange("load");

        ByteVec out(SEQ_FILE_SIZE), again(SEQ_FILE_SIZE);
        {
            LOGIC_LOCK;
            MakeSeqImage(out.data());
            ApplySeqImage(out.data());
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                SetPlayRange(t);
            MakeSeqImage(again.data());
        }
        if (out != again)
            FuzzFail("write", "the written image does not load to itself");

        // Play a while, with pads pressed and released, then stop.
        OpeRoot(PAD_PLAY, 255, PAD_ON);
        OpeRoot(PAD_PLAY, 255, PAD_OFF);
        const int ticks = 8 + (int) rnd.below(120);
        for (int k = 0; k < ticks; ++k)
        {
            TickProc();
            if (rnd.chance(6))
            {
                const u8 pad = (u8) rnd.below(NUM_PADS);
                OpeRoot(pad, 255, rnd.chance(2) ? PAD_ON : PAD_OFF);
            }
        }
        for (u8 p = 0; p < NUM_PADS; ++p)
            if (isPadOn[p])
                OpeRoot(p, 255, PAD_OFF);
        if (viewMode != VM_MAIN)
            ModeSwitch(VM_MAIN);
        if (isPlay)
        {
            OpeRoot(PAD_PLAY, 255, PAD_ON);
            OpeRoot(PAD_PLAY, 255, PAD_OFF);
        }
        TickProc();
        CheckLogicInRange("playback");
        rig.checkPorts("playback");

        if (i % 1000 == 0)
        {
            LOGIC_LOCK;
            if (!WriteSequenceFile(folder))
                FuzzFail("exit write", "Zelto.dat not written");
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    home.deleteRecursively();
    FuzzReport("SequenceFuzz", args, i, s);
    return 0;
}
