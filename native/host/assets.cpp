/*
 * Looks up the page's embedded files, maps request paths to them through a short fallback chain,
 * expands their Brotli streams and picks a content type by extension.
 */
#include "assets.h"

#include <brotli/decode.h>

namespace velmora {

// A linear scan by exact path; nullptr when no asset matches.
const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  for (const auto& asset : assets_) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

AssetMatch AssetTable::resolve(std::string_view request_path) const {
  // The query and fragment are cut first, then leading slashes: "/docs?x=1" becomes "docs", and
  // "/" or "/?x" becomes "index.html".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";

  AssetMatch match;
  if ((match.asset = find(path))) return match;

  const std::string name(path);
  // An unknown path is not the page: it stays unresolved and is answered 404.
  for (const std::string& candidate : {name + ".html", name + "/index.html"}) {
    match.fallbacks.push_back("Asset `" + name + "` not found; fallback to " + candidate);
    if ((match.asset = find(candidate))) return match;
  }
  return match;
}

std::optional<std::string> expand(const EmbeddedAsset& asset) {
  // The buffer is sized to the recorded expanded size. A stream that decodes to more does not fit
  // and fails; one that decodes to less leaves size short. Both give nullopt.
  std::string out(asset.expanded_size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.expanded_size) return std::nullopt;
  return out;
}

std::string_view content_type_of(std::string_view path) {
  // Only the suffix is matched, in this order; no match gives application/octet-stream.
  auto ends_with = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends_with(".html")) return "text/html";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".woff2")) return "font/woff2";
  if (ends_with(".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace velmora
