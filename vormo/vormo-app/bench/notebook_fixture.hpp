#pragma once
// The notebooks the window benchmarks open: `notes` notes a few minutes apart,
// each with its vector stored (loading embeds nothing), the first
// `cords * per_cord` of them tied `per_cord` to a cord.

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vormo_app/editing.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/saver.hpp"

namespace vormo_bench {

inline vormo_app::modelo::Model notebook_of(const std::filesystem::path& file, int notes, int cords = 0,
                                            int per_cord = 0) {
  auto m = vormo_app::modelo::Model::blank(vormo_app::modelo::Embedder::local());
  const std::uint64_t now = vormo_app::estado::now_secs();
  std::vector<std::uint64_t> cord_ids;
  for (int c = 0; c < cords; ++c)
    cord_ids.push_back(*m.store.crear_cuerda("cuerda " + std::to_string(c), now - 3600));
  for (int i = 0; i < notes; ++i) {
    const auto id =
        *m.store.create("nota número " + std::to_string(i), "cuerpo de la nota " + std::to_string(i), {},
                        now - static_cast<std::uint64_t>(i) * 600);
    m.order.push_back(id);
    vormo_app::estado::embed_now(m, id);
    if (i < cords * per_cord) m.store.anudar(id, cord_ids[static_cast<std::size_t>(i / per_cord)]);
  }
  m.store_path = file;
  return m;
}

// Writes the notebook to its store path through a saver with its write at
// once; false when the write failed.
inline bool save_now(vormo_app::modelo::Model& model) {
  vormo_app::estado::Saver::Seams seams;
  seams.timing = vormo_app::estado::Timing::AtOnce;
  vormo_app::estado::Saver saver(*model.store_path, seams);
  vormo_app::estado::persist(model, &saver);
  const auto last = saver.flush(std::chrono::seconds{5});
  return last && *last && !(*last)->error;
}

}  // namespace vormo_bench
