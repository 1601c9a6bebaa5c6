#pragma once
// The toolkit's own input events, as the runtime hands them to the application.
//
// Key events are values: the application's messages carry them, and messages are
// cloned, so every type here is a plain copyable record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorbel_entrada {

// Named keys by their W3C UI Events key values; every key the table lacks is `Other`.
enum class NamedKeyCode : std::uint8_t {
  Enter = 0,
  Escape = 1,
  Backspace = 2,
  Tab = 3,
  Space = 4,
  Delete = 5,
  Insert = 6,
  Home = 7,
  End = 8,
  PageUp = 9,
  PageDown = 10,
  ArrowUp = 11,
  ArrowDown = 12,
  ArrowLeft = 13,
  ArrowRight = 14,
  Shift = 15,
  Control = 16,
  Alt = 17,
  Meta = 18,
  CapsLock = 19,
  F1 = 20,
  F2 = 21,
  F3 = 22,
  F4 = 23,
  F5 = 24,
  F6 = 25,
  F7 = 26,
  F8 = 27,
  F9 = 28,
  F10 = 29,
  F11 = 30,
  F12 = 31,
  Other = 32,
};

// A logical key: a named key, or the characters the key produces.
struct Named {
  NamedKeyCode code = NamedKeyCode::Other;
  bool operator==(const Named&) const = default;
};
struct Character {
  std::string text;
  bool operator==(const Character&) const = default;
};
using Key = std::variant<Named, Character>;

// Held modifiers; left and right keys are not told apart, `meta` is the logo key.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
  Key key = Named{};
  // The text the windowing system reports for the event, unchanged.
  std::optional<std::string> text;
  Modifiers modifiers;
  bool released = false;
  // An automatic repeat, from the windowing system or the runtime's own.
  bool repeat = false;
  bool operator==(const KeyEvent&) const = default;
};

// Input-method events, the text widgets' own input (the runtime delivers none).
struct ImeEnabled {
  bool operator==(const ImeEnabled&) const = default;
};
struct ImePreedit {
  std::string text;
  // Cursor range within `text`, in bytes.
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  bool operator==(const ImePreedit&) const = default;
};
struct ImeCommit {
  std::string text;
  bool operator==(const ImeCommit&) const = default;
};
struct ImeDisabled {
  bool operator==(const ImeDisabled&) const = default;
};
using ImeEvent = std::variant<ImeEnabled, ImePreedit, ImeCommit, ImeDisabled>;

// Phase of a pinch or rotation gesture.
enum class GesturePhase : std::uint8_t { Started = 0, Moved = 1, Ended = 2 };

}  // namespace quorbel_entrada
