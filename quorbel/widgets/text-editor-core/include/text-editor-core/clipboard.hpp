#pragma once
// The clipboard that editors and text inputs copy to and paste from. Callers
// hold it by reference to the interface; the platform clipboard is another
// implementation.

#include <optional>
#include <string>
#include <string_view>

namespace quorbel_widget_text_editor_core::clipboard {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The held text, or none when the clipboard holds nothing.
  virtual std::optional<std::string> get() = 0;
  // Makes the clipboard hold a copy of the text; false when it cannot hold this
  // text whole, which leaves it as it was.
  virtual bool set(std::string_view text) = 0;
};

// Holds nothing, ever: keys handled with it neither read nor write a clipboard.
class NullClipboard final : public Clipboard {
 public:
  std::optional<std::string> get() override { return std::nullopt; }
  bool set(std::string_view) override { return false; }
};

class MemClipboard final : public Clipboard {
 public:
  std::optional<std::string> get() override { return text; }
  bool set(std::string_view t) override {
    text = std::string(t);
    return true;
  }

  std::optional<std::string> text;
};

}  // namespace quorbel_widget_text_editor_core::clipboard
