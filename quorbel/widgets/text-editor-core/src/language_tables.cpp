// The language tables of the table-driven tokenizer: plain constant data.
//
// Sections: shared markers; C family (JS, GO, C, JAVA, CSHARP, SWIFT, DART,
// SCALA, GROOVY, PHP, RUST, ZIG, PROTO); scripting (RUBY, CRYSTAL, PYTHON,
// LUA, PERL, SHELL, POWERSHELL, BATCH, RHAI, NIM, JULIA, ERRE); functional
// (HASKELL, OCAML, ELIXIR, ERLANG, CLOJURE, ELISP); queries and
// configuration (SQL, GRAPHQL, NIX, HCL, MAKE, CMAKE, DOCKERFILE, VIMSCRIPT);
// ASM, TEX; the tables under JSON and RON.

#include "text-editor-core/sintaxis.hpp"

namespace quorbel_widget_text_editor_core::sintaxis {
namespace {

using W = std::string_view;
using M = std::u32string_view;

// ---- shared markers --------------------------------------------------------------

constexpr BlockComment SLASH_STAR{U"/*", U"*/"};
// Comment markers are arrays because a language can have several. Like the other arrays here they
// live as long as the program, so a table can refer to them without owning them.
constexpr M SLASHES[] = {U"//"};
constexpr M HASH[] = {U"#"};
constexpr M DASHES[] = {U"--"};
constexpr M SEMICOLON[] = {U";"};
constexpr M PERCENT[] = {U"%"};
// The two markers of PHP. HASH_SLASHES holds the same pair for HCL in the other order.
constexpr M SLASHES_HASH[] = {U"//", U"#"};
constexpr M HASH_SLASHES[] = {U"#", U"//"};

// Unlike the comment markers, these are sets: each character is a quote by itself, and DQ_SQ does
// not stand for a sequence of two.
constexpr M DQ = U"\"";
constexpr M DQ_SQ = U"\"'";
constexpr M DQ_SQ_BQ = U"\"'`";

// Shared by DART, NIX, HCL, GRAPHQL and JSON, so a word added for one of them is added for all
// five.
constexpr W TRUE_FALSE_NULL[] = {"true", "false", "null"};
// Shared by SWIFT, ELIXIR, CLOJURE and CRYSTAL.
constexpr W TRUE_FALSE_NIL[] = {"true", "false", "nil"};

// ---- C family ----------------------------------------------------------------------

constexpr W JS_CLAVES[] = {
    "as",       "async",      "await",     "break",    "case",  "catch",  "class",      "const",
    "continue", "debugger",   "default",   "delete",   "do",    "else",   "enum",       "export",
    "extends",  "finally",    "for",       "function", "from",  "if",     "implements", "import",
    "in",       "instanceof", "interface", "let",      "new",   "of",     "private",    "protected",
    "public",   "readonly",   "return",    "static",   "super", "switch", "this",       "throw",
    "try",      "type",       "typeof",    "var",      "void",  "while",  "yield"};
// Mixes the basic types of TypeScript with global objects of JavaScript, because both languages
// use this table. JSON and Math are objects and not types, but they sit here too.
constexpr W JS_TIPOS[] = {"any",    "bigint", "boolean", "never", "number",  "object",
                          "string", "symbol", "unknown", "Array", "Promise", "Map",
                          "Set",    "Date",   "RegExp",  "JSON",  "Math"};
// undefined, NaN and Infinity are global names in JavaScript and not reserved words. They are
// listed with the literals because they are used as values.
constexpr W JS_CONSTANTES[] = {"true", "false", "null", "undefined", "NaN", "Infinity"};

// The 25 keywords of Go. Names such as int, nil or true are predeclared identifiers and not
// keywords, so they go in the next two lists.
constexpr W GO_CLAVES[] = {"break",  "case",        "chan", "const",   "continue", "default", "defer",
                           "else",   "fallthrough", "for",  "func",    "go",       "goto",    "if",
                           "import", "interface",   "map",  "package", "range",    "return",  "select",
                           "struct", "switch",      "type", "var"};
// Here byte, rune and any are aliases of other types, but they need their own entries since the
// lists hold spellings. GO does not set mayuscula_es_tipo: in Go an initial capital means
// exported, whether type, function or variable.
constexpr W GO_TIPOS[] = {"bool", "byte",  "complex64", "complex128", "error",  "float32", "float64",
                          "int",  "int8",  "int16",     "int32",      "int64",  "rune",    "string",
                          "uint", "uint8", "uint16",    "uint32",     "uint64", "uintptr", "any"};
// iota is a counter inside const declarations and not a fixed value; it is grouped with the
// literals.
constexpr W GO_CONSTANTES[] = {"true", "false", "nil", "iota"};

// One list for C and C++, since both languages are sent to the same table. Words of C++ such as
// class, template or typename therefore count in C text as well.
constexpr W C_CLAVES[] = {
    "auto",    "break",    "case",      "catch",  "class",    "const",    "constexpr", "continue", "default",
    "delete",  "do",       "else",      "enum",   "explicit", "extern",   "for",       "friend",   "goto",
    "if",      "inline",   "namespace", "new",    "operator", "private",  "protected", "public",   "register",
    "return",  "sizeof",   "static",    "struct", "switch",   "template", "this",      "throw",    "try",
    "typedef", "typename", "union",     "using",  "virtual",  "volatile", "while"};
// Besides the built-in types it has library names such as size_t and uint8_t. The C table does not
// set mayuscula_es_tipo, so this list is all it says about types.
constexpr W C_TIPOS[] = {"bool",    "char",    "double",   "float",    "int",      "long",    "short",
                         "signed",  "size_t",  "unsigned", "void",     "wchar_t",  "int8_t",  "int16_t",
                         "int32_t", "int64_t", "uint8_t",  "uint16_t", "uint32_t", "uint64_t"};
// NULL is a macro and nullptr a C++ keyword; both are listed because they stand for the null
// pointer.
constexpr W C_CONSTANTES[] = {"true", "false", "NULL", "nullptr"};

// Java and Kotlin share one table.
constexpr W JAVA_CLAVES[] = {
    "abstract", "assert",       "break",      "case",    "catch",      "class",     "const",    "continue",
    "default",  "do",           "else",       "enum",    "extends",    "final",     "finally",  "for",
    "goto",     "if",           "implements", "import",  "instanceof", "interface", "native",   "new",
    "package",  "private",      "protected",  "public",  "return",     "static",    "strictfp", "super",
    "switch",   "synchronized", "this",       "throw",   "throws",     "transient", "try",      "volatile",
    "while",    "var",          "record",     "sealed",  "yield",      "fun",       "val",      "when",
    "object",   "is",           "in",         "override"};
// Java and Kotlin side by side: int and Integer are Java, while Int, Any and Unit are Kotlin. The
// lowercase primitives need entries, as an initial capital cannot give them away.
constexpr W JAVA_TIPOS[] = {"boolean",   "byte",   "char",   "short",   "int",  "long",   "float", "double",
                            "void",      "String", "Object", "Integer", "Long", "Double", "Float", "Boolean",
                            "Character", "List",   "Map",    "Set",     "Any",  "Unit",   "Int"};
// MAX_VALUE and MIN_VALUE are members of the number classes, as in Integer.MAX_VALUE, and not
// literals.
constexpr W JAVA_CONSTANTES[] = {"true", "false", "null", "MAX_VALUE", "MIN_VALUE"};

// Holds reserved words and contextual ones. get, set, where, record, partial or init are keywords
// only in certain places of C#, but a list of words cannot tell the place, so a variable called
// record has the same spelling as the keyword.
constexpr W CSHARP_CLAVES[] = {
    "abstract", "as",       "base",      "break",    "case",       "catch",     "checked",   "class",
    "const",    "continue", "default",   "delegate", "do",         "else",      "enum",      "event",
    "explicit", "extern",   "finally",   "fixed",    "for",        "foreach",   "goto",      "if",
    "implicit", "in",       "interface", "internal", "is",         "lock",      "namespace", "new",
    "operator", "out",      "override",  "params",   "private",    "protected", "public",    "readonly",
    "ref",      "return",   "sealed",    "sizeof",   "stackalloc", "static",    "struct",    "switch",
    "this",     "throw",    "try",       "typeof",   "unchecked",  "unsafe",    "using",     "virtual",
    "volatile", "while",    "var",       "async",    "await",      "get",       "set",       "yield",
    "record",   "partial",  "where",     "nameof",   "init"};
// The built-in names are lowercase. Capitalized classes such as String or List are left to
// mayuscula_es_tipo, which CSHARP sets.
constexpr W CSHARP_TIPOS[] = {"bool", "byte",  "char",   "decimal", "double",  "float",
                              "int",  "long",  "object", "sbyte",   "short",   "string",
                              "uint", "ulong", "ushort", "void",    "dynamic", "nint"};
// MaxValue is a member of the number types, as in int.MaxValue, and not a literal.
constexpr W CSHARP_CONSTANTES[] = {"true", "false", "null", "MaxValue"};

constexpr W SWIFT_CLAVES[] = {
    "class",       "deinit", "enum",     "extension", "func",     "import",  "init",   "inout",  "internal",
    "let",         "open",   "operator", "private",   "protocol", "public",  "static", "struct", "typealias",
    "var",         "break",  "case",     "catch",     "continue", "default", "defer",  "do",     "else",
    "fallthrough", "for",    "guard",    "if",        "in",       "repeat",  "return", "throw",  "switch",
    "where",       "while",  "as",       "async",     "await",    "is",      "self",   "super",  "throws"};
// Each of these starts with a capital, which SWIFT also covers in general through
// mayuscula_es_tipo.
constexpr W SWIFT_TIPOS[] = {"Int",   "Double",     "Float", "String",   "Bool", "Character",
                             "Array", "Dictionary", "Set",   "Optional", "Void"};

// Several are keywords only in context: show and hide belong to imports, of follows part, and on
// goes with catch clauses, mixins and extensions.
constexpr W DART_CLAVES[] = {
    "abstract", "as",       "assert",   "async",     "await",      "break",    "case",    "catch",
    "class",    "const",    "continue", "covariant", "default",    "deferred", "do",      "else",
    "enum",     "export",   "extends",  "extension", "external",   "factory",  "final",   "finally",
    "for",      "get",      "hide",     "if",        "implements", "import",   "in",      "interface",
    "is",       "late",     "library",  "mixin",     "new",        "of",       "on",      "operator",
    "part",     "required", "rethrow",  "return",    "sealed",     "set",      "show",    "static",
    "super",    "switch",   "sync",     "this",      "throw",      "try",      "typedef", "var",
    "when",     "while",    "with",     "yield"};
// int, double, num, bool, dynamic and void are lowercase, so mayuscula_es_tipo cannot stand in for
// their entries.
constexpr W DART_TIPOS[] = {"int",    "double",  "num",  "String",   "bool",   "List",   "Map",     "Set",
                            "Object", "dynamic", "void", "Function", "Future", "Stream", "Iterable"};

// Covers two generations of Scala: forSome exists in Scala 2, while given, then and export came
// with Scala 3.
constexpr W SCALA_CLAVES[] = {
    "abstract", "case",     "catch",   "class",   "def",       "do",        "else",   "extends", "final",
    "finally",  "for",      "forSome", "if",      "implicit",  "import",    "lazy",   "match",   "new",
    "object",   "override", "package", "private", "protected", "return",    "sealed", "super",   "this",
    "throw",    "trait",    "try",     "type",    "val",       "var",       "while",  "with",    "yield",
    "given",    "using",    "enum",    "export",  "then",      "extension", "inline"};
constexpr W SCALA_TIPOS[] = {"Int",     "Long",   "Short", "Byte", "Float",  "Double", "Char",
                             "Boolean", "String", "Unit",  "Any",  "AnyRef", "AnyVal", "Nothing",
                             "Null",    "Option", "List",  "Map",  "Seq",    "Array"};
// None, Nil and Some start with a capital, and SCALA sets mayuscula_es_tipo. This list is what
// marks them as values; without it only the rule for types would speak of them.
constexpr W SCALA_CONSTANTES[] = {"true", "false", "null", "None", "Nil", "Some"};

// Largely the words of Java, with the additions of Groovy such as def, as, in and trait.
constexpr W GROOVY_CLAVES[] = {
    "abstract",  "as",        "assert",  "break",   "case",         "catch",     "class",   "const",
    "continue",  "def",       "default", "do",      "else",         "enum",      "extends", "final",
    "finally",   "for",       "goto",    "if",      "implements",   "import",    "in",      "instanceof",
    "interface", "native",    "new",     "package", "private",      "protected", "public",  "return",
    "static",    "strictfp",  "super",   "switch",  "synchronized", "this",      "throw",   "throws",
    "trait",     "transient", "try",     "var",     "while"};
constexpr W GROOVY_TIPOS[] = {"boolean", "byte",   "char",   "short",   "int",  "long", "float",     "double",
                              "void",    "String", "Object", "Integer", "List", "Map",  "BigDecimal"};
// it is the implicit parameter of a closure, an ordinary name that Groovy supplies by itself.
constexpr W GROOVY_CONSTANTES[] = {"true", "false", "null", "it"};

// array, echo, empty, isset and print look like function calls, but PHP treats them as constructs
// of the language.
constexpr W PHP_CLAVES[] = {
    "abstract", "and",      "array",     "as",           "break",   "case",         "catch",      "class",
    "clone",    "const",    "continue",  "default",      "do",      "echo",         "else",       "elseif",
    "empty",    "enum",     "extends",   "final",        "finally", "fn",           "for",        "foreach",
    "function", "global",   "if",        "implements",   "include", "include_once", "instanceof", "interface",
    "isset",    "match",    "namespace", "new",          "or",      "print",        "private",    "protected",
    "public",   "readonly", "require",   "require_once", "return",  "static",       "switch",     "throw",
    "trait",    "try",      "use",       "var",          "while",   "yield"};
constexpr W PHP_TIPOS[] = {"int",   "float",  "bool",     "string", "void",
                           "mixed", "object", "iterable", "never",  "callable"};
// PHP accepts its literals in any case, but the table does not set ignora_mayusculas because
// variables do depend on case. Hence both spellings, true and TRUE, are written out.
constexpr W PHP_CONSTANTES[] = {"true", "false", "null", "TRUE", "FALSE", "NULL", "PHP_EOL"};

// macro_rules! is listed with its exclamation mark. It can match as one word because RUST has "!"
// in cuerpo_extra; taking that character away would leave this entry without effect.
constexpr W RUST_CLAVES[] = {"as",     "async", "await",  "break",  "const",  "continue",    "crate", "dyn",
                             "else",   "enum",  "extern", "fn",     "for",    "if",          "impl",  "in",
                             "let",    "loop",  "match",  "mod",    "move",   "mut",         "pub",   "ref",
                             "return", "self",  "Self",   "static", "struct", "super",       "trait", "type",
                             "unsafe", "use",   "where",  "while",  "union",  "macro_rules!"};
// The primitives are lowercase and need their entries. The capitalized ones are common types of
// the standard library.
constexpr W RUST_TIPOS[] = {"i8",      "i16",     "i32",      "i64",    "i128",   "isize", "u8",   "u16",
                            "u32",     "u64",     "u128",     "usize",  "f32",    "f64",   "bool", "char",
                            "str",     "String",  "Vec",      "Option", "Result", "Box",   "Rc",   "Arc",
                            "HashMap", "HashSet", "BTreeMap", "Cell",   "RefCell"};
// None, Some, Ok and Err are variants of Option and Result and not types, in spite of the capital
// that mayuscula_es_tipo looks at.
constexpr W RUST_CONSTANTES[] = {"true", "false", "None", "Some", "Ok", "Err"};

// and, or and orelse are operators that Zig writes as words.
constexpr W ZIG_CLAVES[] = {"and",      "anytype", "asm",      "async", "await",  "break",  "catch",
                            "comptime", "const",   "continue", "defer", "else",   "enum",   "errdefer",
                            "error",    "export",  "extern",   "fn",    "for",    "if",     "inline",
                            "or",       "orelse",  "packed",   "pub",   "return", "struct", "switch",
                            "test",     "try",     "union",    "var",   "while"};
// Zig accepts integers of arbitrary width, so the list has the usual sizes and a width such as u7
// has no entry. type is itself a type in Zig.
constexpr W ZIG_TIPOS[] = {"i8",  "i16",  "i32",  "i64",  "i128",     "isize", "u8",
                           "u16", "u32",  "u64",  "u128", "usize",    "f16",   "f32",
                           "f64", "f128", "bool", "void", "noreturn", "type",  "anyerror"};
constexpr W ZIG_CONSTANTES[] = {"true", "false", "null", "undefined"};

// to and max appear in number ranges, as in "reserved 9 to max", and stream and returns in rpc
// declarations.
constexpr W PROTO_CLAVES[] = {"syntax",     "package",  "import", "option",  "message",
                              "enum",       "service",  "rpc",    "returns", "repeated",
                              "optional",   "required", "oneof",  "map",     "reserved",
                              "extensions", "extend",   "stream", "to",      "max"};
// The 15 scalar types of Protobuf. Message and enum names are defined by each schema, and PROTO
// covers them through mayuscula_es_tipo.
constexpr W PROTO_TIPOS[] = {"double",   "float",    "int32",  "int64",   "uint32",
                             "uint64",   "sint32",   "sint64", "fixed32", "fixed64",
                             "sfixed32", "sfixed64", "bool",   "string",  "bytes"};
// Used by PROTO and by SHELL, two languages without a null literal.
constexpr W TRUE_FALSE[] = {"true", "false"};

// ---- scripting -----------------------------------------------------------------------

constexpr W RUBY_CLAVES[] = {"alias",    "and",    "begin",  "break", "case",     "class",   "def",
                             "defined?", "do",     "else",   "elsif", "end",      "ensure",  "for",
                             "if",       "in",     "module", "next",  "not",      "or",      "rescue",
                             "retry",    "return", "self",   "super", "then",     "undef",   "unless",
                             "until",    "when",   "while",  "yield", "__FILE__", "__LINE__"};
// Classes of the core library. Ruby requires a capital at the start of a class name, and the table
// sets mayuscula_es_tipo for the rest.
constexpr W RUBY_TIPOS[] = {"Integer", "Float", "String", "Symbol", "Array", "Hash", "Proc", "Object"};
constexpr W RUBY_CONSTANTES[] = {"true", "false", "nil", "__ENCODING__"};

// is_a? and responds_to? end in a question mark, so they depend on "?" being in the cuerpo_extra
// of CRYSTAL.
constexpr W CRYSTAL_CLAVES[] = {
    "abstract", "alias",         "annotation", "as",        "asm",     "begin",  "break",
    "case",     "class",         "def",        "do",        "else",    "elsif",  "end",
    "ensure",   "enum",          "extend",     "for",       "fun",     "if",     "in",
    "include",  "is_a?",         "lib",        "macro",     "module",  "next",   "of",
    "out",      "pointerof",     "private",    "protected", "require", "rescue", "responds_to?",
    "return",   "self",          "sizeof",     "struct",    "super",   "then",   "type",
    "typeof",   "uninitialized", "union",      "unless",    "until",   "when",   "while",
    "with",     "yield"};
// Nil here is the type; its single value, nil, comes from TRUE_FALSE_NIL. The difference is only
// the capital, so this table must not ignore case.
constexpr W CRYSTAL_TIPOS[] = {"Int8",   "Int16",   "Int32",   "Int64", "UInt8", "UInt16", "UInt32",
                               "UInt64", "Float32", "Float64", "Bool",  "Char",  "String", "Symbol",
                               "Array",  "Hash",    "Nil",     "Tuple", "Proc"};

// match is a keyword only at the start of a match statement and an ordinary name elsewhere, a
// difference that a word list cannot express.
constexpr W PYTHON_CLAVES[] = {"and",      "as",       "assert", "async", "await",  "break",  "class",
                               "continue", "def",      "del",    "elif",  "else",   "except", "finally",
                               "for",      "from",     "global", "if",    "import", "in",     "is",
                               "lambda",   "nonlocal", "not",    "or",    "pass",   "raise",  "return",
                               "try",      "while",    "with",   "yield", "match"};
constexpr W PYTHON_TIPOS[] = {"int",  "float", "str",   "bool",  "list",
                              "dict", "set",   "tuple", "bytes", "object"};
// The literals of Python are capitalized, so the shared lists do not serve. NotImplemented and
// Ellipsis are built-in constants and not keywords.
constexpr W PYTHON_CONSTANTES[] = {"True", "False", "None", "NotImplemented", "Ellipsis"};

constexpr W LUA_CLAVES[] = {"and",      "break",  "do",   "else",  "elseif", "end", "for",
                            "function", "goto",   "if",   "in",    "local",  "not", "or",
                            "repeat",   "return", "then", "until", "while"};
// Lua has no type names to write in code. The slot holds the library tables instead, as in
// string.format or math.floor.
constexpr W LUA_TIPOS[] = {"string", "table", "math", "io", "os", "coroutine", "debug"};
// _G is the table of global variables and not a literal.
constexpr W LUA_CONSTANTES[] = {"true", "false", "nil", "_G"};

// eq, ne, lt, gt, le, ge and cmp are the string comparison operators, which Perl writes as words.
constexpr W PERL_CLAVES[] = {"my",    "our",   "local", "sub",    "package", "use",   "no",    "require",
                             "if",    "elsif", "else",  "unless", "while",   "until", "for",   "foreach",
                             "do",    "last",  "next",  "redo",   "return",  "and",   "or",    "not",
                             "xor",   "eq",    "ne",    "lt",     "gt",      "le",    "ge",    "cmp",
                             "print", "die",   "warn",  "eval",   "defined", "ref",   "bless", "state"};
// Perl does not declare types with words. These are strings that ref returns for each kind of
// reference.
constexpr W PERL_TIPOS[] = {"SCALAR", "ARRAY", "HASH", "CODE"};
// __END__ and __DATA__ mark where the program stops and its data begins; they are grouped with the
// other special tokens.
constexpr W PERL_CONSTANTES[] = {"undef", "__FILE__", "__LINE__", "__PACKAGE__", "__DATA__", "__END__"};

// Reserved words such as if and done together with builtins that steer a script, such as export,
// exit or shift.
constexpr W SHELL_CLAVES[] = {"if",       "then",   "else",     "elif",   "fi",    "case",   "esac",
                              "for",      "select", "while",    "until",  "do",    "done",   "in",
                              "function", "time",   "coproc",   "return", "local", "export", "readonly",
                              "declare",  "break",  "continue", "exit",   "shift"};
// Shell has no types, so this slot carries builtin commands. Whatever colour is given to types is
// the one they share.
constexpr W SHELL_TIPOS[] = {"echo", "printf", "read", "cd",   "pwd",     "source",  "eval",   "exec",
                             "set",  "unset",  "trap", "test", "alias",   "unalias", "type",   "command",
                             "let",  "wait",   "kill", "jobs", "getopts", "umask",   "ulimit", "hash"};

constexpr W POWERSHELL_CLAVES[] = {
    "begin",        "break", "catch",    "class", "continue", "data",   "define",  "do",
    "dynamicparam", "else",  "elseif",   "end",   "exit",     "filter", "finally", "for",
    "foreach",      "from",  "function", "if",    "in",       "param",  "process", "return",
    "switch",       "throw", "trap",     "try",   "until",    "using",  "var",     "while"};
constexpr W POWERSHELL_TIPOS[] = {"string", "int",   "long",      "double", "decimal",  "bool", "char",
                                  "byte",   "array", "hashtable", "object", "datetime", "void"};
// The dollar sign is part of each entry, so a word must be read with it included. POWERSHELL
// allows that through "$" in inicio_extra.
constexpr W POWERSHELL_CONSTANTES[] = {"$true", "$false", "$null", "$_", "$PSScriptRoot", "$HOME"};
// The opening mark contains the line comment marker, but in second place, so at "<" only this one
// can match.
constexpr BlockComment POWERSHELL_BLOCK{U"<#", U"#>"};

// equ, neq, exist and defined are conditions used after if, not commands.
constexpr W BATCH_CLAVES[] = {"echo",     "set",      "if",    "else",  "for",   "in",      "do",
                              "goto",     "call",     "exit",  "not",   "exist", "defined", "errorlevel",
                              "setlocal", "endlocal", "pause", "shift", "cd",    "pushd",   "popd",
                              "start",    "cls",      "copy",  "del",   "equ",   "neq"};
// nul is the null device, the usual target of redirections; on and off are arguments of echo.
constexpr W BATCH_CONSTANTES[] = {"on", "off", "nul"};
// The space after "rem" is part of the marker: without it any word starting with those letters,
// such as "remove", would look like a comment. "::" is formally a label, used by custom as a
// comment.
constexpr M BATCH_LINEA[] = {U"rem ", U"::"};

constexpr W RHAI_CLAVES[] = {"let",   "const", "if",    "else", "switch",   "do",     "while",
                             "loop",  "until", "for",   "in",   "continue", "break",  "return",
                             "throw", "try",   "catch", "fn",   "this",     "import", "export"};
constexpr W RHAI_TIPOS[] = {"i64", "f64", "bool", "char", "string", "array", "map", "timestamp"};
// PI is a name and not a reserved word, listed with the literals because it stands for a fixed
// value.
constexpr W RHAI_CONSTANTES[] = {"true", "false", "PI"};

// div, mod, shl, shr, and, or, xor and not are operators that Nim writes as words.
constexpr W NIM_CLAVES[] = {
    "addr",  "and",      "as",        "asm",    "bind",    "block",    "break", "case",  "cast",   "concept",
    "const", "continue", "converter", "defer",  "discard", "distinct", "div",   "do",    "elif",   "else",
    "end",   "enum",     "except",    "export", "finally", "for",      "from",  "func",  "if",     "import",
    "in",    "include",  "interface", "is",     "isnot",   "iterator", "let",   "macro", "method", "mixin",
    "mod",   "not",      "notin",     "object", "of",      "or",       "out",   "proc",  "ptr",    "raise",
    "ref",   "return",   "shl",       "shr",    "static",  "template", "try",   "tuple", "type",   "using",
    "var",   "when",     "while",     "xor",    "yield"};
constexpr W NIM_TIPOS[] = {"int",    "int8",   "int16",   "int32", "int64",   "uint",    "uint8",
                           "uint16", "uint32", "uint64",  "float", "float32", "float64", "bool",
                           "char",   "string", "cstring", "seq",   "array",   "set",     "pointer"};
constexpr W NIM_CONSTANTES[] = {"true", "false", "nil", "Inf"};
// Begins with "#", which is also the line marker of Nim. At "#[" both fit, so the block has to be
// tried first; otherwise the comment would end with its line.
constexpr BlockComment NIM_BLOCK{U"#[", U"]#"};

// abstract, primitive and mutable go before type or struct, as in "mutable struct". Each word is
// listed by itself because an entry is a single word.
constexpr W JULIA_CLAVES[] = {
    "baremodule", "begin",  "break",   "catch",     "const",    "continue", "do",  "else",   "elseif",
    "end",        "export", "finally", "for",       "function", "global",   "if",  "import", "let",
    "local",      "macro",  "module",  "quote",     "return",   "struct",   "try", "using",  "while",
    "abstract",   "type",   "mutable", "primitive", "where",    "in"};
constexpr W JULIA_TIPOS[] = {"Int",    "Int8",   "Int16",  "Int32",   "Int64",   "UInt",    "UInt8",
                             "UInt16", "UInt32", "UInt64", "Float16", "Float32", "Float64", "Bool",
                             "Char",   "String", "Any",    "Nothing", "Vector",  "Array"};
// nothing and missing are ordinary values of the Julia library, one for no value and one for
// unknown data.
constexpr W JULIA_CONSTANTES[] = {"true", "false", "nothing", "missing", "NaN", "Inf"};
// As in Nim, the opening mark begins with the line marker "#", so the block has to win at "#=".
constexpr BlockComment JULIA_BLOCK{U"#=", U"=#"};

// library and require are functions of R and not reserved words, but they play the part that
// import has in other languages.
constexpr W ERRE_CLAVES[] = {"if",    "else", "repeat", "while",   "function", "for",    "next",
                             "break", "in",   "return", "library", "require",  "switch", "local"};
// data.frame has a dot inside. ERRE has "." in cuerpo_extra, and without it the name would split
// into data and frame and this entry could not match.
constexpr W ERRE_TIPOS[] = {"numeric", "character", "logical",    "integer", "double",
                            "complex", "list",      "data.frame", "factor"};
// R has a typed NA for several kinds of vector, hence NA_integer_ and NA_character_ with their
// final underscore.
constexpr W ERRE_CONSTANTES[] = {"TRUE", "FALSE", "NULL", "NA", "Inf", "NaN", "NA_integer_", "NA_character_"};

// ---- functional ------------------------------------------------------------------------

constexpr W HASKELL_CLAVES[] = {"case",   "class",   "data",     "default", "deriving", "do",
                                "else",   "foreign", "if",       "import",  "in",       "infix",
                                "infixl", "infixr",  "instance", "let",     "module",   "newtype",
                                "of",     "then",    "type",     "where"};
constexpr W HASKELL_TIPOS[] = {"Int",    "Integer", "Float", "Double", "Char",
                               "String", "Bool",    "Maybe", "Either", "IO"};
// otherwise is a plain name defined as True, used as the last guard. Nothing is a constructor of
// Maybe and not a type, in spite of its capital.
constexpr W HASKELL_CONSTANTES[] = {"True", "False", "Nothing", "otherwise"};
constexpr BlockComment HASKELL_BLOCK{U"{-", U"-}"};

constexpr W OCAML_CLAVES[] = {
    "and",     "as",      "assert",  "begin",     "class",    "constraint",  "do",     "done",
    "downto",  "else",    "end",     "exception", "external", "for",         "fun",    "function",
    "functor", "if",      "in",      "include",   "inherit",  "initializer", "lazy",   "let",
    "match",   "method",  "module",  "mutable",   "new",      "nonrec",      "object", "of",
    "open",    "private", "rec",     "sig",       "struct",   "then",        "to",     "try",
    "type",    "val",     "virtual", "when",      "while",    "with"};
constexpr W OCAML_TIPOS[] = {"int",  "float", "bool",  "char",   "string",
                             "unit", "list",  "array", "option", "exn"};
// None and Some are constructors and Not_found an exception. They are capitalized, so without
// these entries only mayuscula_es_tipo would cover them.
constexpr W OCAML_CONSTANTES[] = {"true", "false", "None", "Some", "Not_found"};
// The only comment form that OCAML sets: the language has no line comments in its classic syntax,
// so linea is left out.
constexpr BlockComment OCAML_BLOCK{U"(*", U"*)"};

// Many of these, such as def, defmodule or unless, are macros in Elixir and not reserved words,
// but they read as part of the language.
constexpr W ELIXIR_CLAVES[] = {
    "when",      "and",       "or",          "not",     "in",       "fn",          "do",           "end",
    "catch",     "rescue",    "after",       "else",    "def",      "defp",        "defmodule",    "defmacro",
    "defmacrop", "defstruct", "defprotocol", "defimpl", "defguard", "defdelegate", "defexception", "import",
    "require",   "alias",     "use",         "quote",   "unquote",  "case",        "cond",         "if",
    "unless",    "with",      "for",         "receive", "try"};
constexpr W ELIXIR_TIPOS[] = {"Integer", "Float", "String",  "Atom", "List",
                              "Map",     "Tuple", "Keyword", "Enum", "Process"};

// band, bor, bxor, bnot, bsl, bsr, div and rem are arithmetic and bit operators written as words.
constexpr W ERLANG_CLAVES[] = {"after", "and",  "andalso", "band",   "begin",   "bnot", "bor", "bsl",  "bsr",
                               "bxor",  "case", "catch",   "cond",   "div",     "end",  "fun", "if",   "let",
                               "not",   "of",   "or",      "orelse", "receive", "rem",  "try", "when", "xor"};
constexpr W ERLANG_TIPOS[] = {"integer", "float", "atom", "binary",  "list",
                              "tuple",   "map",   "pid",  "boolean", "string"};
// Atoms and not literals of a special kind: ok and error are what functions return by convention,
// and true and false are atoms as well.
constexpr W ERLANG_CONSTANTES[] = {"true", "false", "undefined", "ok", "error"};

constexpr W CLOJURE_CLAVES[] = {
    "def",      "if",        "do",          "let",       "quote",   "var",     "fn",    "loop",   "recur",
    "throw",    "try",       "catch",       "finally",   "new",     "set!",    "defn",  "defn-",  "defmacro",
    "defmulti", "defmethod", "defprotocol", "defrecord", "deftype", "defonce", "ns",    "import", "require",
    "use",      "when",      "when-not",    "when-let",  "if-let",  "if-not",  "cond",  "condp",  "case",
    "and",      "or",        "not",         "doseq",     "dotimes", "for",     "letfn", "binding"};
// Characters that Lisp names may contain and other languages read as operators. CLOJURE and ELISP
// share them, and entries such as when-not, set!, let* and setq-local depend on them. Dropping the
// hyphen would split when-not into when and not.
constexpr M LISP_BODY = U"-?!*+/><=";

// let and let* are different forms and need an entry each; the second is read whole thanks to "*"
// in LISP_BODY.
constexpr W ELISP_CLAVES[] = {
    "defun",          "defvar",        "defcustom", "defconst",    "defmacro", "defgroup",
    "defface",        "defalias",      "let",       "let*",        "lambda",   "if",
    "when",           "unless",        "cond",      "and",         "or",       "not",
    "progn",          "prog1",         "while",     "dolist",      "dotimes",  "setq",
    "setq-local",     "quote",         "function",  "interactive", "require",  "provide",
    "condition-case", "unwind-protect"};
// Emacs Lisp has no separate booleans: t is the usual true value and nil is both false and the
// empty list.
constexpr W ELISP_CONSTANTES[] = {"t", "nil"};

// ---- queries and configuration ------------------------------------------------------------

constexpr W SQL_CLAVES[] = {
    "SELECT", "FROM",    "WHERE", "INSERT",  "INTO",       "VALUES",      "UPDATE",   "SET",
    "DELETE", "CREATE",  "TABLE", "DROP",    "ALTER",      "ADD",         "COLUMN",   "INDEX",
    "VIEW",   "PRIMARY", "KEY",   "FOREIGN", "REFERENCES", "JOIN",        "INNER",    "LEFT",
    "RIGHT",  "OUTER",   "FULL",  "CROSS",   "ON",         "AS",          "AND",      "OR",
    "NOT",    "IN",      "IS",    "LIKE",    "BETWEEN",    "EXISTS",      "GROUP",    "BY",
    "ORDER",  "HAVING",  "LIMIT", "OFFSET",  "UNION",      "ALL",         "DISTINCT", "CASE",
    "WHEN",   "THEN",    "ELSE",  "END",     "ASC",        "DESC",        "DEFAULT",  "CONSTRAINT",
    "UNIQUE", "CHECK",   "BEGIN", "COMMIT",  "ROLLBACK",   "TRANSACTION", "WITH",     "RETURNING"};
// Written in capitals like the keywords. SQL sets ignora_mayusculas, so varchar and VARCHAR share
// this entry.
constexpr W SQL_TIPOS[] = {"INT",     "INTEGER", "SMALLINT", "BIGINT", "TINYINT",   "DECIMAL",
                           "NUMERIC", "REAL",    "FLOAT",    "DOUBLE", "CHAR",      "VARCHAR",
                           "TEXT",    "BLOB",    "DATE",     "TIME",   "TIMESTAMP", "DATETIME",
                           "BOOLEAN", "BOOL",    "SERIAL",   "UUID"};
constexpr W SQL_CONSTANTES[] = {"NULL", "TRUE", "FALSE"};
// In standard SQL single quotes enclose strings and double quotes enclose identifiers; the table
// treats both as quotes.
constexpr M SQ_DQ = U"'\"";

constexpr W GRAPHQL_CLAVES[] = {"query",     "mutation",   "subscription", "fragment",  "on",     "type",
                                "interface", "union",      "enum",         "input",     "scalar", "schema",
                                "extend",    "implements", "directive",    "repeatable"};
// The five built-in scalars. Types defined by a schema are covered through mayuscula_es_tipo in
// GRAPHQL.
constexpr W GRAPHQL_TIPOS[] = {"Int", "Float", "String", "Boolean", "ID"};

// import, builtins, throw and derivation are predefined names and not reserved words. Nix has no
// type names in its syntax, so there is no list of types.
constexpr W NIX_CLAVES[] = {"if",      "then",   "else", "let",    "in",       "with",  "rec",
                            "inherit", "assert", "or",   "import", "builtins", "throw", "derivation"};

// The syntax of HCL reserves few words. Most of these are block and argument names of Terraform,
// which is the language that the highlighter sends to this table.
constexpr W HCL_CLAVES[] = {"resource", "data",      "variable", "output",     "module",
                            "provider", "terraform", "locals",   "for",        "in",
                            "if",       "for_each",  "count",    "depends_on", "lifecycle",
                            "dynamic",  "content",   "source",   "backend"};
constexpr W HCL_TIPOS[] = {"string", "number", "bool", "list", "map", "set", "object", "tuple", "any"};

// Three kinds of words: directives such as ifeq, special targets such as .PHONY, and functions
// used inside "$(...)" such as patsubst. The targets keep their dot, which works because MAKE has
// "." in inicio_extra.
constexpr W MAKE_CLAVES[] = {
    "ifeq",     "ifneq",     "ifdef",    "ifndef",    "else",          "endif",      "include",
    "sinclude", "override",  "export",   "unexport",  "define",        "endef",      "vpath",
    ".PHONY",   ".SUFFIXES", ".DEFAULT", ".PRECIOUS", ".INTERMEDIATE", ".SECONDARY", ".DELETE_ON_ERROR",
    ".SILENT",  ".ONESHELL", "wildcard", "patsubst",  "subst",         "shell",      "foreach",
    "call",     "eval"};

// CMake has no reserved words in the usual sense: even if and foreach are commands. Their names
// ignore case in the language, so one lowercase spelling is enough with ignora_mayusculas set.
constexpr W CMAKE_CLAVES[] = {"if",
                              "elseif",
                              "else",
                              "endif",
                              "foreach",
                              "endforeach",
                              "while",
                              "endwhile",
                              "function",
                              "endfunction",
                              "macro",
                              "endmacro",
                              "return",
                              "break",
                              "continue",
                              "set",
                              "unset",
                              "option",
                              "project",
                              "cmake_minimum_required",
                              "add_executable",
                              "add_library",
                              "add_subdirectory",
                              "target_link_libraries",
                              "target_include_directories",
                              "target_compile_options",
                              "target_compile_definitions",
                              "include",
                              "find_package",
                              "message",
                              "install",
                              "list",
                              "string",
                              "file",
                              "configure_file"};
// Arguments that qualify targets, such as PUBLIC or STATIC, take the place of types.
constexpr W CMAKE_TIPOS[] = {"STATIC", "SHARED",  "MODULE", "INTERFACE",
                             "PUBLIC", "PRIVATE", "OBJECT", "IMPORTED"};
// Spellings that CMake reads as true or false in a condition. The flag ignora_mayusculas applies
// to the table as a whole, so on and off are covered too.
constexpr W CMAKE_CONSTANTES[] = {"ON", "OFF", "TRUE", "FALSE", "YES", "NO", "NOTFOUND"};

// The instructions of a Dockerfile plus AS, which names a build stage in "FROM image AS name".
constexpr W DOCKERFILE_CLAVES[] = {"FROM",       "RUN",         "CMD",     "LABEL", "MAINTAINER",
                                   "EXPOSE",     "ENV",         "ADD",     "COPY",  "ENTRYPOINT",
                                   "VOLUME",     "USER",        "WORKDIR", "ARG",   "ONBUILD",
                                   "STOPSIGNAL", "HEALTHCHECK", "SHELL",   "AS"};

constexpr W VIMSCRIPT_CLAVES[] = {
    "function", "endfunction", "if",      "elseif",   "else",    "endif",  "for",       "endfor",
    "while",    "endwhile",    "try",     "catch",    "finally", "endtry", "let",       "unlet",
    "const",    "call",        "return",  "execute",  "echo",    "echom",  "echohl",    "echoerr",
    "set",      "setlocal",    "map",     "nmap",     "vmap",    "imap",   "noremap",   "nnoremap",
    "vnoremap", "inoremap",    "autocmd", "augroup",  "command", "syntax", "highlight", "source",
    "normal",   "silent",      "break",   "continue", "throw",   "in"};
constexpr W VIMSCRIPT_TIPOS[] = {"Number", "Float", "String", "List", "Dictionary", "Funcref", "Blob"};
// Each has a colon inside. VIMSCRIPT lists ":" in cuerpo_extra, so v:true is read as one word and
// not as v followed by true.
constexpr W VIMSCRIPT_CONSTANTES[] = {"v:true", "v:false", "v:null"};
// A double quote opens a comment in Vim script, and "#" does so in its newer Vim9 form. This is
// why VIMSCRIPT does not count the double quote among its quotes.
constexpr M VIMSCRIPT_LINEA[] = {U"\"", U"#"};

// ---- assembly and TeX ----------------------------------------------------------------------

constexpr W ASM_CLAVES[] = {
    "mov",  "add",   "sub",   "mul", "imul", "div",   "idiv",  "inc",     "dec",    "neg",     "and",
    "or",   "xor",   "not",   "shl", "shr",  "sal",   "sar",   "rol",     "ror",    "cmp",     "test",
    "jmp",  "je",    "jne",   "jz",  "jnz",  "jg",    "jge",   "jl",      "jle",    "ja",      "jae",
    "jb",   "jbe",   "call",  "ret", "push", "pop",   "lea",   "nop",     "int",    "syscall", "hlt",
    "loop", "movzx", "movsx", "cdq", "cqo",  "leave", "enter", "section", "global", "extern",  "db"};
// Registers and operand sizes occupy the slot for types. The entries are lowercase and ASM does
// not set ignora_mayusculas.
constexpr W ASM_TIPOS[] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi",  "rbp",  "rsp",   "r8",
                           "r9",  "r10", "r11", "r12", "r13", "r14",  "r15",  "eax",   "ebx",
                           "ecx", "edx", "esi", "edi", "ebp", "esp",  "ax",   "bx",    "cx",
                           "dx",  "al",  "bl",  "cl",  "dl",  "byte", "word", "dword", "qword"};
// Assemblers disagree on the comment character, so the markers of several dialects are accepted
// together.
constexpr M ASM_LINEA[] = {U";", U"#", U"//"};

// Each command includes its backslash; the double one is just the escape of C++. The word
// therefore has to begin at the backslash, which TEX allows through inicio_extra.
constexpr W TEX_CLAVES[] = {"\\begin",         "\\end",        "\\documentclass",
                            "\\usepackage",    "\\section",    "\\subsection",
                            "\\subsubsection", "\\chapter",    "\\paragraph",
                            "\\label",         "\\ref",        "\\cite",
                            "\\item",          "\\textbf",     "\\textit",
                            "\\emph",          "\\newcommand", "\\renewcommand",
                            "\\def",           "\\let",        "\\if",
                            "\\else",          "\\fi",         "\\input",
                            "\\include",       "\\title",      "\\author",
                            "\\maketitle",     "\\frac"};

// ---- data formats -------------------------------------------------------------------------------

constexpr W RON_CONSTANTES[] = {"true", "false", "None", "Some"};

}  // namespace

