#pragma once
// Drafting a cord from the shell: its draft is written to the cord's project
// file in "redacciones" in the data folder and handed to the application
// registered for project files. Runs on the UI thread as the update's
// effect::Draft, once the model is final; the started application is not
// waited for.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace vormo_app::modelo {
struct Model;
}

namespace vormo_app::redaccion {

inline constexpr std::string_view CARPETA = "redacciones";
inline constexpr std::string_view MIME = "application/x-dravo";

namespace resultado {
// The file was written and an application opened it.
struct Abierta {
  std::filesystem::path ruta;
  std::string aviso;
  bool operator==(const Abierta&) const = default;
};
// The file was written but not opened.
struct Escrita {
  std::filesystem::path ruta;
  std::string aviso;
  bool operator==(const Escrita&) const = default;
};
// No file was written.
struct Fallo {
  std::string aviso;
  bool operator==(const Fallo&) const = default;
};
}  // namespace resultado

struct Resultado {
  std::variant<resultado::Abierta, resultado::Escrita, resultado::Fallo> tipo;
  // The status text, whatever the outcome.
  std::string aviso() const;
  bool operator==(const Resultado&) const = default;
};

// The whole drafting of the cord; `now` is Unix seconds (`now_secs`). The
// notebook is not changed.
Resultado redactar_cuerda(const modelo::Model& model, std::uint64_t cuerda, std::uint64_t now);

}  // namespace vormo_app::redaccion
