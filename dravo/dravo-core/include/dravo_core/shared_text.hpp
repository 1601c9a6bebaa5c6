#pragma once
// An immutable UTF-8 text in one reference-counted buffer (atomic count):
// copies share the bytes, so copying a whole document costs nothing per text.

#include <memory>
#include <string>
#include <string_view>

#include "compact/compact.hpp"

namespace dravo_core {

class SharedText {
 public:
  // The empty text.
  SharedText();
  explicit SharedText(std::string text);

  std::string_view view() const { return *text_; }
  const std::string& str() const { return *text_; }
  // True when both hold the very same buffer, not merely equal bytes.
  bool shares_buffer_with(const SharedText& other) const { return text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }

 private:
  std::shared_ptr<const std::string> text_;
};

// A text in the compact encoding: byte length, then the UTF-8 bytes. A read
// builds a new buffer and refuses bytes that are not UTF-8.
void compact_write(compact::Writer& w, const SharedText& text);
void compact_read(compact::Reader& r, SharedText& text);

}  // namespace dravo_core
