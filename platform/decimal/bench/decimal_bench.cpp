// Adding, multiplying, dividing, reading and writing 1024 decimals of up to
// twelve digits and six places, beside Boost.Multiprecision's cpp_dec_float_50
// and plain doubles on the same values, one benchmark of each beside the other.

#include <benchmark/benchmark.h>

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "decimal/decimal.hpp"

namespace {

using decimal::Decimal;
using Boost50 = boost::multiprecision::cpp_dec_float_50;

constexpr std::size_t COUNT = 1024;

// Four views of the same numbers: index i holds one value as text and in each of the three types,
// so the benchmarks compare equal work.
struct Data {
  std::vector<std::string> texts;
  std::vector<Decimal> ours;
  std::vector<Boost50> boost;
  std::vector<double> doubles;
};

// Built once, on the first call, and shared by the benchmarks. The fixed seed gives the same
// values on each run.
const Data& data() {
  static const Data d = [] {
    Data out;
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < COUNT; ++i) {
      // Adding 1 rules out zero, so the division benchmarks never divide by it.
      std::string digits = std::to_string(rng() % 1'000'000'000'000 + 1);
      int places = static_cast<int>(rng() % 7);
      // Pads with zeros so that a digit remains before the point: "42" with 5 places gets 4 zeros,
      // becomes "000042" and then "0.00042".
      if (places >= static_cast<int>(digits.size())) digits.insert(0, places - digits.size() + 1, '0');
      if (places > 0) digits.insert(digits.size() - places, 1, '.');
      // The sign comes last because the two steps above count characters and must see digits only.
      if (rng() % 3 == 0) digits.insert(0, 1, '-');
      out.texts.push_back(digits);
      out.ours.push_back(*Decimal::parse(digits));
      out.boost.emplace_back(digits);
      out.doubles.push_back(std::stod(digits));
    }
    return out;
  }();
  return d;
}

template <class T, class Op>
void binary(benchmark::State& state, const std::vector<T>& values, Op op) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < COUNT; ++i) {
      // 7 has no factor in common with 1024, so i * 7 + 1 reaches each index once and every value
      // serves once on each side. No value meets itself, as 6i + 1 is odd and cannot be a multiple
      // of 1024.
      auto r = op(values[i], values[(i * 7 + 1) % COUNT]);
      benchmark::DoNotOptimize(r);
    }
  }
  // Counts single operations, so the report gives a rate per operation and not per pass over the
  // 1024 pairs.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

void BM_Add_Decimal(benchmark::State& s) {
  binary(s, data().ours, [](auto& a, auto& b) { return a.checked_add(b); });
}
void BM_Add_Boost50(benchmark::State& s) {
  // In Boost a + b is a lazy expression; converting it to Boost50 makes the addition happen inside
  // the timed loop.
  binary(s, data().boost, [](auto& a, auto& b) { return Boost50(a + b); });
}
void BM_Add_Double(benchmark::State& s) {
  binary(s, data().doubles, [](double a, double b) { return a + b; });
}
void BM_Mul_Decimal(benchmark::State& s) {
  binary(s, data().ours, [](auto& a, auto& b) { return a.checked_mul(b); });
}
void BM_Mul_Boost50(benchmark::State& s) {
  binary(s, data().boost, [](auto& a, auto& b) { return Boost50(a * b); });
}
void BM_Mul_Double(benchmark::State& s) {
  binary(s, data().doubles, [](double a, double b) { return a * b; });
}
void BM_Div_Decimal(benchmark::State& s) {
  binary(s, data().ours, [](auto& a, auto& b) { return a.checked_div(b); });
}
void BM_Div_Boost50(benchmark::State& s) {
  binary(s, data().boost, [](auto& a, auto& b) { return Boost50(a / b); });
}
void BM_Div_Double(benchmark::State& s) {
  binary(s, data().doubles, [](double a, double b) { return a / b; });
}
BENCHMARK(BM_Add_Decimal);
BENCHMARK(BM_Add_Boost50);
BENCHMARK(BM_Add_Double);
BENCHMARK(BM_Mul_Decimal);
BENCHMARK(BM_Mul_Boost50);
BENCHMARK(BM_Mul_Double);
BENCHMARK(BM_Div_Decimal);
BENCHMARK(BM_Div_Boost50);
BENCHMARK(BM_Div_Double);

template <class Read>
void parse(benchmark::State& state, Read read) {
  for (auto _ : state) {
    for (const auto& t : data().texts) benchmark::DoNotOptimize(read(t));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

void BM_Parse_Decimal(benchmark::State& s) {
  parse(s, [](const std::string& t) { return Decimal::parse(t); });
}
void BM_Parse_Boost50(benchmark::State& s) {
  parse(s, [](const std::string& t) { return Boost50(t); });
}
void BM_Parse_Double(benchmark::State& s) {
  parse(s, [](const std::string& t) {
    double x;
    // from_chars takes a leading minus but neither a plus nor spaces, which suits the generated
    // texts.
    std::from_chars(t.data(), t.data() + t.size(), x);
    return x;
  });
}
BENCHMARK(BM_Parse_Decimal);
BENCHMARK(BM_Parse_Boost50);
BENCHMARK(BM_Parse_Double);

template <class T, class Show>
void display(benchmark::State& state, const std::vector<T>& values, Show show) {
  for (auto _ : state) {
    // Goes through the whole vector, so its size must stay equal to COUNT for the item count below
    // to be right.
    for (const auto& v : values) {
      std::string text = show(v);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

void BM_Display_Decimal(benchmark::State& s) {
  display(s, data().ours, [](const Decimal& d) { return decimal::to_string(d.normalized()); });
}
void BM_Display_Boost50(benchmark::State& s) {
  display(s, data().boost, [](const Boost50& d) { return d.str(); });
}
void BM_Display_Double(benchmark::State& s) {
  display(s, data().doubles, [](double x) {
    // The shortest form of a double takes at most 24 characters, so 32 are enough. No terminator
    // is written, hence the string is built from the returned end pointer.
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
  });
}
BENCHMARK(BM_Display_Decimal);
BENCHMARK(BM_Display_Boost50);
BENCHMARK(BM_Display_Double);

}  // namespace
