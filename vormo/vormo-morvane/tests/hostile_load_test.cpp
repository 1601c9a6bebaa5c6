// A newcomer always gets in: beside each hostile load, every fetch by a new
// peer succeeds about as fast as without it, the node can still dial out, and
// its memory comes back once the load has left. The benchmark beside this
// (bench/hostile_load_bench.cpp) measures the same loads with a larger
// envelope and reports the figures.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "hostile_loads.hpp"
#include "js_peer.hpp"
#include "outside_tool/sanitizer.hpp"

namespace {

using hostile_loads::Figures;
using hostile_loads::Load;
using hostile_loads::Over;

// Smaller under a sanitizer, whose node is several times slower.
constexpr std::size_t ENVELOPE_BYTES = outside_tool::UNDER_SANITIZER ? 1u << 20 : 4u << 20;
constexpr int FETCHES = 5;

struct Case {
  const char* name;
  std::function<std::unique_ptr<Load>()> load;
  Over over = Over::Stream;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class NewcomerTiming : public libp2p_test::JsPeerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(NewcomerTiming, EveryFetchByANewPeerSucceedsAsIfUnloaded) {
  hostile_loads::Served served(ENVELOPE_BYTES);
  auto load = GetParam().load();
  const Figures figures = hostile_loads::measure(served, *load, GetParam().over, FETCHES);
  ASSERT_EQ(figures.problem, "");
  const double alone = Figures::median(figures.unloaded);
  const double beside = Figures::median(figures.loaded);
  RecordProperty("unloaded_median_ms", std::to_string(alone));
  RecordProperty("loaded_median_ms", std::to_string(beside));
  RecordProperty("load", figures.load_stats);
  RecordProperty("resident_kib_before_after", std::to_string(static_cast<long>(figures.resident_before_kib)) + " " +
                                                  std::to_string(static_cast<long>(figures.resident_after_kib)));
  EXPECT_EQ(figures.successes(), FETCHES) << figures.failures();
  // Twice the time alone is the aim (the benchmark reports the ratio); a busy
  // machine's noise on fetches this short gets room beside it, and a
  // sanitizer's slower node more. A load that holds newcomers up takes seconds.
  const double allowed = outside_tool::UNDER_SANITIZER ? 4 * alone + 500 : std::max(2.5 * alone, alone + 300);
  EXPECT_LE(beside, allowed) << alone << " ms alone";
  EXPECT_TRUE(figures.dialled_out) << "the node's own dial failed under the load";
  if (!outside_tool::UNDER_SANITIZER) {  // a sanitizer's quarantine keeps freed memory
    EXPECT_LT(figures.resident_after_kib - figures.resident_before_kib, 8 * 1024.0)
        << figures.resident_before_kib << " KiB before, " << figures.resident_after_kib << " KiB after";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, NewcomerTiming,
    ::testing::Values(Case{"idle_connections_of_130_stock_peers", [] { return hostile_loads::idle_connections(); }},
                      Case{"paused_streams_of_8_peers_reopened", [] { return hostile_loads::paused_streams(); }},
                      Case{"silent_sockets_from_the_same_address", [] { return hostile_loads::silent_sockets(); }},
                      Case{"refused_handshakes_from_200_addresses",
                           [] { return hostile_loads::refused_handshakes(); }},
                      Case{"slow_readers_of_the_tcp_server", [] { return hostile_loads::slow_readers(); }, Over::Tcp},
                      Case{"full_windows_of_750_streams", [] { return hostile_loads::full_windows(); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
