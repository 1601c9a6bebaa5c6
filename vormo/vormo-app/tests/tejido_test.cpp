/*
 * Checks how a cord's notes become the prompt for a chat model and how the model's answer or
 * failure comes back as a result. A small fixture model gives one expected prompt, compared first
 * as text and then again as it reaches a recording client through weave_with. The next tests vary
 * just the client's answer, and the last one takes its client from a fake environment. The prompt
 * dates each note, so the conversion from seconds to a day has a table of its own.
 */
#include "vormo_app/tejido.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "dravo_llm_core/chat_client.hpp"
#include "test_bus.hpp"

namespace {

using namespace vormo_app::tejido;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;
using vormo_core::note::EstadoNudo;

// Midnight UTC, 19,789 whole days after 1970-01-01, so adding 3'600 stays on the 7th and adding
// 86'400 lands on the 8th.
constexpr std::uint64_t MARCH_7_2024 = 1'709'769'600;

// Answers every call with `answer` and keeps the requests it was given.
class RecordingClient final : public dravo_llm_core::ChatClient {
 public:
  explicit RecordingClient(std::expected<ChatResponse, ChatError> answer) : answer_(std::move(answer)) {}
  std::string_view model_id() const override { return "grabador"; }
  std::expected<ChatResponse, ChatError> complete(const ChatRequest& request) const override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return answer_;
  }
  std::vector<ChatRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::expected<ChatResponse, ChatError> answer_;
  // Mutable, like the list it guards, because complete() is const and still has to record its
  // request.
  mutable std::mutex mutex_;
  mutable std::vector<ChatRequest> requests_;
};

// The client holds a mutex and cannot be moved. Returning the temporary directly relies on
// guaranteed elision; a named local returned from here would not compile.
RecordingClient answering(std::string text) {
  return RecordingClient(ChatResponse{std::move(text), std::nullopt, std::nullopt});
}

// A cord of four notes: the pending "pan" of two lines, an old note with a
// blank body, one with Windows line ends marked done, and the woven note.
struct Fixture {
  // Must stay declared before cord, whose initialiser creates the cord in this model's store.
  Model model = Model::blank(Embedder::local());
  std::uint64_t cord = *model.store.crear_cuerda("pan y más", 0);

