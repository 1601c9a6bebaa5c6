#pragma once
// Where the notebook finds its embeddings daemon, and connecting to it.

#include <expected>
#include <filesystem>

#include "hoska_sorel_core/embed_error.hpp"
#include "hoska_sorel_daemon/client.hpp"
#include "socket_local/io_error.hpp"

namespace hoska_sorel {

// The daemon's socket path, private to the real user: "sorel.sock" in
// XDG_RUNTIME_DIR when that is an absolute folder of the user closed to others;
// otherwise "sorel.sock" in the folder "sorel-<uid>" of the temporary folder
// (TMPDIR when absolute, else /tmp), created 0700 when missing. That folder
// existing with another owner, other permissions or as a link is
// PermissionDenied.
std::expected<std::filesystem::path, socket_local::IoError> socket_por_defecto();

// Connects to the daemon at the default path (one retry after 100 ms); every
// failure is EmbedError::Backend with its Spanish message.
std::expected<hoska_sorel_daemon::client::DaemonClient, hoska_sorel_core::EmbedError> conectar(
    hoska_sorel_daemon::client::Limits limits = {});

}  // namespace hoska_sorel
