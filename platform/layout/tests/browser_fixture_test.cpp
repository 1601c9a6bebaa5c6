// Layouts made by a real browser engine (headless Chromium, see
// fixtures/generate.py): every fixture's tree is rebuilt from its inline CSS
// and laid out in the same viewport; every box must land where the browser
// put it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "css.hpp"
#include "layout/tree.hpp"

namespace {
using namespace layout;
namespace testing = layout::testing;

using nlohmann::json;

// A leaf whose content is a row of fixed-size boxes that wrap like words.
struct Words {
  // Order matters: boxes are placed on lines in this sequence.
  std::vector<Size<float>> boxes;

  // The widest single box. A narrower line cannot be avoided by more wrapping, since a box is not
  // split.
  float min_content() const {
    float m = 0;
    for (auto b : boxes) m = std::max(m, b.width);
    return m;
  }
  // The width at which nothing wraps: the boxes side by side, with no space added between them.
  float max_content() const {
    float s = 0;
    for (auto b : boxes) s += b.width;
    return s;
  }
  // Greedy line breaking: a box that no longer fits closes the line, whose height is that of its
  // tallest box. With boxes 30x10, 40x20 and 50x10 at width 80, the first two share a line (70),
  // the third would reach 120 and wraps, so the height is 20 + 10 = 30. No boxes give 0.
  float height_for(float width) const {
    float total = 0, line_w = 0, line_h = 0;
    bool empty = true;
    for (auto b : boxes) {
      // The `empty` test lets a box wider than the line stand alone instead of leaving a blank
      // line before it. The 0.01 keeps float error in a sum from wrapping a row measured at its
      // own max-content width.
      if (!empty && line_w + b.width > width + 0.01f) {
        total += line_h;
        line_w = 0;
        line_h = 0;
        empty = true;
      }
      line_w += b.width;
      line_h = std::max(line_h, b.height);
      empty = false;
    }
    return total + line_h;
  }
  // A block's width under each constraint, its height for that width.
  Size<float> measure(Size<std::optional<float>> known, Size<AvailableSpace> avail) const {
    float w;
    if (known.width) {
      w = *known.width;
    } else if (avail.width.is_definite()) {
      // Shrink to fit: with a min-content of 50 and a max-content of 120, 80 on offer gives 80, 20
      // gives 50 and 300 gives 120.
      w = std::min(max_content(), std::max(min_content(), avail.width.value));
    } else if (avail.width.kind == AvailableSpace::Kind::MinContent) {
      w = min_content();
    } else {
      w = max_content();
    }
    return {w, known.height.value_or(height_for(w))};
  }
};

// Reads "30x10 40x20" as a 30 wide, 10 high box followed by a 40 wide, 20 high one.
Words parse_words(const std::string& s) {
  Words w;
  std::istringstream in(s);
  std::string tok;
  while (in >> tok) {
    const auto x = tok.find('x');
    w.boxes.push_back({std::stof(tok.substr(0, x)), std::stof(tok.substr(x + 1))});
  }
  return w;
}

// `words` has entries just for nodes with text; the measure callback treats the rest as having no
// content.
struct Built {
  Tree tree;
  std::unordered_map<NodeId, Words> words;
  NodeId root;
};

// Children are built first because a parent is created from their finished ids. Their order is
// that of the JSON, which `compare` relies on to pair them up again.
NodeId build(Built& b, const json& node) {
  std::vector<NodeId> kids;
  for (const auto& c : node["children"]) kids.push_back(build(b, c));
  Style st = testing::parse_style(node["style"].get<std::string>());
  const NodeId id = *b.tree.new_with_children(std::move(st), kids);
  if (node.contains("words")) b.words.emplace(id, parse_words(node["words"].get<std::string>()));
  return id;
}

// Gathered in a list so that one run reports all the boxes that are off.
struct Mismatch {
  std::string path;
  std::string what;
};

// Layout locations are relative to the parent, the browser's are absolute, so the parent's origin
// is passed down and added: once unrounded (`px`, `py`), once rounded (`rpx`, `rpy`). Returning at
// a hidden node skips its whole subtree.
void compare(const Built& b, const json& node, NodeId id, float px, float py, float rpx, float rpy,
             const std::string& path, std::vector<Mismatch>& out) {
  // The browser gives hidden boxes no position at all.
  if (b.tree.style(id).display == Display::None) return;
  const Layout& u = b.tree.unrounded_layout(id);
  const Layout& r = b.tree.layout(id);
  const float x = px + u.location.x, y = py + u.location.y;
  const float rx = rpx + r.location.x, ry = rpy + r.location.y;
  const float ex = node["x"], ey = node["y"], ew = node["w"], eh = node["h"];
  auto check = [&](const char* what, float got, float want, float tolerance) {
    if (std::abs(got - want) > tolerance) {
      std::ostringstream s;
      s << what << " " << got << " (browser " << want << ")";
      out.push_back({path, s.str()});
    }
  };
  check("x", x, ex, 0.5f);
  check("y", y, ey, 0.5f);
  check("w", u.size.width, ew, 0.5f);
  check("h", u.size.height, eh, 0.5f);
  // Rounding can move an edge by half a pixel on top of the tolerance above, hence the wider one.
  check("rounded x", rx, ex, 1.0f);
  check("rounded y", ry, ey, 1.0f);
  check("rounded w", r.size.width, ew, 1.0f);
  check("rounded h", r.size.height, eh, 1.0f);
  std::size_t i = 0;
  for (const auto& c : node["children"]) {
    compare(b, c, b.tree.child_at(id, i), x, y, rx, ry, path + "/" + std::to_string(i), out);
    ++i;
  }
}

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(TEST_SOURCE_DIR "/fixtures")) {
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  }
  // Directory order is unspecified; sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  return names;
}

class BrowserFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(BrowserFixture, MatchesChromium) {
  std::ifstream f(std::string(TEST_SOURCE_DIR "/fixtures/") + GetParam() + ".json");
  ASSERT_TRUE(f.good());
  const json data = json::parse(f);
  Built b;
  b.root = build(b, data["root"]);
  const Size<AvailableSpace> viewport{AvailableSpace::definite(data["viewport"]["w"].get<float>()),
                                      AvailableSpace::definite(data["viewport"]["h"].get<float>())};
  // Captures `b` by reference, so the words filled in by `build` must outlive the layout call
  // below.
  auto measure = [&](NodeId id, Size<std::optional<float>> known, Size<AvailableSpace> avail) {
    const auto it = b.words.find(id);
    if (it == b.words.end()) return Size<float>{known.width.value_or(0), known.height.value_or(0)};
    return it->second.measure(known, avail);
  };
  ASSERT_TRUE(b.tree.compute_layout(b.root, viewport, measure).has_value());
  std::vector<Mismatch> bad;
  compare(b, data["root"], b.root, 0, 0, 0, 0, "root", bad);
  for (const auto& m : bad) ADD_FAILURE() << m.path << ": " << m.what;
}

// The file stem becomes the test's name, so it has to be unique and made of letters, digits and
// underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Chromium, BrowserFixture, ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