  Fixture() {
    // Added latest first, so the message has to reorder the notes by creation time instead of
    // following the order of insertion.
    add("crlf", "a\r\nb\r\n", MARCH_7_2024 + 86'400, EstadoNudo::Hecho);
    add("pan", "  uno\ndos\n", MARCH_7_2024 + 3'600, EstadoNudo::Pendiente);
    add("vacío", " \t\n ", 0, EstadoNudo::Ninguno);
    // The right side of an assignment runs first, so the note is created and tied before the cord
    // is looked up and told which note is its woven one.
    model.store.cuerda_mut(cord)->tejido = add("tejido · pan y más", "el encuadre", 0, EstadoNudo::Ninguno);
  }
  std::uint64_t add(std::string title, std::string body, std::uint64_t created, EstadoNudo estado) {
    const auto id = *model.store.create(std::move(title), std::move(body), {}, created);
    model.store.get_mut(id)->estado = estado;
    model.store.anudar(id, cord);
    return id;
  }
};

// Bodies are trimmed as a whole and each line is indented by two spaces: "  uno\ndos\n" becomes
// "uno\ndos" and then two indented lines. The trim takes the last "\r\n" of the crlf note but
// leaves its inner "\r". A blank body leaves the title line alone, and of the two marks used here
// just the pending one is written out.
constexpr std::string_view FIXTURE_MESSAGE =
    "Cuerda: \xc2\xabpan y m\xc3\xa1s\xc2\xbb\n"
    "\n"
    "Nudos, en orden de captura:\n"
    "- [1970-01-01] vac\xc3\xado\n"
    "- [2024-03-07] pan\n"
    "  uno\n"
    "  dos  (pendiente)\n"
    "- [2024-03-08] crlf\n"
    "  a\r\n"
    "  b\n";

TEST(MensajeDeTejido, NotesInCaptureOrderWithoutTheWovenOne) {
  const Fixture f;
  EXPECT_EQ(mensaje_de_tejido(f.model, f.cord), FIXTURE_MESSAGE);
  // An unknown cord gives no message at all, whereas a cord without notes still gives the two
  // header lines.
  EXPECT_FALSE(mensaje_de_tejido(f.model, 99).has_value());

  Model empty = Model::blank(Embedder::local());
  const auto c = *empty.store.crear_cuerda("", 0);
  EXPECT_EQ(mensaje_de_tejido(empty, c), "Cuerda: «»\n\nNudos, en orden de captura:\n");
}

TEST(FechaUtc, ProlepticGregorianDates) {
  struct Case {
    std::uint64_t secs;
    std::string_view date;
  };
  // The cases sit on both sides of a day, leap day or year boundary: 4'107'542'399 is the last
  // second of February 2100 and one more second is March 1st.
  const Case cases[] = {
      {0, "1970-01-01"},
      {86'399, "1970-01-01"},
      {951'868'799, "2000-02-29"},
      {MARCH_7_2024, "2024-03-07"},
      {4'107'542'400 - 1, "2100-02-28"},  // 2100 is no leap year
      {4'107'542'400, "2100-03-01"},
      {253'402'300'799, "9999-12-31"},
      {253'402'300'800, "10000-01-01"},
      {1'000'000'000'000'000, "31690708-07-05"},  // as GNU date gives it
  };
  for (const auto& c : cases) EXPECT_EQ(fecha_utc(c.secs), c.date) << c.secs;
  // The year's length is not fixed here, so the hyphens are counted from the end, where "-MM-DD"
  // always takes six characters.
  const auto last = fecha_utc(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(last.substr(last.size() - 6, 1), "-");
  EXPECT_EQ(last.substr(last.size() - 3, 1), "-");
}

TEST(WeaveRequest, OneUserMessageTheSystemPrompt1024TokensAndTemperature02) {
  const Fixture f;
  const auto client = answering("## Lo que se repite\n...");
  ASSERT_TRUE(weave_with(client, *mensaje_de_tejido(f.model, f.cord)).has_value());
  const auto requests = client.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].role, dravo_llm_core::Role::User);
  EXPECT_EQ(request.messages[0].content, FIXTURE_MESSAGE);
  EXPECT_TRUE(request.messages[0].images.empty());
  EXPECT_EQ(request.max_tokens, 1024u);
  EXPECT_EQ(request.temperature, 0.2f);
  ASSERT_TRUE(request.system.has_value());
  // The size is in UTF-8 bytes, so each accented letter counts as two.
  EXPECT_EQ(request.system->size(), 636u);
  // The "a" after \xb1 is written \x61 because a hex escape swallows every hex digit that follows
  // it.
  EXPECT_EQ(
      *request.system,
      "Eres el tejedor de un vormo: recibes los nudos (pensamientos sueltos capturados en distintos "
      "momentos y estados mentales) de una cuerda \xe2\x80\x94 una idea recurrente de la misma persona. "
      "Tej\xc3\xa9 un encuadre breve en espa\xc3\xb1ol, directo y sin florituras, con exactamente estas "
      "tres secciones:\n\n## Lo que se repite\nla idea central que insiste a trav\xc3\xa9s de los nudos.\n"
      "## Lo que ya est\xc3\xa1 claro\ndecisiones o certezas que los nudos ya asentaron.\n## Lo que falta\n"
      "las fugas: qu\xc3\xa9 queda por decidir o hacer para concretarla.\n\nM\xc3\xa1ximo ~250 palabras. "
      "No inventes contenido que los nudos no digan; si un nudo contradice a otro, se\xc3\xb1\x61lalo en "
      "\xc2\xabLo que falta\xc2\xbb.");
}

TEST(WeaveWith, AnswersAsReturnedAndFailuresAsTexts) {
  // A usable answer keeps its surrounding blanks; trimming serves only to decide whether it is
  // empty.
  EXPECT_EQ(weave_with(answering("\n\n  encuadre  \n"), "m"), "\n\n  encuadre  \n");
  EXPECT_EQ(weave_with(answering(" \n\t "), "m"), std::unexpected(std::string(EMPTY_WEAVE)));
  // Spells the text out, so a change to EMPTY_WEAVE itself is noticed as well.
  EXPECT_EQ(weave_with(answering(""), "m"),
            std::unexpected(std::string("el modelo devolvió un tejido vacío")));
  const ChatError offline{ChatError::Network{"sin ruta"}};
  const RecordingClient failing{std::unexpected(offline)};
  EXPECT_EQ(weave_with(failing, "m"),
            std::unexpected("falló el tejido: " + dravo_llm_core::to_string(offline)));
}

TEST(WeaveFromEnv, AnEnvironmentWithoutAUsableBackendSaysSo) {
  drumon_test::RuntimeDir runtime;
  const env::ScopedEnv scope(
      env::FakeEnv{{"DRAVO_LLM_BACKEND", "ollama"}, {"XDG_RUNTIME_DIR", runtime.path().string()}});
  const auto result = weave_from_env(7, "m");
  // The cord's id comes back with a failure too, so the receiver knows which weave ended.
  EXPECT_EQ(result.cuerda, 7u);
  ASSERT_FALSE(result.texto.has_value());
  EXPECT_TRUE(result.texto.error().starts_with("sin backend LLM: config incompleta: Ollama"))
      << result.texto.error();
}

}  // namespace
