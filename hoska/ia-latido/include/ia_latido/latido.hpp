#pragma once
// Usage heartbeat files: every language-model call announces itself with an
// in-use file under <root>/uso and, when it ends, leaves its outcome in the
// application's last-call file under <root>/ultimo, so any process of the same
// user can tell which applications have a call in flight.
//
// Nothing here reports an error: a folder or file that cannot be made is
// skipped, and the chat call goes on untouched. The folders are this user's
// only (0700, never reached through a link); files appear whole, by rename.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "env/env.hpp"

namespace ia_latido {

// XDG_RUNTIME_DIR/pelandor-ia when that variable is an absolute path; else
// <temporary folder>/pelandor-ia-<real user id> (TMPDIR when absolute, else /tmp).
std::filesystem::path raiz();

// PELANDOR_APP when set and not blank, else the running executable's file
// name, cleaned; "?" when neither is known.
std::string app_por_defecto();

// `text` fit for a field or a file name: control characters (U+0000-U+001F,
// U+007F-U+009F) and "/" become "-", white space is trimmed at both ends, and
// an empty result is "?".
std::string limpio(std::string_view text);

// The guard of one call in flight. Closing it records the outcome; dropping it
// unclosed only removes the in-use file.
class Latido {
 public:
  Latido(Latido&& other) noexcept;
  Latido& operator=(Latido&& other) noexcept;
  Latido(const Latido&) = delete;
  Latido& operator=(const Latido&) = delete;
  ~Latido();

  const std::filesystem::path& raiz() const { return raiz_; }
  const std::string& app() const { return app_; }  // cleaned, as are backend and modelo
  const std::string& backend() const { return backend_; }
  const std::string& modelo() const { return modelo_; }
  // None when the in-use file could not be written.
  const std::optional<std::filesystem::path>& archivo_uso() const { return archivo_uso_; }
  std::uint64_t inicio_us() const { return inicio_us_; }  // microseconds since the Unix epoch

  void ok() &&;
  // Records a failure with the first line of `error_text`.
  void fallo(std::string_view error_text) &&;
  // Writes the last-call line ("ok" or "err") and removes the in-use file.
  void cerrar(bool ok, std::string_view error_text) &&;

 private:
  friend Latido anunciar_en(const std::filesystem::path&, std::string_view, std::string_view,
                            std::string_view, const env::Clock&);
  Latido(std::filesystem::path raiz, std::string app, std::string backend, std::string modelo,
         std::optional<std::filesystem::path> archivo_uso, std::uint64_t inicio_us, const env::Clock& clock);
  void remove_in_use_file();

  std::filesystem::path raiz_;
  std::string app_;
  std::string backend_;
  std::string modelo_;
  std::optional<std::filesystem::path> archivo_uso_;
  std::uint64_t inicio_us_ = 0;
  const env::Clock* clock_ = nullptr;  // outlives the guard; null once closed or moved from
};

// Writes the in-use file <root>/uso/<app>-<pid>-<seq>, where seq counts this
// process's announcements, and returns its guard. `clock` must outlive it.
Latido anunciar_en(const std::filesystem::path& root, std::string_view app, std::string_view backend,
                   std::string_view model, const env::Clock& clock = env::system_clock());
Latido anunciar(std::string_view app, std::string_view backend, std::string_view model);
Latido anunciar_auto(std::string_view backend, std::string_view model);

}  // namespace ia_latido
