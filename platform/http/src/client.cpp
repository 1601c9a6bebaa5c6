#include "http/client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>

#include <array>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

namespace http {

namespace {

// libcurl, opened at the first URL or client rather than linked: it brings some
// thirty libraries (TLS, Kerberos, LDAP, SSH, IDN) that every start of a program
// would otherwise map and relocate before `main`, most starts never reaching the
// network.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_share_init) share_init = nullptr;
  decltype(&curl_share_setopt) share_setopt = nullptr;
  decltype(&curl_share_cleanup) share_cleanup = nullptr;
  decltype(&curl_share_strerror) share_strerror = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_strerror) url_strerror = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

constexpr const char* LIBCURL = "libcurl.so.4";

// The library's functions, or why it could not be opened. Opened once, never closed.
const std::expected<Curl, std::string>& curl() {
  static const std::expected<Curl, std::string> loaded = []() -> std::expected<Curl, std::string> {
    void* library = ::dlopen(LIBCURL, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      return std::unexpected(std::string("no pude cargar ") + LIBCURL + ": " + (why ? why : "?"));
    }
    Curl c;
    std::string missing;
    auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      if (function == nullptr && missing.empty()) missing = name;
    };
    bind(c.global_init, "curl_global_init");
    bind(c.easy_init, "curl_easy_init");
    bind(c.easy_setopt, "curl_easy_setopt");
    bind(c.easy_perform, "curl_easy_perform");
    bind(c.easy_cleanup, "curl_easy_cleanup");
    bind(c.easy_strerror, "curl_easy_strerror");
    bind(c.share_init, "curl_share_init");
    bind(c.share_setopt, "curl_share_setopt");
    bind(c.share_cleanup, "curl_share_cleanup");
    bind(c.share_strerror, "curl_share_strerror");
    bind(c.url, "curl_url");
    bind(c.url_set, "curl_url_set");
    bind(c.url_get, "curl_url_get");
    bind(c.url_cleanup, "curl_url_cleanup");
    bind(c.url_strerror, "curl_url_strerror");
    bind(c.free, "curl_free");
    bind(c.slist_append, "curl_slist_append");
    bind(c.slist_free_all, "curl_slist_free_all");
    if (!missing.empty()) return std::unexpected(std::string(LIBCURL) + " sin " + missing);
    return c;
  }();
  return loaded;
}

// Only reached through a handle made by the library, so it is loaded.
const Curl& loaded_curl() { return *curl(); }

// libcurl's global state, set up once for the process and never torn down
// (clients may live until exit).
CURLcode global_init() {
  static const CURLcode result = loaded_curl().global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Owned libcurl handles.
template <auto Free>
struct Freeing {
  template <typename T>
  void operator()(T* handle) const {
    (loaded_curl().*Free)(handle);
  }
};
using UrlHandle = std::unique_ptr<CURLU, Freeing<&Curl::url_cleanup>>;
using EasyHandle = std::unique_ptr<CURL, Freeing<&Curl::easy_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, Freeing<&Curl::slist_free_all>>;

bool append(HeaderList& list, const std::string& line) {
  curl_slist* grown = loaded_curl().slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();  // `grown` is the same list, or its first node
  list.reset(grown);
  return true;
}

// Parses without guessing a scheme, so what is checked is what is sent.
std::expected<UrlHandle, std::string> make_url(std::string_view text) {
  if (!curl()) return std::unexpected(curl().error());
  const Curl& c = loaded_curl();
  UrlHandle url(c.url());
  if (!url) return std::unexpected(std::string(c.url_strerror(CURLUE_OUT_OF_MEMORY)));
  const std::string owned(text);
  const CURLUcode rc = c.url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(std::string(c.url_strerror(rc)));
  return url;
}

std::expected<std::string, std::string> url_part(const UrlHandle& url, CURLUPart part) {
  const Curl& c = loaded_curl();
  char* value = nullptr;
  const CURLUcode rc = c.url_get(url.get(), part, &value, 0);
  if (rc != CURLUE_OK) return std::unexpected(std::string(c.url_strerror(rc)));
  std::string out(value);
  c.free(value);
  return out;
}

// What one call collects from libcurl's callbacks.
struct Transfer {
  std::size_t max_body = 0;
  int status = 0;             // of the head being read
  bool head_arrived = false;  // the final (non-1xx) head is complete
  bool too_large = false;
  std::string body;
};

// The declared length of a body, read from its "content-length" header line.
std::optional<std::size_t> content_length(std::string_view line) {
  constexpr std::string_view NAME = "content-length:";
  if (line.size() < NAME.size() || lower_ascii(std::string(line.substr(0, NAME.size()))) != NAME) {
    return std::nullopt;
  }
  std::string_view rest = line.substr(NAME.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::size_t n = 0;
  const std::errc ec = std::from_chars(rest.data(), rest.data() + rest.size(), n).ec;
  if (ec == std::errc::result_out_of_range) return SIZE_MAX;
  if (ec != std::errc{}) return std::nullopt;
  return n;
}

// One call per header line; the blank line after a final status ends the head.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    const std::size_t space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    }
    transfer.status = status;
  } else if (line == "\r\n" || line == "\n") {
    if (transfer.status >= 200) transfer.head_arrived = true;
  } else if (const auto length = content_length(line); length && *length > transfer.max_body) {
    transfer.too_large = true;
  }
  if (transfer.head_arrived && transfer.too_large) return 0;  // stop before reading the body
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n > transfer.max_body - transfer.body.size()) {
    transfer.too_large = true;
    return 0;
  }
  transfer.body.append(data, n);
  return n;
}

