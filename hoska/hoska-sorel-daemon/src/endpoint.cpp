/*
 * Finds the port a daemon has published and reads it only where the folder and the file pass the
 * ownership and mode checks. read_port checks the folder, opens the sidecar, checks the open file,
 * reads a bounded number of bytes and hands them to parse_port. The listener uses port_file_for
 * and parse_port too, so both sides agree on the name and the format.
 */
#include "hoska_sorel_daemon/endpoint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "unicode/unicode.hpp"

namespace hoska_sorel_daemon::transport {

using socket_local::ErrorKind;

namespace {

// A sidecar holds a handful of digits; anything longer is not one.
constexpr std::size_t MAX_SIDECAR = 64;

IoError absent() {
  return {ErrorKind::NotFound, "sidecar de puerto sorel ausente"};
}

// Closes the descriptor on every path out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::filesystem::path port_file_for(const std::filesystem::path& socket_path) {
  std::filesystem::path sidecar = socket_path;
  sidecar += ".port";
  return sidecar;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  text = unicode::trim_white_space(text);
  // " +8080\n" gives 8080, while "+" alone, "80 80" and "-1" give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so value never passes 65535 * 10 + 9 = 655359 and cannot overflow,
    // however many digits follow.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::expected<void, IoError> check_private_folder(const std::filesystem::path& folder, uid_t user,
                                                  Links links) {
  struct stat st {};
  // lstat describes the link itself, which is not a directory, so with Links::Refuse the test
  // below turns a link away.
  const int rc = links == Links::Follow ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st);
  if (rc != 0) return std::unexpected(socket_local::desde_errno(errno, folder.string()));
  // No group or other bit may be set: 0700 passes, 0750 does not.
  if (!S_ISDIR(st.st_mode) || st.st_uid != user || (st.st_mode & 077) != 0) {
    return std::unexpected(
        IoError{ErrorKind::PermissionDenied, "carpeta del daemon sorel no privada: " + folder.string()});
  }
  return {};
}

std::expected<std::uint16_t, IoError> read_port(const std::filesystem::path& socket_path, uid_t user) {
  auto folder = socket_path.parent_path();
  // A bare "sorel.sock" has an empty parent path, which stat could not look up.
  if (folder.empty()) folder = ".";
  if (auto ok = check_private_folder(folder, user); !ok) {
    // A missing folder is reported as a missing sidecar, which the client counts as transient.
    if (ok.error().kind == ErrorKind::NotFound) return std::unexpected(absent());
    return std::unexpected(ok.error());
  }

  const auto sidecar = port_file_for(socket_path);
  // No following links, no waiting on a FIFO planted in place of the file.
  Fd file{::open(sidecar.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(absent());
  struct stat st {};
  // The open descriptor is examined, not the path, so the file checked is the file read even if
  // the name is replaced meanwhile.
  if (::fstat(file.fd, &st) != 0) return std::unexpected(absent());
  // Only writing by others is barred here: 0644 passes, 0620 does not.
  if (!S_ISREG(st.st_mode) || st.st_uid != user || (st.st_mode & 022) != 0) {
    return std::unexpected(
        IoError{ErrorKind::PermissionDenied, "sidecar de puerto sorel no privado: " + sidecar.string()});
  }

  // The extra byte tells a file of exactly 64 bytes from a longer one, which is refused instead of
  // being cut short.
  std::array<char, MAX_SIDECAR + 1> buffer{};
  std::size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t n = ::read(file.fd, buffer.data() + size, buffer.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(absent());
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  const auto port = size > MAX_SIDECAR ? std::nullopt : parse_port(std::string_view(buffer.data(), size));
  if (!port) return std::unexpected(IoError{ErrorKind::InvalidData, "puerto sorel inválido en sidecar"});
  return *port;
}

}  // namespace hoska_sorel_daemon::transport
