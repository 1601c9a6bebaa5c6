// Stands in for an application, a browser, xdg-open, gio or xdg-mime: writes
// what it was started with to the file named by APP_BUS_RECORD, as texts each
// ended by a NUL byte: XDG_DATA_DIRS (or "(unset)"), its open descriptors
// ("0,1,2"), whether SIGPIPE is at its default ("default" or "changed"), then
// its arguments from argv[0]. Prints APP_BUS_STDOUT when set.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string open_descriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  std::string out;
  for (int fd : fds) out += (out.empty() ? "" : ",") + std::to_string(fd);
  return out;
}

std::string sigpipe_state() {
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  const bool is_default = action.sa_handler == SIG_DFL && !sigismember(&blocked, SIGPIPE);
  return is_default ? "default" : "changed";
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* out = std::getenv("APP_BUS_STDOUT")) std::fputs(out, stdout);
  std::fflush(stdout);
  const char* record = std::getenv("APP_BUS_RECORD");
  if (record == nullptr) return 0;
  const char* xdg = std::getenv("XDG_DATA_DIRS");
  std::vector<std::string> items = {xdg ? xdg : "(unset)", open_descriptors(), sigpipe_state()};
  for (int i = 0; i < argc; ++i) items.emplace_back(argv[i]);
  const std::string partial = std::string(record) + ".part";
  FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return 1;
  for (const auto& item : items) std::fwrite(item.c_str(), 1, item.size() + 1, file);
  std::fclose(file);
  return std::rename(partial.c_str(), record) == 0 ? 0 : 1;
}
