// Cost of the display merge and of one pad event through the dispatcher.
// No controller port is open: the messages are built and dropped, so the
// figures are the logic's own share.
#include "BenchSupport.h"
#include "logic/Logic.h"

namespace
{
void SetUpDisplay(u32 type)
{
    midiCtrlType = type;
    MakeTable();
    for (auto& t : dispTopmost)
        t = D_TRANS;
    SetDispVal();
    DispFinal(0);
}
}  // namespace

static void BM_DispFinalNothingChanged(benchmark::State& state)
{
    SetUpDisplay(0);
    for (auto _ : state)
        DispFinal(0);
}
ZELTO_BENCHMARK(BM_DispFinalNothingChanged);

static void BM_DispFinalOnePadChanged(benchmark::State& state)
{
    SetUpDisplay(0);
    int i = 0;
    for (auto _ : state)
    {
        dispBuf[VM_MAIN][10] = (disp_t) (1 + (i++ % 3));
        DispFinal(0);
    }
}
ZELTO_BENCHMARK(BM_DispFinalOnePadChanged);

static void BM_DispFinalFullResend(benchmark::State& state)
{
    SetUpDisplay(0);
    for (auto _ : state)
    {
        SetDispVal();
        DispFinal(0);
    }
}
ZELTO_BENCHMARK(BM_DispFinalFullResend);

static void BM_OpeRootPressRelease(benchmark::State& state)
{
    SetUpDisplay(2);
    isTimerStart = true;
    for (auto _ : state)
    {
        OpeRoot(PAD_MODE, 255, PAD_OFF);
        OpeRoot(79, 255, PAD_LONG);
    }
    isTimerStart = false;
}
ZELTO_BENCHMARK(BM_OpeRootPressRelease);
