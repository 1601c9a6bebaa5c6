// The example program in a real X server (the test run has one: Xvfb, with no window
// manager): its window, its first frame, its start-up milestones, and the exit without
// a display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env/env.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<std::string> real(const char* nombre) { return env::get(env::process(), nombre); }

// The child's environment: what it needs of ours (display, sanitizer options), a
// configuration folder of its own, and `extra`.
std::vector<std::string> entorno_hijo(bool con_display, const std::vector<std::string>& extra, const fs::path& config) {
  std::vector<std::string> e;
  for (const char* n : {"DISPLAY", "XAUTHORITY", "PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (!con_display && std::string_view(n) == "DISPLAY") continue;
    if (auto v = real(n)) e.push_back(std::string(n) + "=" + *v);
  }
  e.push_back("XDG_CONFIG_HOME=" + config.string());
  e.push_back("HOME=" + config.string());
  e.insert(e.end(), extra.begin(), extra.end());
  return e;
}

// A child process with its standard error in a pipe.
class Hijo {
 public:
  Hijo(const std::vector<std::string>& argv, const std::vector<std::string>& entorno) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDERR_FILENO);
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : entorno) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    const int r = ::posix_spawnp(&pid_, a[0], &acciones, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    lectura_ = tubo[0];
    if (r != 0) pid_ = -1;
  }
  ~Hijo() {
    if (pid_ > 0 && !terminado_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (lectura_ >= 0) ::close(lectura_);
  }
  bool vivo() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads standard error until `texto` has appeared or `limite` has passed.
  bool espera_texto(std::string_view texto, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (err_.find(texto) == std::string::npos) {
      const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      if (falta.count() <= 0 || !leer(static_cast<int>(falta.count()))) return false;
    }
    return true;
  }
  // Waits for the exit (bounded) and returns the exit code, or -1.
  int espera_salida(std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      int estado = 0;
      const pid_t r = ::waitpid(pid_, &estado, WNOHANG);
      if (r == pid_) {
        terminado_ = true;
        while (leer(0)) {
        }
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
      }
      leer(20);
    }
    return -1;
  }
  const std::string& err() const { return err_; }

 private:
  bool leer(int ms) {
    pollfd p{lectura_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(lectura_, buf, sizeof buf);
    if (n <= 0) return false;
    err_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int lectura_ = -1;
  bool terminado_ = false;
  std::string err_;
};

// Output of a command, or none when it fails.
std::optional<std::string> salida(const std::string& comando) {
  FILE* f = ::popen(comando.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  std::string texto;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f) != nullptr) texto += buf;
  return ::pclose(f) == 0 ? std::optional(texto) : std::nullopt;
}

// The example's window, found by its process: tests may run side by side on one display.
std::string ventana_de(const Hijo& hijo) {
  const auto ids = salida("xdotool search --all --pid " + std::to_string(hijo.pid()) + " --name '^vormo$'");
  if (!ids) return {};
  return ids->substr(0, ids->find('\n'));
}

// The window tests run alone (a "Timing" suite runs serially): windows of other tests
// would cover the pixels read back, and keys go to the focused window.
class Ejemplo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string plantilla = (fs::temp_directory_path() / "quorbel-ejemplo-XXXXXX").string();
    ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
    config_ = plantilla;
  }
  void TearDown() override { fs::remove_all(config_); }
  bool hay_display() const { return real("DISPLAY").has_value(); }
  std::unique_ptr<Hijo> lanzar(const std::vector<std::string>& extra, bool con_display = true) {
    return std::make_unique<Hijo>(std::vector<std::string>{QUORBEL_EJEMPLO}, entorno_hijo(con_display, extra, config_));
  }
  fs::path config_;
};
using EjemploSinDisplay = Ejemplo;
using EjemploTiming = Ejemplo;

TEST_F(EjemploSinDisplay, WithoutADisplayItSaysSoAndExitsWithCode3) {
  auto hijo = lanzar({}, false);
  ASSERT_TRUE(hijo->vivo());
  EXPECT_EQ(hijo->espera_salida(30s), 3);
  const std::regex linea(
      "quorbel-ui · no pude crear el event loop \\([^\n]+\\): no hay compositor/display accesible\\. Salgo sin "
      "panichear\\.\n");
  EXPECT_TRUE(std::regex_match(hijo->err(), linea)) << hijo->err();
}

TEST_F(EjemploTiming, ItsWindowIsVormoAt1280x760AndShowsTheClearColour) {
  if (!hay_display()) GTEST_SKIP() << "sin display";
  auto hijo = lanzar({"QUORBEL_TIMING=1"});
  ASSERT_TRUE(hijo->vivo());
  ASSERT_TRUE(hijo->espera_texto("primer-present", 60s)) << hijo->err();
  const std::string id = ventana_de(*hijo);
  ASSERT_FALSE(id.empty());
  const auto geometria = salida("xdotool getwindowgeometry " + id);
  ASSERT_TRUE(geometria.has_value());
  EXPECT_NE(geometria->find("Geometry: 1280x760"), std::string::npos) << *geometria;

  // Mailbox presentation reaches the server a moment later.
  std::string pixel;
  for (int i = 0; i < 100 && pixel.find("#181A20") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    pixel = salida("import -window " + id + " -crop 1x1+640+380 -depth 8 txt:-").value_or("");
  }
  EXPECT_NE(pixel.find("#181A20"), std::string::npos) << pixel;

  // Escape is the example's own way out: the loop ends and the program returns 0.
  ASSERT_TRUE(salida("xdotool windowfocus --sync " + id + " key Escape").has_value());
  EXPECT_EQ(hijo->espera_salida(30s), 0);

  std::vector<std::string> hitos;
  std::istringstream lineas(hijo->err());
  for (std::string l; std::getline(lineas, l);) {
    std::smatch m;
    if (std::regex_match(l, m, std::regex(R"(\[quorbel-timing\] (\S+) epoch_ms=\d+)"))) hitos.push_back(m[1]);
  }
  EXPECT_EQ(hitos, (std::vector<std::string>{"run:entrada", "resumed:entrada", "resumed:antes-de-Hal",
                                             "resumed:Hal-listo", "resumed:renderer-listo", "primer-present"}))
      << hijo->err();
}

TEST_F(EjemploTiming, ASimulatedDeviceLossIsRebuiltAndTheWindowKeepsPresenting) {
  if (!hay_display()) GTEST_SKIP() << "sin display";
  // Every second acquisition is lost: the first frame presents, the next one rebuilds.
  auto hijo = lanzar({"QUORBEL_SIMULATE_DEVICE_LOSS=2", "QUORBEL_TIMING=1"});
  ASSERT_TRUE(hijo->espera_texto("primer-present", 60s)) << hijo->err();
  const std::string id = ventana_de(*hijo);
  ASSERT_FALSE(id.empty());
  // An exposure asks for redraws: resizing the window does.
  ASSERT_TRUE(salida("xdotool windowsize " + id + " 800 600").has_value());
  EXPECT_TRUE(hijo->espera_texto("stack GPU reconstruido tras DeviceLost", 60s)) << hijo->err();
  ASSERT_TRUE(salida("xdotool windowfocus --sync " + id + " key Escape").has_value());
  EXPECT_EQ(hijo->espera_salida(30s), 0) << hijo->err();
  EXPECT_EQ(hijo->err().find("rebuild de device tras DeviceLost falló"), std::string::npos) << hijo->err();
}

}  // namespace
