#pragma once
// Structured diagnostic events of the configuration library.
//
// Events are dropped unless a receiver is installed; the program installs none, tests do.
// The receiver may be called from any thread (the watcher's thread included).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zunt_config {

enum class Level { Warning };

struct DiagnosticField {
  std::string name;
  std::string value;
};

struct Diagnostic {
  Level level = Level::Warning;
  std::string target;   // always "zunt_config"
  std::string message;  // "zunt-config: read failed", "zunt-config: parse failed", ...
  std::vector<DiagnosticField> fields;

  // The value of the named field, or empty when the event has none.
  std::string_view field(std::string_view name) const;
};

using DiagnosticReceiver = std::function<void(const Diagnostic&)>;

// Installs `receiver` process-wide and returns the previous one; an empty function drops events.
DiagnosticReceiver set_diagnostic_receiver(DiagnosticReceiver receiver);

// Installs a receiver for its lifetime and restores the previous one afterwards (tests).
class ScopedDiagnosticReceiver {
 public:
  explicit ScopedDiagnosticReceiver(DiagnosticReceiver receiver)
      : previous_(set_diagnostic_receiver(std::move(receiver))) {}
  ~ScopedDiagnosticReceiver() { set_diagnostic_receiver(std::move(previous_)); }
  ScopedDiagnosticReceiver(const ScopedDiagnosticReceiver&) = delete;
  ScopedDiagnosticReceiver& operator=(const ScopedDiagnosticReceiver&) = delete;

 private:
  DiagnosticReceiver previous_;
};

}  // namespace zunt_config
