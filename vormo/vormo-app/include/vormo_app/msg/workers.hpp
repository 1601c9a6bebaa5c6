#pragma once
// What the workers of the unlock, of imports and of exports answer, off the UI
// thread. Msg takes them at 65 to 69, in this order.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "fesky_core/identity.hpp"

namespace vormo_app::sharing {
struct ImportWork;
}

#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

// What the unlock's key derivation, run off the UI thread, came to: the
// identity, or none when the keystore refused the passphrase. `attempt` names
// the request; one cancelled or replaced since is dropped.
struct Unlocked {
  std::uint64_t attempt = 0;
  std::shared_ptr<const fesky_core::identity::Keypair> key;
  bool operator==(const Unlocked&) const = default;
};
// The bundle of import `run` opened and checked, or the status text of why
// not (no file, too large, unreadable, a bad signature).
struct ImportOpened {
  std::uint64_t run = 0;
  std::expected<std::shared_ptr<sharing::ImportWork>, std::string> work;
  bool operator==(const ImportOpened&) const = default;
};
// Import `run` has embedded `done` of its `total` new notes.
struct ImportProgress {
  std::uint64_t run = 0;
  std::size_t done = 0;
  std::size_t total = 0;
  bool operator==(const ImportProgress&) const = default;
};
// Import `run` built its merged notebook, which waits in `work`.
struct ImportFinished {
  std::uint64_t run = 0;
  std::shared_ptr<sharing::ImportWork> work;
  bool operator==(const ImportFinished&) const = default;
};
// An export sealed and wrote the bundle (or failed): its status text; with
// `publish`, publishing starts now.
struct Exported {
  std::string status;
  bool publish = false;
  bool operator==(const Exported&) const = default;
};

using WorkerMessages = Family<Unlocked, ImportOpened, ImportProgress, ImportFinished, Exported>;

}  // namespace vormo_app::modelo::msg
