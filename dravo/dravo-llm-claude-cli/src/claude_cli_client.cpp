/*
 * Turns a chat request into one run of the command-line tool and its output into a response. Both
 * call paths build the command with armar_cmd, spawn a Child, drain it under a single deadline and
 * reap it. complete gathers the whole output and parses it once, while stream cuts it into lines
 * that update a StreamState as they arrive. The command has to outlive the child, since dropping
 * it can remove the image folder the tool reads from. When a run with a session fails, some cases
 * are run again on a copy without one, which cannot retry any further.
 */
#include "dravo_llm_claude_cli/claude_cli_client.hpp"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>

#include "child.hpp"
#include "crypto/base64.hpp"
#include "env/env.hpp"
#include "image_folder.hpp"
#include "output.hpp"
#include "unicode/unicode.hpp"

namespace dravo_llm_claude_cli {

using dravo_llm_core::Alcance;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::Role;
using dravo_llm_core::StopReason;
using nlohmann::json;

namespace {

// Linux refuses a single argument (with its terminating NUL) past 32 pages.
constexpr std::size_t MAX_ARGUMENT_BYTES = 32 * 4096 - 1;

// Trims only to test: callers pass the model and the system prompt on with their white space
// intact.
bool is_blank(std::string_view text) {
  return unicode::trim_white_space(text).empty();
}

// What is kept of the tool's error output, and the most its answer may be
// (as much as an HTTP answer).
constexpr std::size_t MAX_ERROR_TEXT = std::size_t{64} << 10;
// In complete this bounds the whole output; in stream it bounds the bytes still waiting to be
// split into lines.
constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{32} << 20;

// Appends what the tool wrote to `kept`, up to `limit` bytes; false once more came.
bool keep_up_to(std::string& kept, std::string_view data, std::size_t limit) {
  // The comparison comes first because an unsigned subtraction would wrap if `kept` were already
  // past the limit. With limit 10, 8 bytes kept and 5 arriving, room is 2: two bytes are appended
  // and the result is false.
  const std::size_t room = limit > kept.size() ? limit - kept.size() : 0;
  kept.append(data.substr(0, room));
  return data.size() <= room;
}

ChatError answer_too_large() {
  return ChatError{ChatError::Backend{"la salida de claude pasa de " + std::to_string(MAX_ANSWER_BYTES) + " bytes"}};
}

// For error texts: the tool's whole error output would make an unreadable message.
std::string trimmed_text(std::string_view bytes) {
  // The bytes are made valid UTF-8 before trimming and capping, since a tool's output can be cut
  // in the middle of a character.
  return unicode::capped(unicode::trim_white_space(unicode::to_valid_utf8(bytes)), MAX_ERROR_TEXT);
}

ChatError backend(std::string text) {
  return ChatError{ChatError::Backend{std::move(text)}};
}

// ---- the command ----

// The request as one prompt: a resumed session needs only the newest user
// turn; a conversation becomes a transcript the tool continues.
std::string base_prompt(const ChatRequest& request, const std::optional<Sesion>& sesion) {
  const auto& messages = request.messages;
  if (sesion && std::holds_alternative<Reanudar>(*sesion)) {
    // Walks from the back, so the first match is the newest user turn. With no user turn the
    // prompt is empty, and Child::spawn then closes the tool's input at once if no images are
    // listed either.
    for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
      if (m->role == Role::User) return m->content;
    }
    return "";
  }
  if (messages.empty()) return "";
  // A lone message goes as it is, without a speaker label, whatever its role.
  if (messages.size() == 1) return messages.front().content;
  std::string transcript;
  for (const auto& message : messages) {
    // Any role other than User is labelled as the assistant.
    transcript += message.role == Role::User ? "Usuario" : "Asistente";
    transcript += ": " + message.content + "\n\n";
  }
  // The open label at the end leaves the next turn for the tool to fill in. Two messages "hola"
  // and "buenas" give "Usuario: hola", "Asistente: buenas" and a bare "Asistente:", with blank
  // lines between them.
  return transcript + "Asistente:";
}

// An unlisted type falls back to "png"; the image is still sent.
std::string_view extension_for(std::string_view mime_type) {
  if (mime_type == "image/gif") return "gif";
  if (mime_type == "image/jpeg") return "jpg";
  if (mime_type == "image/webp") return "webp";
  return "png";
}

struct DecodedImage {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Every image that decodes, named by its message and its place in it.
std::vector<DecodedImage> decoded_images(const ChatRequest& request) {
  // Covers the images of all messages, even when a resumed session's prompt carries just the
  // newest user turn.
  std::vector<DecodedImage> out;
  for (std::size_t m = 0; m < request.messages.size(); ++m) {
    const auto& images = request.messages[m].images;
    for (std::size_t i = 0; i < images.size(); ++i) {
      auto bytes = crypto::from_base64(images[i].data);
      // A skipped image leaves a gap in the numbering, because names use the original positions.
      // The second image of the third message, a JPEG, is "welko-claude-img-2-1.jpg" whether or
      // not the first one decoded.
      if (!bytes) continue;
      out.push_back({"welko-claude-img-" + std::to_string(m) + "-" + std::to_string(i) + "." +
                         std::string(extension_for(images[i].mime_type)),
                     std::move(*bytes)});
    }
  }
  return out;
}

// Puts the list of paths ahead of the prompt, one per line. The paths must be those of files
// already written, so armar_cmd calls this after its write loop.
std::string with_images(const std::string& prompt, const std::vector<std::filesystem::path>& images) {
  if (images.empty()) return prompt;
  std::string out = "Imágenes adjuntas (abrilas con tu herramienta Read):\n";
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (i > 0) out += "\n";
    out += "- " + images[i].string();
  }
  return out + "\n\n" + prompt;
}

// Returns a reference to a function-local static, so it stays valid for callers. The tool names
// follow their flag as separate arguments, which is why armar_cmd puts this list at the end of the
// command line.
const std::vector<std::string>& scope_arguments(Alcance alcance) {
  static const std::vector<std::string> CHAT = {"--strict-mcp-config",
                                                "--disallowedTools",
                                                "Task",
                                                "Bash",
                                                "BashOutput",
                                                "KillShell",
                                                "Glob",
                                                "Grep",
                                                "Read",
                                                "Edit",
                                                "Write",
                                                "NotebookEdit",
                                                "WebFetch",
                                                "WebSearch",
                                                "TodoWrite",
                                                "SlashCommand",
                                                "Skill"};
  static const std::vector<std::string> LECTURA = {
      "--strict-mcp-config", "--disallowedTools", "Task",      "Bash",
      "BashOutput",          "KillShell",         "Edit",      "Write",
      "NotebookEdit",        "WebFetch",          "WebSearch", "SlashCommand"};
  static const std::vector<std::string> TALLER = {"--permission-mode", "acceptEdits"};
  static const std::vector<std::string> LLAVE = {"--permission-mode", "bypassPermissions"};
  switch (alcance) {
    case Alcance::Chat:
      return CHAT;
    case Alcance::Lectura:
      return LECTURA;
    case Alcance::Taller:
      return TALLER;
    case Alcance::Llave:
      return LLAVE;
  }
  // Reached only by a value outside the enumerators; it gets the list that disallows the most
  // tools.
  return CHAT;
}

// What execve would refuse, said plainly: an argument too long, or all of them
// with the environment past the system's limit.
std::optional<ChatError> too_long(const std::string& program, const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    // The size excludes the terminating NUL, as does the constant: 131071 bytes pass and 131072
    // are refused.
    if (arg.size() <= MAX_ARGUMENT_BYTES) continue;
    return backend("un argumento es demasiado largo para pasarlo a claude: " + std::to_string(arg.size()) +
                   " bytes (máximo " + std::to_string(MAX_ARGUMENT_BYTES) + ")");
  }
  // The same environment that Child::spawn hands to the tool, because it shares the space with the
  // arguments.
  const auto environment = env::child_environment();
  std::size_t total = program.size() + 1;
  for (const auto& text : args) total += text.size() + 1;
  for (const auto& text : environment) total += text.size() + 1;
  // Counts the pointer arrays too. The 3 stands for the program's own entry and the null pointers
  // that end the two arrays: 20 arguments and 30 variables make 53 pointers, 424 bytes where a
  // pointer takes 8.
  total += (args.size() + environment.size() + 3) * sizeof(char*);
  const long limit = ::sysconf(_SC_ARG_MAX);
  // sysconf gives -1 when it has no definite limit; 2 MiB is assumed then.
  const std::size_t max = limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{2} << 20;
  if (total <= max) return std::nullopt;
  return backend("los argumentos son demasiado largos para pasarlos a claude: con el entorno suman " +
                 std::to_string(total) + " bytes (máximo " + std::to_string(max) + ")");
}

