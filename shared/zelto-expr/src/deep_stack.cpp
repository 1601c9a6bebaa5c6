#include "deep_stack.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelto_expr::detail {

namespace {

// A generous bound on one level of the deepest walk (a derivation step with
// its rule), measured with room to spare; unoptimised and sanitised frames
// are several times larger.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr std::size_t BYTES_PER_LEVEL = 16 * 1024;
#else
constexpr std::size_t BYTES_PER_LEVEL = 4 * 1024;
#endif
constexpr std::size_t BASE_BYTES = 256 * 1024;

void tree_children(const ast::Expr& e, std::vector<const ast::Expr*>& out) {
  if (const auto* u = std::get_if<ast::Unaria>(&e.nodo)) {
    out.push_back(&*u->operando);
  } else if (const auto* b = std::get_if<ast::Binaria>(&e.nodo)) {
    out.push_back(&*b->izquierda);
    out.push_back(&*b->derecha);
  } else if (const auto* l = std::get_if<ast::Llamada>(&e.nodo)) {
    for (const ast::Expr& a : l->argumentos) out.push_back(&a);
  } else if (const auto* en = std::get_if<ast::En>(&e.nodo)) {
    out.push_back(&*en->expresion);
  }
}

// The lowest address of this thread's stack; 0 when unknown. Looked up once
// per thread: for the main thread the C library reads it from a file.
std::uintptr_t stack_bottom() {
  thread_local const std::uintptr_t bottom = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* low = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<std::uintptr_t>(low) : std::uintptr_t{0};
  }();
  return bottom;
}

// The bytes of this thread's stack below the current frame; 0 when unknown.
std::size_t stack_left() {
  const std::uintptr_t bottom = stack_bottom();
  const char here = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(&here);
  return bottom != 0 && at > bottom ? at - bottom : 0;
}

void* run_work(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

std::size_t tree_depth(const ast::Expr& root) {
  std::unordered_map<const ast::Expr*, std::size_t> depth;
  std::vector<std::pair<const ast::Expr*, bool>> stack{{&root, false}};
  std::vector<const ast::Expr*> kids;
  while (!stack.empty()) {
    const auto [e, expanded] = stack.back();
    if (depth.contains(e)) {
      stack.pop_back();
      continue;
    }
    kids.clear();
    tree_children(*e, kids);
    if (!expanded) {
      stack.back().second = true;
      for (const ast::Expr* k : kids) {
        if (!depth.contains(k)) stack.emplace_back(k, false);
      }
      continue;
    }
    stack.pop_back();
    std::size_t d = 1;
    for (const ast::Expr* k : kids) d = std::max(d, 1 + depth.at(k));
    depth.emplace(e, d);
  }
  return depth.at(&root);
}

bool with_stack_for(std::size_t levels, const std::function<void()>& work) {
  const std::size_t needed = BASE_BYTES + levels * BYTES_PER_LEVEL;
  if (stack_left() >= needed) {
    work();
    return true;
  }
  pthread_attr_t attr;
  pthread_t thread;
  const bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, needed) == 0 &&
                       pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace zelto_expr::detail
