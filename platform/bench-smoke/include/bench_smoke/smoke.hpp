#pragma once
// The benchmarks' smoke run. With VORMO_BENCH_SMOKE set (scripts/bench-smoke sets
// it, CI runs it), every benchmark runs each of its cases once at its smallest: the
// counts a case fixes for itself (iterations, repetitions, rounds, key presses) come
// down to what `count` says, so that a crash or a failed check shows within CI's
// time. Its figures mean nothing.

#include <cstdint>

namespace bench_smoke {

// Whether this is a smoke run; read once.
bool running();

// `full`, or `smoke` in a smoke run.
std::int64_t count(std::int64_t full, std::int64_t smoke = 1);
// A case's own minimum time in seconds: `full`, or next to nothing in a smoke run.
double seconds(double full);

}  // namespace bench_smoke
