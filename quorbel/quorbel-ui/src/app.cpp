/*
 * Checks a model's presence and its type, compared by tag address.
 */
#include "quorbel_ui/app.hpp"

#include "quorbel_hal/aviso.hpp"

namespace quorbel_ui {

void ModelBox::verificar(const void* tipo) const {
  if (!puntero_ || tipo != tipo_) quorbel_hal::aviso::detener("model");
}

}  // namespace quorbel_ui