// These constants get external linkage from their declaration in the included header; without it
// each would stay private to this file. Designated initializers must follow the order of the
// fields in Lexico, and a field that is not named keeps its default, so what a table leaves out
// matters as much as what it sets. JavaScript names may begin with "$", hence inicio_extra.
constexpr Lexico JS{.bloque = SLASH_STAR,
                    .claves = JS_CLAVES,
                    .tipos = JS_TIPOS,
                    .constantes = JS_CONSTANTES,
                    .linea = SLASHES,
                    .comillas = DQ_SQ_BQ,
                    .inicio_extra = U"$",
                    .sigilos = U"@",
                    .mayuscula_es_tipo = true};
// Three quotes with different uses in Go: double for strings, single for runes and backquotes for
// raw strings.
constexpr Lexico GO{.bloque = SLASH_STAR,
                    .claves = GO_CLAVES,
                    .tipos = GO_TIPOS,
                    .constantes = GO_CONSTANTES,
                    .linea = SLASHES,
                    .comillas = DQ_SQ_BQ};
// The only table that sets directivas, for lines such as #include or #define. "#" is therefore not
// listed as a comment marker here.
constexpr Lexico C{.bloque = SLASH_STAR,
                   .claves = C_CLAVES,
                   .tipos = C_TIPOS,
                   .constantes = C_CONSTANTES,
                   .linea = SLASHES,
                   .comillas = DQ_SQ,
                   .directivas = true};
