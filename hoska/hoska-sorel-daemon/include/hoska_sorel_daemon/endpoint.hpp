#pragma once
// How the daemon's endpoint is published and found: the daemon listens on a
// loopback port and writes it to a sidecar file beside its socket path; the
// socket path itself is never opened.
//
// The endpoint is private to its user: the client reads only a sidecar that the
// user owns, that nobody else can write, in a folder closed to others.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "socket_local/io_error.hpp"

namespace hoska_sorel_daemon::transport {

using socket_local::IoError;

// The socket path with ".port" appended to the whole name
// ("/run/user/7/sorel.sock" → "/run/user/7/sorel.sock.port").
std::filesystem::path port_file_for(const std::filesystem::path& socket_path);

// The port of a sidecar's text: Unicode white space trimmed at both ends, an
// optional "+", then decimal digits up to 65535; anything else is nullopt.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Whether a symbolic link may stand for the folder.
enum class Links : std::uint8_t { Follow, Refuse };

// Ok when `folder` is a directory owned by `user` that no group or other user
// may enter; else PermissionDenied "carpeta del daemon sorel no privada: <folder>"
// (NotFound when it does not exist).
std::expected<void, IoError> check_private_folder(const std::filesystem::path& folder, uid_t user,
                                                  Links links = Links::Follow);

// The port in the sidecar of `socket_path`, read only when its folder is
// private and the file is a regular file of `user` that no one else can write
// (else PermissionDenied). A sidecar that cannot be read is NotFound "sidecar de
// puerto sorel ausente"; one that does not parse is InvalidData "puerto sorel
// inválido en sidecar".
std::expected<std::uint16_t, IoError> read_port(const std::filesystem::path& socket_path, uid_t user);

}  // namespace hoska_sorel_daemon::transport
