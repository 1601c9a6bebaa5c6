#pragma once
// Child processes for the tests and benchmarks that run the example program: an
// explicit environment, standard error in a pipe, bounded waits.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "env/env.hpp"

namespace quorbel_prueba {

namespace fs = std::filesystem;

inline std::optional<std::string> real(const char* nombre) { return env::get(env::process(), nombre); }

// The child's environment: what it needs of ours (display, sanitizer options), a
// configuration folder of its own, and `extra`.
inline std::vector<std::string> entorno_hijo(bool con_display, const std::vector<std::string>& extra, const fs::path& config) {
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

// What becomes of the child's standard output.
enum class Salida : std::uint8_t {
  Heredada,    // ours
  Capturada,   // into the same pipe as its standard error
  Descartada,  // /dev/null
};

// A child process with its standard error in a pipe.
class Hijo {
 public:
  // `con_entrada`: its standard input is a pipe that `escribir` writes to.
  Hijo(const std::vector<std::string>& argv, const std::vector<std::string>& entorno,
       Salida salida = Salida::Heredada, bool con_entrada = false) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int entrada[2] = {-1, -1};
    if (con_entrada && ::pipe2(entrada, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDERR_FILENO);
    if (con_entrada) posix_spawn_file_actions_adddup2(&acciones, entrada[0], STDIN_FILENO);
    if (salida == Salida::Capturada) posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    if (salida == Salida::Descartada) {
      posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : entorno) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    const int r = ::posix_spawnp(&pid_, a[0], &acciones, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    lectura_ = tubo[0];
    if (con_entrada) {
      ::close(entrada[0]);
      escritura_ = entrada[1];
    }
    if (r != 0) pid_ = -1;
  }
  ~Hijo() {
    if (escritura_ >= 0) ::close(escritura_);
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
    const auto estado = espera_estado(limite);
    return estado && WIFEXITED(*estado) ? WEXITSTATUS(*estado) : -1;
  }
  // Waits for the exit (bounded; zero only looks) and returns its wait status,
  // or none while it runs.
  std::optional<int> espera_estado(std::chrono::milliseconds limite) {
    if (terminado_) return estado_;
    const auto fin = std::chrono::steady_clock::now() + limite;
    do {
      int estado = 0;
      if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
        terminado_ = true;
        estado_ = estado;
        while (leer(0)) {
        }
        return estado_;
      }
      if (leer(20)) {
        while (leer(0)) {
        }
      }
    } while (std::chrono::steady_clock::now() < fin);
    return std::nullopt;
  }
  const std::string& err() const { return err_; }
  // Writes to its standard input (made with `con_entrada`); false when it cannot.
  bool escribir(std::string_view texto) {
    while (!texto.empty() && escritura_ >= 0) {
      const ssize_t n = ::write(escritura_, texto.data(), texto.size());
      if (n <= 0) return false;
      texto.remove_prefix(static_cast<std::size_t>(n));
    }
    return texto.empty();
  }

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
  int escritura_ = -1;
  bool terminado_ = false;
  int estado_ = 0;
  std::string err_;
};

// How a child ended, from its wait status: "salida 0", "señal 11 (core)".
inline std::string como_termino(int estado) {
  if (WIFEXITED(estado)) return "salida " + std::to_string(WEXITSTATUS(estado));
  if (!WIFSIGNALED(estado)) return "estado " + std::to_string(estado);
  return "señal " + std::to_string(WTERMSIG(estado)) + (WCOREDUMP(estado) ? " (core)" : "");
}

}  // namespace quorbel_prueba
