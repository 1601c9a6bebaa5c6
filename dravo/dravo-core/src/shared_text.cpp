/*
 * Shares immutable text buffers and reads or writes them in the compact encoding.
 */
#include "dravo_core/shared_text.hpp"

namespace dravo_core {
namespace {

// Made once on first use, so default-made texts share it instead of allocating.
const std::shared_ptr<const std::string>& empty_text() {
  static const auto empty = std::make_shared<const std::string>();
  return empty;
}

}  // namespace

SharedText::SharedText() : text_(empty_text()) {}

SharedText::SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

void compact_write(compact::Writer& w, const SharedText& text) {
  w.text(text.view());
}

void compact_read(compact::Reader& r, SharedText& text) {
  std::string bytes = r.text();
  // After a failed read the target keeps its old text.
  if (r.ok()) text = SharedText(std::move(bytes));
}

}  // namespace dravo_core
