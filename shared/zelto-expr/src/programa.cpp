#include "zelto_expr/programa.hpp"

// Sections: the steps and the compiled code; the compiler, node by node;
// running the steps.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "escalar_plano.hpp"
#include "operacion.hpp"
#include "zelto_expr/escalar.hpp"
#include "zelto_expr/eval.hpp"

namespace zelto_expr::programa {

using ast::Expr;
using ast::OpBin;
using ast::OpUn;
using escalar::detail::Fn;
using magnitud::Magnitud;
using valor::Resultado;
using valor::Valor;

namespace {

// ---- The steps ----

// Registers come in two banks of the same numbering: doubles (`f`) for plain
// approximate numbers and values (`g`) for everything else. The first
// double registers hold the variables, one each, so that a step can read a
// variable where it stands.
enum class Op : std::uint8_t {
  Constant,          // f[d] = k
  Load,              // f[d] = the variable `index`
  Negate,            // f[d] = -f[a]
  Percent,           // f[d] = f[a] / k, k being the exact 100 as a double
  Add,               // f[d] = f[a] + f[b], and so on
  Subtract,
  Multiply,
  Divide,
  Power,
  AddConstant,       // f[d] = f[a] + k, and so on
  SubtractConstant,
  MultiplyConstant,
  DivideConstant,    // k is never zero
  ConstantAdd,       // f[d] = k + f[a], and so on
  ConstantSubtract,
  ConstantMultiply,
  ConstantDivide,
  ConstantPower,     // f[d] = k ^ f[a]
  PowerIntegral,     // f[d] = f[a] ^ n, n = `index` as a signed integer
  PowerReal,         // f[d] = f[a] ^ k, k not an integer the exponent rule takes
  Square,            // f[d] = f[a] ^ 2, k = 2
  Elementary,        // f[d] = the elemental function of f[a]
  Call,              // f[d] = function `sub` of f[a] .. f[a + b - 1]
  Box,               // g[d] = the plain number f[a]
  Value,             // g[d] = constants[index], or its error
  Unknown,           // VariableDesconocida, names[index]
  Unary,             // g[d] = OpUn `sub` of g[a]
  Binary,            // g[d] = OpBin `sub` of g[a], g[b]
  CallValues,        // g[d] = function names[index] of g[a] .. g[a + b - 1]
  Present,           // g[d] = g[a] shown in units[index]
};

struct Step {
  Op op = Op::Constant;
  std::uint8_t sub = 0;
  std::uint32_t d = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t index = 0;
  double k = 0;
  const escalar::detail::Elemental* elemental = nullptr;
};

bool on_values(Op op) {
  return op >= Op::Box;
}

// The steps whose `a` (and `b`) name a double register read on its own.
bool reads_a(Op op) {
  return op != Op::Constant && op != Op::Load && op != Op::Call && (op <= Op::Box);
}
bool reads_b(Op op) {
  return op >= Op::Add && op <= Op::Power;
}

bool is_plain_approximate(const Valor& v) {
  return !v.magnitud.es_exacta() && !v.presentacion && v.dimension.es_adimensional();
}

bool is_plain_exact(const Valor& v) {
  return v.magnitud.es_exacta() && !v.presentacion && v.dimension.es_adimensional();
}

}  // namespace

struct Programa::Codigo {
  std::vector<Step> steps;
  std::vector<Resultado> constants;
  std::vector<std::string> names;  // unknown variables and the functions of CallValues
  std::vector<unidad::Unidad> units;
  std::size_t registers = 1;
  std::size_t variables = 0;  // the first registers; the result is in the one after them
  bool values = false;        // some step works on values
  bool plain_result = true;   // the result is a double, not a value
  // A lone square of a variable (a plot's x^2): the variable's position.
  std::uint32_t square_of = 0;
  double two = 2;  // its exponent, kept beside it
};

namespace {

// ---- The compiler ----

enum class Kind : std::uint8_t { Plain, Value };

// A constant sub-expression, evaluated once.
struct Folded {
  Resultado value;
  // The double it stands for where only its double is read.
  std::optional<double> plain;        // a plain approximate number
  std::optional<double> exact_plain;  // a plain exact number, as its nearest double
};

class Compiler {
 public:
  Compiler(Programa::Codigo& code, std::span<const std::string_view> variables)
      : code_(code), variables_(variables) {}

  // Emits the steps that leave the value of `e` in register `d` and says which bank holds it.
  Kind compile(const Expr& e, std::uint32_t d) {
    if (e.es_constante()) return constant(fold(e), d);
    switch (e.nodo.index()) {
      case 1:
        return variable(std::get<ast::Variable>(e.nodo), d);
      case 2:
        return unary(std::get<ast::Unaria>(e.nodo), d);
      case 3:
        return binary(std::get<ast::Binaria>(e.nodo), d);
      case 4:
        return call(std::get<ast::Llamada>(e.nodo), d);
      default:
        return conversion(std::get<ast::En>(e.nodo), d);
    }
  }

