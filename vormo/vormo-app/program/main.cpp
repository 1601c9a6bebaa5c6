// The notebook program: it hands itself to the UI runtime and takes no arguments.
// Before that it takes the data folder for itself; a folder another vormo holds
// is refused, with nothing written.

#include <cstdio>
#include <utility>

#include "quorbel_ui/run.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/folder_lock.hpp"

int main() {
  vormo_app::estado::FolderLock lock;
  if (const auto folder = vormo_app::estado::vormo_dir()) {
    auto taken = vormo_app::estado::lock_folder(*folder);
    if (!taken) {
      std::fprintf(stderr, "%s\n", vormo_app::estado::folder_in_use_text(*folder).c_str());
      return 1;
    }
    lock = std::move(*taken);
  }
  quorbel_ui::run<vormo_app::VormoApp>();
}
