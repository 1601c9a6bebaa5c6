/*
 * Turns app-bus error values into std::error_code: to_string holds the texts, a private category
 * serves them as messages and maps each value to a portable condition, and make_error_code pairs a
 * value with that category.
 */
#include "app_bus/error.hpp"

#include <string>

namespace app_bus {

std::string_view to_string(Error error) {
  switch (error) {
    case Error::NoUrlOpener:
      return "sin abridor de URLs";
    case Error::UrlNotAllowed:
      return "solo se abren direcciones http://, https:// o mailto:";
    case Error::UrlMalformed:
      return "la dirección lleva caracteres de control o blancos al principio o al final";
    case Error::NotUtf8:
      return "el texto no es UTF-8 válido";
    case Error::NotRegularFile:
      return "no es un archivo normal";
  }
  // Reached for a number outside the enumerators, which message can pass in because it casts a
  // plain int.
  return "error desconocido";
}

namespace {

class ErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "app-bus"; }
  std::string message(int value) const override { return std::string(to_string(static_cast<Error>(value))); }
  // Lets callers test against std::errc without knowing app-bus: a NotUtf8 code compares equal to
  // std::errc::illegal_byte_sequence.
  std::error_condition default_error_condition(int value) const noexcept override {
    switch (static_cast<Error>(value)) {
      case Error::NoUrlOpener:
        return std::errc::no_such_file_or_directory;
      case Error::UrlNotAllowed:
      case Error::UrlMalformed:
        return std::errc::invalid_argument;
      case Error::NotUtf8:
        return std::errc::illegal_byte_sequence;
      case Error::NotRegularFile:
        return std::errc::invalid_argument;
    }
    return std::error_condition(value, *this);
  }
};

}  // namespace

const std::error_category& error_category() {
  // An error_code compares its category by address, so there must be a single instance for equal
  // errors to match.
  static const ErrorCategory category;
  return category;
}

std::error_code make_error_code(Error error) {
  return {static_cast<int>(error), error_category()};
}

}  // namespace app_bus