// ---- reading the tool's output ----

std::uint32_t count_of(const json& usage, const char* key) {
  // Missing, negative, fractional and non-numeric counts all become 0, so odd usage data does not
  // cost the caller the answer. Large ones saturate: 5000000000 becomes 4294967295 instead of
  // wrapping.
  if (!usage.is_object()) return 0;
  const auto found = usage.find(key);
  if (found == usage.end()) return 0;
  std::uint64_t n = 0;
  if (found->is_number_unsigned()) {
    n = found->get<std::uint64_t>();
  } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    n = static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

// Present exactly when the member "usage" exists, whatever its value.
std::optional<ChatUsage> usage_of(const json& document) {
  // The contains test must come first: operator[] on a const json object is undefined for a
  // missing key. A "usage" of null still yields a ChatUsage, with four zeros.
  if (!document.is_object() || !document.contains("usage")) return std::nullopt;
  const json& usage = document["usage"];
  return ChatUsage{count_of(usage, "input_tokens"), count_of(usage, "output_tokens"),
                   count_of(usage, "cache_read_input_tokens"),
                   count_of(usage, "cache_creation_input_tokens")};
}

// A missing member and one of another type look the same to the caller: both give nullopt, and
// nothing throws.
std::optional<std::string> string_member(const json& document, const char* key) {
  if (!document.is_object()) return std::nullopt;
  const auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool is_error(const json& document) {
  if (!document.is_object()) return false;
  const auto found = document.find("is_error");
  // Just the boolean true counts. The type is tested before get<bool>, which would throw on a
  // string or a number.
  return found != document.end() && found->is_boolean() && found->get<bool>();
}

// The stop reason is fixed; none is read from the tool's output.
ChatResponse answer(std::string text, std::optional<ChatUsage> usage) {
  return ChatResponse{std::move(text), StopReason{"end_turn"}, usage};
}

}  // namespace

namespace detail {

// Expects the whole output to be one JSON document. An error result becomes a Backend error with
// its own text, and a missing or non-string "result" in a successful one becomes an empty answer.
std::expected<ChatResponse, ChatError> read_result(const std::string& out) {
  json document;
  try {
    document = json::parse(out);
  } catch (const json::exception& e) {
    return std::unexpected(backend(std::string("salida de claude no es JSON: ") + e.what()));
  }
  if (is_error(document))
    return std::unexpected(backend(string_member(document, "result").value_or("error de claude")));
  return answer(string_member(document, "result").value_or(""), usage_of(document));
}

// Handles one line of stream-json. Blank lines, lines that are not JSON objects and events of
// other types are skipped without an error, so one unreadable line does not end the stream.
void read_event(std::string_view raw, StreamState& state,
                const dravo_llm_core::ChatClient::OnChunk& on_chunk) {
  const std::string_view line = unicode::trim_white_space(raw);
  if (line.empty()) return;
  const json event = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded() || !event.is_object()) return;
  const auto type = string_member(event, "type");
  if (type == "result") {
    // The error is set here and not cleared by a later result event, whereas the final text and
    // the usage are replaced by each one.
    if (is_error(event)) state.error = string_member(event, "result").value_or("error de claude");
    state.final_text = string_member(event, "result");
    state.usage = usage_of(event);
  } else if (type == "stream_event") {
    const auto inner = event.find("event");
    // string_member also rejects an inner value that is not an object, so the lookup of "delta"
    // below works on an object.
    if (inner == event.end() || string_member(*inner, "type") != "content_block_delta") return;
    const auto delta = inner->find("delta");
    if (delta == inner->end()) return;
    // Deltas that carry no "text" string are passed over.
    if (auto text = string_member(*delta, "text")) {
      // Recorded before the callback runs, so `accumulated` matches what was handed out; stream
      // relies on it to decide whether a retry is still possible.
      state.accumulated += *text;
      on_chunk(*text);
    }
  }
}

}  // namespace detail

