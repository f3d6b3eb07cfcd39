// The part of the MIDI-file export that runs under the logic lock: building
// the bytes of the largest file that fits, six-note chords with swing.
#include "logic/Logic.h"
#include <benchmark/benchmark.h>

static void BM_MidiFileLargestThatFits(benchmark::State& state)
{
    std::vector<u8> bytes;
    {
        LOGIC_LOCK;
        InitSequence(0);
        actvTrk = 0;
        td[0].blocks = 4;
        td[0].swing = 12;
        timebaseXp = 960;
        // Add chord steps until the next one would not fit; keep the last
        // range that did.
        int last = 0;
        for (int s = 0; s < MAX_STEPS; ++s)
        {
            for (int i = 0; i < 6; ++i)
                sd[0][s].notes[i] = (u8) (48 + s % 24 + 2 * i);
            sd[0][s].gate = (u8) (s % 3);
            beginStep[0] = 0;
            endStep[0] = (u8) s;
            if (!MakeMidiFileBytes(bytes))
                break;
            last = s;
        }
        endStep[0] = (u8) last;
        MakeMidiFileBytes(bytes);
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(MakeMidiFileBytes(bytes));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = (double) bytes.size();
}
BENCHMARK(BM_MidiFileLargestThatFits);
