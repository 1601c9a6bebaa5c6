/*
 * Works out the value of a formula tree, reading cells through a resolver and calling functions
 * through a library. The tree walk evaluates operands first, left before right, and hands their
 * values to combine or apply_unary, which pass errors on, coerce and calculate. Limits on depth
 * and on the cells read through ranges turn the whole result into #NUM! or #REF!. Trees without
 * calls can also be flattened into postfix steps and run on a value stack; both ways share the
 * operator code, so a change there reaches both.
 */
#include <compare>
#include <memory>
#include <optional>
#include <vector>

#include "narvo_core/formula/eval.hpp"
#include "narvo_core/formula/parse.hpp"
#include "overloaded/overloaded.hpp"
#include "unicode/unicode.hpp"
#include "zelto_expr/magnitud.hpp"

namespace narvo_core::formula::eval {

using ast::BinaryOp;
using ast::FormulaArg;
using ast::FormulaExpr;
using ast::UnaryOp;
using decimal::Decimal;
using value::SheetError;
using value::SheetValue;
using zelto_expr::magnitud::Magnitud;

namespace {

const SheetError* error_of(const SheetValue& v) {
  const auto* e = std::get_if<SheetValue::Error>(&v.kind);
  return e ? &e->error : nullptr;
}

SheetValue number_or(std::optional<Decimal> n, SheetError otherwise) {
  if (n) return SheetValue(*n);
  return SheetValue(otherwise);
}

// The exact value of a quantity result, when it is one.
std::optional<Decimal> exact_of(const zelto_expr::magnitud::Resultado& r) {
  // Nothing comes back in two cases: the operation failed, or it succeeded in a form other than
  // Exacta. A caller that must tell them apart, such as divide, looks at the result first.
  if (!r || !r->es_exacta()) return std::nullopt;
  return std::get<zelto_expr::magnitud::Exacta>(r->forma()).valor;
}

// ---- Ordering of values --------------------------------------------------

int kind_rank(const SheetValue& v) {
  // The order between different kinds, whatever their contents: a number is below a text, a text
  // below a bool. Empty ranks lowest, which counts only against texts and bools, since
  // compare_values takes it as 0 against a number.
  return std::visit(overloaded::Overloaded{
                        [](const SheetValue::Empty&) { return 0; },
                        [](const SheetValue::Number&) { return 1; },
                        [](const SheetValue::Text&) { return 2; },
                        [](const SheetValue::Bool&) { return 3; },
                        [](const SheetValue::Error&) { return 4; },
                    },
                    v.kind);
}

std::weak_ordering compare_values(const SheetValue& a, const SheetValue& b) {
  const bool a_empty = std::holds_alternative<SheetValue::Empty>(a.kind);
  const bool b_empty = std::holds_alternative<SheetValue::Empty>(b.kind);
  const auto* an = std::get_if<SheetValue::Number>(&a.kind);
  const auto* bn = std::get_if<SheetValue::Number>(&b.kind);
  // An empty cell counts as 0 against a number.
  if (a_empty && b_empty) return std::weak_ordering::equivalent;
  if (a_empty && bn) return Decimal() <=> bn->value;
  if (an && b_empty) return an->value <=> Decimal();
  // Past this line both sides are of the same kind, so the std::get calls below cannot throw.
  if (a.kind.index() != b.kind.index()) return kind_rank(a) <=> kind_rank(b);
  if (an) return an->value <=> bn->value;
  if (const auto* at = std::get_if<SheetValue::Text>(&a.kind)) {
    // Case-blind: both lower-cased, then compared as UTF-8 bytes.
    const int c =
        unicode::to_lower(at->value).compare(unicode::to_lower(std::get<SheetValue::Text>(b.kind).value));
    return c < 0   ? std::weak_ordering::less
           : c > 0 ? std::weak_ordering::greater
                   : std::weak_ordering::equivalent;
  }
  if (const auto* ab = std::get_if<SheetValue::Bool>(&a.kind))
    return ab->value <=> std::get<SheetValue::Bool>(b.kind).value;
  // Two errors would land here as equal, but combine returns an error operand before it compares.
  return std::weak_ordering::equivalent;
}

bool comparison_holds(BinaryOp op, std::weak_ordering order) {
  switch (op) {
    case BinaryOp::Eq:
      return order == 0;
    case BinaryOp::Ne:
      return order != 0;
    case BinaryOp::Lt:
      return order < 0;
    case BinaryOp::Le:
      return order <= 0;
    case BinaryOp::Gt:
      return order > 0;
    // Stands for >=, so only the six comparison operators may be passed in.
    default:
      return order >= 0;
  }
}

// ---- Arithmetic ----------------------------------------------------------

// The integer power through the decimal's own squaring. A negative power is
// 1 over the positive one only when that kept every digit; otherwise 1/a is
// raised, since 1 over a rounded power is far off (0.5^-88 would come out
// 312500000000000000000000000 instead of 2^88).
SheetValue integer_power(const Decimal& a, std::int64_t n) {
  if (n >= 0) return number_or(a.checked_pow(static_cast<std::uint64_t>(n)), SheetError::Num);
  // A negative power of 0 would need 1/0; here that is #NUM!, not the #DIV/0! of a plain division.
  if (a.is_zero()) return SheetValue(SheetError::Num);
  // Negated as unsigned, since -n overflows for the lowest int64: -9223372036854775808 becomes
  // 9223372036854775808.
  const std::uint64_t positive = 0 - static_cast<std::uint64_t>(n);
  // For a = 2 and n = -3 the exact power is 8, and a single division gives 0.125.
  if (auto p = a.pow_exact(positive)) return number_or(Decimal(1).checked_div(*p), SheetError::Num);
  auto inverse = Decimal(1).checked_div(a);
  if (!inverse) return SheetValue(SheetError::Num);
  return number_or(inverse->checked_pow(positive), SheetError::Num);
}

// Whole exponents only, so 4^0.5 is #NUM!. The quantity type is tried first and its result taken
// when exact; otherwise the exponent must fit a signed 64-bit integer and integer_power takes
// over.
SheetValue power(const Decimal& a, const Decimal& b) {
  if (!b.fract().is_zero()) return SheetValue(SheetError::Num);
  if (auto exact = exact_of(Magnitud::exacta(a).pow(Magnitud::exacta(b)))) return SheetValue(*exact);
  auto n = b.to_i64();
  if (!n) return SheetValue(SheetError::Num);
  return integer_power(a, *n);
}

// A zero divisor is caught first, so it alone gives #DIV/0! and later failures give #NUM!. A
// quotient that is valid but not exact is divided again as decimals.
SheetValue divide(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) return SheetValue(SheetError::DivZero);
  auto quotient = Magnitud::exacta(a).div(Magnitud::exacta(b));
  if (!quotient) return SheetValue(SheetError::Num);
  if (auto exact = exact_of(quotient)) return SheetValue(*exact);
  return number_or(a.checked_div(b), SheetError::Num);
}

// An overflowing sum, difference or product is #NUM!.
SheetValue arithmetic(BinaryOp op, const Decimal& a, const Decimal& b) {
  const Magnitud x = Magnitud::exacta(a), y = Magnitud::exacta(b);
  switch (op) {
    case BinaryOp::Add:
      return number_or(exact_of(x.suma(y)), SheetError::Num);
    case BinaryOp::Sub:
      return number_or(exact_of(x.resta(y)), SheetError::Num);
    case BinaryOp::Mul:
      return number_or(exact_of(x.mult(y)), SheetError::Num);
    case BinaryOp::Div:
      return divide(a, b);
    // combine sends only the five arithmetic operators here, which leaves the power for the
    // default.
    default:
      return power(a, b);
  }
}

SheetValue combine(BinaryOp op, const SheetValue& left, const SheetValue& right) {
  // The left error wins: #DIV/0! + #REF! is #DIV/0!. Both checks come ahead of the operator, so
  // comparing or joining an error gives the error as well, not a bool or its text.
  if (const SheetError* e = error_of(left)) return SheetValue(*e);
  if (const SheetError* e = error_of(right)) return SheetValue(*e);
  switch (op) {
    case BinaryOp::Eq:
    case BinaryOp::Ne:
    case BinaryOp::Lt:
    case BinaryOp::Le:
    case BinaryOp::Gt:
    case BinaryOp::Ge:
      return SheetValue(SheetValue::Bool{comparison_holds(op, compare_values(left, right))});
    case BinaryOp::Concat:
      // Display text is normalised, so 2.50 & "x" gives 2.5x.
      return SheetValue(SheetValue::Text{left.to_display_string() + right.to_display_string()});
    default:
      break;
  }
  // Only arithmetic coerces its operands: the text "3" plus 1 is 4, whereas "3" compared with 1
  // goes by kind. Text that is no number ends in #VALUE!.
  auto a = left.to_number();
  if (!a) return SheetValue(a.error());
  auto b = right.to_number();
  if (!b) return SheetValue(b.error());
  return arithmetic(op, *a, *b);
}

SheetValue apply_unary(UnaryOp op, const SheetValue& operand) {
  // An error operand comes back out of to_number as itself. Even the plus sign coerces: +TRUE is
  // 1, and + before an empty cell is 0.
  auto n = operand.to_number();
  if (!n) return SheetValue(n.error());
  switch (op) {
    case UnaryOp::Neg:
      return SheetValue(n->negated());
    case UnaryOp::Plus:
      return SheetValue(*n);
    case UnaryOp::Percent:
      return number_or(n->checked_div(Decimal(100)), SheetError::Num);
  }
  return SheetValue(*n);
}

// reads_too_many_cells looks only at call arguments, so run_arg needs this check for a range that
// is itself the root.
bool is_oversized_range(const FormulaExpr& node) {
  const auto* r = std::get_if<FormulaExpr::Range>(&node.kind);
  return r && cell_count(r->range) > MAX_RANGE_CELLS;
}

// Whether evaluating `root` would read more than MAX_RANGE_CELLS cells
// through ranges: every range argument of every call at any depth counts,
// since each is read once whatever the library does with it. Known before
// any cell is read, so nested copies of a large range cost nothing. Walked
// without recursion: a tree built by hand may be deeper than any bound.
bool reads_too_many_cells(const FormulaExpr& root) {
  std::uint64_t cells = 0;
  std::vector<const FormulaExpr*> pending{&root};
  auto push = [&](const std::unique_ptr<FormulaExpr>& child) {
    if (child) pending.push_back(child.get());
  };
  while (!pending.empty()) {
    const FormulaExpr& node = *pending.back();
    pending.pop_back();
    if (const auto* u = std::get_if<FormulaExpr::Unary>(&node.kind)) {
      push(u->operand);
    } else if (const auto* b = std::get_if<FormulaExpr::Binary>(&node.kind)) {
      push(b->left);
      push(b->right);
    } else if (const auto* c = std::get_if<FormulaExpr::Call>(&node.kind)) {
      // A range used as an operand is not counted, because eval makes it #VALUE! without reading
      // it.
      for (const FormulaExpr& a : c->args) {
        const auto* r = std::get_if<FormulaExpr::Range>(&a.kind);
        if (!r) {
          pending.push_back(&a);
          continue;
        }
        const std::uint64_t count = cell_count(r->range);
        // `cells` never exceeds the bound, so the subtraction cannot go below zero, while adding
        // first might wrap round. Under a bound of 100, ranges of 60 and 40 cells pass and one
        // more cell fails.
        if (count > MAX_RANGE_CELLS - cells) return true;
        cells += count;
      }
    }
  }
  return false;
}

// ---- The walk ------------------------------------------------------------

// Recursion is bounded by MAX_DEPTH, which no parsed tree exceeds; a deeper
// tree stops the whole evaluation with #NUM!.
class Evaluator {
 public:
  // Keeps references to both arguments, which must outlive it. The flags are never reset, so an
  // Evaluator serves a single run.
  Evaluator(const CellResolver& cells, const FunctionLibrary& library) : cells_(cells), library_(library) {}