using detail::read_event;
using detail::read_result;
using detail::StreamState;

namespace {

// ---- running it ----

ChatError start_failure(const std::string& bin, int error) {
  // ENOENT gets its own error kind, so a caller can tell a tool that is not installed from one
  // that failed to run.
  if (error == ENOENT) {
    return ChatError{ChatError::MissingCredential{"no encontré el binario «" + bin +
                                                  "» — instala Claude Code y `claude login`"}};
  }
  return backend("no pude ejecutar «" + bin + "»: " + std::strerror(error));
}

// The text says the tool was stopped, so callers kill the child before returning this.
ChatError timed_out(std::chrono::milliseconds limit) {
  return backend("claude no respondió dentro del límite de " + std::to_string(limit.count()) +
                 " ms; lo detuve");
}

}  // namespace

ClaudeCliClient::ClaudeCliClient() : bin_(env::get("CLAUDE_CLI_BIN").value_or("claude")) {}

// Like the other with_ methods, works on a copy and leaves the client it is called on unchanged.
ClaudeCliClient ClaudeCliClient::with_model(const std::string& model) const {
  ClaudeCliClient out(*this);
  if (is_blank(model)) return out;
  out.model_ = model;
  out.model_id_ = "claude-cli:" + model;
  return out;
}

ClaudeCliClient ClaudeCliClient::with_bin(std::string bin) const {
  ClaudeCliClient out(*this);
  out.bin_ = std::move(bin);
  return out;
}

