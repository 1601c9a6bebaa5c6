#pragma once
// The system clipboard for plain text, as the text editors' `Clipboard`.
//
// Over SDL's clipboard, which needs SDL's video subsystem (the runtime's event loop
// starts it). Made where there is none (tests, a process without a display), it
// keeps the text in a clipboard of this process instead, shared by every such
// instance, so that copying and pasting inside the program still work. Both give
// none for an empty text. Making one never fails and never blocks. Main thread
// only, like SDL's video calls.

#include <optional>
#include <string>
#include <string_view>

#include "text-editor-core/clipboard.hpp"

namespace quorbel_clipboard {

class SystemClipboard final : public quorbel_widget_text_editor_core::clipboard::Clipboard {
 public:
  SystemClipboard();
  // A new handle, made as by the default constructor; nothing is shared.
  SystemClipboard(const SystemClipboard&);
  SystemClipboard& operator=(const SystemClipboard&);

  // The clipboard's text; none when it holds no text, an empty one, or cannot be read.
  std::optional<std::string> get() override;
  // Makes the clipboard hold a copy of `text`. False, leaving it as it was, when the
  // system clipboard refuses it or cannot carry it whole (a NUL byte inside).
  bool set(std::string_view text) override;

  // True when this handle reaches the system clipboard, false for the in-process one.
  bool es_del_sistema() const { return sistema_; }

 private:
  bool sistema_ = false;
};

}  // namespace quorbel_clipboard
