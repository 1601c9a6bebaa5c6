/*
 * Announces a call by writing one tab-separated line under "uso", then records its end with
 * another under "ultimo". anunciar_en returns the guard that ties the two together, and ok and
 * fallo both end in cerrar. Texts are cleaned before they enter the guard, so the line builders
 * can join its fields with bare tabs. A null clock_ marks a guard as spent, and an empty
 * archivo_uso_ means it has no file to remove; moving, closing and destroying a guard all rely on
 * these two marks.
 */
#include "ia_latido/latido.hpp"

#include <unistd.h>

#include <atomic>
#include <utility>

#include "lines.hpp"
#include "private_folder.hpp"
#include "unicode/unicode.hpp"

namespace ia_latido {

using detail::Create;

namespace {

// Makes in-use names unique within the process; the pid does so across processes.
std::atomic<std::uint64_t> SEQ{0};

bool is_absolute_path(const std::optional<std::string>& value) {
  return value && value->starts_with('/');
}

std::filesystem::path temporary_folder() {
  const auto tmpdir = env::get("TMPDIR");
  return is_absolute_path(tmpdir) ? std::filesystem::path(*tmpdir) : std::filesystem::path("/tmp");
}

// A file name may hold arbitrary bytes, so it is made valid UTF-8 before limpio decodes it.
std::string executable_name() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_filename()) return "?";
  return limpio(unicode::to_valid_utf8(exe.filename().native()));
}

// parse_in_use finds these four fields by position, so their order must change in both places
// together.
std::string in_use_line(const Latido& latido) {
  return latido.app() + '\t' + latido.backend() + '\t' + latido.modelo() + '\t' +
         std::to_string(latido.inicio_us()) + '\n';
}

constexpr std::size_t MAX_ERROR_FIELD = 512;

std::string last_call_line(const Latido& latido, bool ok, std::uint64_t closed_us,
                           std::string_view error_text) {
  // A clock set back during the call gives 0 instead of wrapping around. A start at 1'000'000 and
  // a close at 2'500'000 give 1500; less than 1000 microseconds also gives 0.
  const std::uint64_t duration_ms =
      closed_us > latido.inicio_us() ? (closed_us - latido.inicio_us()) / 1000 : 0;
  // The field is for a glance at what went wrong, not the whole report.
  const std::string error = unicode::capped(limpio(detail::first_line(error_text).value_or("")), MAX_ERROR_FIELD);
  // parse_last_call reads these seven fields by position. An empty error has already become "?"
  // through limpio.
  return latido.app() + '\t' + (ok ? "ok" : "err") + '\t' + std::to_string(closed_us) + '\t' +
         latido.backend() + '\t' + latido.modelo() + '\t' + std::to_string(duration_ms) + '\t' + error + '\n';
}

}  // namespace

std::filesystem::path raiz() {
  // An empty or relative value would put the folder wherever the process happens to run.
  if (const auto runtime = env::get("XDG_RUNTIME_DIR"); is_absolute_path(runtime)) {
    return std::filesystem::path(*runtime) / "pelandor-ia";
  }
  // The user id keeps users who share a temporary folder from meeting on one name.
  return temporary_folder() / ("pelandor-ia-" + std::to_string(::getuid()));
}

std::string app_por_defecto() {
  // Blankness is tested on the raw value, because limpio would turn a blank one into "?" and the
  // executable's name would not be tried.
  if (const auto app = env::get("PELANDOR_APP"); app && !unicode::trim_white_space(*app).empty()) {
    return limpio(*app);
  }
  return executable_name();
}

// Replacement comes before trimming, so a tab or line feed at either end stays as "-" while plain
// spaces go: "\ta/b " becomes "-a-b".
std::string limpio(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_next(text, pos);
    const bool control = c <= 0x1f || (c >= 0x7f && c <= 0x9f);
    unicode::append_utf8(replaced, control || c == U'/' ? U'-' : c);
  }
  std::string cleaned(unicode::trim_white_space(replaced));
  return cleaned.empty() ? "?" : cleaned;
}

// ---- Latido ----------------------------------------------------------------

