/*
 * Keeps each instrument's drawings as one JSON file in a directory. file_of turns the instrument's
 * name into a file name, load reads and checks that file, and save replaces it through a temporary
 * file. The directory comes from the constructor, and default_dir derives one from XDG_DATA_HOME
 * or HOME. With an empty directory, load returns nullopt and save reports success without writing
 * anything. load moves a file it cannot use out of the way, so the next load starts empty instead
 * of failing again.
 */
#include "drawing-store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "logger.h"

namespace velmora {

namespace {

// The longest stem before ".json". A longer encoded name keeps its first 103 bytes, then '~' and
// 16 hex digits of the hash, 120 bytes in all.
constexpr std::size_t kMaxStemBytes = 120;
// A saved file larger than this is not read (a person's drawings take a few kilobytes).
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// An unset or relative value counts as absent, so the store is never placed relative to the
// working directory.
std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return std::filesystem::path(value);
}

// FNV-1a, 64 bits: tells apart long names that share their first bytes.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::filesystem::path DrawingStore::default_dir() {
  std::filesystem::path base = absolute_env("XDG_DATA_HOME");
  if (base.empty()) {
    std::filesystem::path home = absolute_env("HOME");
    if (home.empty()) return {};
    base = home / ".local" / "share";
  }
  return base / "velmora" / "drawings";
}

std::filesystem::path DrawingStore::file_of(std::string_view instrument) const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string stem;
  for (std::size_t i = 0; i < instrument.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(instrument[i]);
    // '.' passes only after the first byte, so no stem can start a hidden file or be "." or "..".
    // For example, "DEMO/USD" becomes "DEMO%2FUSD" and ".x" becomes "%2Ex".
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                 (c == '.' && i > 0);
    if (plain) {
      stem += static_cast<char>(c);
    } else {
      stem += '%';
      stem += kHex[c >> 4];
      stem += kHex[c & 15];
    }
  }
  // An encoded byte always puts two hex digits after its '%', so "%.json" can only belong to the
  // empty name.
  if (stem.empty()) stem = "%";
  if (stem.size() > kMaxStemBytes) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(instrument)));
    // The hash covers the whole original name, so two long names that share their first encoded
    // bytes still get different files unless their hashes collide.
    stem = stem.substr(0, kMaxStemBytes - 17) + "~" + hash;
  }
  return dir_ / (stem + ".json");
}

std::optional<Json> DrawingStore::load(std::string_view instrument) const {
  if (!enabled()) return std::nullopt;
  std::filesystem::path file = file_of(instrument);
  std::error_code ec;
  // An error while checking counts as no file: the instrument starts empty and nothing is moved.
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(file, ec);
  std::string problem;
  Json content;
  if (ec) {
    problem = "cannot be read: " + ec.message();
  } else if (size > kMaxFileBytes) {
    // With kMaxFileBytes at 16 << 20, this reads "is larger than 16 MiB".
    problem = "is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
  } else {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) problem = "cannot be read";
    else {
      // Parsing without exceptions gives a discarded value for bad text instead of throwing.
      content = Json::parse(text.str(), nullptr, false);
      if (content.is_discarded()) problem = "is not JSON";
      else if (!content.is_object()) problem = "does not hold a JSON object";
      else if (json_depth(content) > kMaxJsonDepth) problem = "is nested too deeply";
    }
  }
  if (problem.empty()) return content;
  std::filesystem::path aside = file;
  aside += ".damaged";
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    log::warn("saved drawings file " + file.string() + " " + problem + "; left as it is and not used (" + ec.message() +
              ")");
  } else {
    log::warn("saved drawings file " + file.string() + " " + problem + "; moved aside to " + aside.string() +
              ", the drawings of " + std::string(instrument) + " start empty");
  }
  return std::nullopt;
}

bool DrawingStore::save(std::string_view instrument, const Json& content, std::string& error) const {
  // A disabled store reports success, so the page sees no error even though nothing is kept.
  if (!enabled()) return true;
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) {
    error = "cannot create " + dir_.string() + ": " + ec.message();
    return false;
  }
  std::filesystem::path file = file_of(instrument);
  std::filesystem::path temp = file;
  // The process id keeps two running hosts from sharing a temporary file. Keeping it in the same
  // folder keeps the later rename on one file system.
  temp += ".tmp-" + std::to_string(::getpid());
  std::string text = to_json_form(content);
  text += '\n';
  // Mode 0600 leaves the file to its owner only. O_TRUNC clears a leftover temporary of the same
  // name.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + temp.string() + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried. A write that makes no progress ends the loop,
    // and the short count then fails the save.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == text.size() && ::fsync(fd) == 0;
  // errno is kept before close, which may change it.
  int saved_errno = errno;
  ::close(fd);
  if (!ok) {
    error = "cannot write " + temp.string() + ": " + std::strerror(saved_errno);
    std::filesystem::remove(temp, ec);
    return false;
  }
  // The rename replaces the old file in one step, so a later load sees either the old content or
  // the new.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    error = "cannot replace " + file.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace velmora