// The "@" in sigilos is for annotations such as @Override.
constexpr Lexico JAVA{.bloque = SLASH_STAR,
                      .claves = JAVA_CLAVES,
                      .tipos = JAVA_TIPOS,
                      .constantes = JAVA_CONSTANTES,
                      .linea = SLASHES,
                      .comillas = DQ_SQ,
                      .sigilos = U"@",
                      .mayuscula_es_tipo = true};
// Method names may end in "?" or "!", as in empty?, and the keyword defined? relies on the first.
// "@" and "$" open instance and global variables, so they are part of the word.
constexpr Lexico RUBY{.claves = RUBY_CLAVES,
                      .tipos = RUBY_TIPOS,
                      .constantes = RUBY_CONSTANTES,
                      .linea = HASH,
                      .comillas = DQ_SQ,
                      .cuerpo_extra = U"?!",
                      .inicio_extra = U"@$",
                      .mayuscula_es_tipo = true};
// "$" begins a variable, so it belongs to inicio_extra. "#" is a comment in PHP, and it also opens
// attributes written as "#[".
constexpr Lexico PHP{.bloque = SLASH_STAR,
                     .claves = PHP_CLAVES,
                     .tipos = PHP_TIPOS,
                     .constantes = PHP_CONSTANTES,
                     .linea = SLASHES_HASH,
                     .comillas = DQ_SQ,
                     .inicio_extra = U"$",
                     .sigilos = U"@",
                     .mayuscula_es_tipo = true};
