#include "zelto_expr/ast.hpp"

#include <algorithm>
#include <unordered_set>

namespace zelto_expr::ast {

namespace {

// The names met so far sit in a set: a call with many arguments may name
// thousands of variables, and a search of the list for each would be quadratic.
void collect(const Expr& e, std::vector<std::string>& lista, std::unordered_set<std::string>& seen) {
  if (const auto* v = std::get_if<Variable>(&e.nodo)) {
    if (seen.insert(v->nombre).second) lista.push_back(v->nombre);
  } else if (const auto* u = std::get_if<Unaria>(&e.nodo)) {
    collect(*u->operando, lista, seen);
  } else if (const auto* b = std::get_if<Binaria>(&e.nodo)) {
    collect(*b->izquierda, lista, seen);
    collect(*b->derecha, lista, seen);
  } else if (const auto* l = std::get_if<Llamada>(&e.nodo)) {
    for (const Expr& a : l->argumentos) collect(a, lista, seen);
  } else if (const auto* en = std::get_if<En>(&e.nodo)) {
    collect(*en->expresion, lista, seen);
  }
}

// The nodes waiting to be taken apart by the teardown running on this
// thread, or null when none runs.
thread_local std::vector<Expr>* pending_teardown = nullptr;

// Moves the children of `e` out of it, leaving it a shell with none.
void take_children(Expr& e, std::vector<Expr>& out) {
  if (auto* u = std::get_if<Unaria>(&e.nodo)) {
    u->operando.release_into(out);
  } else if (auto* b = std::get_if<Binaria>(&e.nodo)) {
    b->izquierda.release_into(out);
    b->derecha.release_into(out);
  } else if (auto* l = std::get_if<Llamada>(&e.nodo)) {
    for (Expr& a : l->argumentos) out.push_back(std::move(a));
    l->argumentos.clear();
  } else if (auto* en = std::get_if<En>(&e.nodo)) {
    en->expresion.release_into(out);
  }
}

bool is_leaf(const Expr& e) {
  return std::holds_alternative<Numero>(e.nodo) || std::holds_alternative<Variable>(e.nodo);
}

bool drops_inner_nodes(const Box<Expr>& child) {
  return child.sole_owner() && !is_leaf(*child);
}

// Whether dropping `e` the ordinary way would drop nodes below its children:
// only then can it recurse further than one level.
bool drops_deep(const Expr& e) {
  if (const auto* u = std::get_if<Unaria>(&e.nodo)) return drops_inner_nodes(u->operando);
  if (const auto* b = std::get_if<Binaria>(&e.nodo))
    return drops_inner_nodes(b->izquierda) || drops_inner_nodes(b->derecha);
  if (const auto* l = std::get_if<Llamada>(&e.nodo))
    return std::any_of(l->argumentos.begin(), l->argumentos.end(), [](const Expr& a) { return !is_leaf(a); });
  if (const auto* en = std::get_if<En>(&e.nodo)) return drops_inner_nodes(en->expresion);
  return false;
}

}  // namespace

// Inside a teardown a node only hands its children to the running loop; the
// outermost one runs the loop, so the stack stays flat at any depth.
Expr::~Expr() {
  if (is_leaf(*this)) return;
  if (pending_teardown != nullptr) {
    take_children(*this, *pending_teardown);
    return;
  }
  if (!drops_deep(*this)) return;
  std::vector<Expr> pending;
  pending_teardown = &pending;
  take_children(*this, pending);
  while (!pending.empty()) {
    Expr next = std::move(pending.back());
    pending.pop_back();
    take_children(next, pending);
  }
  pending_teardown = nullptr;
}

void Expr::juntar_variables(std::vector<std::string>& lista) const {
  std::unordered_set<std::string> seen(lista.begin(), lista.end());
  collect(*this, lista, seen);
}

std::vector<std::string> Expr::variables_libres() const {
  std::vector<std::string> lista;
  juntar_variables(lista);
  return lista;
}

bool Expr::es_constante() const {
  if (std::holds_alternative<Variable>(nodo)) return false;
  if (const auto* u = std::get_if<Unaria>(&nodo)) return u->operando->es_constante();
  if (const auto* b = std::get_if<Binaria>(&nodo))
    return b->izquierda->es_constante() && b->derecha->es_constante();
  if (const auto* l = std::get_if<Llamada>(&nodo)) {
    return std::all_of(l->argumentos.begin(), l->argumentos.end(),
                       [](const Expr& a) { return a.es_constante(); });
  }
  if (const auto* e = std::get_if<En>(&nodo)) return e->expresion->es_constante();
  return true;
}

bool Expr::operator==(const Expr& other) const {
  return nodo == other.nodo;
}

std::size_t Expr::tamano() const {
  if (const auto* u = std::get_if<Unaria>(&nodo)) return 1 + u->operando->tamano();
  if (const auto* b = std::get_if<Binaria>(&nodo)) return 1 + b->izquierda->tamano() + b->derecha->tamano();
  if (const auto* l = std::get_if<Llamada>(&nodo)) {
    std::size_t n = 1;
    for (const Expr& a : l->argumentos) n += a.tamano();
    return n;
  }
  if (const auto* e = std::get_if<En>(&nodo)) return 1 + e->expresion->tamano();
  return 1;
}

}  // namespace zelto_expr::ast
