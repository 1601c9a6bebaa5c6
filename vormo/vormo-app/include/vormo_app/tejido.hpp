#pragma once
// Weaving a cord: a language model reads the cord's notes and writes a short
// framing text of what recurs, what is settled and what is missing. The
// message is written on the UI thread; a worker thread builds the chat client
// from the environment, makes the one call and posts Msg::WeaveResult.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "dravo_llm_core/chat.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/model.hpp"

namespace dravo_llm_core {
class ChatClient;
}

namespace vormo_app::tejido {

inline constexpr std::uint32_t MAX_TOKENS = 1024;
inline constexpr float TEMPERATURE = 0.2f;

// The fixed instructions of every weave.
inline constexpr std::string_view SYSTEM_PROMPT =
    "Eres el tejedor de un vormo: recibes los nudos (pensamientos sueltos capturados en distintos momentos y "
    "estados mentales) de una cuerda — una idea recurrente de la misma persona. Tejé un encuadre breve en "
    "español, directo y sin florituras, con exactamente estas tres secciones:\n"
    "\n"
    "## Lo que se repite\n"
    "la idea central que insiste a través de los nudos.\n"
    "## Lo que ya está claro\n"
    "decisiones o certezas que los nudos ya asentaron.\n"
    "## Lo que falta\n"
    "las fugas: qué queda por decidir o hacer para concretarla.\n"
    "\n"
    "Máximo ~250 palabras. No inventes contenido que los nudos no digan; si un nudo contradice a otro, "
    "señalalo en «Lo que falta».";

inline constexpr std::string_view EMPTY_WEAVE = "el modelo devolvió un tejido vacío";

// The user message for the cord: its name, then one entry per note in capture
// order, its woven note left out. None for a missing cord.
std::optional<std::string> mensaje_de_tejido(const modelo::Model& model, std::uint64_t cuerda);

// The UTC calendar date of Unix seconds, as "2024-03-07" (the year at least four digits).
std::string fecha_utc(std::uint64_t secs);

// The one request of a weave: the user message, 1024 tokens, temperature 0.2,
// the system prompt.
dravo_llm_core::ChatRequest weave_request(std::string mensaje);

// One call on `client`: the answer as returned, or the error's text (a failed
// call, or an answer of only white space).
std::expected<std::string, std::string> weave_with(const dravo_llm_core::ChatClient& client,
                                                   std::string mensaje);

// The weaving thread's work: the client the environment chooses, then one call.
modelo::msg::WeaveResult weave_from_env(std::uint64_t cuerda, std::string mensaje);

// Starts the weaving thread of the cord with its message (`mensaje_de_tejido`).
void tejer(std::uint64_t cuerda, std::string mensaje, const estado::Handle& handle);

}  // namespace vormo_app::tejido
