// Exporting and importing the bundle file, and adding a received envelope.
// The update step only asks for the work and takes in its outcome: reading,
// checking, merging, sealing and writing run on workers (effects.cpp).

#include <utility>

#include "handlers.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/importing.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/unlock.hpp"

namespace vormo_app::handlers {
namespace {

constexpr std::string_view IMPORT_UNDER_WAY = "ya hay una importación en curso";
constexpr std::string_view EXPORT_UNDER_WAY = "ya hay una exportación en curso";

// The bundle from `source` is opened on a worker and comes back as
// ImportOpened; a second import while one runs is refused.
void start_import(Model& model, std::string status, effect::ImportSource source, Effects& effects) {
  if (model.importing) {
    model.status = std::string(IMPORT_UNDER_WAY);
    return;
  }
  const auto run = ++model.import_runs;
  model.importing = run;
  model.status = std::move(status);
  effects.emplace_back(effect::OpenImport{run, std::move(source)});
}

}  // namespace

void start_export(Model& model, ExportThen then, Effects& effects) {
  if (model.exporting) {
    model.status = std::string(EXPORT_UNDER_WAY);
    return;
  }
  estado::commit_edits(model, effects);
  model.exporting = true;
  model.status = "exportando…";
  effects.emplace_back(effect::Export{sharing::export_job(model), then == ExportThen::Publish});
}

// Without an identity the export waits for the unlock and then runs again.
void on(Model& model, msg::Export, Effects& effects) {
  if (!model.identity) {
    estado::start_unlock(model, msg::Export{});
    return;
  }
  start_export(model, ExportThen::Stop, effects);
}

void on(Model& model, msg::Exported m, Effects& effects) {
  model.exporting = false;
  if (m.publish) {
    start_publishing(model, effects);
    return;
  }
  model.status = std::move(m.status);
}

void on(Model& model, msg::Import, Effects& effects) {
  const auto path = sharing::bundle_path();
  if (!path) {
    model.status = "sin directorio de datos";
    return;
  }
  start_import(model, "importando " + std::string(sharing::BUNDLE_FILE) + "…", *path, effects);
}

void start_receiving(Model& model, vormo_share::SignedBundle envelope, Effects& effects) {
  start_import(model, "importando el sobre recibido…", std::move(envelope), effects);
}

void on(Model& model, msg::ImportOpened m, Effects& effects) {
  if (model.importing != m.run) return;
  if (!m.work) {
    model.importing.reset();
    model.status = std::move(m.work.error());
    return;
  }
  auto work = std::move(*m.work);
  if (work->prepared) return;  // a copy of the message, already taken in
  sharing::prepare(model, *work, estado::now_secs());
  model.status = sharing::progress_text(0, work->envelope.bundle.notes.size());
  effects.emplace_back(effect::MergeImport{m.run, std::move(work)});
}

void on(Model& model, msg::ImportProgress m, Effects&) {
  if (model.importing != m.run) return;
  model.status = sharing::progress_text(m.done, m.total);
}

void on(Model& model, msg::ImportFinished m, Effects& effects) {
  if (model.importing != m.run || !m.work || !m.work->merged) return;
  model.importing.reset();
  auto status = sharing::finish(model, *m.work);
  save_notebook(effects);
  model.status = std::move(status);
}

}  // namespace vormo_app::handlers
