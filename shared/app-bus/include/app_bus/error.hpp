#pragma once
// The errors of our own that travel beside the system's in std::error_code.

#include <string_view>
#include <system_error>

namespace app_bus {

enum class Error {
  NoUrlOpener = 1,  // no command to open an address with
  UrlNotAllowed,    // not an absolute http, https or mailto address (an opener would open anything)
  UrlMalformed,     // an address with control characters or blanks around it
  NotUtf8,          // a file's or a value's text is not valid UTF-8
  NotRegularFile,   // a device, a pipe or a socket where a file was expected
};

// The fixed display text of `error`.
std::string_view to_string(Error error);

const std::error_category& error_category();
std::error_code make_error_code(Error error);

}  // namespace app_bus

template <>
struct std::is_error_code_enum<app_bus::Error> : std::true_type {};