ClaudeCliClient ClaudeCliClient::with_sesion(Sesion sesion) const {
  ClaudeCliClient out(*this);
  out.sesion_ = std::move(sesion);
  return out;
}

ClaudeCliClient ClaudeCliClient::with_timeout(std::chrono::milliseconds limit) const {
  ClaudeCliClient out(*this);
  out.limit_ = limit;
  return out;
}

// Used by the retries in complete and stream: a copy without a session cannot enter the retry
// branch again, so there is at most one.
ClaudeCliClient ClaudeCliClient::clone_sin_sesion() const {
  ClaudeCliClient out(*this);
  out.sesion_.reset();
  return out;
}

std::expected<Comando, ChatError> ClaudeCliClient::armar_cmd(
    const ChatRequest& request, const std::vector<std::string>& extra_args) const {
  const std::filesystem::path temporary = detail::temporary_folder();
  const std::string prompt = base_prompt(request, sesion_);

  // Without a prompt argument the tool reads the prompt from its standard input.
  std::vector<std::string> args = {"-p"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  if (model_) args.insert(args.end(), {"--model", *model_});
  if (request.system && !is_blank(*request.system)) {
    // In Chat scope the request's system text takes the place of the tool's own prompt; in the
    // other scopes it is added to it.
    args.push_back(alcance_ == Alcance::Chat ? "--system-prompt" : "--append-system-prompt");
    args.push_back(*request.system);
  }
  if (sesion_) {
    // A new session passes its id with "--session-id", an existing one with "--resume".
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          args.insert(args.end(), {std::is_same_v<S, Nueva> ? "--session-id" : "--resume", s.id});
        },
        *sesion_);
  }
  const auto& scope = scope_arguments(alcance_);
  args.insert(args.end(), scope.begin(), scope.end());
  // Checked before any image is written, so a refusal leaves no files behind. The prompt is not
  // counted, as it travels by standard input.
  if (auto refused = too_long(bin_, args)) return std::unexpected(std::move(*refused));

  auto images = decoded_images(request);
  std::shared_ptr<detail::ImageFolder> folder;
  // Created only when at least one image decoded. If it comes back null, or a write fails, the
  // call goes on without those images, and the prompt lists just the ones written.
  if (!images.empty()) folder = detail::ImageFolder::create(temporary);
  Comando command;
  if (folder) {
    for (const auto& image : images) {
      if (auto written = folder->write(image.name, image.bytes))
        command.images.push_back(std::move(*written));
    }
  }
  command.program = bin_;
  command.args = std::move(args);
  command.input = with_images(prompt, command.images);
  // Chat scope ignores cwd_ and runs in the temporary folder; the others use that folder only when
  // cwd_ is unset.
  command.cwd = alcance_ == Alcance::Chat ? temporary : cwd_.value_or(temporary);
  command.image_folder = std::move(folder);
  return command;
}

