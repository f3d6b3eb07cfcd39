// Fit-to-scale on the tick thread against Scale-mode edits on the message
// thread: scale changes, rotation, total transpose, the fit save and the fit
// pads while playback fits every note. Every note sent lies in 0..127 and
// every note that reached the instrument port is turned off in the end.
#include "PlaybackRig.h"
#include <atomic>
#include <map>
#include <random>
#include <thread>

TEST(ScaleModeThreaded, FitWhileTheScaleAndTheNotesChange)
{
    PlayRig rig(24);
    isTimerStart = true;
    MakeTable();
    for (u8 t = 0; t < NUM_TRACKS; ++t)
        KeyboardBuild(3, t);
    for (int t = 0; t < NUM_TRACKS; ++t)
        for (int s = 0; s < 32; ++s)
            SetNotes(t, s, { 40 + s, 50 + (s * 5) % 30, 70 + (s * 3) % 20 });
    ModeSwitch(VM_SCALE);
    fitToScalePhase = 2;
    {
        LOGIC_LOCK;
        isReqContinue = 1;
        isPlay = 1;
    }

    TickThread ticker;

    std::mt19937 rng(1187);
    auto pick = [&](int n) { return (int) (rng() % (unsigned) n); };
    const u8 pads[] = { 0, 6, 7, 23, 31, 1, 2, 3, 4, 5, 8, 14, 17, 18, 19, 20, 21, 30, 77, 78, 56, 57 };
    bool held[NUM_PADS] = {};
    for (int i = 0; i < 3000; ++i)
    {
        const u8 pad = pads[pick((int) std::size(pads))];
        if (held[pad])
            rig.release(pad);
        else
            rig.press(pad);
        held[pad] = !held[pad];
        if (i % 500 == 0)
            std::this_thread::yield();
    }
    for (int p = 0; p < NUM_PADS; ++p)
        if (held[p])
            rig.release((u8) p);
    ticker.stop();

    {
        LOGIC_LOCK;
        isPlay = 0;
        for (u8 t = 0; t < NUM_TRACKS; ++t)
            StepNoteOff(t);
        PlayByCC(255, 255);
        ReleaseKeyboardNotes();
    }

    const ByteList inst = rig.inst();
    for (auto& m : inst)
    {
        ASSERT_EQ(m.size(), 3u);
        ASSERT_LT(m[1], 128);
    }
    for (auto& [key, sounding] : Sounding(inst))
        EXPECT_FALSE(sounding) << "channel " << key.first << " note " << key.second;
}
