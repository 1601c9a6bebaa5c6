/*
 * Runs Argon2id through the C library and turns its integer codes into typed errors with Spanish
 * messages. Sizes that would not survive narrowing to 32 bits are refused first, then a context is
 * filled and handed over in one call. The remaining limits, such as salt length and memory per
 * lane, are left to the library, whose code is translated on failure.
 */
#include "crypto/argon2id.hpp"

#include <argon2.h>

#include <limits>

namespace crypto {

std::string_view to_string(Argon2Error e) {
  switch (e) {
    case Argon2Error::SaltTooShort:
      return "la sal de Argon2id debe tener al menos 8 bytes";
    case Argon2Error::InputTooLong:
      return "la contraseña o la sal de Argon2id es demasiado larga";
    case Argon2Error::OutputTooShort:
      return "la salida de Argon2id debe tener al menos 4 bytes";
    case Argon2Error::OutputTooLong:
      return "la salida de Argon2id es demasiado larga";
    case Argon2Error::TooFewIterations:
      return "Argon2id necesita al menos una iteración";
    case Argon2Error::MemoryTooLittle:
      return "Argon2id necesita al menos 8 KiB de memoria por hilo";
    case Argon2Error::MemoryTooMuch:
      return "la memoria pedida para Argon2id supera el máximo";
    case Argon2Error::ParallelismOutOfRange:
      return "el paralelismo de Argon2id debe estar entre 1 y 16777215";
    case Argon2Error::OutOfMemory:
      return "no hay memoria suficiente para Argon2id";
    case Argon2Error::ThreadFailure:
      return "Argon2id no pudo crear sus hilos";
    case Argon2Error::Internal:
      return "error interno de Argon2id";
  }
  // Reached only by a value outside the enumerators. Having no default case lets the compiler warn
  // when a new enumerator lacks a message.
  return "error interno de Argon2id";
}

namespace {

Argon2Error from_code(int code) {
  switch (code) {
    case ARGON2_SALT_TOO_SHORT:
      return Argon2Error::SaltTooShort;
    case ARGON2_PWD_TOO_LONG:
    case ARGON2_SALT_TOO_LONG:
      return Argon2Error::InputTooLong;
    case ARGON2_OUTPUT_TOO_SHORT:
      return Argon2Error::OutputTooShort;
    case ARGON2_OUTPUT_TOO_LONG:
      return Argon2Error::OutputTooLong;
    case ARGON2_TIME_TOO_SMALL:
      return Argon2Error::TooFewIterations;
    case ARGON2_MEMORY_TOO_LITTLE:
      return Argon2Error::MemoryTooLittle;
    case ARGON2_MEMORY_TOO_MUCH:
      return Argon2Error::MemoryTooMuch;
    // Lanes and threads are both set from params.parallelism, so a bad value for either means the
    // same thing to the caller.
    case ARGON2_LANES_TOO_FEW:
    case ARGON2_LANES_TOO_MANY:
    case ARGON2_THREADS_TOO_FEW:
    case ARGON2_THREADS_TOO_MANY:
      return Argon2Error::ParallelismOutOfRange;
    case ARGON2_MEMORY_ALLOCATION_ERROR:
      return Argon2Error::OutOfMemory;
    case ARGON2_THREAD_FAIL:
      return Argon2Error::ThreadFailure;
    default:
      return Argon2Error::Internal;
  }
}

}  // namespace

std::expected<SecretBytes, Argon2Error> argon2id(std::span<const std::uint8_t> password,
                                                 std::span<const std::uint8_t> salt,
                                                 const Argon2idParams& params) {
  constexpr std::size_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
  // The library takes 32-bit lengths; longer inputs must not be silently cut.
  if (password.size() > U32_MAX || salt.size() > U32_MAX) return std::unexpected(Argon2Error::InputTooLong);
  // Checked before the cast below: on a 64-bit system, 2^32 + 32 would narrow to 32 and yield a
  // much shorter key than asked for.
  if (params.output_bytes > U32_MAX) return std::unexpected(Argon2Error::OutputTooLong);
  if (params.output_bytes < ARGON2_MIN_OUTLEN) return std::unexpected(Argon2Error::OutputTooShort);

  // Owned by SecretBytes from the start, so an early return on failure also wipes whatever was
  // written.
  SecretBytes out(params.output_bytes);
  // Zero-initialising leaves the secret, the associated data and the allocator callbacks null, so
  // the library uses none of the first two and its own allocation.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  // The library never writes through these; its struct just is not const-correct.
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = params.iterations;
  ctx.m_cost = params.memory_kib;
  // Lanes change the derived bytes, while threads affect only speed. Keep lanes, costs, version
  // and output length fixed to reproduce an earlier result.
  ctx.lanes = params.parallelism;
  ctx.threads = params.parallelism;
  ctx.version = ARGON2_VERSION_13;
  // The flag that clears the password would make the library write through ctx.pwd, which points
  // at the caller's const bytes.
  ctx.flags = ARGON2_DEFAULT_FLAGS;

  // For example, 4 lanes need at least 32 KiB, so memory_kib = 16 fails here and comes back as
  // MemoryTooLittle.
  const int code = argon2_ctx(&ctx, Argon2_id);
  if (code != ARGON2_OK) return std::unexpected(from_code(code));
  return out;
}

}  // namespace crypto
