// The adapter the runtime holds, and the loading of the ATK bridge module.
//
// The module and the libraries it links (ATK, atk-bridge, AT-SPI, GIO, D-Bus) are
// opened on a thread of their own once the window's first frame has been presented:
// loading them before `main` cost the start-up path several milliseconds. A session
// attached before that waits here and is handed to the bridge as soon as it runs,
// so a technology that was running before the program started still gets the tree.

#include "a11y_atk.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "quorbel_hal/aviso.hpp"

namespace quorbel_ui::eventloop::a11y_atk {
namespace {

// The session bus, as GLib would find it, but never autolaunching one.
struct SessionBus {
  std::optional<std::string> address;  // DBUS_SESSION_BUS_ADDRESS
  std::string socket_path;             // otherwise $XDG_RUNTIME_DIR/bus
};

std::optional<SessionBus> find_session_bus(const env::Source& env) {
  if (auto a = env::get(env, "DBUS_SESSION_BUS_ADDRESS"); a && !a->empty()) return SessionBus{std::move(a), {}};
  const auto runtime_dir = env::get(env, "XDG_RUNTIME_DIR");
  if (!runtime_dir || runtime_dir->empty()) return std::nullopt;
  std::string path = *runtime_dir + "/bus";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return SessionBus{std::nullopt, std::move(path)};
}

void warn_user(const char* message) {
  quorbel_hal::aviso::escribir(message);
}

// The process's one bridge, before and after its module is loaded.
class BridgeLoader {
 public:
  // None without a session bus.
  static BridgeLoader* get(const env::Source& env);

  void attach(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(mutex_);
    session_ = s;
    if (link_ != nullptr) link_->attach(s);
  }

  void detach(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(mutex_);
    if (link_ != nullptr) link_->detach(s);
    if (session_ == s) session_.reset();
  }

  void schedule_apply() {
    std::lock_guard lock(mutex_);
    if (link_ != nullptr) link_->schedule_apply();
  }

  // The first call starts the loading thread; later calls do nothing.
  void load_in_background() {
    if (load_started_.exchange(true, std::memory_order_relaxed)) return;
    std::thread([this] { load(); }).detach();
  }

 private:
  explicit BridgeLoader(SessionBus bus) : bus_(std::move(bus)) {}

  void load() {
    // Found through the program's run path, beside the build's libraries.
    void* module = ::dlopen(MODULE_NAME, RTLD_NOW | RTLD_LOCAL);
    void* entry = module == nullptr ? nullptr : ::dlsym(module, START_BRIDGE_SYMBOL);
    if (entry == nullptr) {
      const char* why = ::dlerror();
      quorbel_hal::aviso::escribir(
          fmt::format("quorbel-ui · no pude cargar la accesibilidad ({}): {}", MODULE_NAME, why ? why : "?"));
      return;
    }
    const auto start = reinterpret_cast<StartBridge>(entry);
    BridgeLink* link = start(bus_.address ? bus_.address->c_str() : nullptr,
                             bus_.address ? nullptr : bus_.socket_path.c_str(), warn_user);
    std::lock_guard lock(mutex_);
    link_ = link;
    if (session_) link_->attach(session_);
  }

  const SessionBus bus_;
  std::atomic<bool> load_started_{false};
  std::mutex mutex_;
  std::shared_ptr<Session> session_;  // the attached window, if any
  BridgeLink* link_ = nullptr;        // once the module runs
};

BridgeLoader* THE_LOADER = nullptr;  // never freed, like the bridge it loads
std::mutex THE_LOADER_MUTEX;

BridgeLoader* BridgeLoader::get(const env::Source& env) {
  std::lock_guard lock(THE_LOADER_MUTEX);
  if (THE_LOADER != nullptr) return THE_LOADER;
  auto bus = find_session_bus(env);
  if (!bus) return nullptr;
  THE_LOADER = new BridgeLoader(std::move(*bus));
  return THE_LOADER;
}

class AtkAdapter final : public A11yAdapter {
 public:
  AtkAdapter(BridgeLoader* loader, std::shared_ptr<Session> session)
      : loader_(loader), session_(std::move(session)) {
    loader_->attach(session_);
  }
  ~AtkAdapter() override { loader_->detach(session_); }
  AtkAdapter(const AtkAdapter&) = delete;
  AtkAdapter& operator=(const AtkAdapter&) = delete;

  bool active() const override { return session_->active.load(std::memory_order_relaxed); }

  void update_if_active(const std::function<a11y::TreeUpdate()>& build) override {
    if (!active()) return;
    a11y::TreeUpdate update = build();
    {
      std::lock_guard lock(session_->mutex);
      session_->pending = std::move(update);
    }
    loader_->schedule_apply();
  }

  void window_presented() override { loader_->load_in_background(); }

 private:
  BridgeLoader* loader_;
  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<A11yAdapter> attach(A11yHandlers handlers, std::shared_ptr<const WindowOrigin> origin,
                                    const env::Source& env) {
  BridgeLoader* loader = BridgeLoader::get(env);
  if (loader == nullptr) return inactive_a11y_adapter();
  auto session = std::make_shared<Session>();
  session->handlers = std::move(handlers);
  session->origin = std::move(origin);
  return std::make_unique<AtkAdapter>(loader, std::move(session));
}

}  // namespace quorbel_ui::eventloop::a11y_atk
