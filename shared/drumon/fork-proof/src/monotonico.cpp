/*
 * Keeps a running spending total as one signed log per epoch and compares the seals that summarise
 * it. An epoch's root is the hash of its genesis, which binds the epoch, base and anchor into the
 * chain; `gastar_por` encodes each step as a payload and appends it, and `sellar` signs the
 * resulting state. On the checking side, `reconstruir_gasto` recomputes the total from a log,
 * while `cotejar_sello` judges two seals without their logs: by key, signatures and total, then by
 * epoch or entries.
 */
#include "fork_proof/monotonico.hpp"

#include <algorithm>
#include <limits>

#include "format/cable.hpp"
#include "format/domain_tags.hpp"
#include "little_endian.hpp"

namespace fork_proof::monotonico {

using format::tipos::SelloEpoca;

namespace {

constexpr std::uint16_t VERSION_GENESIS = 1;
constexpr std::uint64_t SIN_TECHO = std::numeric_limits<std::uint64_t>::max();

// The integers and the anchor take 50 bytes, leaving 35 for the tag. `Fill` does no bounds check,
// so this equality is what keeps `genesis_cuenta` within its array.
static_assert(format::domain_tags::ACCOUNT_GENESIS.SIZE + 2 + 8 + 8 + 32 == GENESIS);

// Appends fixed fields front to back; the callers fill their arrays exactly.
class Fill {
 public:
  explicit Fill(std::span<std::uint8_t> out) : out_(out) {}
  Fill& bytes(std::span<const std::uint8_t> b) {
    std::copy(b.begin(), b.end(), out_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += b.size();
    return *this;
  }
  Fill& le64(std::uint64_t v) { return bytes(detail::le64(v)); }
  Fill& le16(std::uint16_t v) {
    const std::array<std::uint8_t, 2> b{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    return bytes(b);
  }

 private:
  std::span<std::uint8_t> out_;
  std::size_t at_ = 0;
};

}  // namespace

std::array<std::uint8_t, GENESIS> genesis_cuenta(std::uint64_t epoca, std::uint64_t base,
                                                 const crypto::Hash& ancla) {
  std::array<std::uint8_t, GENESIS> out{};
  Fill(out)
      .bytes(format::domain_tags::ACCOUNT_GENESIS.bytes())
      .le16(VERSION_GENESIS)
      .le64(epoca)
      .le64(base)
      .bytes(ancla.bytes);
  return out;
}

crypto::Hash raiz_cuenta(std::uint64_t epoca, std::uint64_t base, const crypto::Hash& ancla) {
  return format::cable::hash(genesis_cuenta(epoca, base, ancla));
}

std::array<std::uint8_t, Avance::CARGA> Avance::a_carga() const {
  std::array<std::uint8_t, CARGA> out{};
  Fill(out).le64(epoca).le64(monto).bytes(referencia.bytes);
  return out;
}

std::optional<Avance> Avance::de_carga(std::span<const std::uint8_t> carga) {
  // Past this check the two integers take bytes 0 to 15 and the reference the remaining 32. Any 48
  // bytes therefore decode, and `a_carga` gives the same bytes back.
  if (carga.size() != CARGA) return std::nullopt;
  Avance avance;
  avance.epoca = detail::read_le64(carga.subspan<0, 8>());
  avance.monto = detail::read_le64(carga.subspan<8, 8>());
  std::copy(carga.begin() + 16, carga.end(), avance.referencia.bytes.begin());
  return avance;
}

CuentaSoberana::CuentaSoberana(Escritor escritor, std::uint64_t epoca, std::uint64_t base,
                               const crypto::Hash& ancla)
    : escritor_(std::move(escritor)), gastado_(base), epoca_(epoca), base_(base), ancla_(ancla) {}

CuentaSoberana CuentaSoberana::nueva(Semilla semilla, std::uint64_t epoca) {
  return reanudar_tras(semilla, epoca, 0, crypto::Hash{});
}

CuentaSoberana CuentaSoberana::reanudar(Semilla semilla, std::uint64_t epoca, std::uint64_t base) {
  return reanudar_tras(semilla, epoca, base, crypto::Hash{});
}

CuentaSoberana CuentaSoberana::reanudar_tras(Semilla semilla, std::uint64_t epoca, std::uint64_t base,
                                             const crypto::Hash& ancla) {
  return CuentaSoberana(Escritor::desde_semilla_con_raiz(semilla, raiz_cuenta(epoca, base, ancla)), epoca,
                        base, ancla);
}

std::uint64_t CuentaSoberana::gastar(std::uint64_t monto) {
  return gastar_por(crypto::Hash{}, monto);
}

std::uint64_t CuentaSoberana::gastar_por(const crypto::Hash& referencia, std::uint64_t monto) {
  const auto carga = Avance{epoca_, monto, referencia}.a_carga();
  escritor_.anexar({carga.begin(), carga.end()});
  // Compares with the room left, since the sum itself would wrap: at a total of 2^64 - 3, a step
  // of 2 gives exactly 2^64 - 1 and a step of 5 saturates. `reconstruir_gasto` returns none for a
  // log whose steps overflow.
  gastado_ = monto > SIN_TECHO - gastado_ ? SIN_TECHO : gastado_ + monto;
  return gastado_;
}

SelloEpoca CuentaSoberana::sellar() const {
  SelloEpoca sello;
  sello.epoca = epoca_;
  sello.gastado = gastado_;
  sello.cabeza = escritor_.cabeza();
  sello.entradas = escritor_.log().entradas.size();
  sello.ancla = ancla_;
  sello.clave = escritor_.clave_publica();
  // Signed last, because the message is taken from the seal whose fields are set above.
  sello.firma = escritor_.firmar_mensaje(sello.mensaje());
  return sello;
}

std::optional<std::uint64_t> reconstruir_gasto(const LogFirmado& log, std::uint64_t epoca, std::uint64_t base,
                                               const crypto::Hash& ancla) {
  // A different `epoca`, `base` or `ancla` gives a different root, so the first entry fails its
  // link. An empty log has no entry to fail and yields `base`.
  if (!log.verificar_desde(raiz_cuenta(epoca, base, ancla))) return std::nullopt;
  std::uint64_t total = base;
  for (const EntradaFirmada& entrada : log.entradas) {
    const auto avance = Avance::de_carga(entrada.carga);
    if (!avance || avance->epoca != epoca) return std::nullopt;
    if (avance->monto > SIN_TECHO - total) return std::nullopt;
    total += avance->monto;
  }
  return total;
}

bool verificar_sello(const SelloEpoca& sello) {
  return crypto::ed25519_verify(sello.clave, sello.mensaje(), sello.firma);
}

bool sello_concuerda(const SelloEpoca& sello, std::uint64_t epoca, std::uint64_t gastado,
                     const crypto::Ed25519PublicKey& clave) {
  return sello.clave == clave && sello.epoca == epoca && sello.gastado == gastado && verificar_sello(sello);
}

namespace {

// A later epoch continues the earlier seal only when it is anchored on it. A
// seal that skips epochs names the hash of a seal we have not seen, so it is
// not taken as coherent on trust.
ResultadoCotejo cotejar_epocas(const SelloEpoca& a, const SelloEpoca& b) {
  if (b.epoca < a.epoca) return cotejo::Retroceso{a.epoca, b.epoca};
  if (b.ancla == a.hash()) return cotejo::Coherente{};
  return cotejo::AnclaRota{};
}

ResultadoCotejo cotejar_misma_epoca(const SelloEpoca& a, const SelloEpoca& b) {
  // The two values here are entry counts, not totals: 5 entries followed by 3 gives {5, 3}.
  if (b.entradas < a.entradas) return cotejo::Retroceso{a.entradas, b.entradas};
  // Tested before a higher count can pass as coherent: the epoch's root commits to the anchor, so
  // two anchors in one epoch mean two chains, even when `b` is longer.
  if (b.ancla != a.ancla) return cotejo::Bifurcacion{};
  if (b.entradas > a.entradas) return cotejo::Coherente{};
  // The head commits to every step, so one head with two totals is two
  // histories signed for the same state.
  if (b.cabeza != a.cabeza || b.gastado != a.gastado) return cotejo::Bifurcacion{};
  return cotejo::Coherente{};
}

}  // namespace

ResultadoCotejo cotejar_sello(const SelloEpoca& a, const SelloEpoca& b,
                              const crypto::Ed25519PublicKey& clave) {
  if (a.clave != clave || b.clave != clave) return cotejo::ClaveAjena{};
  if (!verificar_sello(a) || !verificar_sello(b)) return cotejo::FirmaInvalida{};
  // Both signatures are checked before any numbers are compared. The total comes ahead of the
  // epoch because it carries over through `base`, so a later epoch with a smaller total is a
  // regression whatever its anchor.
  if (b.gastado < a.gastado) return cotejo::Retroceso{a.gastado, b.gastado};
  if (b.epoca != a.epoca) return cotejar_epocas(a, b);
  return cotejar_misma_epoca(a, b);
}

}  // namespace fork_proof::monotonico
