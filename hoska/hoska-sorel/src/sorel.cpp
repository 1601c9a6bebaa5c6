#include "hoska_sorel/sorel.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "env/env.hpp"
#include "hoska_sorel_daemon/endpoint.hpp"

namespace hoska_sorel {

using socket_local::IoError;

namespace {

constexpr const char* SOCKET_NAME = "sorel.sock";

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const auto value = env::get(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

// The temporary folder's "sorel-<uid>", made when missing and refused unless
// it is a real folder (not a link) of ours that no one else may enter.
std::expected<std::filesystem::path, IoError> private_temporary_folder(uid_t user) {
  const auto root = absolute_variable("TMPDIR").value_or("/tmp");
  const auto folder = root / ("sorel-" + std::to_string(user));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(socket_local::desde_errno(errno, folder.string()));
  }
  using hoska_sorel_daemon::transport::Links;
  if (auto ok = hoska_sorel_daemon::transport::check_private_folder(folder, user, Links::Refuse); !ok) {
    return std::unexpected(ok.error());
  }
  return folder;
}

// Says once per folder, on standard error, that the runtime folder was passed
// over and where the socket is looked for instead: a daemon listening in the
// runtime folder would otherwise never be found, with nothing to say why.
void report_runtime_passed_over(const std::filesystem::path& runtime, const std::string& why,
                                const std::filesystem::path& socket) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(runtime).second) return;
  }
  std::fprintf(stderr, "sorel: no uso XDG_RUNTIME_DIR «%s» (%s); busco el socket en «%s»\n", runtime.c_str(),
               why.c_str(), socket.c_str());
}

}  // namespace

std::expected<std::filesystem::path, IoError> socket_por_defecto() {
  const uid_t user = ::getuid();
  std::optional<std::pair<std::filesystem::path, std::string>> passed_over;
  if (const auto runtime = absolute_variable("XDG_RUNTIME_DIR")) {
    const auto checked = hoska_sorel_daemon::transport::check_private_folder(*runtime, user);
    if (checked) return *runtime / SOCKET_NAME;
    passed_over.emplace(*runtime, checked.error().mensaje);
  }
  auto folder = private_temporary_folder(user);
  if (!folder) return std::unexpected(folder.error());
  if (passed_over) report_runtime_passed_over(passed_over->first, passed_over->second, *folder / SOCKET_NAME);
  return *folder / SOCKET_NAME;
}

std::expected<hoska_sorel_daemon::client::DaemonClient, hoska_sorel_core::EmbedError> conectar(
    hoska_sorel_daemon::client::Limits limits) {
  auto path = socket_por_defecto();
  if (!path) {
    return std::unexpected(hoska_sorel_core::EmbedError{
        hoska_sorel_core::EmbedError::Backend{"conexión al daemon sorel: " + path.error().mensaje}});
  }
  return hoska_sorel_daemon::client::DaemonClient::connect(std::move(*path), limits);
}

}  // namespace hoska_sorel
