#include "quorbel_hal/aviso.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace aviso = quorbel_hal::aviso;

namespace {

// Reads everything from `fd` until end of file.
std::string leer_todo(int fd) {
  std::string texto;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    texto.append(buf, static_cast<std::size_t>(n));
  }
  return texto;
}

}  // namespace

TEST(Aviso, CapturaTakesLinesWithoutLineFeeds) {
  aviso::Captura captura;
  aviso::escribir("quorbel: uno");
  aviso::escribir("");
  aviso::imprimir("[quorbel] a\n");
  EXPECT_EQ(captura.lineas(), (std::vector<std::string>{"quorbel: uno", ""}));
  EXPECT_EQ(captura.salida(), "[quorbel] a\n");
}

TEST(Aviso, NestedCapturaReceivesUntilItEnds) {
  aviso::Captura fuera;
  {
    aviso::Captura dentro;
    aviso::escribir("dentro");
    EXPECT_EQ(dentro.lineas().size(), 1u);
  }
  aviso::escribir("fuera");
  EXPECT_EQ(fuera.lineas(), std::vector<std::string>{"fuera"});
}

// Child body: standard error becomes a pipe whose reading end is closed. The write
// must not kill the process, must mute the sink, and no later write is tried.
int hijo_tuberia_cerrada() {
  int tubo[2];
  if (::pipe(tubo) != 0) return 10;
  ::close(tubo[0]);
  ::dup2(tubo[1], STDERR_FILENO);
  aviso::escribir("quorbel: nadie lee esto");
  if (!aviso::enmudecido()) return 11;

  // A working standard error again: a muted sink must not write to it.
  int nuevo[2];
  if (::pipe(nuevo) != 0) return 12;
  ::dup2(nuevo[1], STDERR_FILENO);
  ::close(nuevo[1]);
  aviso::escribir("quorbel: tampoco");
  ::close(STDERR_FILENO);
  return leer_todo(nuevo[0]).empty() ? 0 : 13;
}

// Child body: lines written concurrently from several threads arrive whole.
int hijo_concurrente() {
  int tubo[2];
  if (::pipe(tubo) != 0) return 10;
  ::dup2(tubo[1], STDERR_FILENO);
  ::close(tubo[1]);
  std::string recibido;
  std::thread lector([&] { recibido = leer_todo(tubo[0]); });
  const std::string relleno(300, 'x');
  std::vector<std::thread> hilos;
  for (int h = 0; h < 6; ++h) {
    hilos.emplace_back([h, &relleno] {
      for (int i = 0; i < 200; ++i) aviso::escribir("hilo " + std::to_string(h) + " " + relleno);
    });
  }
  for (auto& t : hilos) t.join();
  ::close(STDERR_FILENO);
  lector.join();
  std::size_t lineas = 0, inicio = 0;
  for (std::size_t fin; (fin = recibido.find('\n', inicio)) != std::string::npos; inicio = fin + 1) {
    std::string linea = recibido.substr(inicio, fin - inicio);
    if (linea.size() != 7 + relleno.size() || linea.compare(0, 5, "hilo ") != 0) return 14;
    ++lineas;
  }
  return lineas == 1200 && inicio == recibido.size() ? 0 : 15;
}

TEST(AvisoDeathTest, ClosedPipeMutesInsteadOfKilling) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(hijo_tuberia_cerrada()), ::testing::ExitedWithCode(0), "");
}

TEST(AvisoDeathTest, ConcurrentLinesNeverInterleave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(hijo_concurrente()), ::testing::ExitedWithCode(0), "");
}

TEST(AvisoDeathTest, DetenerWritesTheMessageAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(aviso::detener("model"), "^model\n$");
}
