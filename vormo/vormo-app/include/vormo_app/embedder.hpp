#pragma once
// Where the notebook's vectors come from: the local embeddings daemon when one
// answered at start, else the trigram embedding computed in-process.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hoska_sorel_core {
class Provider;
}

namespace vormo_app::modelo {

// Values of every vector of the local fallback.
inline constexpr std::size_t LOCAL_DIM = 16;

struct Embedder {
  // The daemon client. Copies share the client, which serves any number of
  // threads at once; its calls block with bounded waits.
  struct Daemon {
    std::string label;  // the display text of the daemon's model id
    std::shared_ptr<const hoska_sorel_core::Provider> provider;
    std::uint64_t dim = 0;
  };
  // The trigram fallback of LOCAL_DIM values.
  struct Local {};

  std::variant<Daemon, Local> kind = Local{};

  // The daemon at its default place when it answers the model handshake,
  // else the local fallback; nothing is reported either way. Blocks (a few
  // seconds at worst) until the daemon answers or the attempt fails.
  static Embedder connect();
  // Starts `connect` on a thread of its own, for the next `take_connection`: the
  // program starts it before the window, so that the daemon's answer, or the
  // retry a missing daemon waits for, overlaps the window's creation instead of
  // holding up the first frame.
  static void connect_ahead();
  // The connection `connect_ahead` started (waiting for it when it is still
  // under way), else `connect` now.
  static Embedder take_connection();
  static Embedder local() { return Embedder{}; }
  // A daemon embedder over any provider, labelled by the provider's model.
  static Embedder daemon(std::shared_ptr<const hoska_sorel_core::Provider> provider);

  bool is_daemon() const { return std::holds_alternative<Daemon>(kind); }

  // The vector of one text; blocks the calling thread. Empty when the daemon
  // fails: no vector at all, so the note is embedded again later instead of
  // keeping a vector that resonates with nothing.
  std::vector<float> embed_blocking(std::string_view text) const;

  // The label stored beside the vectors: the daemon's, or "vormo-trigram-16d".
  std::string label() const;
};

}  // namespace vormo_app::modelo
