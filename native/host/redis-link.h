// One connection to a Redis server: TCP, or TLS through OpenSSL for rediss:// (the server's
// certificate checked against the system's CAs or the given CA file, and against the host name),
// AUTH and SELECT on opening, then one command at a time. Every wait is bounded, so a cut network
// shows as an error within the timeout instead of a read that never returns.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "redis-url.h"
#include "resp.h"

namespace velmora {

struct RedisLinkOptions {
  std::string ca_file;  // rediss://: the CA certificates to trust instead of the system's
  // rediss://: a client certificate (PEM, its chain after it) and its private key, for a server that
  // asks for one (tls-auth-clients); both or neither
  std::string cert_file;
  std::string key_file;
  std::chrono::milliseconds connect_timeout{3000};
  // Longest wait for a reply, on top of a command's own blocking time.
  std::chrono::milliseconds reply_timeout{3000};
};

class RedisLink {
 public:
  ~RedisLink();
  RedisLink(const RedisLink&) = delete;
  RedisLink& operator=(const RedisLink&) = delete;

  // A connected, authenticated link to the url's database, or nullptr with `error` set (without
  // credentials).
  static std::unique_ptr<RedisLink> open(const RedisUrl& url, const RedisLinkOptions& options, std::string& error);

  // Sends the command and reads its reply, waiting at most `blocking` longer than the reply timeout.
  // nullopt with `error` set when the link failed (it is then unusable); an error reply is a value.
  std::optional<RespValue> call(const std::vector<std::string>& args, std::string& error,
                                std::chrono::milliseconds blocking = std::chrono::milliseconds(0));

 private:
  struct Impl;
  explicit RedisLink(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