 private:
  static Folded fold(const Expr& e) {
    Folded f{eval::evaluar(e, eval::SinVariables{}), std::nullopt, std::nullopt};
    if (f.value && is_plain_approximate(*f.value)) f.plain = f.value->magnitud.a_f64();
    if (f.value && is_plain_exact(*f.value)) f.exact_plain = f.value->magnitud.a_f64();
    return f;
  }

  void emit(Step s) {
    if (reads_a(s.op)) s.a = read(s.a);
    if (reads_b(s.op)) s.b = read(s.b);
    code_.registers = std::max<std::size_t>(code_.registers, std::size_t{s.d} + 1);
    if (loads_.size() <= s.d) loads_.resize(std::size_t{s.d} + 1);
    loads_[s.d] = s.op == Op::Load ? std::optional(code_.steps.size()) : std::nullopt;
    code_.steps.push_back(s);
  }

  // The register a step reads for register r: the variable's own when r was
  // only loaded with it, whose load is then dropped.
  std::uint32_t read(std::uint32_t r) {
    if (r >= loads_.size() || !loads_[r]) return r;
    const std::size_t load = *loads_[r];
    loads_[r].reset();
    unused_.push_back(load);
    return code_.steps[load].index;
  }

 public:
  // Drops the loads whose variables were read where they stand.
  void finish() {
    std::sort(unused_.begin(), unused_.end());
    std::size_t next = 0, kept = 0;
    for (std::size_t i = 0; i < code_.steps.size(); ++i) {
      if (next < unused_.size() && unused_[next] == i) {
        ++next;
        continue;
      }
      code_.steps[kept++] = code_.steps[i];
    }
    code_.steps.resize(kept);
  }

 private:

  Kind constant(const Folded& f, std::uint32_t d) {
    if (f.plain) {
      emit({.op = Op::Constant, .d = d, .k = *f.plain});
      return Kind::Plain;
    }
    return constant_value(f, d);
  }

  // The constant as a value, whatever it is.
  Kind constant_value(const Folded& f, std::uint32_t d) {
    code_.constants.push_back(f.value);
    emit({.op = Op::Value, .d = d, .index = static_cast<std::uint32_t>(code_.constants.size() - 1)});
    return Kind::Value;
  }

  void box(Kind kind, std::uint32_t r) {
    if (kind == Kind::Plain) emit({.op = Op::Box, .d = r, .a = r});
  }

  Kind variable(const ast::Variable& v, std::uint32_t d) {
    for (std::size_t i = 0; i < variables_.size(); ++i) {
      if (variables_[i] == v.nombre) {
        emit({.op = Op::Load, .d = d, .index = static_cast<std::uint32_t>(i)});
        return Kind::Plain;
      }
    }
    code_.names.push_back(v.nombre);
    emit({.op = Op::Unknown, .d = d, .index = static_cast<std::uint32_t>(code_.names.size() - 1)});
    return Kind::Value;
  }

  Kind unary(const ast::Unaria& u, std::uint32_t d) {
    const Kind operand = compile(*u.operando, d);
    if (operand == Kind::Value) {
      emit({.op = Op::Unary, .sub = static_cast<std::uint8_t>(u.op), .d = d, .a = d});
      return Kind::Value;
    }
    if (u.op == OpUn::Negativo) emit({.op = Op::Negate, .d = d, .a = d});
    if (u.op == OpUn::Porcentaje) {
      emit({.op = Op::Percent, .d = d, .a = d, .k = Magnitud::exacta(decimal::Decimal(100)).a_f64()});
    }
    return Kind::Plain;
  }

  static bool computes_on_doubles(OpBin op) {
    return op == OpBin::Suma || op == OpBin::Resta || op == OpBin::Mult || op == OpBin::Div ||
           op == OpBin::Resto || op == OpBin::Pot;
  }

  // The double a constant operand stands as next to a plain approximate
  // number: an approximate one always; an exact one where the operation
  // reads it only as a double (not as a base, whose exactness would decide
  // the form of the power).
  static std::optional<double> as_double(const Folded& f, OpBin op, bool is_left) {
    if (f.plain) return f.plain;
    if (f.exact_plain && op != OpBin::Pot) return f.exact_plain;
    if (f.exact_plain && !is_left) return f.exact_plain;
    return std::nullopt;
  }

  Kind binary(const ast::Binaria& b, std::uint32_t d) {
    const bool on_doubles = computes_on_doubles(b.op);
    if (on_doubles && b.derecha->es_constante()) return with_constant_right(b, fold(*b.derecha), d);
    if (on_doubles && b.izquierda->es_constante()) return with_constant_left(b, fold(*b.izquierda), d);
    const Kind left = compile(*b.izquierda, d);
    const Kind right = compile(*b.derecha, d + 1);
    if (on_doubles && left == Kind::Plain && right == Kind::Plain) {
      if (b.op == OpBin::Resto) {
        emit({.op = Op::Call, .sub = static_cast<std::uint8_t>(Fn::Mod), .d = d, .a = d, .b = 2});
      } else {
        emit({.op = plain_op(b.op), .d = d, .a = d, .b = d + 1});
      }
      return Kind::Plain;
    }
    box(left, d);
    box(right, d + 1);
    return binary_values(b.op, d);
  }

