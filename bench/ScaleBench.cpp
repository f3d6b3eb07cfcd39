// Scale mode's two whole-sequence edits hold the logic lock while they run, and
// the tick procedure waits for that lock: Total Transpose and the fit save
// over four 128-step tracks of six-note steps with eight snapshots each.
// Compare the time per iteration with the 1 ms tick.
#include "logic/Logic.h"
#include <benchmark/benchmark.h>

namespace
{
void FillSteps(stepData_t* steps, int seed)
{
    for (int s = 0; s < MAX_STEPS; ++s)
    {
        stepData_t& st = steps[s];
        for (int i = 0; i < 6; ++i)
            st.notes[i] = (u8) (40 + (s * 7 + i * 5 + seed) % 40);
        SortNotes(st);
        st.velocity = 95;
        st.lenMul = 1;
        st.lenDiv = 1;
        st.gate = 3;
        st.tieMute = 0;
        st.skip = 0;
    }
}

void SetUpSequence()
{
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        td[t].blocks = 4;
        FillSteps(sd[t], t);
        for (int k = 0; k < 8; ++k)
            FillSteps(sdSS[t][k], t + k + 1);
        stackSize[t] = 8;
    }
    scaleType = 1;
    rootTone = 0;
    scaleEditRange[0] = 3;
    scaleEditRange[1] = 3;
    isTimerStart = true;
    viewMode = VM_SCALE;
}

} // namespace

// One circle step of Total Transpose (all tracks with snapshots), alternating
// between +1 and back so that the notes stay in range.
static void BM_TotalTransposeAllTracksWithSnapshots(benchmark::State& state)
{
    SetUpSequence();
    tpDir = 2;
    OpeRoot(31, 255, PAD_ON);
    OpeRoot(31, 255, PAD_OFF);
    bool up = true;
    for (auto _ : state)
    {
        OpeRoot(up ? P_CC_UPPER[1] : P_CC_UPPER[0], 255, PAD_ON);
        up = !up;
    }
    OpeRoot(31, 255, PAD_ON);
    state.counters["notes"] = NUM_TRACKS * 9 * MAX_STEPS * 6;
}
BENCHMARK(BM_TotalTransposeAllTracksWithSnapshots)->Unit(benchmark::kMicrosecond);

// The fit save (all tracks with snapshots), fit up in "Major". The notes are
// filled again outside the timed part each time so that every save has work.
static void BM_FitSaveAllTracksWithSnapshots(benchmark::State& state)
{
    SetUpSequence();
    for (auto _ : state)
    {
        state.PauseTiming();
        SetUpSequence();
        fitToScalePhase = 1;
        isFitSaveAvail = 1;
        state.ResumeTiming();
        OpeRoot(56, 255, PAD_ON);
        state.PauseTiming();
        OpeRoot(56, 255, PAD_OFF);
        state.ResumeTiming();
    }
    state.counters["notes"] = NUM_TRACKS * 9 * MAX_STEPS * 6;
}
BENCHMARK(BM_FitSaveAllTracksWithSnapshots)->Unit(benchmark::kMicrosecond);
