#pragma once
// The expression tree: numbers with units, free names, unary and binary
// operators, calls of built-in functions and a trailing conversion into a
// unit. Copies share their children (a write copies only the node it
// changes), so a tree reads as a value; equality is structural (a number
// compares its value as `Valor` does, so 1.0 equals 1.00 and a not-a-number
// equals nothing). Every walk but the teardown recurses once per level; the
// parser keeps the trees it builds within its depth bound.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "zelto_expr/unidad.hpp"
#include "zelto_expr/valor.hpp"

namespace zelto_expr::ast {

enum class OpUn : std::uint8_t {
  Negativo,    // prefix -
  Positivo,    // prefix +, kept in the tree
  Porcentaje,  // postfix %, one hundredth
};
COMPACT_ENUM(OpUn, 3)

enum class OpBin : std::uint8_t {
  Suma,
  Resta,
  Mult,
  Div,
  Resto,  // binary %
  Pot,
  Igual,
  Distinto,
  Menor,
  MenorIgual,
  Mayor,
  MayorIgual,
};
COMPACT_ENUM(OpBin, 12)

// A child node. Copying a box shares the child instead of copying it, so a
// rule that reuses a subtree many times (a derivative, a collected sum) costs
// one count each time, not a copy of the subtree; a write through a shared box
// first copies that one node. Comparing compares the child, so nodes stay
// plain values. A moved-from box is empty and may only be assigned or dropped.
template <class T>
class Box {
 public:
  Box() : p_(std::make_shared<T>()) {}
  Box(T value) : p_(std::make_shared<T>(std::move(value))) {}
  Box(const Box&) = default;
  Box(Box&&) noexcept = default;
  Box& operator=(const Box&) = default;
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *own(); }
  const T& operator*() const { return *p_; }
  T* operator->() { return own(); }
  const T* operator->() const { return p_.get(); }

  friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

  // Whether dropping this box drops its child too.
  bool sole_owner() const { return p_ && p_.use_count() == 1; }
  // Empties the box; a child no other box shares is moved to `out` first.
  void release_into(std::vector<T>& out) {
    if (p_ && p_.use_count() == 1) out.push_back(std::move(*p_));
    p_.reset();
  }

 private:
  T* own() {
    if (p_ && p_.use_count() > 1) p_ = std::make_shared<T>(std::as_const(*p_));
    return p_.get();
  }
  std::shared_ptr<T> p_;
};

// The stored form of a box is its child's.
template <class T>
void compact_write(compact::Writer& w, const Box<T>& box) {
  w.write(*box);
}
template <class T>
void compact_read(compact::Reader& r, Box<T>& box) {
  if (!r.enter()) return;
  r.read(*box);
  r.leave();
}

struct Expr;

// A literal or built-in constant, possibly with its unit already applied.
struct Numero {
  valor::Valor valor;
  bool operator==(const Numero&) const = default;
  COMPACT_FIELDS(valor)
};

// A free name, resolved at evaluation.
struct Variable {
  std::string nombre;
  bool operator==(const Variable&) const = default;
  COMPACT_FIELDS(nombre)
};

struct Unaria {
  OpUn op = OpUn::Negativo;
  Box<Expr> operando;
  bool operator==(const Unaria&) const = default;
  COMPACT_FIELDS(op, operando)
};

struct Binaria {
  OpBin op = OpBin::Suma;
  Box<Expr> izquierda;
  Box<Expr> derecha;
  bool operator==(const Binaria&) const = default;
  COMPACT_FIELDS(op, izquierda, derecha)
};

// A call of a built-in function, under its canonical name.
struct Llamada {
  std::string funcion;
  std::vector<Expr> argumentos;
  bool operator==(const Llamada&) const = default;
  COMPACT_FIELDS(funcion, argumentos)
};

// The value of `expresion` shown in `unidad`.
struct En {
  Box<Expr> expresion;
  unidad::Unidad unidad;
  bool operator==(const En&) const = default;
  COMPACT_FIELDS(expresion, unidad)
};

struct Expr {
  // The stored order: Numero 0, Variable 1, Unaria 2, Binaria 3, Llamada 4, En 5.
  using Nodo = std::variant<Numero, Variable, Unaria, Binaria, Llamada, En>;
  Nodo nodo;

  Expr() = default;
  Expr(Nodo n) : nodo(std::move(n)) {}
  Expr(const Expr&) = default;
  Expr(Expr&&) noexcept = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) noexcept = default;
  // Takes the tree apart without recursing, so that dropping a deep tree
  // needs no more stack than dropping a shallow one.
  ~Expr();

  static Expr numero(valor::Valor v) { return Expr{Numero{std::move(v)}}; }
  static Expr variable(std::string nombre) { return Expr{Variable{std::move(nombre)}}; }
  static Expr unaria(OpUn op, Expr operando) { return Expr{Unaria{op, std::move(operando)}}; }
  static Expr binaria(OpBin op, Expr izquierda, Expr derecha) {
    return Expr{Binaria{op, std::move(izquierda), std::move(derecha)}};
  }
  static Expr llamada(std::string funcion, std::vector<Expr> argumentos) {
    return Expr{Llamada{std::move(funcion), std::move(argumentos)}};
  }
  static Expr en(Expr expresion, unidad::Unidad u) { return Expr{En{std::move(expresion), std::move(u)}}; }

  // Appends each variable name not yet in `lista`, depth-first, left to right.
  void juntar_variables(std::vector<std::string>& lista) const;
  // The free names in order of first appearance, without repeats.
  std::vector<std::string> variables_libres() const;
  bool es_constante() const;
  // The number of nodes.
  std::size_t tamano() const;

  // Not defaulted: a defaulted comparison of this recursive type sends clang
  // into endless instantiation.
  bool operator==(const Expr& other) const;
  COMPACT_FIELDS(nodo)
};

}  // namespace zelto_expr::ast
