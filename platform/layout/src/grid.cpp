#include "engine.hpp"
namespace layout::detail {
Output compute_grid(Engine& e, std::uint32_t n, const Input& in) { return compute_flexbox(e, n, in); }
}
