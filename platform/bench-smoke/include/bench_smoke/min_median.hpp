#pragma once
// The minimum and the median of repeated measurements, as the benchmarks report them.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench_smoke {

struct MinMedian {
  double min = 0.0;
  double median = 0.0;
};

inline MinMedian min_median(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {v.front(), n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

}  // namespace bench_smoke
