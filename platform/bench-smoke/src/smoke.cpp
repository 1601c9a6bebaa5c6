/*
 * Switches benchmarks between full and smoke-sized settings by whether an environment variable is
 * present, whatever its value, looked up once per process.
 */
#include "bench_smoke/smoke.hpp"
#include "bench_smoke/smoke.hpp"

#include "env/env.hpp"

namespace bench_smoke {

bool running() {
  static const bool on = env::get(env::process(), "VORMO_BENCH_SMOKE").has_value();
  return on;
}

std::int64_t count(std::int64_t full, std::int64_t smoke) {
  return running() ? smoke : full;
}

double seconds(double full) {
  return running() ? 1e-6 : full;
}

}  // namespace bench_smoke
