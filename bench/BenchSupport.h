// Every benchmark starts from the same clean state, whatever ran before it
// in the same binary: the settings as the program loaded them and the
// logic's start-up state, no devices. Register benchmarks with
// ZELTO_BENCHMARK so that the reset runs before each.
#pragma once

#include <benchmark/benchmark.h>

// Take the settings as loaded (once, before any benchmark runs).
void KeepLoadedSettings();
// Put them back and start the logic afresh.
void CleanLogic(const benchmark::State&);

#define ZELTO_BENCHMARK(fn) BENCHMARK(fn)->Setup(CleanLogic)
