// Cost of one full repaint of the controller screen at its first size, 400 x
// 400, with captions, and of the snapshot it takes under the logic lock (the
// time the tick thread may have to wait for the lock).
#include <benchmark/benchmark.h>
#include "app/ControllerScreen.h"
#include "logic/Logic.h"

namespace
{
void SetUpScreenState()
{
    InitLogic();
    isCSInfo = true;
    for (int p = 0; p < NUM_PADS; ++p)
        dispData[p] = (disp_t) (p % 4);
}
} // namespace

static void BM_ControllerScreenFullRepaint(benchmark::State& state)
{
    SetUpScreenState();
    ControllerScreen screen;
    screen.setSize(400, 400);
    juce::Image image(juce::Image::ARGB, 400, 400, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        screen.paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_ControllerScreenFullRepaint)->Unit(benchmark::kMicrosecond);

static void BM_ControllerScreenSnapshot(benchmark::State& state)
{
    SetUpScreenState();
    ScreenSnapshot snap;
    for (auto _ : state)
    {
        TakeScreenSnapshot(snap);
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_ControllerScreenSnapshot)->Unit(benchmark::kMicrosecond);