  Kind binary_values(OpBin op, std::uint32_t d) {
    emit({.op = Op::Binary, .sub = static_cast<std::uint8_t>(op), .d = d, .a = d, .b = d + 1});
    return Kind::Value;
  }

  static Op plain_op(OpBin op) {
    switch (op) {
      case OpBin::Suma:
        return Op::Add;
      case OpBin::Resta:
        return Op::Subtract;
      case OpBin::Mult:
        return Op::Multiply;
      case OpBin::Div:
        return Op::Divide;
      default:
        return Op::Power;
    }
  }

  Kind with_constant_right(const ast::Binaria& b, const Folded& right, std::uint32_t d) {
    const Kind left = compile(*b.izquierda, d);
    const auto k = as_double(right, b.op, false);
    if (left == Kind::Plain && k) {
      constant_right(b.op, right, *k, d);
      return Kind::Plain;
    }
    box(left, d);
    constant_value(right, d + 1);
    return binary_values(b.op, d);
  }

  void constant_right(OpBin op, const Folded& right, double k, std::uint32_t d) {
    switch (op) {
      case OpBin::Suma:
        return emit({.op = Op::AddConstant, .d = d, .a = d, .k = k});
      case OpBin::Resta:
        return emit({.op = Op::SubtractConstant, .d = d, .a = d, .k = k});
      case OpBin::Mult:
        return emit({.op = Op::MultiplyConstant, .d = d, .a = d, .k = k});
      case OpBin::Div:
        if (k != 0) return emit({.op = Op::DivideConstant, .d = d, .a = d, .k = k});
        emit({.op = Op::Constant, .d = d + 1, .k = k});
        return emit({.op = Op::Divide, .d = d, .a = d, .b = d + 1});
      case OpBin::Resto:
        emit({.op = Op::Constant, .d = d + 1, .k = k});
        return emit({.op = Op::Call, .sub = static_cast<std::uint8_t>(Fn::Mod), .d = d, .a = d, .b = 2});
      default:
        return constant_exponent(right.value->magnitud, d);
    }
  }

  // The exponent rule of `Magnitud::pow`, decided once on the exponent itself.
  void constant_exponent(const Magnitud& exponent, std::uint32_t d) {
    if (auto n = exponent.entero_exacto()) {
      if (*n == 2) return emit({.op = Op::Square, .d = d, .a = d, .k = 2.0});
      return emit({.op = Op::PowerIntegral, .d = d, .a = d, .index = std::bit_cast<std::uint32_t>(*n)});
    }
    emit({.op = Op::PowerReal, .d = d, .a = d, .k = exponent.a_f64()});
  }

  // The constant reads as nothing until the right side is done: copying it
  // cannot fail, and a constant that is an error ends the node at once.
  Kind with_constant_left(const ast::Binaria& b, const Folded& left, std::uint32_t d) {
    if (!left.value) return constant_value(left, d);
    const Kind right = compile(*b.derecha, d + 1);
    const auto k = as_double(left, b.op, true);
    if (right == Kind::Plain && k) {
      constant_left(b.op, *k, d);
      return Kind::Plain;
    }
    constant_value(left, d);
    box(right, d + 1);
    return binary_values(b.op, d);
  }

  void constant_left(OpBin op, double k, std::uint32_t d) {
    switch (op) {
      case OpBin::Suma:
        return emit({.op = Op::ConstantAdd, .d = d, .a = d + 1, .k = k});
      case OpBin::Resta:
        return emit({.op = Op::ConstantSubtract, .d = d, .a = d + 1, .k = k});
      case OpBin::Mult:
        return emit({.op = Op::ConstantMultiply, .d = d, .a = d + 1, .k = k});
      case OpBin::Div:
        return emit({.op = Op::ConstantDivide, .d = d, .a = d + 1, .k = k});
      case OpBin::Resto:
        emit({.op = Op::Constant, .d = d, .k = k});
        return emit({.op = Op::Call, .sub = static_cast<std::uint8_t>(Fn::Mod), .d = d, .a = d, .b = 2});
      default:
        return emit({.op = Op::ConstantPower, .d = d, .a = d + 1, .k = k});
    }
  }