// "Name: value", or "Name;" which is how libcurl sends a header with an empty value.
std::string header_line(const Header& header) {
  if (header.value.empty()) return header.name + ";";
  return header.name + ": " + header.value;
}

bool is_loopback_ip(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  const std::string inner = host.substr(1, host.size() - 2);
  in6_addr v6{};
  if (inet_pton(AF_INET6, inner.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace

bool Url::is_loopback() const {
  return host == "localhost" || is_loopback_ip(host);
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  auto url = make_url(text);
  if (!url) return std::unexpected(url.error());
  auto scheme = url_part(*url, CURLUPART_SCHEME);
  if (!scheme) return std::unexpected(scheme.error());
  auto host = url_part(*url, CURLUPART_HOST);
  if (!host) return std::unexpected(host.error());
  return Url{lower_ascii(*scheme), lower_ascii(*host)};
}

namespace {

bool sent_in_clear_to_loopback(std::string_view url_text) {
  const auto url = parse_url(url_text);
  return url && url->scheme == "http" && url->is_loopback();
}

}  // namespace

// The share object and its locks. libcurl asks for one lock per kind of
// shared data; each gets its own mutex.
struct Client::Shared {
  Options options;
  CURLSH* share = nullptr;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (share != nullptr) loaded_curl().share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<const Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<const Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

std::expected<Client, std::string> Client::create(Options options) {
  if (!curl()) return std::unexpected(curl().error());
  const Curl& c = loaded_curl();
  if (const CURLcode rc = global_init(); rc != CURLE_OK) return std::unexpected(c.easy_strerror(rc));
  auto shared = std::make_shared<Shared>();
  shared->options = options;
  shared->share = c.share_init();
  if (shared->share == nullptr) return std::unexpected(std::string("curl_share_init failed"));
  CURLSHcode rc = c.share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  if (rc == CURLSHE_OK) rc = c.share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  if (rc == CURLSHE_OK) rc = c.share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (const curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (rc == CURLSHE_OK) rc = c.share_setopt(shared->share, CURLSHOPT_SHARE, data);
  }
  if (rc != CURLSHE_OK) return std::unexpected(std::string(c.share_strerror(rc)));
  return Client(std::move(shared));
}

const Options& Client::options() const {
  return shared_->options;
}

std::expected<Response, Failure> Client::post(std::string_view url_text, const std::vector<Header>& headers,
                                              std::string_view body) const {
  // The call keeps the pool alive even if the client goes meanwhile.
  const std::shared_ptr<const Shared> shared = shared_;
  auto send_failure = [](std::string message) {
    return std::unexpected(Failure{Stage::Send, std::move(message)});
  };

  auto url = make_url(url_text);
  if (!url) return send_failure(url.error());
  const Curl& c = loaded_curl();
  HeaderList list;
  for (const Header& header : headers) {
    if (!append(list, header_line(header))) return send_failure(c.easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  // libcurl would otherwise ask large bodies to wait for "100 Continue".
  if (!append(list, "Expect:")) return send_failure(c.easy_strerror(CURLE_OUT_OF_MEMORY));

  EasyHandle easy(c.easy_init());
  if (!easy) return send_failure(c.easy_strerror(CURLE_FAILED_INIT));
  CURL* h = easy.get();
  Transfer transfer;
  transfer.max_body = shared->options.max_body_bytes;
  std::array<char, CURL_ERROR_SIZE> error_text{};

  c.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text.data());
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_SHARE, shared->share);
  c.easy_setopt(h, CURLOPT_CURLU, url->get());
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(shared->options.timeout.count()));
  c.easy_setopt(h, CURLOPT_USERAGENT, "dravo-llm");
  c.easy_setopt(h, CURLOPT_POST, 1L);
  // Never null: libcurl would read the body from standard input instead.
  c.easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
  c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  c.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  c.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Plain http is allowed to carry a key only to this machine; a proxy named
  // in the environment would receive it in the clear.
  if (sent_in_clear_to_loopback(url_text)) c.easy_setopt(h, CURLOPT_PROXY, "");

  const CURLcode rc = c.easy_perform(h);
  if (rc == CURLE_OK) return Response{transfer.status, std::move(transfer.body)};
  if (transfer.too_large) {
    return std::unexpected(
        Failure{Stage::Body, "the answer is larger than " + std::to_string(transfer.max_body) + " bytes"});
  }
  std::string message = error_text[0] != '\0' ? std::string(error_text.data()) : c.easy_strerror(rc);
  return std::unexpected(Failure{transfer.head_arrived ? Stage::Body : Stage::Send, std::move(message)});
}

}  // namespace http
