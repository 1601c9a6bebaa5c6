/*
 * Passes warnings to one process-wide receiver that can be swapped at run time. Installing and
 * reading the receiver take the same mutex, but the call itself runs after the lock is released,
 * so a receiver may itself install another. With no receiver installed, a warning is dropped.
 */
#include <memory>
#include <mutex>
#include <utility>

#include "diagnostics_emit.hpp"

namespace zunt_config {
namespace {

std::mutex& receiver_mutex() {
  static std::mutex m;
  return m;
}

// Shared so that an event being delivered keeps its receiver alive while another is installed.
std::shared_ptr<const DiagnosticReceiver>& receiver_slot() {
  static std::shared_ptr<const DiagnosticReceiver> slot;
  return slot;
}

}  // namespace

// The first match wins; an absent name and an empty value both give an empty view.
std::string_view Diagnostic::field(std::string_view name) const {
  for (const auto& f : fields)
    if (f.name == name) return f.value;
  return {};
}

DiagnosticReceiver set_diagnostic_receiver(DiagnosticReceiver receiver) {
  // An empty receiver is stored as null, which turns delivery off.
  auto next = receiver ? std::make_shared<const DiagnosticReceiver>(std::move(receiver)) : nullptr;
  std::lock_guard lock(receiver_mutex());
  auto previous = std::exchange(receiver_slot(), std::move(next));
  return previous ? *previous : DiagnosticReceiver{};
}

namespace detail {

void warn(std::string message, std::vector<DiagnosticField> fields) {
  std::shared_ptr<const DiagnosticReceiver> receiver;
  {
    std::lock_guard lock(receiver_mutex());
    receiver = receiver_slot();
  }
  if (!receiver) return;
  (*receiver)(Diagnostic{Level::Warning, "zunt_config", std::move(message), std::move(fields)});
}

void warn_file(std::string_view message, const std::filesystem::path& path, std::string_view error) {
  warn(std::string(message), {{"path", "\"" + path.string() + "\""}, {"error", std::string(error)}});
}

}  // namespace detail
}  // namespace zunt_config