  Kind call(const ast::Llamada& llamada, std::uint32_t d) {
    const std::size_t count = llamada.argumentos.size();
    std::vector<Kind> kinds(count);
    // Exact plain constants, emitted as values, that may yet stand as doubles: step and double.
    std::vector<std::pair<std::size_t, double>> exact;
    bool plain_or_exact = true;
    for (std::size_t i = 0; i < count; ++i) {
      const Expr& arg = llamada.argumentos[i];
      const auto r = static_cast<std::uint32_t>(d + i);
      if (arg.es_constante()) {
        const Folded f = fold(arg);
        kinds[i] = constant(f, r);
        if (f.exact_plain) exact.emplace_back(code_.steps.size() - 1, *f.exact_plain);
        plain_or_exact = plain_or_exact && (kinds[i] == Kind::Plain || f.exact_plain);
      } else {
        kinds[i] = compile(arg, r);
        plain_or_exact = plain_or_exact && kinds[i] == Kind::Plain;
      }
    }
    const auto fn = escalar::detail::plain_form(llamada.funcion, count);
    if (fn && plain_or_exact && (exact.empty() || escalar::detail::reads_only_doubles(*fn))) {
      for (const auto& [step, x] : exact) code_.steps[step] = {.op = Op::Constant, .d = code_.steps[step].d, .k = x};
      if (const auto* e = count == 1 ? escalar::detail::elemental(*fn) : nullptr) {
        emit({.op = Op::Elementary, .d = d, .a = d, .elemental = e});
      } else {
        emit({.op = Op::Call, .sub = static_cast<std::uint8_t>(*fn), .d = d, .a = d, .b = static_cast<std::uint32_t>(count)});
      }
      return Kind::Plain;
    }
    for (std::size_t i = 0; i < count; ++i) box(kinds[i], static_cast<std::uint32_t>(d + i));
    code_.names.push_back(llamada.funcion);
    emit({.op = Op::CallValues,
          .d = d,
          .a = d,
          .b = static_cast<std::uint32_t>(count),
          .index = static_cast<std::uint32_t>(code_.names.size() - 1)});
    return Kind::Value;
  }

  Kind conversion(const ast::En& en, std::uint32_t d) {
    box(compile(*en.expresion, d), d);
    code_.units.push_back(en.unidad);
    emit({.op = Op::Present, .d = d, .a = d, .index = static_cast<std::uint32_t>(code_.units.size() - 1)});
    return Kind::Value;
  }

  Programa::Codigo& code_;
  std::span<const std::string_view> variables_;
  std::vector<std::optional<std::size_t>> loads_;  // by register: the load that last wrote it
  std::vector<std::size_t> unused_;                // loads to drop
};

// ---- Running the steps ----

using Failure = std::optional<error::ErrorZelto>;

// x·x when it is sure to be the double the library's pow(x, 2) gives.
// glibc documents pow's worst error as ulperr_exp + |y·ln x|·relerr_log·2^53
// units in the last place (ulp), with ulperr_exp = 0.511 and relerr_log =
// 1.5·2^-68 on processors without a fused multiply-add (0.509 and 1.3·2^-68
// with one): the result is the rounding of an inner value that lies within
// e = 0.011 + |ln x²|·1.5·2^-15 ulp of x². Let p be the double nearest x² and
// s the spacing of the doubles on the side of p where x² lies (x²'s own ulp,
// also when p is a power of two and x² below it). For p in [2^k, 2^(k+1)),
// |ln x²| ≤ max(|k|, |k+1|)·ln 2, which bounds e for the whole binade; with
// b = 0.4993 - e there, |x² - p| < b·s puts the inner value nearer p than
// half of s (by 0.0007 of s at least) and pow rounds it to p. That test is
// one fused multiply-add: p + (x² - p)·w, with w the double nearest 0.5/b,
// rounds back to p exactly when |x² - p|·w is below half of s (or half of s,
// rounding to an even p), that is when |x² - p| < b·s·(1 + 2^-52) at most, w
// being 0.5/b within 2^-53 of itself: still short of the bound. Nearer the
// midpoint, and for squares outside 2^±64 or not finite (a not-a-number never
// equals itself, and w is not-a-number there), pow itself answers. The
// residual x² - p is exact within that range. `two` comes from the program,
// so that no compiler turns this pow into the product.
//
// Out of line, so that the sure case saves no registers.
[[gnu::noinline, gnu::cold]] double square_by_pow(double x, double two) {
  return Magnitud::canonical(std::pow(x, two));
}

// w of the bound above by the exponent bits of p, one load per square.
struct SquareWidening {
  static constexpr int FROM = -64;  // binades of p trusted: [2^FROM, 2^UNTIL)
  static constexpr int UNTIL = 64;
  static constexpr double LN_2 = 0.6931471805599453;

