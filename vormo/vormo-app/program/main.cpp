// The notebook program: it hands itself to the UI runtime and takes no arguments.
// Before that it takes the data folder for itself. A folder another vormo holds,
// or another user owns, is refused with nothing written: the reason goes to
// standard error and, for whoever started it from a launcher, to a message window.

#include <cstdio>
#include <string>
#include <utility>

#include "outside_tool/sanitizer.hpp"
#include "quorbel_ui/display.hpp"
#include "quorbel_ui/run.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/embedder.hpp"
#include "vormo_app/folder_lock.hpp"

namespace {

int refuse(const std::string& reason) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  quorbel_ui::show_error_message(vormo_app::START_REFUSED_TITLE, reason);
  return 1;
}

}  // namespace

int main() {
  vormo_app::estado::FolderLock lock;
  const auto folder = vormo_app::estado::resolve_vormo_dir();
  if (!folder) return refuse(vormo_app::estado::foreign_folder_text(folder.error()));
  if (*folder) {
    auto taken = vormo_app::estado::lock_folder(**folder);
    if (!taken) return refuse(vormo_app::estado::folder_in_use_text(**folder));
    lock = std::move(*taken);
    vormo_app::estado::remove_leftover_temporaries(**folder, lock);
  }
  // Not under a sanitizer: its allocator is not safe in the child SDL's start may
  // fork while another thread allocates (the runtime holds its own threads back too).
  if (!outside_tool::UNDER_SANITIZER) vormo_app::modelo::Embedder::connect_ahead();
  quorbel_ui::run<vormo_app::VormoApp>();
}
