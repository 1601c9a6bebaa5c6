#include "fesky_keystore/keystore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "env/env.hpp"
#include "fesky_keystore/file_start.hpp"
#include "files.hpp"

namespace fesky_keystore {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KEY_SUFFIX = ".key";
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr std::size_t FILE_NAME_BYTES = 64 + KEY_SUFFIX.size();

std::unexpected<Error> io_error(std::error_code code, const fs::path& path) {
  return std::unexpected(Error{Error::Io{code, path.string()}});
}

std::unexpected<Error> io_error(int errno_value, const fs::path& path) {
  return io_error(std::error_code(errno_value, std::generic_category()), path);
}

// The id a file name stands for: 64 hex digits of either case and ".key".
std::optional<IdentityId> id_of_file_name(std::string_view name) {
  if (name.size() != FILE_NAME_BYTES || !name.ends_with(KEY_SUFFIX)) return std::nullopt;
  return IdentityId::from_hex(name.substr(0, 64));
}

// XDG says a relative value is to be ignored.
std::optional<fs::path> absolute_variable(std::string_view name) {
  auto value = env::get(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> data_home() {
  if (auto base = absolute_variable("XDG_DATA_HOME")) return *base;
  if (auto home = absolute_variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

bool has_metadata(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The file holding `id`: its own name, or one spelling the id in upper or
// mixed case (names differ by case only on this file system, not on others).
std::optional<fs::path> locate(const Keystore& keystore, const IdentityId& id) {
  auto own = keystore.file_for(id);
  if (has_metadata(own)) return own;
  std::error_code ec;
  for (fs::directory_iterator it(keystore.dir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (id_of_file_name(it->path().filename().native()) == id) return it->path();
  }
  return std::nullopt;
}

}  // namespace

std::expected<Keystore, Error> Keystore::open(fs::path dir) {
  if (auto e = detail::create_private_folders(dir)) return io_error(e, dir);
  return Keystore(std::move(dir));
}

std::expected<Keystore, Error> Keystore::open_default() {
  auto base = data_home();
  if (!base) return std::unexpected(Error{Error::NoDataDir{}});
  return open(*base / "fesky" / "keys");
}

fs::path Keystore::file_for(const IdentityId& id) const {
  return dir_ / (id.to_hex() + std::string(KEY_SUFFIX));
}

std::expected<std::vector<IdentityId>, Error> Keystore::list() const {
  std::vector<IdentityId> ids;
  std::error_code ec;
  fs::directory_iterator it(dir_, ec);
  if (ec == std::errc::no_such_file_or_directory) return ids;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (auto id = id_of_file_name(it->path().filename().native())) ids.push_back(*id);
  }
  if (ec) return io_error(ec, dir_);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::expected<crypto::SecretBytes, Error> Keystore::load(const IdentityId& id,
                                                         std::string_view passphrase) const {
  const auto path = locate(*this, id);
  if (!path) return std::unexpected(Error{Error::NotFound{id}});
  // Never more than one byte past a valid file is read, however large it is.
  auto start = read_file_start(*path, ENCRYPTED_SEED_BYTES);
  if (!start) return std::unexpected(start.error());
  if (start->length != ENCRYPTED_SEED_BYTES) return std::unexpected(Error{Error::BadLength{start->length}});
  auto sealed = EncryptedSeed::from_bytes(start->bytes.bytes());
  if (!sealed) return std::unexpected(sealed.error());
  return decrypt_seed(*sealed, passphrase);
}

std::expected<void, Error> Keystore::save(const IdentityId& id,
                                          std::span<const std::uint8_t, SEED_BYTES> seed,
                                          std::string_view passphrase, crypto::RandomSource& random) const {
  auto sealed = encrypt_seed(seed, passphrase, random);
  if (!sealed) return std::unexpected(sealed.error());
  const auto file = file_for(id);
  auto temporary = file;
  temporary += TEMPORARY_SUFFIX;
  if (auto e = detail::write_private_synced(temporary, sealed->to_bytes())) return io_error(e, temporary);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return io_error(errno, file);
  // Only a synced folder makes the new name survive a crash; callers may delete
  // the seed's only other copy once this returns.
  if (auto e = detail::sync_folder(dir_)) return io_error(e, dir_);
  return {};
}

bool Keystore::exists(const IdentityId& id) const {
  return locate(*this, id).has_value();
}

std::expected<void, Error> Keystore::remove(const IdentityId& id) const {
  // Every spelling of the id goes, so that list() no longer names it.
  while (auto path = locate(*this, id)) {
    if (::unlink(path->c_str()) != 0) {
      if (errno == ENOENT) break;  // gone meanwhile
      return io_error(errno, *path);
    }
  }
  return {};
}

}  // namespace fesky_keystore
