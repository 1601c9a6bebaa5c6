#pragma once
// The agent section (`agente`) of the configuration. No component of this system reads it;
// it is kept, merged and saved so that it comes back unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zunt_config {

struct AgenteSettings {
  std::string perfil;
  // Capability switches: not set is distinct from false, and is the default.
  std::optional<bool> observe;
  std::optional<bool> compositor;
  std::optional<bool> control_plane;
  std::optional<bool> deploy;
  std::optional<bool> unit_restart;
  std::optional<bool> identity_bus;
  std::optional<bool> network;
  std::optional<bool> root;
  std::string vencimiento;  // kept as written, never parsed
  std::string sesion;
  std::uint64_t concedido_en = 0;
  bool revocado = false;
  bool exigir_firma = false;
  std::vector<std::string> autoridades;
  std::string concesion_path;  // kept as written, never parsed
  std::vector<std::uint64_t> escritorios;
  std::vector<std::string> unidades;
  std::vector<std::string> deploy_origenes;
  std::vector<std::string> deploy_destinos;
  std::vector<std::string> equipos;

  bool operator==(const AgenteSettings&) const = default;
};

}  // namespace zunt_config
