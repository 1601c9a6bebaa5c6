#include "entrada_fixture.hpp"

namespace quorbel_prueba {

void Entrada::SetUp() {
  GUION = &guion_;
  auto backend = std::make_unique<quorbel_ui::eventloop::FakeBackend>();
  backend_ = backend.get();
  gpu_ = std::make_shared<quorbel_ui::eventloop::FakeGpu::Registro>();
  loop_ = std::make_unique<quorbel_ui::eventloop::EventLoop>(
      std::move(backend), quorbel_ui::erase_app<AppEntrada>(),
      std::make_unique<quorbel_ui::eventloop::FakeGpu>(gpu_));
}

void Entrada::TearDown() {
  loop_.reset();
  GUION = nullptr;
}

void Entrada::iniciar() {
  // As the loop does on the backend's resumed event; the pass runs the first frame.
  runtime().resumed(*loop_);
  loop_->pasada();
}

}  // namespace quorbel_prueba