  constexpr SquareWidening() {
    for (int bits = 0; bits < 2048; ++bits) {
      const int k = bits - 1023;
      if (k < FROM || k >= UNTIL) {
        by_exponent[bits] = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      const int farthest = std::max(k < 0 ? -k : k, k + 1 < 0 ? -(k + 1) : k + 1);
      const double e = 0.011 + farthest * LN_2 * 1.5 / 32768;
      by_exponent[bits] = 0.5 / (0.4993 - e);
    }
  }
  double by_exponent[2048] = {};
};
constexpr SquareWidening SQUARE_WIDENING;
static_assert(0.5 / SQUARE_WIDENING.by_exponent[1023] > 0.4882);  // [1, 2)
static_assert(0.5 / SQUARE_WIDENING.by_exponent[1023 + 63] > 0.4862);

// Whether p = x·x is the double pow(x, 2) gives, by the bound above; inlined
// into callers built for processors with a fused multiply-add (an exact
// residual in one instruction) and for those without (libm's, as exact).
// A not-a-number p may carry the sign bit, hence the mask.
[[gnu::always_inline]] inline bool product_is_pow(double x, double p) {
  const double residual = std::fma(x, x, -p);
  const double widen = SQUARE_WIDENING.by_exponent[(std::bit_cast<std::uint64_t>(p) >> 52) & 0x7ff];
  return std::fma(residual, widen, p) == p;
}

[[gnu::always_inline]] inline double certain_square(double x, double two) {
  const double p = x * x;
  if (product_is_pow(x, p)) [[likely]]
    return p;
  return square_by_pow(x, two);
}

// Built twice, for processors with a fused multiply-add and for those without.
[[gnu::target_clones("fma", "default")]] double square_step(double x, double two) {
  return certain_square(x, two);
}

Failure fails(error::ErrorZelto e) {
  return Failure(std::move(e));
}

bool failed(Failure& failure, error::ErrorZelto e) {
  failure = std::move(e);
  return false;
}

// One step on doubles; false, with the failure, when it fails.
[[gnu::always_inline]] inline bool double_step(const Step& s, std::span<const double> in, double* f,
                                               Failure& failure) {
  switch (s.op) {
    case Op::Constant:
      f[s.d] = s.k;
      return true;
    case Op::Load:
      f[s.d] = in[s.index];
      return true;
    case Op::Negate:
      f[s.d] = -f[s.a];
      return true;
    case Op::Percent:
      f[s.d] = f[s.a] / s.k;
      return true;
    case Op::Add:
      f[s.d] = f[s.a] + f[s.b];
      return true;
    case Op::Subtract:
      f[s.d] = f[s.a] - f[s.b];
      return true;
    case Op::Multiply:
      f[s.d] = f[s.a] * f[s.b];
      return true;
    case Op::Divide:
      // Zero of either sign; a not-a-number divisor is not zero.
      if (f[s.b] == 0) return failed(failure, error::DivisionPorCero{});
      f[s.d] = f[s.a] / f[s.b];
      return true;
    case Op::Power: {
      auto m = Magnitud::aproximada(f[s.a]).pow(Magnitud::aproximada(f[s.b]));
      if (!m) return failed(failure, m.error());
      f[s.d] = m->a_f64();
      return true;
    }
    case Op::AddConstant:
      f[s.d] = f[s.a] + s.k;
      return true;
    case Op::SubtractConstant:
      f[s.d] = f[s.a] - s.k;
      return true;
    case Op::MultiplyConstant:
      f[s.d] = f[s.a] * s.k;
      return true;
    case Op::DivideConstant:
      f[s.d] = f[s.a] / s.k;
      return true;
    case Op::ConstantAdd:
      f[s.d] = s.k + f[s.a];
      return true;
    case Op::ConstantSubtract:
      f[s.d] = s.k - f[s.a];
      return true;
    case Op::ConstantMultiply:
      f[s.d] = s.k * f[s.a];
      return true;
    case Op::ConstantDivide:
      if (f[s.a] == 0) return failed(failure, error::DivisionPorCero{});
      f[s.d] = s.k / f[s.a];
      return true;
    case Op::ConstantPower: {
      auto m = Magnitud::aproximada(s.k).pow(Magnitud::aproximada(f[s.a]));
      if (!m) return failed(failure, m.error());
      f[s.d] = m->a_f64();
      return true;
    }
    case Op::PowerIntegral: {
      auto m = Magnitud::aproximada(f[s.a]).pow_entero(std::bit_cast<std::int32_t>(s.index));
      if (!m) return failed(failure, m.error());
      f[s.d] = m->a_f64();
      return true;
    }
    case Op::PowerReal: {
      // The non-integral branch of Magnitud::pow.
      const double r = std::pow(f[s.a], s.k);
      if (std::isnan(r)) return failed(failure, error::FueraDeDominio{"^"});
      f[s.d] = r;
      return true;
    }
    case Op::Square:
      f[s.d] = square_step(f[s.a], s.k);
      return true;
    case Op::Elementary: {
      escalar::detail::Fallo fallo;
      if (s.elemental->aplicar(f[s.a], f[s.d], fallo)) return true;
      return failed(failure, fallo.error());
    }
    case Op::Call: {
      escalar::detail::Fallo fallo;
      if (escalar::detail::apply_plain(static_cast<Fn>(s.sub), std::span<const double>(f + s.a, s.b), f[s.d],
                                       fallo)) {
        return true;
      }
      return failed(failure, fallo.error());
    }
    default:
      return true;
  }
}

// Runs every step in order: the order in which the tree evaluator meets the
// nodes, so the first failure is the same one.
[[gnu::always_inline]] inline void load_variables(std::span<const double> in, double* f) {
  // Mostly one variable: a plain store, not a call to copy memory.
  if (in.size() == 1) {
    f[0] = in[0];
  } else {
    std::copy(in.begin(), in.end(), f);
  }
}

[[gnu::always_inline]] inline Failure run_doubles(const Programa::Codigo& code, std::span<const double> in, double* f) {
  load_variables(in, f);
  Failure failure;
  for (const Step& s : code.steps) {
    if (!double_step(s, in, f, failure)) return failure;
  }
  return failure;
}

Failure run(const Programa::Codigo& code, std::span<const double> in, double* f, Valor* g) {
  if (!code.values) return run_doubles(code, in, f);
  load_variables(in, f);
  Failure failure;
  for (const Step& s : code.steps) {
    if (!on_values(s.op)) {
      if (!double_step(s, in, f, failure)) return failure;
      continue;
    }
    switch (s.op) {
      case Op::Box:
        g[s.d] = Valor::numero(Magnitud::aproximada(f[s.a]));
        break;
      case Op::Value: {
        const Resultado& r = code.constants[s.index];
        if (!r) return fails(r.error());
        g[s.d] = *r;
        break;
      }
      case Op::Unknown:
        return fails(error::VariableDesconocida{code.names[s.index]});
      case Op::Unary: {
        auto r = eval::detail::apply_unary(static_cast<OpUn>(s.sub), g[s.a]);
        if (!r) return fails(std::move(r).error());
        g[s.d] = std::move(*r);
        break;
      }
      case Op::Binary: {
        auto r = eval::detail::apply_binary(static_cast<OpBin>(s.sub), g[s.a], g[s.b]);
        if (!r) return fails(std::move(r).error());
        g[s.d] = std::move(*r);
        break;
      }
      case Op::CallValues: {
        auto r = escalar::aplicar(code.names[s.index], std::span<const Valor>(g + s.a, s.b));
        if (!r) return fails(std::move(r).error());
        g[s.d] = std::move(*r);
        break;
      }
      case Op::Present: {
        auto r = g[s.a].presentar_en(code.units[s.index]);
        if (!r) return fails(std::move(r).error());
        g[s.d] = std::move(*r);
        break;
      }
      default:
        break;
    }
  }
  return failure;
}

constexpr std::size_t ON_STACK = 64;

// Registers for one evaluation: doubles on the stack while they fit.
class Registers {
 public:
  explicit Registers(const Programa::Codigo& code) {
    if (code.registers > ON_STACK) heap_.resize(code.registers);
    if (code.values) values_.resize(code.registers);
  }
  double* doubles() { return heap_.empty() ? stack_ : heap_.data(); }
  Valor* values() { return values_.data(); }