  SheetValue run(const FormulaExpr& expr) {
    root_ = &expr;
    SheetValue result = eval(expr, 1);
    // The flags outrank the computed value, since a function further up may have swallowed the
    // inner error. If both are set, #REF! wins.
    if (too_many_cells_) return SheetValue(SheetError::Ref);
    return too_deep_ ? SheetValue(SheetError::Num) : result;
  }

  // Like run, except that a range at the root stays a range with its rows and columns, where eval
  // would give #VALUE!.
  FormulaArg run_arg(const FormulaExpr& expr) {
    if (is_oversized_range(expr)) return FormulaArg::Value{SheetValue(SheetError::Ref)};
    root_ = &expr;
    FormulaArg result = arg(expr, 1);
    if (too_many_cells_) return FormulaArg::Value{SheetValue(SheetError::Ref)};
    return too_deep_ ? FormulaArg(FormulaArg::Value{SheetValue(SheetError::Num)}) : std::move(result);
  }

 private:
  SheetValue eval(const FormulaExpr& node, std::size_t depth) {
    // Once set, too_deep_ makes each later eval return at once. The root has depth 1, so a tree of
    // exactly MAX_DEPTH levels still passes.
    if (too_deep_ || depth > MAX_DEPTH) {
      too_deep_ = true;
      return SheetValue(SheetError::Num);
    }
    return std::visit(overloaded::Overloaded{
                          [](const FormulaExpr::Number& n) { return SheetValue(n.value); },
                          [](const FormulaExpr::Text& t) { return SheetValue(SheetValue::Text{t.value}); },
                          [](const FormulaExpr::Bool& b) { return SheetValue(SheetValue::Bool{b.value}); },
                          [&](const FormulaExpr::Ref& r) { return cells_.resolve(r.cell); },
                          [](const FormulaExpr::Range&) { return SheetValue(SheetError::Value); },
                          [](const FormulaExpr::Error& e) { return SheetValue(e.error); },
                          [&](const FormulaExpr::Unary& u) {
                            if (!u.operand) return SheetValue(SheetError::Value);
                            return apply_unary(u.op, eval(*u.operand, depth + 1));
                          },
                          [&](const FormulaExpr::Binary& b) {
                            if (!b.left || !b.right) return SheetValue(SheetError::Value);
                            // Two statements fix the order, left before right; written as
                            // arguments of combine, the order would be unspecified. The right side
                            // is evaluated even when the left is an error.
                            SheetValue left = eval(*b.left, depth + 1);
                            SheetValue right = eval(*b.right, depth + 1);
                            return combine(b.op, left, right);
                          },
                          [&](const FormulaExpr::Call& c) { return call(c, depth); },
                      },
                      node.kind);
  }

