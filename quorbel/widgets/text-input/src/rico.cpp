/*
 * Decides when a caret blinks and how it glides to its target, and logs widths that change between
 * measurements. The motion step keeps no state: the caller passes the current position in and gets
 * the next one back with a flag telling whether to go on. The log side shares one atomic counter,
 * which numbers the reports and stops the writing after a fixed amount.
 */
#include "text-input/rico.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "env/env.hpp"

namespace quorbel_widget_text_input::rico {

std::atomic<std::uint64_t> VECES{0};

namespace {

constexpr std::uint64_t MAX_REPORTS = 200;
constexpr double SNAP_PX = 0.5;
constexpr double MAX_STEP = 0.5;
constexpr const char* FOLDER = "quorbel";
constexpr const char* LOG_NAME = "input-jitter.log";

// The runtime folder when it is given as an absolute path.
std::optional<std::string> runtime_base() {
  auto base = env::get("XDG_RUNTIME_DIR");
  if (!base || base->empty() || base->front() != '/') return std::nullopt;
  return base;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Ours, a folder or file as asked, and closed to everyone else.
bool is_private(int fd, bool folder) {
  struct stat st {};
  // The checks run on the open descriptor, so they describe the very object that will be used,
  // whatever happens to its name. Ownership and type come before the mode is touched.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  // Mode 0644 leaves 044 under this mask, so the file is narrowed to 0600; if that fails, it is
  // refused.
  if ((st.st_mode & 077) == 0) return true;
  return ::fchmod(fd, folder ? 0700 : 0600) == 0;
}

// One append to the log, or nothing: the folder is made 0700 when missing and
// neither it nor the file may be a link or belong to someone else.
void append_line(const std::string& line) {
  const auto base = runtime_base();
  if (!base) return;
  const Fd runtime(::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (runtime.get() < 0) return;
  // An existing entry is the usual case after the first report. It is not accepted on that ground
  // alone: the open and is_private below decide.
  if (::mkdirat(runtime.get(), FOLDER, 0700) != 0 && errno != EEXIST) return;
  const Fd folder(::openat(runtime.get(), FOLDER, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0 || !is_private(folder.get(), true)) return;
  // Non-blocking, so a pipe under the file's name cannot stall the caller.
  const Fd file(::openat(folder.get(), LOG_NAME,
                         O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (file.get() < 0 || !is_private(file.get(), false)) return;
  // A short line: one write appends it whole.
  [[maybe_unused]] const ssize_t written = ::write(file.get(), line.data(), line.size());
}

}  // namespace

bool CaretEstilo::visible_en(std::uint64_t now_ms, std::uint64_t last_activity_ms) const {
  if (!parpadeo) return true;
  // An activity time later than now counts as no time elapsed; the unsigned subtraction would
  // otherwise wrap to a huge value.
  const std::uint64_t elapsed = now_ms > last_activity_ms ? now_ms - last_activity_ms : 0;
  if (elapsed < retardo_ms) return true;
  const std::uint64_t period = periodo_ms == 0 ? 1 : periodo_ms;
  // With a delay and period of 500 each, the caret stays visible up to 999 ms, is hidden from 1000
  // to 1499, then shows again.
  return ((elapsed - retardo_ms) / period) % 2 == 0;
}

Persecucion perseguir(std::pair<double, double> target, std::pair<double, double> current, bool moving,
                      float dt, const CaretEstilo& estilo, bool instant) {
  const auto [tx, ty] = target;
  const auto [cx, cy] = current;
  const bool settled = !moving && std::abs(tx - cx) < SNAP_PX;
  // A change of line jumps straight to the target; only movement along a line is eased.
  if (settled || instant || std::abs(ty - cy) > SNAP_PX || !estilo.persecucion) return {target, false};
  const double t = std::min(1.0, std::abs(tx - cx) / std::max<double>(estilo.escala_dist, 1.0));
  // The time constant blends from tau_cerca to tau_lejos with distance. For 40 and 80, a distance
  // of 100 and a scale of 200 give tau 60; a dt of 15 then covers about 22% of the way.
  const double tau = (static_cast<double>(estilo.tau_lejos) - estilo.tau_cerca) * t + estilo.tau_cerca;
  // However long the frame, one step covers at most half the remaining distance.
  const double k = std::min(1.0 - std::exp(-static_cast<double>(dt) / std::max(tau, 1.0)), MAX_STEP);
  const std::pair<double, double> next{cx + (tx - cx) * k, cy + (ty - cy) * k};
  // An exponential approach never quite arrives, so the last half pixel is snapped and the motion
  // ends.
  if (std::abs(tx - next.first) < SNAP_PX && std::abs(ty - next.second) < SNAP_PX) return {target, false};
  return {next, true};
}

std::optional<std::filesystem::path> jitter_log_path() {
  const auto base = runtime_base();
  if (!base) return std::nullopt;
  return std::filesystem::path(*base) / FOLDER / LOG_NAME;
}

std::string jitter_line(std::uint64_t n, float anterior, float nuevo) {
  char buf[96];
  const int len =
      std::snprintf(buf, sizeof buf, "#%llu ancho %.1f -> %.1f\n", static_cast<unsigned long long>(n),
                    static_cast<double>(anterior), static_cast<double>(nuevo));
  // snprintf returns the length it wanted, or a negative value on failure, so the count is held to
  // what the buffer can contain.
  return std::string(buf, static_cast<std::size_t>(std::clamp(len, 0, static_cast<int>(sizeof buf) - 1)));
}

void avisar_ancho_inestable(std::atomic<std::uint64_t>& veces, float anterior, float nuevo) {
  if (anterior <= 1.0f || std::abs(anterior - nuevo) < 1.0f) return;
  // fetch_add returns the earlier value, so the reports run from #0 to #199. Counting goes on
  // after that without writing.
  const std::uint64_t n = veces.fetch_add(1, std::memory_order_relaxed);
  if (n >= MAX_REPORTS) return;
  append_line(jitter_line(n, anterior, nuevo));
}

void avisar_ancho_inestable(float anterior, float nuevo) {
  avisar_ancho_inestable(VECES, anterior, nuevo);
}

}  // namespace quorbel_widget_text_input::rico