Latido::Latido(std::filesystem::path raiz, std::string app, std::string backend, std::string modelo,
               std::optional<std::filesystem::path> archivo_uso, std::uint64_t inicio_us,
               const env::Clock& clock)
    : raiz_(std::move(raiz)),
      app_(std::move(app)),
      backend_(std::move(backend)),
      modelo_(std::move(modelo)),
      archivo_uso_(std::move(archivo_uso)),
      inicio_us_(inicio_us),
      clock_(&clock) {}

// The source must give up both marks. A moved-from optional still holds a value, so a plain move
// would leave the source's destructor with a path to unlink.
Latido::Latido(Latido&& other) noexcept
    : raiz_(std::move(other.raiz_)),
      app_(std::move(other.app_)),
      backend_(std::move(other.backend_)),
      modelo_(std::move(other.modelo_)),
      archivo_uso_(std::exchange(other.archivo_uso_, std::nullopt)),
      inicio_us_(other.inicio_us_),
      clock_(std::exchange(other.clock_, nullptr)) {}

Latido& Latido::operator=(Latido&& other) noexcept {
  if (this != &other) {
    // The call this guard held so far ends without an outcome, as if dropped. Its path is
    // overwritten below, so its file has to go first.
    remove_in_use_file();
    raiz_ = std::move(other.raiz_);
    app_ = std::move(other.app_);
    backend_ = std::move(other.backend_);
    modelo_ = std::move(other.modelo_);
    archivo_uso_ = std::exchange(other.archivo_uso_, std::nullopt);
    inicio_us_ = other.inicio_us_;
    clock_ = std::exchange(other.clock_, nullptr);
  }
  return *this;
}

Latido::~Latido() {
  remove_in_use_file();
}

// The reset makes a second call do nothing, so cerrar and the destructor can both come here.
void Latido::remove_in_use_file() {
  if (archivo_uso_) ::unlink(archivo_uso_->c_str());
  archivo_uso_.reset();
}

void Latido::ok() && {
  std::move(*this).cerrar(true, "");
}

void Latido::fallo(std::string_view error_text) && {
  std::move(*this).cerrar(false, error_text);
}

void Latido::cerrar(bool ok, std::string_view error_text) && {
  if (clock_ == nullptr) return;  // already closed, or moved from
  // Built first, since it still needs the clock that the next statement clears.
  const std::string line = last_call_line(*this, ok, detail::micros_since_epoch(*clock_), error_text);
  clock_ = nullptr;
  // The outcome is written before the in-use file goes, so a reader in between may see the call in
  // both places but does not lose it. If the write fails, the in-use file is still removed.
  if (auto root = detail::open_private_folder(raiz_, Create::Yes)) {
    if (auto folder = detail::open_private_child(*root, "ultimo", Create::Yes)) {
      // The application's name is the file name, so a later close by the same application replaces
      // the earlier line.
      detail::write_whole(*root, *folder, app_, line);
    }
  }
  remove_in_use_file();
}

// ---- Announcing ------------------------------------------------------------

Latido anunciar_en(const std::filesystem::path& root, std::string_view app, std::string_view backend,
                   std::string_view model, const env::Clock& clock) {
  // The guard starts without a path and gets one only after its file is written. With no file it
  // still works, and closing it still tries to record the outcome.
  Latido latido(root, limpio(app), limpio(backend), limpio(model), std::nullopt,
                detail::micros_since_epoch(clock), clock);
  // Relaxed order is enough: only the uniqueness of the number matters, and it orders no other
  // memory.
  const std::uint64_t seq = SEQ.fetch_add(1, std::memory_order_relaxed);
  // For example "chat-4242-0" for the first announcement of process 4242. writer_is_gone takes the
  // process id as the second part from the end, so the last two parts must stay in this order.
  const std::string name = latido.app() + '-' + std::to_string(::getpid()) + '-' + std::to_string(seq);
  if (auto root_fd = detail::open_private_folder(root, Create::Yes)) {
    if (auto folder = detail::open_private_child(*root_fd, "uso", Create::Yes)) {
      if (detail::write_whole(*root_fd, *folder, name, in_use_line(latido)))
        latido.archivo_uso_ = root / "uso" / name;
    }
  }
  return latido;
}

Latido anunciar(std::string_view app, std::string_view backend, std::string_view model) {
  return anunciar_en(raiz(), app, backend, model);
}

Latido anunciar_auto(std::string_view backend, std::string_view model) {
  return anunciar_en(raiz(), app_por_defecto(), backend, model);
}

}  // namespace ia_latido
