// A stand-in for the chat command-line tool, driven by files beside the path
// it was started as (tests link it into a scratch folder of their own):
//   <self>.script          lines "key=value": exit, stderr, stderr_bytes, sleep_ms,
//                          grandchild (1: leave a sleeping child in the group),
//                          sleep_after_ms (after standard output), close_outputs (1: close
//                          both outputs before that sleep), session_exit (the
//                          exit code when a session argument is given), hold (1:
//                          once recorded, wait until <self>.release exists),
//                          deaf (1: close standard input unread)
//   <self>.stdout          written to standard output
//   <self>.session.stdout  written instead when a session argument is given
// The prompt is read from standard input, as the real tool does when "-p" comes
// without a prompt argument. Each run records, in <self>.run-<n> (n = 1, 2, ...),
// entries "key\tvalue" ended by NUL: every argument, the working folder,
// standard input, the open descriptors, its pid, and each image file the prompt
// lists with its mode and bytes in hex, and the mode of the folder holding it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

std::map<std::string, std::string> script_of(const std::string& self) {
  std::map<std::string, std::string> keys;
  std::istringstream in(slurp(self + ".script"));
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::string hex(const std::string& bytes) {
  static const char* DIGITS = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
  }
  return out;
}

std::string mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  char text[16];
  std::snprintf(text, sizeof text, "%s%o",
                S_ISREG(st.st_mode)   ? ""
                : S_ISDIR(st.st_mode) ? "d"
                                      : "?",
                st.st_mode & 0777);
  return text;
}

std::vector<std::string> open_descriptors() {
  std::vector<std::string> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const std::string own = std::to_string(::dirfd(dir));
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != own) fds.push_back(name);
  }
  ::closedir(dir);
  return fds;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  auto script = script_of(self);
  auto number = [&](const char* key) { return script.count(key) ? std::atol(script[key].c_str()) : 0L; };

  std::string record;
  auto add = [&](const std::string& key, const std::string& value) { record += key + "\t" + value + '\0'; };
  const auto fds = open_descriptors();
  bool with_session = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    add("arg", arg);
    if (arg == "--session-id" || arg == "--resume") with_session = true;
  }
  char cwd[4096] = "";
  if (::getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  add("cwd", cwd);
  if (number("deaf") != 0) ::close(0);
  const std::string prompt = number("deaf") != 0 ? "" : slurp("/dev/stdin");
  add("stdin", prompt);
  for (const auto& fd : fds) add("fd", fd);
  add("pid", std::to_string(::getpid()));
  std::istringstream lines(prompt);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("- /")) continue;
    const std::string path = line.substr(2);
    add("image", path + "\t" + mode_of(path) + "\t" + hex(slurp(path)));
    add("image_folder", mode_of(path.substr(0, path.rfind('/'))));
  }
  if (number("grandchild") != 0) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(number("sleep_ms")));
      std::_Exit(0);
    }
    add("grandchild", std::to_string(grandchild));
  }
  for (int n = 1; n < 100; ++n) {
    const std::string path = self + ".run-" + std::to_string(n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;
    write_all(fd, record);
    ::close(fd);
    break;
  }
  for (int waited = 0; number("hold") != 0 && !exists(self + ".release") && waited < 3000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  if (with_session && script.count("session_exit")) {
    write_all(2, "sesión rechazada\n");
    if (exists(self + ".session.stdout")) write_all(1, slurp(self + ".session.stdout"));
    return static_cast<int>(number("session_exit"));
  }
  if (number("stderr_bytes") > 0)
    write_all(2, std::string(static_cast<std::size_t>(number("stderr_bytes")), 'e'));
  if (script.count("stderr")) write_all(2, script["stderr"]);
  if (number("sleep_ms") > 0) std::this_thread::sleep_for(std::chrono::milliseconds(number("sleep_ms")));
  write_all(1, slurp(self + ".stdout"));
  if (number("close_outputs") != 0) {
    ::close(1);
    ::close(2);
  }
  if (number("sleep_after_ms") > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(number("sleep_after_ms")));
  return static_cast<int>(number("exit"));
}
