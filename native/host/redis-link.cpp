/*
 * Connects to a broker. The TCP connect is bounded by one deadline across every resolved address.
 * TLS through OpenSSL runs over the same non-blocking socket, then AUTH and SELECT follow as the
 * URL asks. call sends resp_command(args) and reads until the RespReader held in Impl yields a
 * reply or an error. Every wait goes through wait_fd, because the socket stays non-blocking after
 * connecting.
 */
#include "redis-link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// The first error of the thread's OpenSSL queue, which is then emptied (so that a later failure does
// not report what is left of this one).
std::string ssl_error_text() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  // An empty queue still yields text, so an error message never ends in an empty reason.
  if (!code) return "TLS failure";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Waits until `fd` is ready for `events` or `deadline` passes; false on time-out or error.
bool wait_fd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is recomputed each round, so a poll cut short by a signal does not extend the
    // deadline; under 1 ms left counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    // Readiness includes error and hang-up conditions, which the caller's next operation on fd
    // then reports.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

int connect_tcp(const RedisUrl& url, std::chrono::milliseconds timeout, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(url.port);
  if (int rc = ::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + url.host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  // Kept when no socket could be created at all; otherwise replaced by the last address's failure.
  error = "no address of " + url.host;
  // One deadline for all addresses bounds the whole connect by the time-out, not each attempt.
  auto deadline = Clock::now() + timeout;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking, so that connect returns EINPROGRESS and the wait for it can be bounded.
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS && wait_fd(fd, POLLOUT, deadline)) {
      int failure = 0;
      socklen_t size = sizeof failure;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size);
      rc = failure ? -1 : 0;
      errno = failure ? failure : ETIMEDOUT;
    } else if (rc != 0 && errno == EINPROGRESS) {
      // The wait ended without the socket becoming writable, which is reported as a time-out.
      errno = ETIMEDOUT;
    }
    if (rc == 0) break;
    error = std::string("cannot connect: ") + std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  }
  return fd;
}

}  // namespace

struct RedisLink::Impl {
  int fd = -1;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  RespReader reader;
  RedisLinkOptions options;

  // Frees in reverse order of creation: the SSL before its context, and both before the socket
  // they use.
  ~Impl() {
    if (ssl) SSL_free(ssl);
    if (context) SSL_CTX_free(context);
    if (fd >= 0) ::close(fd);
  }