  SheetValue call(const FormulaExpr::Call& c, std::size_t depth) {
    // Ranges are read only as call arguments: a formula without calls is
    // never walked for them.
    if (!cells_counted_) {
      // The first call reached counts for the whole tree, before evaluating its own arguments, so
      // no range is read ahead of the verdict.
      cells_counted_ = true;
      too_many_cells_ = reads_too_many_cells(*root_);
    }
    if (too_many_cells_) return SheetValue(SheetError::Ref);
    std::vector<FormulaArg> args;
    args.reserve(c.args.size());
    // Error values are not stopped here; they reach the library as ordinary arguments.
    for (const auto& a : c.args) args.push_back(arg(a, depth + 1));
    if (too_deep_) return SheetValue(SheetError::Num);
    return library_.call(c.name, args);
  }

  // A range is read row by row: B2:C4 gives 3 rows, 2 cols and the values B2, C2, B3, C3, B4, C4,
  // so the cell at row r, column c, counted from 0, is at r * cols + c. Empty cells keep their
  // places. Any other node is evaluated to one value.
  FormulaArg arg(const FormulaExpr& node, std::size_t depth) {
    const auto* r = std::get_if<FormulaExpr::Range>(&node.kind);
    if (!r) return FormulaArg::Value{eval(node, depth)};
    const cell::CellRange& range = r->range;
    FormulaArg::Range out;
    // Widened before the arithmetic, so the + 1 cannot wrap in 32 bits.
    out.rows = std::size_t{range.end.row} - range.start.row + 1;
    out.cols = std::size_t{range.end.col} - range.start.col + 1;
    // The product is bounded, since run_arg and call turn away ranges above MAX_RANGE_CELLS before
    // they get here.
    out.values.reserve(out.rows * out.cols);
    for (std::uint64_t row = range.start.row; row <= range.end.row; ++row) {
      for (std::uint64_t col = range.start.col; col <= range.end.col; ++col) {
        out.values.push_back(
            cells_.resolve(cell::CellRef{static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)}));
      }
    }
    return out;
  }

