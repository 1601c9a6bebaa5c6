// The JSON forms of the configuration records.
//
// Each record declares its shape once, as a table of fields (key, reader, writer, sub-record);
// the generic reader and writer below walk those tables, and the tree of known keys that saving
// uses is derived from them too.
//
// Sections: errors and scalar forms; field tables; record reading and writing; the public
// operations; parsing a document; value equality.

#include <fmt/format.h>

#include <optional>
#include <set>
#include <span>

#include "json_internal.hpp"
#include "zunt_config/json.hpp"

namespace zunt_config {

using nlohmann::json;
using detail::KeyTree;

namespace {

// ---- errors and scalar forms ----

// Thrown inside the readers only; turned into a ReadError at the public boundary.
struct Failure {
  std::string message;
};

// Names a value for an error message, with its content for scalars only; 6.0 gives "floating point
// `6.0`".
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string:
      // `dump` adds the quotes and escapes, and the replace handler keeps it from throwing on text
      // that is not valid UTF-8.
      return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

[[noreturn]] void fail_type(const json& v, std::string_view expected) {
  throw Failure{fmt::format("invalid type: {}, expected {}", describe(v), expected)};
}

// Accepts an integer from 0 to `max`. For a u8, 300 fails with "invalid value: integer `300`,
// expected u8" and -1 fails in the same way, while a string or a float fails as a wrong type.
std::uint64_t read_integer(const json& v, std::uint64_t max, std::string_view expected) {
  // Tested first because `is_number_integer` is also true for unsigned values, and those above
  // INT64_MAX would not fit the signed read below.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) throw Failure{fmt::format("invalid value: integer `{}`, expected {}", n, expected)};
    return n;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // The sign is checked before the cast, which would turn -1 into 18446744073709551615.
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      throw Failure{fmt::format("invalid value: integer `{}`, expected {}", n, expected)};
    return static_cast<std::uint64_t>(n);
  }
  fail_type(v, expected);  // floats (6.0, 1e2) are not integers
}

void read_into(const json& v, std::string& out) {
  if (!v.is_string()) fail_type(v, "a string");
  out = v.get_ref<const std::string&>();
}
void read_into(const json& v, bool& out) {
  if (!v.is_boolean()) fail_type(v, "a boolean");
  out = v.get<bool>();
}
void read_into(const json& v, std::uint8_t& out) { out = static_cast<std::uint8_t>(read_integer(v, 0xFF, "u8")); }
void read_into(const json& v, std::uint32_t& out) {
  out = static_cast<std::uint32_t>(read_integer(v, 0xFFFFFFFFu, "u32"));
}
void read_into(const json& v, std::uint64_t& out) { out = read_integer(v, UINT64_MAX, "u64"); }
// Null reads as unset, which is distinct from false; a value that is neither null nor boolean
// fails as it would for a plain boolean.
void read_into(const json& v, std::optional<bool>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  bool b = false;
  read_into(v, b);
  out = b;
}

// Records, defined after their field tables.
void read_into(const json& v, LlmSettings& out);
// The container templates further down call `read_into` by its plain name, so the overloads for
// their element types have to be declared before them.
void read_into(const json& v, NamedLlm& out);
void read_into(const json& v, VozSettings& out);
void read_into(const json& v, SemanticSettings& out);
void read_into(const json& v, AiConfig& out);
void read_into(const json& v, CuotaSettings& out);
void read_into(const json& v, EntradaConfig& out);
void read_into(const json& v, LumbraSettings& out);
void read_into(const json& v, AgenteSettings& out);

template <class T>
void read_into(const json& v, std::vector<T>& out) {
  if (!v.is_array()) fail_type(v, "a sequence");
  // Collected apart and moved over at the end, so a bad element throws with `out` still unchanged.
  // One bad element refuses the whole list.
  std::vector<T> items;
  for (const auto& element : v) {
    T item{};
    read_into(element, item);
    items.push_back(std::move(item));
  }
  out = std::move(items);
}

template <class V>
void read_into(const json& v, std::map<std::string, V, std::less<>>& out) {
  if (!v.is_object()) fail_type(v, "a map");
  std::map<std::string, V, std::less<>> items;
  for (const auto& [key, element] : v.get_ref<const json::object_t&>()) {
    V item{};
    read_into(element, item);
    items.emplace(key, std::move(item));
  }
  out = std::move(items);
}

json write_value(const std::string& s) { return s; }
json write_value(bool b) { return b; }
// Held as unsigned 64-bit, the kind the parser also gives to a non-negative integer.
json write_value(std::uint8_t n) { return static_cast<std::uint64_t>(n); }
json write_value(std::uint32_t n) { return static_cast<std::uint64_t>(n); }
json write_value(std::uint64_t n) { return n; }
// A field of this type needs OMIT_EMPTY in its table, as dereferencing an unset optional is
// undefined.
json write_value(const std::optional<bool>& b) { return *b; }  // only called when set
json write_value(const LlmSettings& r);
json write_value(const NamedLlm& r);
json write_value(const VozSettings& r);
json write_value(const SemanticSettings& r);
json write_value(const AiConfig& r);
json write_value(const CuotaSettings& r);
json write_value(const EntradaConfig& r);
json write_value(const LumbraSettings& r);
json write_value(const AgenteSettings& r);

template <class T>
json write_value(const std::vector<T>& items) {
  // Set explicitly so that an empty list is written as [] rather than null.
  json out = json::array();
  for (const auto& item : items) out.push_back(write_value(item));
  return out;
}

template <class V>
json write_value(const std::map<std::string, V, std::less<>>& items) {
  json out = json::object();
  for (const auto& [key, item] : items) out[key] = write_value(item);
  return out;
}

// ---- field tables ----

template <class R>
struct Field {
  std::string_view key;
  // Plain function pointers: each is a lambda without captures, made by `field` for one member.
  void (*read)(const json&, R&);
  void (*write)(const R&, json::object_t&, std::string_view key);
  // A function and not a pointer to the tree, so the sub-record's tree is built when first asked
  // for.
  const KeyTree* (*sub)();  // the sub-record's keys, or null for a field read whole
};

template <class R>
std::span<const Field<R>> fields_of();

// Each record type that has a field table is listed here. One left out would still read and write,
// but its key would appear in the key tree as a leaf.
template <class T>
inline constexpr bool IS_RECORD = false;
template <>
inline constexpr bool IS_RECORD<LlmSettings> = true;
template <>
inline constexpr bool IS_RECORD<VozSettings> = true;
template <>
inline constexpr bool IS_RECORD<SemanticSettings> = true;
template <>
inline constexpr bool IS_RECORD<AiConfig> = true;
template <>
inline constexpr bool IS_RECORD<CuotaSettings> = true;
template <>
inline constexpr bool IS_RECORD<EntradaConfig> = true;
template <>
inline constexpr bool IS_RECORD<LumbraSettings> = true;
template <>
inline constexpr bool IS_RECORD<AgenteSettings> = true;
template <>
inline constexpr bool IS_RECORD<ZuntConfig> = true;

// Builds the tree of one record on first use and keeps it until the program exits, so the pointers
// stored in parent trees stay valid. Asking for the tree of AiConfig builds that of `llm` by
// recursion; a record that contained itself would re-enter its own static while it is being
// initialised, which is undefined.
template <class R>
const KeyTree& tree_of() {
  static const KeyTree tree = [] {
    KeyTree t;
    for (const auto& f : fields_of<R>()) t.keys.emplace_back(f.key, f.sub ? f.sub() : nullptr);
    return t;
  }();
  return tree;
}

// `ias` has list type and is therefore a leaf, even though its elements are objects.
template <class T>
const KeyTree* subtree_of() {
  if constexpr (IS_RECORD<T>)
    return &tree_of<T>();
  else
    return nullptr;
}

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

enum class Emit { Always, UnlessEmpty };

// An optional is empty when unset, so one holding false still counts as present and is written.
// Other types need an `empty()`, but only for rows that use OMIT_EMPTY.
template <class T>
bool is_empty(const T& v) {
  if constexpr (requires { v.has_value(); })
    return !v.has_value();
  else
    return v.empty();
}

// Makes one table row. The member is a template argument and not a function argument, so the
// lambdas capture nothing and convert to the function pointers in `Field`; `&AiConfig::ias` with
// OMIT_EMPTY gives a writer that returns without adding the key when the list is empty.
template <auto M, Emit E = Emit::Always>
Field<typename MemberOf<decltype(M)>::Record> field(std::string_view key) {
  using R = typename MemberOf<decltype(M)>::Record;
  using T = typename MemberOf<decltype(M)>::Type;
  return {key, [](const json& v, R& r) { read_into(v, r.*M); },
          [](const R& r, json::object_t& o, std::string_view k) {
            if constexpr (E == Emit::UnlessEmpty) {
              if (is_empty(r.*M)) return;
            }
            o.emplace(std::string(k), write_value(r.*M));
          },
          &subtree_of<T>};
}

// A key left out on writing comes back as the member's default on reading, so this suits only
// members whose default is empty.
constexpr Emit OMIT_EMPTY = Emit::UnlessEmpty;

// Row order is part of the format: an array is read by position, so ["a", "b"] fills `backend` and
// `model`. A new row belongs at the end, or existing arrays would be read into other members.
// Sub-record tables also stand before the tables that name them, because a specialisation has to
// be declared before its first use.
template <>
std::span<const Field<LlmSettings>> fields_of<LlmSettings>() {
  static const Field<LlmSettings> fields[] = {
      field<&LlmSettings::backend>("backend"), field<&LlmSettings::model>("model"),
      field<&LlmSettings::api_key>("api_key"), field<&LlmSettings::endpoint>("endpoint"),
      field<&LlmSettings::alcance>("alcance"),
  };
  return fields;
}

template <>
std::span<const Field<VozSettings>> fields_of<VozSettings>() {
  static const Field<VozSettings> fields[] = {
      field<&VozSettings::stt>("stt"),   field<&VozSettings::tts>("tts"),
      field<&VozSettings::llamado>("llamado"), field<&VozSettings::wake>("wake"),
      field<&VozSettings::manos_libres>("manos_libres"),
  };
  return fields;
}

template <>
std::span<const Field<SemanticSettings>> fields_of<SemanticSettings>() {
  static const Field<SemanticSettings> fields[] = {
      field<&SemanticSettings::enabled>("enabled"),
      field<&SemanticSettings::socket>("socket"),
      field<&SemanticSettings::dim>("dim"),
  };
  return fields;
}

template <>
std::span<const Field<AiConfig>> fields_of<AiConfig>() {
  static const Field<AiConfig> fields[] = {
      field<&AiConfig::llm>("llm"),
      field<&AiConfig::principal_nombre>("principal_nombre"),
      field<&AiConfig::ias, OMIT_EMPTY>("ias"),
      field<&AiConfig::por_rol, OMIT_EMPTY>("por_rol"),
      field<&AiConfig::por_app, OMIT_EMPTY>("por_app"),
      field<&AiConfig::semantic>("semantic"),
      field<&AiConfig::voz>("voz"),
  };
  return fields;
}

template <>
std::span<const Field<CuotaSettings>> fields_of<CuotaSettings>() {
  static const Field<CuotaSettings> fields[] = {
      field<&CuotaSettings::certificador_bin>("certificador_bin"),
      field<&CuotaSettings::historias>("historias"),
  };
  return fields;
}

template <>
std::span<const Field<EntradaConfig>> fields_of<EntradaConfig>() {
  static const Field<EntradaConfig> fields[] = {
      field<&EntradaConfig::rueda_raton>("rueda_raton"),
      field<&EntradaConfig::rueda_touchpad>("rueda_touchpad"),
  };
  return fields;
}

template <>
std::span<const Field<LumbraSettings>> fields_of<LumbraSettings>() {
  static const Field<LumbraSettings> fields[] = {
      field<&LumbraSettings::reactiva>("reactiva"),
      field<&LumbraSettings::titila_idle>("titila_idle"),
  };
  return fields;
}

template <>
std::span<const Field<AgenteSettings>> fields_of<AgenteSettings>() {
  using A = AgenteSettings;
  static const Field<A> fields[] = {
      field<&A::perfil>("perfil"),
      field<&A::observe, OMIT_EMPTY>("observe"),
      field<&A::compositor, OMIT_EMPTY>("compositor"),
      field<&A::control_plane, OMIT_EMPTY>("control_plane"),
      field<&A::deploy, OMIT_EMPTY>("deploy"),
      field<&A::unit_restart, OMIT_EMPTY>("unit_restart"),
      field<&A::identity_bus, OMIT_EMPTY>("identity_bus"),
      field<&A::network, OMIT_EMPTY>("network"),
      field<&A::root, OMIT_EMPTY>("root"),
      field<&A::vencimiento>("vencimiento"),
      field<&A::sesion>("sesion"),
      field<&A::concedido_en>("concedido_en"),
      field<&A::revocado>("revocado"),
      field<&A::exigir_firma>("exigir_firma"),
      field<&A::autoridades>("autoridades"),
      field<&A::concesion_path>("concesion_path"),
      field<&A::escritorios, OMIT_EMPTY>("escritorios"),
      field<&A::unidades, OMIT_EMPTY>("unidades"),
      field<&A::deploy_origenes, OMIT_EMPTY>("deploy_origenes"),
      field<&A::deploy_destinos, OMIT_EMPTY>("deploy_destinos"),
      field<&A::equipos, OMIT_EMPTY>("equipos"),
  };
  return fields;
}

template <>
std::span<const Field<ZuntConfig>> fields_of<ZuntConfig>() {
  using Z = ZuntConfig;
  static const Field<Z> fields[] = {
      field<&Z::theme_variant>("theme_variant"),
      field<&Z::accent>("accent"),
      field<&Z::lang>("lang"),
      field<&Z::timefmt_24h>("timefmt_24h"),
      field<&Z::confirmar_destructivas>("confirmar_destructivas"),
      field<&Z::modules>("modules"),
      field<&Z::dientes_outside>("dientes_outside"),
      field<&Z::sidebar_docked>("sidebar_docked"),
      field<&Z::welko_opacidad>("welko_opacidad"),
      field<&Z::wallpaper_provider>("wallpaper_provider"),
      field<&Z::wallpaper_interval_hours>("wallpaper_interval_hours"),
      field<&Z::wallpaper_kind>("wallpaper_kind"),
      field<&Z::wallpaper_anim_path>("wallpaper_anim_path"),
      field<&Z::wallpaper_procedural>("wallpaper_procedural"),
      field<&Z::ai>("ai"),
      field<&Z::cuota>("cuota"),
      field<&Z::entrada>("entrada"),
      field<&Z::lumbra>("lumbra"),
      field<&Z::agente>("agente"),
  };
  return fields;
}

// ---- record reading and writing ----

template <class T>
constexpr std::string_view RECORD_NAME = "";
// Seen only in type errors: the number 5 where `llm` is expected fails with "invalid type: integer
// `5`, expected struct LlmSettings".
template <>
constexpr std::string_view RECORD_NAME<LlmSettings> = "struct LlmSettings";
template <>
constexpr std::string_view RECORD_NAME<VozSettings> = "struct VozSettings";
template <>
constexpr std::string_view RECORD_NAME<SemanticSettings> = "struct SemanticSettings";
template <>
constexpr std::string_view RECORD_NAME<AiConfig> = "struct AiConfig";
template <>
constexpr std::string_view RECORD_NAME<CuotaSettings> = "struct CuotaSettings";
template <>
constexpr std::string_view RECORD_NAME<EntradaConfig> = "struct EntradaConfig";
template <>
constexpr std::string_view RECORD_NAME<LumbraSettings> = "struct LumbraSettings";
template <>
constexpr std::string_view RECORD_NAME<AgenteSettings> = "struct AgenteSettings";
template <>
constexpr std::string_view RECORD_NAME<ZuntConfig> = "struct ZuntConfig";

// An object is read by key (unknown keys skipped unread), an array by position; fields that
// nothing filled keep their defaults.
template <class R>
void read_record(const json& v, R& out) {
  const auto fields = fields_of<R>();
  // Filled from a fresh default and moved out at the end: what `out` held before does not show
  // through for absent keys, and a failure leaves `out` as it was.
  R record{};
  if (v.is_object()) {
    for (const auto& [key, value] : v.get_ref<const json::object_t&>()) {
      for (const auto& f : fields) {
        if (f.key == key) {
          f.read(value, record);
          break;
        }
      }
    }
  } else if (v.is_array()) {
    const auto& elements = v.get_ref<const json::array_t&>();
    // Checked before any element is read, which keeps `fields[i]` in range. Six elements for the
    // five rows of LlmSettings are refused, while two fill the first two members and leave the
    // rest.
    if (elements.size() > fields.size())
      throw Failure{fmt::format("invalid length {}, expected fewer elements in array", elements.size())};
    for (std::size_t i = 0; i < elements.size(); ++i) fields[i].read(elements[i], record);
  } else {
    fail_type(v, RECORD_NAME<R>);
  }
  out = std::move(record);
}

// Rows write into a bare `object_t`; its sorted keys mean that row order does not show in the
// output. A record with nothing to write still gives {}.
template <class R>
json write_record(const R& record) {
  json::object_t object;
  for (const auto& f : fields_of<R>()) f.write(record, object, f.key);
  return object;
}

void read_into(const json& v, LlmSettings& out) { read_record(v, out); }
void read_into(const json& v, VozSettings& out) { read_record(v, out); }
void read_into(const json& v, SemanticSettings& out) { read_record(v, out); }
void read_into(const json& v, AiConfig& out) { read_record(v, out); }
void read_into(const json& v, CuotaSettings& out) { read_record(v, out); }
void read_into(const json& v, EntradaConfig& out) { read_record(v, out); }
void read_into(const json& v, LumbraSettings& out) { read_record(v, out); }
void read_into(const json& v, AgenteSettings& out) { read_record(v, out); }
void read_into(const json& v, ZuntConfig& out) { read_record(v, out); }

// A named setting is an object only: `nombre` beside the five settings keys.
void read_into(const json& v, NamedLlm& out) {
  if (!v.is_object()) fail_type(v, "struct NamedLlm");
  NamedLlm named;
  if (auto it = v.find("nombre"); it != v.end()) read_into(*it, named.nombre);
  // The same object is read again as settings; `nombre` has no row there and is skipped as
  // unknown.
  read_record(v, named.settings);
  out = std::move(named);
}

json write_value(const LlmSettings& r) { return write_record(r); }
json write_value(const VozSettings& r) { return write_record(r); }
json write_value(const SemanticSettings& r) { return write_record(r); }
json write_value(const AiConfig& r) { return write_record(r); }
json write_value(const CuotaSettings& r) { return write_record(r); }
json write_value(const EntradaConfig& r) { return write_record(r); }
json write_value(const LumbraSettings& r) { return write_record(r); }
json write_value(const AgenteSettings& r) { return write_record(r); }

// Writes the name flat beside the settings, the shape that the reader above takes, so LlmSettings
// must not gain a field with the key `nombre`.
json write_value(const NamedLlm& r) {
  json object = write_record(r.settings);
  object["nombre"] = r.nombre;
  return object;
}

}  // namespace

