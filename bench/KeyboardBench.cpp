// The keyboard's share of the display work: the tick procedure merges the
// keyboard area at every step start of the active track (on the tick clock's
// thread), and a scale or root change rebuilds all four layouts.
#include "logic/Logic.h"
#include "BenchSupport.h"

namespace
{
void SetUpSequence()
{
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        td[t].blocks = 4;
        for (int s = 0; s < MAX_STEPS; ++s)
        {
            stepData_t& st = sd[t][s];
            for (int i = 0; i < 6; ++i)
                st.notes[i] = (u8) (48 + (s * 5 + i * 4) % 48);
            st.velocity = 95;
            st.lenMul = (u8) (1 + s % 8);
            st.lenDiv = (u8) (1 + s % 7);
            st.gate = 3;
            st.tieMute = 0;
            st.skip = 0;
        }
    }
    scaleType = 1;
    rootTone = 0;
    for (u8 t = 0; t < NUM_TRACKS; ++t)
        KeyboardBuild(3, t);
}
} // namespace

// Merge of the keyboard area while a whole four-block selection shows its
// summed length (the most work the merge does).
static void BM_KeyboardMergeSelectionLength(benchmark::State& state)
{
    SetUpSequence();
    stepSelBegin = 0;
    stepSelEnd = 127;
    stmDispPhase = 2;
    for (auto _ : state)
    {
        DispMergeKeyboard(VM_MAIN);
        benchmark::DoNotOptimize(dispBuf[0][62]);
    }
    stmDispPhase = 0;
}
ZELTO_BENCHMARK(BM_KeyboardMergeSelectionLength);

// Composition and merge of the keyboard area with a six-note step under edit
// and six keys held.
static void BM_KeyboardComposeAndMerge(benchmark::State& state)
{
    SetUpSequence();
    stepPhase = 1;
    targetStep = 5;
    for (int k = 0; k < 6; ++k)
        noteByKeyboardPad[k] = key2note[0][k * 3];
    for (auto _ : state)
    {
        DispByOpeKeyboard(VM_MAIN);
        DispMergeKeyboard(VM_MAIN);
        benchmark::DoNotOptimize(dispBuf[0][48]);
    }
    stepPhase = 0;
}
ZELTO_BENCHMARK(BM_KeyboardComposeAndMerge);

// A scale or root change: the four layouts rebuilt keeping their octaves.
static void BM_KeyboardRebuildFourTracks(benchmark::State& state)
{
    SetUpSequence();
    for (auto _ : state)
    {
        for (u8 t = 0; t < NUM_TRACKS; ++t)
            KeyboardBuild(0, t);
        benchmark::DoNotOptimize(key2note[3][27]);
    }
}
ZELTO_BENCHMARK(BM_KeyboardRebuildFourTracks);