 private:
  double stack_[ON_STACK];
  std::vector<double> heap_;
  std::vector<Valor> values_;
};

[[noreturn, gnu::cold, gnu::noinline]] void wrong_inputs() {
  std::fputs("zelto-expr: a program evaluated with another number of variables than it was compiled for\n", stderr);
  std::abort();
}

void check_inputs(const Programa::Codigo& code, std::span<const double> valores) {
  if (valores.size() != code.variables) wrong_inputs();
}

// The double of a dimensionless result, not-a-number otherwise.
[[gnu::noinline]] double f64_of(const Resultado& r) {
  if (!r || !r->dimension.es_adimensional()) return std::numeric_limits<double>::quiet_NaN();
  return r->magnitud.a_f64();
}

Resultado evaluate(const Programa::Codigo& code, std::span<const double> valores) {
  check_inputs(code, valores);
  Registers registers(code);
  if (auto e = run(code, valores, registers.doubles(), registers.values())) return std::unexpected(std::move(*e));
  const std::size_t result = code.variables;
  if (code.plain_result) return Valor::numero(Magnitud::aproximada(registers.doubles()[result]));
  return std::move(registers.values()[result]);
}

double sample_steps(const Programa::Codigo& code, std::span<const double> valores) {
  check_inputs(code, valores);
  // A plot's usual formula: doubles only, few registers.
  if (!code.values && code.registers <= ON_STACK) {
    double f[ON_STACK];
    return run_doubles(code, valores, f) ? std::numeric_limits<double>::quiet_NaN()
                                         : Magnitud::canonical(f[code.variables]);
  }
  return f64_of(evaluate(code, valores));
}

// A lone square, built for each kind of processor: one call per sample, no
// step loop, no register set-up.
[[gnu::target("fma")]] double sample_square_fma(const Programa::Codigo& code, std::span<const double> valores) {
  check_inputs(code, valores);
  return certain_square(valores[code.square_of], code.two);
}

double sample_square(const Programa::Codigo& code, std::span<const double> valores) {
  check_inputs(code, valores);
  return certain_square(valores[code.square_of], code.two);
}

bool is_lone_square(const Programa::Codigo& code) {
  return code.steps.size() == 1 && code.steps[0].op == Op::Square && code.steps[0].a < code.variables &&
         code.steps[0].d == code.variables;
}

// ---- Many values of one variable at once ----

// Values per block: each step runs over a block, so its dispatch is paid once
// per block; a fixed count lets the compiler vectorise the plain steps.
constexpr std::size_t BLOCK = 64;

// The squares of a block, each the double the per-value square gives: the
// product and its check over the whole block, then pow for the flagged ones.
// `out` may be `x` itself.
[[gnu::always_inline]] inline void certain_squares(const double* x, double* out, double two) {
  double squares[BLOCK];
  std::uint64_t doubtful[BLOCK];
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < BLOCK; ++i) {
    const double p = x[i] * x[i];
    squares[i] = p;
    doubtful[i] = product_is_pow(x[i], p) ? 0 : 1;
    any |= doubtful[i];
  }
  if (any != 0) [[unlikely]] {
    for (std::size_t i = 0; i < BLOCK; ++i) {
      if (doubtful[i]) squares[i] = square_by_pow(x[i], two);
    }
  }
  std::copy(squares, squares + BLOCK, out);
}

// Raw pointers, not spans: clang leaves the span iterators a cloned function uses
// undefined when it builds the clones.
[[gnu::target_clones("fma", "default")]] void square_blocks(const double* xs, double* out, std::size_t n,
                                                            double two) {
  const std::size_t whole = n / BLOCK * BLOCK;
  for (std::size_t start = 0; start < whole; start += BLOCK) certain_squares(xs + start, out + start, two);
  if (whole == n) return;
  // The tail through a full block, padded with ones (squares that need no pow).
  double x[BLOCK];
  std::fill(x, x + BLOCK, 1.0);
  double squares[BLOCK];
  std::copy(xs + whole, xs + n, x);
  certain_squares(x, squares, two);
  std::copy(squares, squares + (n - whole), out + whole);
}

// The double registers of a block: register r's values at `r * BLOCK`; the
// variable's register is read where the caller's values stand.
class BlockRegisters {
 public:
  explicit BlockRegisters(const Programa::Codigo& code)
      : storage_(code.registers * BLOCK), registers_(code.registers) {
    for (std::size_t r = 0; r < registers_.size(); ++r) registers_[r] = &storage_[r * BLOCK];
  }
  double* operator[](std::uint32_t r) { return registers_[r]; }
  // No step writes the variable's register: they write above the variables.
  void read_variable_at(const double* values) { registers_[0] = const_cast<double*>(values); }