// ---- the public operations ----

json to_json_value(const ZuntConfig& record) { return write_record(record); }
json to_json_value(const AiConfig& section) { return write_record(section); }
json to_json_value(const AgenteSettings& section) { return write_record(section); }

template <class T>
std::expected<T, ReadError> from_json_value(const json& value) {
  // Readers report by throwing `Failure` from whatever depth they are at. Only that type is
  // caught, so others such as `std::bad_alloc` pass through.
  try {
    T out{};
    read_into(value, out);
    return out;
  } catch (const Failure& failure) {
    return std::unexpected(ReadError{failure.message});
  }
}

template <class T>
std::expected<T, ReadError> from_json_text(std::string_view text) {
  auto value = detail::parse_document(text, detail::Duplicates::Refuse);
  if (!value) return std::unexpected(ReadError{std::move(value.error())});
  return from_json_value<T>(*value);
}

// The templates are defined in a source file and not in the header, so other sources can link only
// against the types instantiated here. A new record needs a line of its own below.
#define ZUNT_CONFIG_READERS(T)                                                 \
  template std::expected<T, ReadError> from_json_value<T>(const json& value); \
  template std::expected<T, ReadError> from_json_text<T>(std::string_view text);
ZUNT_CONFIG_READERS(ZuntConfig)
ZUNT_CONFIG_READERS(AiConfig)
ZUNT_CONFIG_READERS(LlmSettings)
ZUNT_CONFIG_READERS(NamedLlm)
ZUNT_CONFIG_READERS(VozSettings)
ZUNT_CONFIG_READERS(SemanticSettings)
ZUNT_CONFIG_READERS(CuotaSettings)
ZUNT_CONFIG_READERS(EntradaConfig)
ZUNT_CONFIG_READERS(LumbraSettings)
ZUNT_CONFIG_READERS(AgenteSettings)
#undef ZUNT_CONFIG_READERS

