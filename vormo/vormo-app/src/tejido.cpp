/*
 * Builds the text of a cord's notes, sends it to a language model and brings the answer back as a
 * WeaveResult message. mensaje_de_tejido reads the model first, and from then on the work uses
 * only the finished string, so tejer can hand it to a spawned task. Failures travel as text inside
 * the result, and the WeaveResult handler shows them as the status.
 */
#include "vormo_app/tejido.hpp"

#include <cstdio>

#include "dravo_llm/seleccion.hpp"
#include "dravo_llm_core/chat_client.hpp"
#include "unicode/unicode.hpp"

namespace vormo_app::tejido {
namespace {

using modelo::Model;

// Every line of `text` after the first indented by two spaces.
std::string indented(std::string_view text) {
  // A body "a\nb" becomes "a\n  b", which keeps its later lines inside the list item that entry_of
  // opens.
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

std::string entry_of(const vormo_core::note::Note& note) {
  std::string entry = "- [" + fecha_utc(note.created) + "] " + note.title;
  const auto body = unicode::trim_white_space(note.body);
  if (!body.empty()) entry += "\n  " + indented(body);
  if (note.estado == vormo_core::note::EstadoNudo::Pendiente) entry += "  (pendiente)";
  return entry + "\n";
}

}  // namespace

std::string fecha_utc(std::uint64_t secs) {
  // Days to a proleptic Gregorian date, counted in 400-year eras from 0000-03-01.
  const std::int64_t z = static_cast<std::int64_t>(secs / 86'400) + 719'468;
  // secs is unsigned, so z is never negative and plain truncating division finds the era.
  const std::int64_t era = z / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  // Day 0 has z = 719468, era 4, doe 135080, yoe 369 and doy 306; then mp is 10 and day 1, giving
  // 1970-01-01.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // Years here start in March, so January and February belong to the next calendar year.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return text;
}

std::optional<std::string> mensaje_de_tejido(const Model& model, std::uint64_t cuerda) {
  const auto* cord = model.store.cuerda(cuerda);
  if (!cord) return std::nullopt;
  std::string text = "Cuerda: «" + cord->nombre + "»\n\nNudos, en orden de captura:\n";
  for (const auto* note : model.store.nudos_de(cuerda)) {
    // The woven note is left out, or a second weave would feed on the first one's result.
    if (cord->tejido == note->id) continue;
    text += entry_of(*note);
  }
  return text;
}

dravo_llm_core::ChatRequest weave_request(std::string mensaje) {
  auto request = dravo_llm_core::ChatRequest::una_vuelta(std::move(mensaje), MAX_TOKENS);
  request.temperature = TEMPERATURE;
  return std::move(request).con_sistema(std::string(SYSTEM_PROMPT));
}

std::expected<std::string, std::string> weave_with(const dravo_llm_core::ChatClient& client,
                                                   std::string mensaje) {
  auto answer = client.complete(weave_request(std::move(mensaje)));
  if (!answer) return std::unexpected("falló el tejido: " + dravo_llm_core::to_string(answer.error()));
  // A blank answer counts as a failure, so it never replaces the text of an existing woven note.
  if (unicode::trim_white_space(answer->text).empty()) return std::unexpected(std::string(EMPTY_WEAVE));
  return std::move(answer->text);
}

modelo::msg::WeaveResult weave_from_env(std::uint64_t cuerda, std::string mensaje) {
  auto client = dravo_llm::from_env();
  // A missing backend is also reported as a WeaveResult, because that message is what clears
  // model.weaving.
  if (!client) return {cuerda, std::unexpected("sin backend LLM: " + dravo_llm::to_string(client.error()))};
  return {cuerda, weave_with(**client, std::move(mensaje))};
}

void tejer(std::uint64_t cuerda, std::string mensaje, const estado::Handle& handle) {
  // The task owns its copy of the id and the message; mutable lets it move the message out.
  handle.spawn([cuerda, mensaje = std::move(mensaje)]() mutable -> modelo::Msg {
    return weave_from_env(cuerda, std::move(mensaje));
  });
}

}  // namespace vormo_app::tejido
