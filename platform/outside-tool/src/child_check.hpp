#pragma once
// Internal: a check run in a forked child, for what holds for a whole process.

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace outside_tool::detail {

// What `check` answers in a forked child once `prepare` has set the child up;
// `prepare` says why it could not, or nothing. Why there is no answer otherwise.
std::expected<bool, std::string> in_child(const std::function<std::optional<std::string>()>& prepare,
                                          const std::function<bool()>& check);

}  // namespace outside_tool::detail
