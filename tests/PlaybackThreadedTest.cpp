// The tick procedure on its own thread against pad presses, transport starts
// and stops and step edits on the main thread: every note that reached the
// instrument port is turned off in the end.
#include "PlaybackRig.h"
#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace
{
void Start()
{
    LOGIC_LOCK;
    isReqContinue = 1;
    isPlay = 1;
}

void Stop()
{
    LOGIC_LOCK;
    if (isPlay == 0)
        return;
    isPlay = 0;
    for (u8 t = 0; t < NUM_TRACKS; ++t)
        StepNoteOff(t);
    if (isSyncEn)
        SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);
}

const u8 KEY_PADS[] = { 56, 57, 58, 59, 60, 61, 62, 48, 49, 50, 51, 52, 53, 54 };
} // namespace

TEST(PlaybackThreaded, TicksAgainstPadsTransportAndEditsLeaveNoNoteSounding)
{
    PlayRig rig(24);            // short ticks: many step starts
    isSyncEn = 1;
    isTimerStart = true;
    isAllowStepP = 1;
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        td[t].noteVal = (u8) (3 + t % 3);
        for (int s = 0; s < 32; ++s)
        {
            SetNotes(t, s, { 36 + s, 48 + s, 60 + (s * 7) % 24 });
            sd[t][s].gate = (u8) (s % 4);
        }
    }

    TickThread ticker;

    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return (int) (rng() % (unsigned) n); };
    bool held[NUM_PADS] = {};
    bool keyHeld[29] = {};
    // Run at least 6000 edits and until the tick thread has done enough ticks
    // (a loaded machine schedules it less often), bounded in time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 6000 || (ticker.count() <= 1000 && std::chrono::steady_clock::now() < deadline); ++i)
    {
        switch (pick(10))
        {
            case 0:
                if (pick(2) == 0)
                    Start();
                else
                    Stop();
                break;
            case 1:
            case 2:
            {   // step pads and keyboard pads through the dispatcher
                const u8 pad = pick(2) == 0 ? (u8) pick(32) : KEY_PADS[pick(14)];
                if (held[pad])
                    rig.release(pad);
                else
                    rig.press(pad);
                held[pad] = !held[pad];
                break;
            }
            case 3:
            {
                LOGIC_LOCK;
                PlayByStep((u8) pick(40));
                break;
            }
            case 4:
            {   // keyboard keys as the keyboard pads play them
                LOGIC_LOCK;
                const int k = pick(30);
                if (k == 29)
                {
                    PlayByKey(29, 128, 0);
                    std::fill(std::begin(keyHeld), std::end(keyHeld), false);
                }
                else
                {
                    PlayByKey((u8) k, (u8) (40 + pick(40)), keyHeld[k] ? 0 : 1);
                    keyHeld[k] = !keyHeld[k];
                }
                break;
            }
            case 5:
            {
                LOGIC_LOCK;
                PlayByCC((u8) pick(14), pick(5) == 0 ? (u8) 255 : (u8) pick(128));
                break;
            }
            case 6:
            case 7:
            {   // step edits while the tick thread plays them
                LOGIC_LOCK;
                auto& st = sd[pick(4)][pick(32)];
                switch (pick(6))
                {
                    case 0: st.notes[pick(6)] = (u8) (30 + pick(60)); SortNotes(st); break;
                    case 1: st.tieMute = (u8) pick(3); break;
                    case 2: st.gate = (u8) pick(4); break;
                    case 3: st.lenMul = (u8) (1 + pick(8)); break;
                    case 4: st.skip = (u8) (pick(4) == 0); break;
                    default: st.lenDiv = (u8) (1 + pick(8)); break;
                }
                break;
            }
            case 8:
            {   // track settings and positions
                LOGIC_LOCK;
                const int t = pick(4);
                switch (pick(5))
                {
                    case 0: midiCh[t] = (u8) pick(16); break;
                    case 1: td[t].mute = (u8) pick(2); break;
                    case 2: isMute = (u8) pick(2); break;
                    case 3: nextStep[t] = (u8) pick(32); isReqPosChg[t] = 1; isStepMoved[t] = isPlay; break;
                    default: reqRewind = (u8) pick(4); break;
                }
                break;
            }
            default:
            {   // the active track changes as the top pads do it
                LOGIC_LOCK;
                PlayByStep(255);
                ReleaseKeyboardNotes();
                std::fill(std::begin(keyHeld), std::end(keyHeld), false);
                PlayByCC(255, 255);
                actvTrk = (u8) pick(4);
                break;
            }
        }
        if (i % 16 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    ticker.stop();

    // The end of the performance: stop, let go of every pad, end everything.
    Stop();
    for (int p = 0; p < NUM_PADS; ++p)
        if (held[p])
            rig.release((u8) p);
    {
        LOGIC_LOCK;
        PlayByStep(255);
        PlayByKey(29, 128, 0);
        PlayByCC(255, 255);
    }
    rig.run(100);               // stopped: must send nothing more

    const auto stream = rig.inst();
    EXPECT_GT(ticker.count(), 1000);
    EXPECT_GT(stream.size(), 500u);
    const auto left = Sounding(stream);
    for (auto& [key, isOn] : left)
    {
        std::string tail;
        for (size_t i = 0; i < stream.size(); ++i)
            if (stream[i].size() == 3 && (stream[i][0] & 0x0F) == key.first && stream[i][1] == key.second)
                tail += std::to_string(i) + ":" + Hex(stream[i]) + " ";
        ADD_FAILURE() << "channel " << key.first << " note " << key.second << " left sounding: "
                      << tail.substr(tail.size() > 300 ? tail.size() - 300 : 0);
    }
}
