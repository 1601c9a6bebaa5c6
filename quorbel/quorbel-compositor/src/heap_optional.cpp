// The check behind every read of a heap optional.

#include "quorbel_compositor/heap_optional.hpp"

#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor::detail {

void empty_heap_optional() {
  quorbel_hal::aviso::detener("HeapOptional: se leyó un valor ausente");
}

}  // namespace quorbel_compositor::detail
