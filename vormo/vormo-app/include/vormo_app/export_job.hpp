#pragma once
// What an export seals: taken from the model on the UI thread (the notes as
// shared, immutable copies), sealed and written on any (export_import.hpp).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fesky_core/identity.hpp"
#include "vormo_app/snapshot.hpp"

namespace vormo_app::sharing {

struct ExportJob {
  std::shared_ptr<const fesky_core::identity::Keypair> key;  // none: no identity
  std::shared_ptr<const estado::NoteTable> notes;
  estado::SharedIds order;
  std::string filter;  // trimmed
  std::optional<std::filesystem::path> path;
  std::uint64_t now = 0;  // Unix seconds
  bool operator==(const ExportJob&) const = default;
};

}  // namespace vormo_app::sharing
