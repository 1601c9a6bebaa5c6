// Exporting and importing the bundle file, and adding a received envelope.
// The update step only starts the work and takes in its outcome: reading,
// checking, merging, sealing and writing run on threads of their own.

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

#include "handlers.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/importing.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/publishing.hpp"
#include "vormo_app/unlock.hpp"

namespace vormo_app::handlers {

constexpr std::string_view IMPORT_UNDER_WAY = "ya hay una importación en curso";
constexpr std::string_view EXPORT_UNDER_WAY = "ya hay una exportación en curso";

void as_background_work() {
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

void start_export(Model& model, const Handle& handle, bool publish) {
  if (model.exporting) {
    model.status = std::string(EXPORT_UNDER_WAY);
    return;
  }
  estado::commit_edits(model, handle);
  model.exporting = true;
  model.status = "exportando…";
  handle.spawn([job = sharing::export_job(model), publish] {
    as_background_work();
    return modelo::Msg{msg::Exported{sharing::run_export(job), publish}};
  });
}

// The work opened by `open` comes back as ImportOpened; a second import
// while one runs is refused.
template <class Open>
void start_import(Model& model, const Handle& handle, std::string status, Open open) {
  if (model.importing) {
    model.status = std::string(IMPORT_UNDER_WAY);
    return;
  }
  const auto run = ++model.import_runs;
  model.importing = run;
  model.status = std::move(status);
  handle.spawn([run, open = std::move(open)]() mutable {
    as_background_work();
    return modelo::Msg{msg::ImportOpened{run, open()}};
  });
}

// Without an identity the export waits for the unlock and then runs again.
void on(Model& model, msg::Export, const Handle& handle) {
  if (!model.identity) {
    estado::start_unlock(model, msg::Export{});
    return;
  }
  start_export(model, handle, false);
}

void on(Model& model, msg::Exported m, const Handle& handle) {
  model.exporting = false;
  model.status = m.publish ? sharing::start_publishing(model, handle) : std::move(m.status);
}

void on(Model& model, msg::Import, const Handle& handle) {
  const auto path = sharing::bundle_path();
  if (!path) {
    model.status = "sin directorio de datos";
    return;
  }
  start_import(model, handle, "importando " + std::string(sharing::BUNDLE_FILE) + "…",
               [path = *path] { return sharing::open_bundle_file(path); });
}

void start_receiving(Model& model, const Handle& handle, vormo_share::SignedBundle envelope) {
  start_import(model, handle, "importando el sobre recibido…",
               [envelope = std::move(envelope)]() mutable { return sharing::open_received(std::move(envelope)); });
}

void on(Model& model, msg::ImportOpened m, const Handle& handle) {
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
  handle.spawn([run = m.run, work = std::move(work), handle] {
    as_background_work();
    sharing::merge(*work, [&](std::size_t done, std::size_t total) {
      handle.dispatch(msg::ImportProgress{run, done, total});
    });
    return modelo::Msg{msg::ImportFinished{run, work}};
  });
}

void on(Model& model, msg::ImportProgress m, const Handle&) {
  if (model.importing != m.run) return;
  model.status = sharing::progress_text(m.done, m.total);
}

void on(Model& model, msg::ImportFinished m, const Handle&) {
  if (model.importing != m.run || !m.work || !m.work->merged) return;
  model.importing.reset();
  auto status = sharing::finish(model, *m.work);
  estado::persist(model);
  model.status = std::move(status);
}

}  // namespace vormo_app::handlers