std::expected<ZuntConfig, ReadError> ZuntConfig::from_json_text(std::string_view text) {
  // Qualified, because inside the class the plain name finds this member and not the template.
  return zunt_config::from_json_text<ZuntConfig>(text);
}

std::string ZuntConfig::to_json_text() const {
  // Two-space indent. Invalid UTF-8 comes out as U+FFFD where the default handler would throw.
  return to_json_value(*this).dump(2, ' ', false, json::error_handler_t::replace);
}

namespace detail {

// A null result has two meanings, told apart by `known`: in the tree of AiConfig, "llm" gives its
// sub-tree, "principal_nombre" gives null with `known` true, and a key without a row gives null
// with `known` false.
const KeyTree* KeyTree::find(std::string_view key, bool& known) const {
  for (const auto& [name, sub] : keys) {
    if (name == key) {
      known = true;
      return sub;
    }
  }
  known = false;
  return nullptr;
}

const KeyTree& record_keys() { return tree_of<ZuntConfig>(); }

// ---- parsing a document ----

namespace {
// Thrown from the parser callback to stop the parse; it is not a `json::exception`, so it gets its
// own handler and message.
struct TooDeep {};
}  // namespace

std::expected<json, std::string> parse_document(std::string_view text, Duplicates duplicates) {
  const bool refuse = duplicates == Duplicates::Refuse;
  // One set of seen keys for each object now open, innermost last. The same key in a parent, a
  // sibling or an object inside a list is no duplicate.
  std::vector<std::set<std::string, std::less<>>> open_objects;
  std::optional<std::string> duplicate;
  // Returns true for each event, since false would make the parser drop the value.
  json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        // The outermost value starts at depth 0, so 128 levels pass and the next one is refused
        // before it is built. Returning false here would only discard the value and go on parsing.
        if (depth >= MAX_DEPTH) throw TooDeep{};
        if (refuse) open_objects.emplace_back();
        break;
      case json::parse_event_t::array_start:
        if (depth >= MAX_DEPTH) throw TooDeep{};
        break;
      case json::parse_event_t::key:
        if (refuse && !duplicate && !open_objects.empty()) {
          const auto& key = parsed.get_ref<const std::string&>();
          // Only the first repeat is recorded and the parse goes on, so a syntax error later in
          // the text is reported in its place.
          if (!open_objects.back().insert(key).second) duplicate = key;
        }
        break;
      case json::parse_event_t::object_end:
        if (refuse && !open_objects.empty()) open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                             /*ignore_comments=*/false);
    // {"a":1,"a":2} ends here with Refuse; with KeepLast nothing was recorded and `a` is 2.
    if (duplicate) return std::unexpected(fmt::format("duplicate field `{}`", *duplicate));
    return value;
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const TooDeep&) {
    return std::unexpected(fmt::format("nesting deeper than {} levels", MAX_DEPTH));
  }
}

// ---- value equality ----

bool json_equal(const json& a, const json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
    const json& signed_one = a.is_number_unsigned() ? b : a;
    const json& unsigned_one = a.is_number_unsigned() ? a : b;
    auto s = signed_one.get<std::int64_t>();
    // Without the sign test, -1 would be cast to 18446744073709551615 and equal that number.
    return s >= 0 && static_cast<std::uint64_t>(s) == unsigned_one.get<std::uint64_t>();
  }
  if (a.is_number_float() && b.is_number_float()) return a.get<double>() == b.get<double>();
  if (a.is_number() || b.is_number()) return false;  // an integer never equals a float
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    // Elements are compared with this function and not with ==, under which [6] and [6.0] would be
    // equal.
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // With equal sizes and unique keys, finding each member of `a` in `b` is enough; `b` cannot
    // hold an extra one.
    for (const auto& [key, value] : a.get_ref<const json::object_t&>()) {
      auto it = b.find(key);
      if (it == b.end() || !json_equal(value, *it)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace detail
}  // namespace zunt_config