  const CellResolver& cells_;
  const FunctionLibrary& library_;
  // Set before the walk starts, because call has to count the cells of the whole tree and not just
  // its own arguments.
  const FormulaExpr* root_ = nullptr;
  bool too_deep_ = false;
  bool cells_counted_ = false;
  // Past the cell bound the whole evaluation is #REF!: no cell of any range
  // is read and no function called.
  bool too_many_cells_ = false;
};

}  // namespace

SheetValue HashMapResolver::resolve(const cell::CellRef& cell) const {
  // A cell without an entry is Empty, which arithmetic reads as 0.
  auto it = values.find(cell);
  return it == values.end() ? SheetValue() : it->second;
}

SheetValue eval_formula(const FormulaExpr& expr, const CellResolver& cells, const FunctionLibrary& library) {
  return Evaluator(cells, library).run(expr);
}

FormulaArg eval_arg(const FormulaExpr& expr, const CellResolver& cells, const FunctionLibrary& library) {
  return Evaluator(cells, library).run_arg(expr);
}

// ---- Flat formulas -------------------------------------------------------

std::optional<FlatFormulas::Span> FlatFormulas::append(const FormulaExpr& tree) {
  // All or nothing: with the sizes noted here, a tree that fails halfway is cut off again, and
  // earlier spans keep their steps and constants.
  const std::size_t steps = steps_.size(), constants = constants_.size();
  // Spans index with 32 bits; a start in the lower half leaves the upper half for this tree's own
  // steps.
  if (steps > UINT32_MAX / 2 || !append_node(tree, 1)) {
    steps_.resize(steps);
    constants_.resize(constants);
    return std::nullopt;
  }
  return Span{static_cast<std::uint32_t>(steps), static_cast<std::uint32_t>(steps_.size() - steps)};
}