constexpr Lexico SWIFT{.bloque = SLASH_STAR,
                       .claves = SWIFT_CLAVES,
                       .tipos = SWIFT_TIPOS,
                       .constantes = TRUE_FALSE_NIL,
                       .linea = SLASHES,
                       .comillas = DQ_SQ,
                       .sigilos = U"@",
                       .mayuscula_es_tipo = true};
// The block mark begins with the line marker "--", so at "--[[" the block has to be tried first,
// or the comment would close at the end of its first line.
constexpr Lexico LUA{.bloque = BlockComment{U"--[[", U"]]"},
                     .claves = LUA_CLAVES,
                     .tipos = LUA_TIPOS,
                     .constantes = LUA_CONSTANTES,
                     .linea = DASHES,
                     .comillas = DQ_SQ};
// No bloque, because Zig has line comments only.
constexpr Lexico ZIG{.claves = ZIG_CLAVES,
                     .tipos = ZIG_TIPOS,
                     .constantes = ZIG_CONSTANTES,
                     .linea = SLASHES,
                     .comillas = DQ_SQ,
                     .mayuscula_es_tipo = true};
// The apostrophe has two roles: a quote in 'a' and part of a name in foldl'. Position tells them
// apart, since in the second case it comes after a letter of the same word.
constexpr Lexico HASKELL{.bloque = HASKELL_BLOCK,
                         .claves = HASKELL_CLAVES,
                         .tipos = HASKELL_TIPOS,
                         .constantes = HASKELL_CONSTANTES,
                         .linea = DASHES,
                         .comillas = DQ_SQ,
                         .cuerpo_extra = U"'",
                         .mayuscula_es_tipo = true};
