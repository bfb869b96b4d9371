// The page's files, compiled into the program Brotli-compressed, and how requests find them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct EmbeddedAsset {
  std::string_view path;     // "index.html", "terminal.css", ...
  const std::uint8_t* data;  // Brotli stream
  std::size_t size;
  std::size_t expanded_size;
};

struct AssetMatch {
  const EmbeddedAsset* asset = nullptr;  // null: no such asset (answered 404)
  std::vector<std::string> fallbacks;    // one debug message per fallback step taken
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

  // The assets compiled into this program.
  static AssetTable embedded();

  // Resolves a request path: query and leading slashes removed, "" meaning "index.html"; a path that
  // is not an asset falls back to path + ".html", then path + "/index.html"; otherwise it is unresolved.
  AssetMatch resolve(std::string_view request_path) const;

  const EmbeddedAsset* find(std::string_view path) const;
  std::span<const EmbeddedAsset> assets() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;
};

// The asset's content, expanded; nullopt when its stream is corrupt.
std::optional<std::string> expand(const EmbeddedAsset& asset);

// "text/html", "text/css" or "text/javascript" by extension; "application/octet-stream" otherwise.
std::string_view content_type_of(std::string_view path);

}  // namespace velmora
