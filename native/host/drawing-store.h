// The person's drawings and alerts, kept per instrument (a series' name, such as "DEMO/USD") in one
// JSON file each under $XDG_DATA_HOME/velmora/drawings/ (~/.local/share/... without it). The page
// invokes load_drawings when a series of that name is created and save_drawings after each change.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json-form.h"  // Json

namespace velmora {

class DrawingStore {
 public:
  // `dir` empty: nothing is read or written (--no-saved-drawings).
  explicit DrawingStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // $XDG_DATA_HOME/velmora/drawings, else $HOME/.local/share/velmora/drawings; empty when neither is
  // set to an absolute path.
  static std::filesystem::path default_dir();

  bool enabled() const { return !dir_.empty(); }
  const std::filesystem::path& dir() const { return dir_; }

  // The file of an instrument. The name never becomes a path of its own: every byte outside
  // [A-Za-z0-9_-] (and a leading '.') is written as %XX, and a long name is cut and given a hash.
  std::filesystem::path file_of(std::string_view instrument) const;

  // The saved content, or nullopt when there is none. A file that is not a JSON object is moved
  // aside (to <file>.damaged) with a WARN naming both, and nullopt is returned.
  std::optional<Json> load(std::string_view instrument) const;

  // Writes the content atomically (a temporary file in the same folder, flushed, then renamed over
  // the old one); false with `error` set when it could not.
  bool save(std::string_view instrument, const Json& content, std::string& error) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace velmora
