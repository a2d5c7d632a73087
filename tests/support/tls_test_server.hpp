#pragma once
// A one-shot HTTPS server on 127.0.0.1 for the update check's tests: a
// throw-away self-signed certificate made at start, one canned response
// per connection (its body repeated without end if asked), and the raw
// request head as it arrived.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace sorvik::testing {

struct CannedResponse {
  std::string head;   // status line and headers, up to and including the blank line
  std::string body;   // sent after the head
  bool hold = false;  // keep the connection open afterwards until the client leaves
  // When set, the body waits this long for the client to leave first.
  std::chrono::milliseconds body_after{0};
  // When set, the body is sent again and again until the client leaves.
  bool endless = false;
};

inline CannedResponse json_response(const std::string& body, const std::string& status = "200 OK") {
  return {"HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n",
          body, false};
}

class TlsTestServer {
 public:
  explicit TlsTestServer(CannedResponse response) : response_(std::move(response)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that left must not end the test run
    make_certificate();
    listen_on_loopback();
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsTestServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
    std::error_code ignored;
    std::filesystem::remove(ca_file_, ignored);
  }
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }
  // The request head of the last connection (empty if none arrived).
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }
  // Whether the client of the first connection closed it while its body was
  // held back (`body_after`); waits for that connection to end.
  bool client_left_before_body() const {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(10), [this] { return connections_ > 0; });
    return left_before_body_;
  }

 private:
  void make_certificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) throw std::runtime_error("no test key");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());

    char path[] = "/tmp/sorvik-test-ca-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("no temporary file");
    FILE* out = ::fdopen(fd, "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    ca_file_ = path;

    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  void listen_on_loopback() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
  }

  // Waits for the socket to become readable while the server runs.
  bool wait_readable(int fd) const {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) answer(ssl, fd);
      SSL_free(ssl);
      ::close(fd);
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      done_.notify_all();
    }
  }

  void answer(SSL* ssl, int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (SSL_pending(ssl) == 0 && !wait_readable(fd)) return;
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      request_ = head.substr(0, head.find("\r\n\r\n") + 4);
    }
    if (!send(ssl, response_.head)) return;
    if (response_.body_after.count() > 0 && client_leaves(ssl, fd, response_.body_after)) {
      std::lock_guard lock(mutex_);
      left_before_body_ = true;
      return;
    }
    if (!send(ssl, response_.body)) return;
    while (response_.endless && !stopping_) {
      if (!send(ssl, response_.body)) return;
    }
    if (response_.hold) client_leaves(ssl, fd, std::chrono::hours(1));
    SSL_shutdown(ssl);
  }

  static bool send(SSL* ssl, const std::string& bytes) {
    return bytes.empty() || SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
  }

  // True once the client has closed the connection; whatever it sends is not read.
  bool client_leaves(SSL* ssl, int fd, std::chrono::milliseconds within) const {
    const auto until = std::chrono::steady_clock::now() + within;
    char buffer[4096];
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && SSL_read(ssl, buffer, sizeof buffer) <= 0) return true;
    }
    return false;
  }

  CannedResponse response_;
  SSL_CTX* ctx_ = nullptr;
  std::string ca_file_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  std::string request_;
  int connections_ = 0;
  bool left_before_body_ = false;
  std::thread thread_;
};

}  // namespace sorvik::testing
