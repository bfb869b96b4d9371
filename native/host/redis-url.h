// A Redis address naming a Velmora session: redis://[user[:password]@]host[:port][/db]/name, or
// rediss:// for TLS. The parser keeps the credentials apart, and nothing it prints (the display form,
// its error texts) ever contains them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct RedisUrl {
  bool tls = false;
  std::string user;      // empty: the default user
  std::string password;  // empty: no AUTH
  std::string host;      // an IPv6 address without its brackets
  int port = 6379;
  int db = 0;
  std::string name;  // the session name: letters, digits, '.', '_' and '-'

  // The address without credentials, as logs and diagnostics show it: redis://host:6379/0/name.
  std::string display() const;
  // The session's key for `part` ("in", "out", "snapshot"): velmora:<name>:<part>.
  std::string key(std::string_view part) const;
};

// Whether `text` starts like a Redis address (redis:// or rediss://).
bool looks_like_redis_url(std::string_view text);

// The address, or nullopt with `error` set (an error never quotes the credentials).
std::optional<RedisUrl> parse_redis_url(std::string_view text, std::string& error);

}  // namespace velmora
