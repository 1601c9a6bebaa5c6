#pragma once
// Bounded reads of small secret files (identity files, legacy seed files).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "crypto/secret_bytes.hpp"
#include "fesky_keystore/error.hpp"

namespace fesky_keystore {

struct FileStart {
  crypto::SecretBytes bytes;  // at most the limit asked for; wiped when dropped
  std::uint64_t length = 0;   // the file's whole length (more than the limit when it is longer)
};

// Up to `limit` bytes from the start of the file, however large it is. A
// folder fails with EISDIR and a FIFO does not block; a missing file is Io
// with ENOENT.
std::expected<FileStart, Error> read_file_start(const std::filesystem::path& path, std::size_t limit);

}  // namespace fesky_keystore