// mayuscula_es_tipo is left unset: in shell scripts capitals are the custom for variables, as in
// PATH. "$" opens a word, so $HOME is read with its sign.
constexpr Lexico SHELL{.claves = SHELL_CLAVES,
                       .tipos = SHELL_TIPOS,
                       .constantes = TRUE_FALSE,
                       .linea = HASH,
                       .comillas = DQ_SQ,
                       .inicio_extra = U"$"};
// Keywords, types and constants are all stored in capitals, and ignora_mayusculas lets select and
// SELECT mean the same.
constexpr Lexico SQL{.bloque = SLASH_STAR,
                     .claves = SQL_CLAVES,
                     .tipos = SQL_TIPOS,
                     .constantes = SQL_CONSTANTES,
                     .linea = DASHES,
                     .comillas = SQ_DQ,
                     .ignora_mayusculas = true};
constexpr Lexico RHAI{.bloque = SLASH_STAR,
                      .claves = RHAI_CLAVES,
                      .tipos = RHAI_TIPOS,
                      .constantes = RHAI_CONSTANTES,
                      .linea = SLASHES,
                      .comillas = DQ_SQ};
constexpr Lexico CSHARP{.bloque = SLASH_STAR,
                        .claves = CSHARP_CLAVES,
                        .tipos = CSHARP_TIPOS,
                        .constantes = CSHARP_CONSTANTES,
                        .linea = SLASHES,
                        .comillas = DQ_SQ,
                        .mayuscula_es_tipo = true};