// Children before their operator, the left one first: the order in which the
// tree's walk reads cells.
bool FlatFormulas::append_node(const FormulaExpr& node, std::size_t depth) {
  // The same bound as in the tree walk, so a tree that walk would stop with #NUM! is not
  // flattened.
  if (depth > MAX_DEPTH) return false;
  auto constant = [&](SheetValue v) {
    // The step stores the index its constant is about to get, so it has to be built before the
    // constant is pushed.
    steps_.push_back(Step{.a = static_cast<std::uint32_t>(constants_.size()), .kind = Kind::Constant});
    constants_.push_back(std::move(v));
    return true;
  };
  // A1+2*3 becomes Ref A1, Constant 2, Constant 3, Binary *, Binary +. A bare range becomes the
  // #VALUE! that the tree walk would give. A call anywhere makes the whole tree fail, and append
  // then removes the steps already written.
  return std::visit(
      overloaded::Overloaded{
          [&](const FormulaExpr::Number& n) { return constant(SheetValue(n.value)); },
          [&](const FormulaExpr::Text& t) { return constant(SheetValue(SheetValue::Text{t.value})); },
          [&](const FormulaExpr::Bool& b) { return constant(SheetValue(SheetValue::Bool{b.value})); },
          [&](const FormulaExpr::Ref& r) {
            steps_.push_back(Step{.a = r.cell.col,
                                  .b = r.cell.row,
                                  .kind = Kind::Ref,
                                  .abs_col = r.cell.abs_col,
                                  .abs_row = r.cell.abs_row});
            return true;
          },
          [&](const FormulaExpr::Range&) { return constant(SheetValue(SheetError::Value)); },
          [&](const FormulaExpr::Error& e) { return constant(SheetValue(e.error)); },
          [&](const FormulaExpr::Unary& u) {
            if (!u.operand || !append_node(*u.operand, depth + 1)) return false;
            steps_.push_back(Step{.kind = Kind::Unary, .op = static_cast<std::uint8_t>(u.op)});
            return true;
          },
          [&](const FormulaExpr::Binary& b) {
            if (!b.left || !b.right || !append_node(*b.left, depth + 1) || !append_node(*b.right, depth + 1))
              return false;
            steps_.push_back(Step{.kind = Kind::Binary, .op = static_cast<std::uint8_t>(b.op)});
            return true;
          },
          [](const FormulaExpr::Call&) { return false; },
      },
      node.kind);
}

