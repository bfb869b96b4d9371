/*
 * Parses and prints the Redis addresses that name a session. parse_redis_url peels the address
 * apart from the outside in: the scheme, then the authority up to the first '/', then the
 * credentials (percent-decoded), then the host and port (bracketed for IPv6), then the path, which
 * holds the database number and the name. Each failure sets `error` with a text that never quotes
 * the user or password. display and key build the printable form and the per-session keys from the
 * parsed fields.
 */
#include "redis-url.h"

#include <charconv>

namespace velmora {

namespace {

constexpr std::string_view kPlain = "redis://";
constexpr std::string_view kTls = "rediss://";
constexpr std::size_t kMaxName = 200;

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// At most 9 digits always fits an int, since 999999999 is below 2^31, so from_chars cannot
// overflow here and its result is only range-checked; a 10-digit port such as "6379000000" is
// refused by length alone.
std::optional<int> number_in(std::string_view text, int low, int high) {
  if (!all_digits(text) || text.size() > 9) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value < low || value > high) return std::nullopt;
  return value;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of the user and password (a password may hold ':' or '@' written as %3A, %40).
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after the '%': for "ab%4" the '%' sits at i=2 and 2+2 >= 4,
    // so it is refused instead of reading past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two hex digits form one byte: "%40" gives 4*16+0 = 64, which is '@'.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string RedisUrl::display() const {
  std::string out(tls ? kTls : kPlain);
  if (host.find(':') != std::string::npos) out += "[" + host + "]";
  else out += host;
  out += ":" + std::to_string(port) + "/" + std::to_string(db) + "/" + name;
  return out;
}

std::string RedisUrl::key(std::string_view part) const { return "velmora:" + name + ":" + std::string(part); }

bool looks_like_redis_url(std::string_view text) { return text.starts_with(kPlain) || text.starts_with(kTls); }

std::optional<RedisUrl> parse_redis_url(std::string_view text, std::string& error) {
  RedisUrl url;
  if (text.starts_with(kTls)) {
    url.tls = true;
    text.remove_prefix(kTls.size());
  } else if (text.starts_with(kPlain)) {
    text.remove_prefix(kPlain.size());
  } else {
    error = "a Redis address starts with redis:// or rediss://";
    return std::nullopt;
  }
  std::size_t slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);

  // Credentials: everything up to the last '@' of the authority; never quoted from here on.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    // Only the first ':' splits user from password, so a password may hold further ':' unescaped.
    // With no ':', the whole userinfo is the user and the password is empty.
    std::size_t colon = userinfo.find(':');
    auto user = percent_decoded(userinfo.substr(0, colon));
    auto password = colon == std::string_view::npos ? std::optional<std::string>(std::string())
                                                    : percent_decoded(userinfo.substr(colon + 1));
    if (!user || !password) {
      error = "the credentials of the Redis address have a malformed %-escape";
      return std::nullopt;
    }
    url.user = std::move(*user);
    url.password = std::move(*password);
  }

  std::string_view port_text;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      error = "the Redis address has an unclosed '[' in its host";
      return std::nullopt;
    }
    url.host = std::string(authority.substr(1, close - 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        error = "the Redis address has text after its host's ']'";
        return std::nullopt;
      }
      port_text = rest.substr(1);
      // "[::1]:" with nothing after the colon becomes "?" so the port check below refuses it
      // instead of silently keeping 6379.
      if (port_text.empty()) port_text = "?";
    }
  } else {
    std::size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos)
      port_text = authority.substr(colon + 1).empty() ? "?" : authority.substr(colon + 1);
  }
  if (url.host.empty()) {
    error = "the Redis address has no host";
    return std::nullopt;
  }
  for (char c : url.host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '?' || c == '#' || c == '%') {
      error = "the Redis address's host has a character a host name cannot have";
      return std::nullopt;
    }
  }
  // An empty port_text means no port was written at all; url.port then keeps its default.
  if (!port_text.empty()) {
    auto port = number_in(port_text, 1, 65535);
    if (!port) {
      error = "the Redis address's port is not a number from 1 to 65535";
      return std::nullopt;
    }
    url.port = *port;
  }

  std::string_view name = path;
  // "3/name" sets db 3 and the name "name"; a path without an inner '/' is all name, and db stays
  // 0. A second '/' in the name is refused by valid_name.
  if (std::size_t inner = path.find('/'); inner != std::string_view::npos) {
    auto db = number_in(path.substr(0, inner), 0, 1 << 20);
    if (!db) {
      error = "the Redis address's database (before the session name) is not a number";
      return std::nullopt;
    }
    url.db = *db;
    name = path.substr(inner + 1);
  }
  if (name.empty()) {
    error = "the Redis address names no session: redis://host[:port][/db]/name";
    return std::nullopt;
  }
  if (!valid_name(name)) {
    error = "the session name in the Redis address may only hold letters, digits, '.', '_' and '-' (at most " +
            std::to_string(kMaxName) + ")";
    return std::nullopt;
  }
  url.name = std::string(name);
  return url;
}

}  // namespace velmora