// triple_comilla is for strings that span several lines. Without it, three quotes would look like
// an empty string followed by the start of another.
constexpr Lexico SCALA{.bloque = SLASH_STAR,
                       .claves = SCALA_CLAVES,
                       .tipos = SCALA_TIPOS,
                       .constantes = SCALA_CONSTANTES,
                       .linea = SLASHES,
                       .comillas = DQ_SQ,
                       .sigilos = U"@",
                       .triple_comilla = true,
                       .mayuscula_es_tipo = true};
constexpr Lexico DART{.bloque = SLASH_STAR,
                      .claves = DART_CLAVES,
                      .tipos = DART_TIPOS,
                      .constantes = TRUE_FALSE_NULL,
                      .linea = SLASHES,
                      .comillas = DQ_SQ,
                      .sigilos = U"@",
                      .triple_comilla = true,
                      .mayuscula_es_tipo = true};
constexpr Lexico NIM{.bloque = NIM_BLOCK,
                     .claves = NIM_CLAVES,
                     .tipos = NIM_TIPOS,
                     .constantes = NIM_CONSTANTES,
                     .linea = HASH,
                     .comillas = DQ_SQ,
                     .triple_comilla = true,
                     .mayuscula_es_tipo = true};
// "?" and "!" close names such as valid? or fetch!, and "@" marks module attributes.
constexpr Lexico ELIXIR{.claves = ELIXIR_CLAVES,
                        .tipos = ELIXIR_TIPOS,
                        .constantes = TRUE_FALSE_NIL,
                        .linea = HASH,
                        .comillas = DQ_SQ,
                        .cuerpo_extra = U"?!",
                        .sigilos = U"@",
                        .triple_comilla = true,
                        .mayuscula_es_tipo = true};