// The stack is a member shared by all runs on this object: one run must finish before the next
// starts, and `read` must not start another, or the values held here would be cleared. The span
// has to come from append, whose order puts operands on the stack ahead of their operator.
template <class Read>
SheetValue FlatFormulas::run(Span span, Read&& read) const {
  stack_.clear();
  std::uint32_t refs = 0;
  for (std::uint32_t i = span.first; i < span.first + span.count; ++i) {
    const Step& step = steps_[i];
    switch (step.kind) {
      case Kind::Ref:
        // References are numbered from 0 in step order, repeats included; the second eval looks up
        // `from` by this number.
        stack_.push_back(read(step, refs++));
        break;
      case Kind::Constant:
        stack_.push_back(constants_[step.a]);
        break;
      case Kind::Unary:
        stack_.back() = apply_unary(static_cast<UnaryOp>(step.op), stack_.back());
        break;
      case Kind::Binary: {
        // The right operand was pushed last and so lies on top: for 1-2, right is 2, and the 1
        // beneath is replaced by the result.
        const SheetValue right = std::move(stack_.back());
        stack_.pop_back();
        stack_.back() = combine(static_cast<BinaryOp>(step.op), stack_.back(), right);
        break;
      }
    }
  }
  // Only the root's value is left by now; the next run clears the moved-from entry.
  return std::move(stack_.back());
}

SheetValue FlatFormulas::eval(Span span, const CellResolver& cells) const {
  return run(span, [&](const Step& step, std::uint32_t) {
    return cells.resolve(cell_of(step));
  });
}

SheetValue FlatFormulas::eval(Span span, const CellResolver& cells, std::span<const std::uint32_t> from,
                              std::span<const SheetValue* const> at_hand) const {
  return run(span, [&](const Step& step, std::uint32_t k) {
    // With `from` holding NOT_AT_HAND and 2, the first reference is resolved and the second copied
    // from at_hand[2]. References beyond the end of `from` are resolved too. An index is not
    // checked against at_hand, so it must lie within it.
    if (k < from.size() && from[k] != NOT_AT_HAND) return *at_hand[from[k]];
    return cells.resolve(cell_of(step));
  });
}

// Only a cache hint for the first and last step, without effect on results. The span must not be
// empty, or count - 1 would point before it; spans from append hold at least one step.
void FlatFormulas::prefetch(Span span) const {
  __builtin_prefetch(&steps_[span.first]);
  __builtin_prefetch(&steps_[span.first + span.count - 1]);
}

// Spans handed out earlier are void afterwards: their indexes would lead to later formulas' steps
// or past the end.
void FlatFormulas::clear() {
  steps_.clear();
  constants_.clear();
}

}  // namespace narvo_core::formula::eval
