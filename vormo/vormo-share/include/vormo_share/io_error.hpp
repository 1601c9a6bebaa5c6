#pragma once
// A failed socket or file operation of the transfers.

#include <string>

namespace vormo_share {

struct IoError {
  // The errno value; 0 for failures of our own making (an early end of the
  // stream, a write that took nothing, a body over the frame cap).
  int code = 0;
  // The system's text for the errno value, or ours.
  std::string text;

  friend bool operator==(const IoError&, const IoError&) = default;
};

// The system's error text for `code`, e.g. "Address already in use".
IoError io_error_from_errno(int code);

inline const std::string& to_string(const IoError& error) {
  return error.text;
}

}  // namespace vormo_share