constexpr Lexico ERLANG{.claves = ERLANG_CLAVES,
                        .tipos = ERLANG_TIPOS,
                        .constantes = ERLANG_CONSTANTES,
                        .linea = PERCENT,
                        .comillas = DQ_SQ,
                        .mayuscula_es_tipo = true};
// The apostrophe is not a quote here: in Lisp it stands before a form, as in '(1 2), and has no
// closing pair. ":" opens keywords such as :name. There is no list of types.
constexpr Lexico CLOJURE{.claves = CLOJURE_CLAVES,
                         .constantes = TRUE_FALSE_NIL,
                         .linea = SEMICOLON,
                         .comillas = DQ,
                         .cuerpo_extra = LISP_BODY,
                         .inicio_extra = U":"};
// The dot is an ordinary letter in names of R, as in is.na or data.frame.
constexpr Lexico ERRE{.claves = ERRE_CLAVES,
                      .tipos = ERRE_TIPOS,
                      .constantes = ERRE_CONSTANTES,
                      .linea = HASH,
                      .comillas = DQ_SQ,
                      .cuerpo_extra = U"."};
// The sign before a Perl variable tells scalar, array or hash. It is placed in inicio_extra, so
// $x, @x and %x are read as one word each.
constexpr Lexico PERL{.claves = PERL_CLAVES,
                      .tipos = PERL_TIPOS,
                      .constantes = PERL_CONSTANTES,
                      .linea = HASH,
                      .comillas = DQ_SQ,
                      .inicio_extra = U"$@%"};
// By convention functions that change their argument end in "!", as in push!, so the mark stays
// with the name.
constexpr Lexico JULIA{.bloque = JULIA_BLOCK,
                       .claves = JULIA_CLAVES,
                       .tipos = JULIA_TIPOS,
                       .constantes = JULIA_CONSTANTES,
                       .linea = HASH,
                       .comillas = DQ_SQ,
                       .cuerpo_extra = U"!",
                       .triple_comilla = true,
                       .mayuscula_es_tipo = true};
// The apostrophe counts as part of a name, as in x', but not as a quote: type variables such as 'a
// have no closing one and would open a string that runs on.
constexpr Lexico OCAML{.bloque = OCAML_BLOCK,
                       .claves = OCAML_CLAVES,
                       .tipos = OCAML_TIPOS,
                       .constantes = OCAML_CONSTANTES,
                       .comillas = DQ,
                       .cuerpo_extra = U"'",
                       .mayuscula_es_tipo = true};