std::expected<ChatResponse, ChatError> ClaudeCliClient::complete(const ChatRequest& request) const {
  std::string out;
  std::string err;
  int exit_code = 0;
  {
    // Declared before the child, hence destroyed after it: the tool is gone before its image
    // folder is removed. The enclosing block ends both before a retry starts.
    auto command = armar_cmd(request, {"--output-format", "json"});
    if (!command) return std::unexpected(std::move(command.error()));
    auto child = detail::Child::spawn(*command);
    if (!child) return std::unexpected(start_failure(bin_, child.error()));
    // One point in time for both draining and waiting for the exit, so the two together stay
    // within the limit.
    const auto deadline = env::system_clock().steady() + limit_;
    bool too_large = false;
    const bool ended = child->drain(deadline, [&](detail::Pipe pipe, std::string_view data) {
      if (pipe == detail::Pipe::Err) {
        // Error output past the cap is dropped but still read, so the child does not block on a
        // full pipe. The extra byte lets trimmed_text receive more than its cap.
        keep_up_to(err, data, MAX_ERROR_TEXT + 1);
      } else if (!too_large && !keep_up_to(out, data, MAX_ANSWER_BYTES)) {
        too_large = true;
        // kill closes the pipes, which makes drain's loop end and return true.
        child->kill();
      }
    });
    // Must be tested before the exit is awaited: the child was already reaped in the callback, and
    // `ended` is true in this case.
    if (too_large) return std::unexpected(answer_too_large());
    if (!ended || !child->wait_for_exit(deadline)) {
      child->kill();
      return std::unexpected(timed_out(limit_));
    }
    auto code = child->wait();
    if (!code)
      return std::unexpected(backend(std::string("claude no terminó bien: ") + std::strerror(code.error())));
    exit_code = *code;
  }
  if (exit_code != 0) {
    // Without the session, base_prompt sends the full conversation instead of just the newest turn
    // a resumed session gets. The second run has a fresh time limit. Failed starts, timeouts and
    // oversized answers returned earlier are not retried.
    if (sesion_) return clone_sin_sesion().complete(request);
    std::string text = trimmed_text(err);
    // Falls back to standard output when the tool left nothing on its error stream.
    if (text.empty()) text = trimmed_text(out);
    return std::unexpected(backend("claude salió con error: " + text));
  }
  return read_result(out);
}

std::expected<ChatResponse, ChatError> ClaudeCliClient::stream(const ChatRequest& request,
                                                               const OnChunk& on_chunk) const {
  StreamState state;
  std::string err;
  int exit_code = 0;
  {
    auto command =
        armar_cmd(request, {"--output-format", "stream-json", "--verbose", "--include-partial-messages"});
    if (!command) return std::unexpected(std::move(command.error()));
    auto child = detail::Child::spawn(*command);
    if (!child) return std::unexpected(start_failure(bin_, child.error()));
    std::string pending;
    bool too_large = false;
    const auto deadline = env::system_clock().steady() + limit_;
    const bool ended = child->drain(deadline, [&](detail::Pipe pipe, std::string_view data) {
      if (pipe == detail::Pipe::Err) {
        keep_up_to(err, data, MAX_ERROR_TEXT + 1);
        return;
      }
      // Complete lines are erased after each chunk, so this limits an unfinished line plus the new
      // chunk, not the total of a long answer.
      if (too_large || !keep_up_to(pending, data, MAX_ANSWER_BYTES)) {
        if (!too_large) child->kill();
        too_large = true;
        return;
      }
      std::size_t start = 0;
      // A chunk can end in mid-line. With "a\nb\nc" pending, "a" and "b" are read and "c" waits
      // for the next chunk.
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        read_event(std::string_view(pending).substr(start, end - start), state, on_chunk);
      }
      // Erased once, after the loop, so the offsets stay valid while lines are read; without a
      // newline `start` is 0 and nothing goes.
      pending.erase(0, start);
    });
    if (too_large) return std::unexpected(answer_too_large());
    if (!ended || !child->wait_for_exit(deadline)) {
      child->kill();
      return std::unexpected(timed_out(limit_));
    }
    // The last line may lack its newline. When nothing is left, read_event ignores the empty text.
    read_event(pending, state, on_chunk);
    auto code = child->wait();
    if (!code)
      return std::unexpected(backend(std::string("claude no terminó bien: ") + std::strerror(code.error())));
    exit_code = *code;
  }
  // A non-zero exit alone is not a failure here if a final result without an error has arrived.
  if (state.error || (exit_code != 0 && !state.final_text)) {
    // Retried only while no text has been handed out; otherwise on_chunk would receive the
    // beginning of a second answer after part of the first.
    if (sesion_ && state.accumulated.empty()) return clone_sin_sesion().stream(request, on_chunk);
    if (state.error) return std::unexpected(backend(*state.error));
    return std::unexpected(backend("claude salió con error: " + trimmed_text(err)));
  }
  // The result event's text wins over the gathered fragments, which serve when the tool exits with
  // 0 but sent no final text.
  return answer(state.final_text ? *state.final_text : state.accumulated, state.usage);
}

}  // namespace dravo_llm_claude_cli
