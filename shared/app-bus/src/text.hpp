#pragma once
// Internal: small text and file helpers shared by the readers.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace app_bus::detail {

// XDG_DATA_DIRS when the variable is unset or empty.
inline constexpr std::string_view DEFAULT_DATA_DIRS = "/usr/local/share:/usr/share";

// The pieces of `text` between `separator`s, empty pieces dropped, untrimmed.
std::vector<std::string_view> split_non_empty(std::string_view text, char separator);

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text);

// `text` with every `from` replaced by `to`, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The text after the last "." of a file name; none without a dot or when the
// only dot opens the name (".toml").
std::optional<std::string_view> extension(std::string_view file_name);

// A whole regular file as UTF-8 text. Opened without blocking, so a pipe or
// device under a file's name fails (Error::NotRegularFile) instead of hanging;
// a folder gives EISDIR, undecodable text Error::NotUtf8.
std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

// Creates or replaces the file with `text`.
std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view text);

// A variable's value as an absolute path; none when unset, not UTF-8 or relative.
std::optional<std::filesystem::path> absolute_variable(std::string_view name);

}  // namespace app_bus::detail