// The only quote is the double one, for the same reason as in CLOJURE.
constexpr Lexico ELISP{.claves = ELISP_CLAVES,
                       .constantes = ELISP_CONSTANTES,
                       .linea = SEMICOLON,
                       .comillas = DQ,
                       .cuerpo_extra = LISP_BODY};
// "#" joins the parts of autoload names such as plug#begin, though it is a comment marker as well,
// so inside a word it has to be read as part of the name. "&" opens option names and "$"
// environment variables.
constexpr Lexico VIMSCRIPT{.claves = VIMSCRIPT_CLAVES,
                           .tipos = VIMSCRIPT_TIPOS,
                           .constantes = VIMSCRIPT_CONSTANTES,
                           .linea = VIMSCRIPT_LINEA,
                           .comillas = U"'",
                           .cuerpo_extra = U":#",
                           .inicio_extra = U"&$"};
// "%" opens registers in AT&T syntax and "." directives such as .text, so both may begin a word.
constexpr Lexico ASM{.bloque = SLASH_STAR,
                     .claves = ASM_CLAVES,
                     .tipos = ASM_TIPOS,
                     .linea = ASM_LINEA,
                     .comillas = DQ_SQ,
                     .inicio_extra = U"%."};
// The hyphen joins the verb and noun of commands such as Get-Item, which would otherwise split in
// two. PowerShell ignores case in its words, hence the last flag.
constexpr Lexico POWERSHELL{.bloque = POWERSHELL_BLOCK,
                            .claves = POWERSHELL_CLAVES,
                            .tipos = POWERSHELL_TIPOS,
                            .constantes = POWERSHELL_CONSTANTES,
                            .linea = HASH,
                            .comillas = DQ_SQ,
                            .cuerpo_extra = U"-",
                            .inicio_extra = U"$",
                            .ignora_mayusculas = true};
// "%" opens arguments and variables such as %1 or %PATH%. The apostrophe is not a quote, so one in
// the text of an echo does not start a string.
constexpr Lexico BATCH{.claves = BATCH_CLAVES,
                       .constantes = BATCH_CONSTANTES,
                       .linea = BATCH_LINEA,
                       .comillas = DQ,
                       .inicio_extra = U"%",
                       .ignora_mayusculas = true};
// Automatic variables such as $@ and special targets such as .PHONY explain the three characters
// that may begin a word.
constexpr Lexico MAKE{
    .claves = MAKE_CLAVES, .linea = HASH, .comillas = DQ_SQ, .cuerpo_extra = U"-", .inicio_extra = U"$.@"};
constexpr Lexico CMAKE{.claves = CMAKE_CLAVES,
                       .tipos = CMAKE_TIPOS,
                       .constantes = CMAKE_CONSTANTES,
                       .linea = HASH,
                       .comillas = DQ,
                       .inicio_extra = U"$",
                       .ignora_mayusculas = true};
// Instructions are written in capitals by custom only: "from" and "FROM" mean the same, so case is
// ignored.
constexpr Lexico DOCKERFILE{.claves = DOCKERFILE_CLAVES,
                            .linea = HASH,
                            .comillas = DQ_SQ,
                            .inicio_extra = U"$",
                            .ignora_mayusculas = true};
// Names in Nix may have hyphens and apostrophes after the first letter. The apostrophe is also
// listed as a quote, so its place in or out of a word decides.
constexpr Lexico NIX{.bloque = SLASH_STAR,
                     .claves = NIX_CLAVES,
                     .constantes = TRUE_FALSE_NULL,
                     .linea = HASH,
                     .comillas = DQ_SQ,
                     .cuerpo_extra = U"-'"};
// Hyphens are legal in identifiers of HCL, so a name such as my-bucket is one word and not a
// subtraction.
constexpr Lexico HCL{.bloque = SLASH_STAR,
                     .claves = HCL_CLAVES,
                     .tipos = HCL_TIPOS,
                     .constantes = TRUE_FALSE_NULL,
                     .linea = HASH_SLASHES,
                     .comillas = DQ_SQ,
                     .cuerpo_extra = U"-"};
constexpr Lexico PROTO{.bloque = SLASH_STAR,
                       .claves = PROTO_CLAVES,
                       .tipos = PROTO_TIPOS,
                       .constantes = TRUE_FALSE,
                       .linea = SLASHES,
                       .comillas = DQ_SQ,
                       .mayuscula_es_tipo = true};
// Triple quotes hold the descriptions of a schema and "@" opens directives such as @deprecated.
// Single quotes delimit nothing in GraphQL.
constexpr Lexico GRAPHQL{.claves = GRAPHQL_CLAVES,
                         .tipos = GRAPHQL_TIPOS,
                         .constantes = TRUE_FALSE_NULL,
                         .linea = HASH,
                         .comillas = DQ,
                         .sigilos = U"@",
                         .triple_comilla = true,
                         .mayuscula_es_tipo = true};
// No quotes at all: in TeX the apostrophe and the double quote are plain text, and one in a
// sentence must not open a string.
constexpr Lexico TEX{.claves = TEX_CLAVES, .linea = PERCENT, .inicio_extra = U"\\"};
constexpr Lexico GROOVY{.bloque = SLASH_STAR,
                        .claves = GROOVY_CLAVES,
                        .tipos = GROOVY_TIPOS,
                        .constantes = GROOVY_CONSTANTES,
                        .linea = SLASHES,
                        .comillas = DQ_SQ,
                        .sigilos = U"@",
                        .triple_comilla = true,
                        .mayuscula_es_tipo = true};
// "@" begins instance variables and is kept in the word. The question mark in cuerpo_extra is what
// makes is_a? and responds_to? readable as keywords.
constexpr Lexico CRYSTAL{.claves = CRYSTAL_CLAVES,
                         .tipos = CRYSTAL_TIPOS,
                         .constantes = TRUE_FALSE_NIL,
                         .linea = HASH,
                         .comillas = DQ_SQ,
                         .cuerpo_extra = U"?!",
                         .inicio_extra = U"@",
                         .mayuscula_es_tipo = true};
// Highlighter::highlight does not name this table: Rust goes to highlight_treesitter with
// rust_kind. "!" keeps macro calls such as println! in one word.
constexpr Lexico RUST{.bloque = SLASH_STAR,
                      .claves = RUST_CLAVES,
                      .tipos = RUST_TIPOS,
                      .constantes = RUST_CONSTANTES,
                      .linea = SLASHES,
                      .comillas = DQ_SQ,
                      .cuerpo_extra = U"!",
                      .mayuscula_es_tipo = true};
// As with Rust, Highlighter::highlight sends Python to highlight_treesitter and not here.
// triple_comilla is for docstrings, and "@" for decorators.
constexpr Lexico PYTHON{.claves = PYTHON_CLAVES,
                        .tipos = PYTHON_TIPOS,
                        .constantes = PYTHON_CONSTANTES,
                        .linea = HASH,
                        .comillas = DQ_SQ,
                        .sigilos = U"@",
                        .triple_comilla = true};

// Standard JSON has no comments, but the short name jsonc leads to the same language, so both
// comment forms are accepted. Highlighter::highlight reaches JSON through s::json and not through
// s::tokenizar.
constexpr Lexico JSON{.bloque = SLASH_STAR, .constantes = TRUE_FALSE_NULL, .linea = SLASHES, .comillas = DQ};
// Differs from JSON in two ways that come from Rust: single quotes for characters, and capitalized
// names for structs and variants, hence mayuscula_es_tipo. Some and None are in the constants to
// set them apart from those names.
constexpr Lexico RON{.bloque = SLASH_STAR,
                     .constantes = RON_CONSTANTES,
                     .linea = SLASHES,
                     .comillas = DQ_SQ,
                     .mayuscula_es_tipo = true};

}  // namespace quorbel_widget_text_editor_core::sintaxis