  bool start_tls(const RedisUrl& url, std::string& error) {
    // Clears errors left on the queue so that ssl_error_text reports this attempt.
    ERR_clear_error();
    context = SSL_CTX_new(TLS_client_method());
    if (!context) {
      error = ssl_error_text();
      return false;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A write retried after WANT_READ or WANT_WRITE may then come from a different buffer address.
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // With no callback, a peer chain that does not verify ends the handshake with an error.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    int loaded = options.ca_file.empty() ? SSL_CTX_set_default_verify_paths(context)
                                         : SSL_CTX_load_verify_locations(context, options.ca_file.c_str(), nullptr);
    if (loaded != 1) {
      error = "cannot load the CA certificates" + (options.ca_file.empty() ? std::string() : " of " + options.ca_file) +
              ": " + ssl_error_text();
      return false;
    }
    if (!options.cert_file.empty()) {
      if (SSL_CTX_use_certificate_chain_file(context, options.cert_file.c_str()) != 1) {
        error = "cannot load the client certificate " + options.cert_file + ": " + ssl_error_text();
        return false;
      }
      // The key is loaded only together with a certificate and must match it.
      if (SSL_CTX_use_PrivateKey_file(context, options.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_check_private_key(context) != 1) {
        error = "cannot load the client certificate's key " + options.key_file + ": " + ssl_error_text();
        return false;
      }
    }
    ssl = SSL_new(context);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
      error = ssl_error_text();
      return false;
    }
    // SNI tells the server which host is meant; set1_host makes verification also check the
    // certificate's name against that host.
    SSL_set_tlsext_host_name(ssl, url.host.c_str());
    SSL_set1_host(ssl, url.host.c_str());
    auto deadline = Clock::now() + options.connect_timeout;
    // On a non-blocking socket, SSL_connect is repeated after each wait in the direction OpenSSL
    // asks for, until it completes or the deadline passes.
    for (;;) {
      int rc = SSL_connect(ssl);
      if (rc == 1) return true;
      int why = SSL_get_error(ssl, rc);
      if (why == SSL_ERROR_WANT_READ && wait_fd(fd, POLLIN, deadline)) continue;
      if (why == SSL_ERROR_WANT_WRITE && wait_fd(fd, POLLOUT, deadline)) continue;
      // A failed certificate check is reported through its verify result, which names the problem
      // more plainly than the error queue.
      long verify = SSL_get_verify_result(ssl);
      error = "TLS handshake failed: " +
              (verify != X509_V_OK ? std::string(X509_verify_cert_error_string(verify)) : ssl_error_text());
      return false;
    }
  }

  bool send_all(const std::string& bytes, Clock::time_point deadline, std::string& error) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n;
      if (ssl) {
        ERR_clear_error();
        // SSL_write takes an int length, so at most 1 GiB goes per call.
        n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 30)));
        if (n <= 0) {
          int why = SSL_get_error(ssl, static_cast<int>(n));
          short events = why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
          if ((why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) && wait_fd(fd, events, deadline)) continue;
          error = "TLS write failed: " + ssl_error_text();
          // A server that refused the connection after the handshake (TLS 1.3 checks a client
          // certificate then) said why in an alert waiting to be read.
          char byte;
          wait_fd(fd, POLLIN, Clock::now() + std::chrono::milliseconds(200));
          if (SSL_read(ssl, &byte, 1) <= 0 && ERR_peek_error() != 0) error = "TLS write failed: " + ssl_error_text();
          if (options.cert_file.empty())
            error += " (a server that requires client certificates ends the link: --cert FILE --key FILE)";
          return false;
        }
      } else {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
        n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_fd(fd, POLLOUT, deadline)) continue;
          // EAGAIN here means the wait for room in the send buffer timed out.
          error = errno == EAGAIN ? "the broker did not take the command in time"
                                  : std::string("write failed: ") + std::strerror(errno);
          return false;
        }
      }
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads more bytes into the reader; false on end, error or time-out.
  bool receive(Clock::time_point deadline, std::string& error) {
    char chunk[64 << 10];
    for (;;) {
      ssize_t n;
      if (ssl) {
        ERR_clear_error();
        n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) {
          int why = SSL_get_error(ssl, static_cast<int>(n));
          short events = why == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
          if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
            if (wait_fd(fd, events, deadline)) continue;
            error = "no reply from the broker in time";
            return false;
          }
          error = why == SSL_ERROR_ZERO_RETURN ? "the broker closed the connection"
                                               : "TLS read failed: " + ssl_error_text();
          return false;
        }
      } else {
        n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) {
          error = "the broker closed the connection";
          return false;
        }
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait_fd(fd, POLLIN, deadline)) continue;
            error = "no reply from the broker in time";
            return false;
          }
          error = std::string("read failed: ") + std::strerror(errno);
          return false;
        }
      }
      // One successful read is fed to the reader and returns, so call can check for a complete
      // reply before reading more.
      reader.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
      return true;
    }
  }
};

RedisLink::RedisLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RedisLink::~RedisLink() = default;

std::unique_ptr<RedisLink> RedisLink::open(const RedisUrl& url, const RedisLinkOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->fd = connect_tcp(url, options.connect_timeout, error);
  if (impl->fd < 0) return nullptr;
  if (url.tls && !impl->start_tls(url, error)) return nullptr;
  // The link is built before authenticating, so AUTH and SELECT go through call.
  std::unique_ptr<RedisLink> link(new RedisLink(std::move(impl)));
  if (!url.password.empty() || !url.user.empty()) {
    std::vector<std::string> auth = {"AUTH"};
    // With a user name, AUTH takes user and password; without one, the password alone.
    if (!url.user.empty()) auth.push_back(url.user);
    auth.push_back(url.password);
    auto reply = link->call(auth, error);
    if (!reply) return nullptr;
    if (reply->type == RespValue::Type::Error) {
      // The server's text names neither the user nor the password.
      error = "the broker refused the credentials: " + reply->text;
      return nullptr;
    }
  }
  // Database 0 is where a new connection starts, so SELECT is sent only for another one.
  if (url.db != 0) {
    auto reply = link->call({"SELECT", std::to_string(url.db)}, error);
    if (!reply) return nullptr;
    if (reply->type == RespValue::Type::Error) {
      error = "the broker refused database " + std::to_string(url.db) + ": " + reply->text;
      return nullptr;
    }
  }
  return link;
}

std::optional<RespValue> RedisLink::call(const std::vector<std::string>& args, std::string& error,
                                         std::chrono::milliseconds blocking) {
  // Blocking commands get their blocking time on top of the reply time-out, since the broker holds
  // the reply back that long.
  auto deadline = Clock::now() + impl_->options.reply_timeout + blocking;
  if (!impl_->send_all(resp_command(args), deadline, error)) return std::nullopt;
  for (;;) {
    std::string bad;
    // The reader is asked before anything is read, so bytes it already holds are used first.
    if (auto reply = impl_->reader.next(bad)) return reply;
    // A non-empty `bad` ends the call with that text as the error; otherwise more bytes are read.
    if (!bad.empty()) {
      error = bad;
      return std::nullopt;
    }
    if (!impl_->receive(deadline, error)) return std::nullopt;
  }
}

}  // namespace velmora
