#include "update_check/update_check.hpp"

#include <curl/curl.h>

#include <limits>
#include <memory>
#include <mutex>

#include "base/json_util.hpp"
#include "base/messages.hpp"
#include "base/text.hpp"

#ifndef SORVIK_UPDATE_HOST
#error "SORVIK_UPDATE_HOST names the vendor's web server; the build sets it"
#endif

namespace sorvik::update_check {
namespace {

using Json = nlohmann::ordered_json;

std::expected<TeilStand, std::string> teil_stand(const Json& file, const char* name) {
  const auto it = file.find(name);
  if (it == file.end()) return std::unexpected(msg::text(msg::Id::update_field_missing, {name}));
  if (!it->is_object()) return std::unexpected(msg::text(msg::Id::update_field_not_object, {name}));
  const auto version = it->find("version");
  const std::string version_name = std::string(name) + ".version";
  if (version == it->end()) return std::unexpected(msg::text(msg::Id::update_field_missing, {version_name}));
  if (!version->is_string()) {
    return std::unexpected(msg::text(msg::Id::update_field_not_string, {version_name}));
  }
  return TeilStand{version->get<std::string>()};
}

std::uint32_t part_value(std::string_view part) {
  part = text::trim(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

// --- HTTP --------------------------------------------------------------------

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// The host as the messages name it; the address itself if it has none.
std::string host_of(const std::string& url) {
  CurlPtr<CURLU> parsed(curl_url());
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return url;
  }
  std::string out(host);
  curl_free(host);
  return out;
}

// A versions file is a few hundred bytes; a server streaming without end
// must not fill the memory within the time limit.
constexpr std::size_t kMaxBody = std::size_t{1024} * 1024;

struct Transfer {
  CURL* curl = nullptr;
  bool response = false;  // the final status line and its headers have arrived
  long status = 0;
  std::string body;
  bool too_large = false;
};

bool success_status(long status) { return status >= 200 && status <= 299; }

// The blank line ends a header block. Interim 1xx blocks are followed by
// the real one; a refusal ends the transfer before any body is read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {
      transfer.response = true;
      transfer.status = status;
      if (!success_status(status)) return 0;
    }
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > kMaxBody - transfer.body.size()) {
    transfer.too_large = true;
    return 0;  // ends the transfer
  }
  transfer.body.append(data, length);
  return length;
}

std::string describe(CURLcode code, const char* detail) {
  return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

// The client for one check: User-Agent "Sorvik" and no other header of its
// own (curl's default "Accept: */*" is taken out), the whole request under
// the time limit; redirects, proxies and certificate checks as curl has them.
CURLcode set_up(CURL* curl, curl_slist* headers, Transfer& transfer, char* error_buffer, const std::string& url,
                const Server& server) {
  const auto limit = static_cast<long>(server.limit.count());
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_USERAGENT, "Sorvik");
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_TIMEOUT_MS, limit);
  set(CURLOPT_NOSIGNAL, 1L);                  // checks run on worker threads
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the server's
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  if (!server.ca_file.empty()) set(CURLOPT_CAINFO, server.ca_file.c_str());
  return code;
}

// The versions file's body, or the message of the failed step.
std::expected<std::string, std::string> fetch(const Server& server) {
  const auto cannot_build = [](CURLcode code) {
    return std::unexpected(msg::text(msg::Id::update_cannot_connect, {curl_easy_strerror(code)}));
  };
  if (const CURLcode init = global_init(); init != CURLE_OK) return cannot_build(init);
  CurlPtr<CURL> curl(curl_easy_init());
  if (!curl) return cannot_build(CURLE_FAILED_INIT);
  CurlPtr<curl_slist> headers(curl_slist_append(nullptr, "Accept:"));
  if (!headers) return cannot_build(CURLE_OUT_OF_MEMORY);

  const std::string url = versions_url(server);
  Transfer transfer;
  transfer.curl = curl.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (const CURLcode code = set_up(curl.get(), headers.get(), transfer, error_buffer, url, server); code != CURLE_OK) {
    return cannot_build(code);
  }

  const CURLcode code = curl_easy_perform(curl.get());
  if (!transfer.response && code == CURLE_OK) {
    // Every finished transfer passes the header callback; just in case.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &transfer.status);
    transfer.response = true;
  }
  if (transfer.response && !success_status(transfer.status)) {
    return std::unexpected(msg::text(msg::Id::update_status, {transfer.status}));
  }
  if (code != CURLE_OK) {
    // Once the status has arrived, a failure (the time limit included) is
    // one of reading the body.
    if (transfer.too_large) {
      return std::unexpected(msg::text(msg::Id::update_unexpected_answer, {msg::text(msg::Id::update_body_too_large)}));
    }
    if (transfer.response) {
      return std::unexpected(msg::text(msg::Id::update_unexpected_answer, {describe(code, error_buffer)}));
    }
    return std::unexpected(msg::text(msg::Id::update_no_connection, {host_of(url), describe(code, error_buffer)}));
  }
  return std::move(transfer.body);
}

}  // namespace

std::expected<VersionsDatei, std::string> versions_datei_lesen(std::string_view body) {
  auto parsed = jsonutil::parse_strict(body);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (!parsed->is_object()) return std::unexpected(msg::text(msg::Id::update_not_object));
  auto app = teil_stand(*parsed, "app");
  if (!app) return std::unexpected(std::move(app.error()));
  auto firmware = teil_stand(*parsed, "firmware");
  if (!firmware) return std::unexpected(std::move(firmware.error()));
  return VersionsDatei{std::move(*app), std::move(*firmware)};
}

VersionVector version_vector(std::string_view version) {
  VersionVector out{};
  std::size_t index = 0;
  for (;;) {
    const std::size_t dot = version.find('.');
    if (index < out.size()) out[index++] = part_value(version.substr(0, dot));
    if (dot == std::string_view::npos || index == out.size()) break;
    version.remove_prefix(dot + 1);
  }
  return out;
}

bool ist_neuer(std::string_view neueste, std::string_view installiert) {
  return version_vector(neueste) > version_vector(installiert);
}

Json to_json(const UpdateStand& stand) {
  return Json{{"app_neueste", stand.app_neueste},
              {"firmware_neueste", stand.firmware_neueste},
              {"app_neuer", stand.app_neuer},
              {"firmware_neuer", stand.firmware_neuer},
              {"download_url", stand.download_url}};
}

Server vendor_server() { return Server{"https://" SORVIK_UPDATE_HOST, "", std::chrono::milliseconds(8000)}; }

std::string versions_url(const Server& server) { return server.base_url + "/downloads/versions.json"; }

std::string download_url(const Server& server) { return server.base_url + "/downloads/"; }

std::expected<UpdateStand, std::string> check_for_updates(const std::string& app_version,
                                                          const std::optional<std::string>& firmware_version,
                                                          const Server& server) {
  auto body = fetch(server);
  if (!body) return std::unexpected(std::move(body.error()));
  auto file = versions_datei_lesen(*body);
  if (!file) return std::unexpected(msg::text(msg::Id::update_unexpected_answer, {file.error()}));
  UpdateStand stand;
  stand.app_neuer = ist_neuer(file->app.version, app_version);
  // An empty text is a version passed in (it reads as 0.0.0.0); null is none.
  stand.firmware_neuer = firmware_version.has_value() && ist_neuer(file->firmware.version, *firmware_version);
  stand.app_neueste = std::move(file->app.version);
  stand.firmware_neueste = std::move(file->firmware.version);
  stand.download_url = download_url(server);
  return stand;
}

}  // namespace sorvik::update_check