 private:
  std::vector<double> storage_;
  std::vector<double*> registers_;
};

// Every lane of d from the same lanes of the step's operands: into a block of
// its own first, which the operands cannot overlap, so the loop vectorises.
template <class F>
[[gnu::always_inline]] inline void all_lanes(double* d, F&& f) {
  double t[BLOCK];
  for (std::size_t i = 0; i < BLOCK; ++i) t[i] = f(i);
  std::copy(t, t + BLOCK, d);
}

// One lane of a step that may fail; the lane is marked failed.
template <class F>
[[gnu::always_inline]] inline void each_lane(bool* lane_failed, F&& f) {
  for (std::size_t i = 0; i < BLOCK; ++i) {
    if (!lane_failed[i] && !f(i)) lane_failed[i] = true;
  }
}

double power_of(double base, double exponent, bool& ok) {
  auto m = Magnitud::aproximada(base).pow(Magnitud::aproximada(exponent));
  ok = m.has_value();
  return ok ? m->a_f64() : 0;
}

// One step over a block. A failed lane is only marked: the steps after it
// compute on, and its result is a not-a-number, as the per-value run that
// stops at its first failure answers.
void block_step(const Step& s, BlockRegisters& f, bool* lane_failed) {
  double* d = f[s.d];
  const double* a = reads_a(s.op) ? f[s.a] : nullptr;
  const double* b = reads_b(s.op) ? f[s.b] : nullptr;
  const double k = s.k;
  switch (s.op) {
    case Op::Constant:
      return std::fill(d, d + BLOCK, k);
    case Op::Load:
      return all_lanes(d, [&](std::size_t i) { return f[s.index][i]; });
    case Op::Negate:
      return all_lanes(d, [&](std::size_t i) { return -a[i]; });
    case Op::Percent:
    case Op::DivideConstant:
      return all_lanes(d, [&](std::size_t i) { return a[i] / k; });
    case Op::Add:
      return all_lanes(d, [&](std::size_t i) { return a[i] + b[i]; });
    case Op::Subtract:
      return all_lanes(d, [&](std::size_t i) { return a[i] - b[i]; });
    case Op::Multiply:
      return all_lanes(d, [&](std::size_t i) { return a[i] * b[i]; });
    case Op::Divide:
      for (std::size_t i = 0; i < BLOCK; ++i) lane_failed[i] |= b[i] == 0;
      return all_lanes(d, [&](std::size_t i) { return a[i] / b[i]; });
    case Op::AddConstant:
      return all_lanes(d, [&](std::size_t i) { return a[i] + k; });
    case Op::SubtractConstant:
      return all_lanes(d, [&](std::size_t i) { return a[i] - k; });
    case Op::MultiplyConstant:
      return all_lanes(d, [&](std::size_t i) { return a[i] * k; });
    case Op::ConstantAdd:
      return all_lanes(d, [&](std::size_t i) { return k + a[i]; });
    case Op::ConstantSubtract:
      return all_lanes(d, [&](std::size_t i) { return k - a[i]; });
    case Op::ConstantMultiply:
      return all_lanes(d, [&](std::size_t i) { return k * a[i]; });
    case Op::ConstantDivide:
      for (std::size_t i = 0; i < BLOCK; ++i) lane_failed[i] |= a[i] == 0;
      return all_lanes(d, [&](std::size_t i) { return k / a[i]; });
    case Op::Power:
      return each_lane(lane_failed, [&](std::size_t i) {
        bool ok;
        d[i] = power_of(a[i], b[i], ok);
        return ok;
      });
    case Op::ConstantPower:
      return each_lane(lane_failed, [&](std::size_t i) {
        bool ok;
        d[i] = power_of(k, a[i], ok);
        return ok;
      });
    case Op::PowerIntegral:
      return each_lane(lane_failed, [&](std::size_t i) {
        auto m = Magnitud::aproximada(a[i]).pow_entero(std::bit_cast<std::int32_t>(s.index));
        if (m) d[i] = m->a_f64();
        return m.has_value();
      });
    case Op::PowerReal:
      for (std::size_t i = 0; i < BLOCK; ++i) {
        d[i] = std::pow(a[i], k);
        lane_failed[i] |= std::isnan(d[i]);
      }
      return;
    case Op::Square:
      return square_blocks(a, d, BLOCK, k);
    case Op::Elementary:
      return each_lane(lane_failed, [&](std::size_t i) {
        escalar::detail::Fallo fallo;
        return s.elemental->aplicar(a[i], d[i], fallo);
      });
    case Op::Call: {
      // The arguments of one lane side by side, as the function reads them.
      double args[ON_STACK];
      return each_lane(lane_failed, [&](std::size_t i) {
        for (std::uint32_t j = 0; j < s.b; ++j) args[j] = f[s.a + j][i];
        escalar::detail::Fallo fallo;
        return escalar::detail::apply_plain(static_cast<Fn>(s.sub), std::span<const double>(args, s.b), d[i],
                                            fallo);
      });
    }
    default:
      return;
  }
}

// The steps over one block of x; the first n results are kept.
void run_block(const Programa::Codigo& code, BlockRegisters& f, const double* x, std::size_t n, double* out) {
  f.read_variable_at(x);
  bool lane_failed[BLOCK] = {};
  for (const Step& s : code.steps) block_step(s, f, lane_failed);
  const double* result = f[static_cast<std::uint32_t>(code.variables)];
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = lane_failed[i] ? std::numeric_limits<double>::quiet_NaN() : Magnitud::canonical(result[i]);
  }
}

void run_blocks(const Programa::Codigo& code, std::span<const double> xs, std::span<double> out) {
  BlockRegisters f(code);
  const std::size_t whole = xs.size() / BLOCK * BLOCK;
  for (std::size_t start = 0; start < whole; start += BLOCK) {
    run_block(code, f, &xs[start], BLOCK, &out[start]);
  }
  if (whole == xs.size()) return;
  // The tail as a full block padded with zeros, whose results are dropped.
  double x[BLOCK] = {};
  std::copy(xs.begin() + static_cast<std::ptrdiff_t>(whole), xs.end(), x);
  run_block(code, f, x, xs.size() - whole, &out[whole]);
}

using SampleOne = double (*)(const Programa::Codigo&, std::span<const double>);

void sample_many(const Programa::Codigo& code, SampleOne sample, std::span<const double> xs,
                 std::span<double> out) {
  if (code.variables != 1 || out.size() != xs.size()) wrong_inputs();
  if (is_lone_square(code)) return square_blocks(xs.data(), out.data(), xs.size(), code.two);
  // Doubles only: block by block; a value step, or more registers than a
  // call's argument list may take, value by value.
  if (!code.values && code.registers <= ON_STACK) return run_blocks(code, xs, out);
  for (std::size_t i = 0; i < xs.size(); ++i) out[i] = sample(code, xs.subspan(i, 1));
}


}  // namespace

Programa Programa::compilar(const ast::Expr& arbol, std::span<const std::string_view> variables) {
  auto code = std::make_shared<Codigo>();
  code->variables = variables.size();
  Compiler compiler(*code, variables);
  const Kind root = compiler.compile(arbol, static_cast<std::uint32_t>(variables.size()));
  compiler.finish();
  code->plain_result = root == Kind::Plain;
  code->values = std::any_of(code->steps.begin(), code->steps.end(), [](const Step& s) { return on_values(s.op); });
  if (!is_lone_square(*code)) return Programa(std::move(code), sample_steps);
  code->square_of = code->steps[0].a;
  code->two = code->steps[0].k;
  return Programa(std::move(code), __builtin_cpu_supports("fma") ? sample_square_fma : sample_square);
}

void Programa::evaluar_f64_lote(std::span<const double> xs, std::span<double> resultados) const {
  sample_many(*codigo_, sample_, xs, resultados);
}

Resultado Programa::evaluar(std::span<const double> valores) const {
  return evaluate(*codigo_, valores);
}

}  // namespace zelto_expr::programa
