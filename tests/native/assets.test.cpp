/*
 * Tests the asset table: how request paths resolve through the fallback chain, that compressed
 * content expands back and has its content type, and that the program embeds the page's files. A
 * test-only Assets class compresses strings with Brotli into buffers it owns. It then hands
 * AssetTable entries that point into those buffers.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace velmora {
namespace {

// A table of assets compressed the way the build compresses the page.
class Assets {
 public:
  // Compresses `content` into a new buffer sized by Brotli's worst-case bound plus 16 bytes. It
  // records the entry with the compressed size that Brotli writes back and with the original size.
  void add(std::string_view path, const std::string& content) {
    // A deque never moves its existing elements on emplace_back, so the data pointers already
    // stored in entries_ stay valid as more assets are added.
    auto& packed = storage_.emplace_back(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = packed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size, packed.data());
    entries_.push_back({path, packed.data(), size, content.size()});
  }
  // The entries point into storage_, so a table is usable only while this Assets object lives.
  AssetTable table() const { return AssetTable(entries_); }

 private:
  std::deque<std::vector<std::uint8_t>> storage_;
  std::vector<EmbeddedAsset> entries_;
};

TEST(Assets, ResolvesRequestsWithTheFallbackChain) {
  Assets assets;
  assets.add("index.html", "<!DOCTYPE html>page");
  assets.add("terminal.css", "body{}");
  assets.add("docs.html", "docs");
  assets.add("guide/index.html", "guide");
  const AssetTable table = assets.table();

  struct Case {
    std::string_view request;
    std::string_view served;
    std::vector<std::string> fallbacks;
  };
  // The cases show that query and fragment are ignored, extra leading slashes are dropped and an
  // empty path means index.html. A missing name is tried as name.html, then as name/index.html,
  // and each try is reported as a fallback; a URL inside the path is just another missing name.
  const Case cases[] = {
      {"/terminal.css?v=10", "terminal.css", {}},
      {"/", "index.html", {}},
      {"", "index.html", {}},
      {"//index.html", "index.html", {}},
      {"/index.html?x=1#top", "index.html", {}},
      {"/docs", "docs.html", {"Asset `docs` not found; fallback to docs.html"}},
      {"/guide",
       "guide/index.html",
       {"Asset `guide` not found; fallback to guide.html", "Asset `guide` not found; fallback to guide/index.html"}},
      {"/missing.js",
       "",
       {"Asset `missing.js` not found; fallback to missing.js.html",
        "Asset `missing.js` not found; fallback to missing.js/index.html"}},
      {"/http://example.com/x.html",
       "",
       {"Asset `http://example.com/x.html` not found; fallback to http://example.com/x.html.html",
        "Asset `http://example.com/x.html` not found; fallback to http://example.com/x.html/index.html"}},
  };
  for (const auto& c : cases) {
    AssetMatch match = table.resolve(c.request);
    if (c.served.empty()) {
      EXPECT_EQ(match.asset, nullptr) << c.request;
    } else {
      ASSERT_NE(match.asset, nullptr) << c.request;
      EXPECT_EQ(match.asset->path, c.served) << c.request;
    }
    // Fallback messages are compared in order, also for requests that resolve to nothing.
    EXPECT_EQ(match.fallbacks, c.fallbacks) << c.request;
  }
}

TEST(Assets, ExpandsContentAndNamesItsType) {
  Assets assets;
  // A body of 100015 ASCII bytes ending in a two-byte UTF-8 character tests expansion of a large
  // body with non-ASCII bytes.
  const std::string page = "<!DOCTYPE html>" + std::string(100000, 'x') + "\xC3\xA9";
  assets.add("index.html", page);
  const AssetTable table = assets.table();
  EXPECT_EQ(expand(*table.find("index.html")), page);

  const std::uint8_t garbage[] = {1, 2, 3, 4, 5};
  // Five bytes that are no Brotli stream expand to nullopt.
  EXPECT_EQ(expand(EmbeddedAsset{"x.js", garbage, sizeof garbage, 10}), std::nullopt);

  // The type follows the last extension; .woff has no mapping and falls back to
  // application/octet-stream.
  EXPECT_EQ(content_type_of("index.html"), "text/html");
  EXPECT_EQ(content_type_of("terminal.css"), "text/css");
  EXPECT_EQ(content_type_of("app.min.js"), "text/javascript");
  EXPECT_EQ(content_type_of("lightweight-charts.js"), "text/javascript");
  EXPECT_EQ(content_type_of("inter-latin-400-normal.woff2"), "font/woff2");
  EXPECT_EQ(content_type_of("inter-LICENSE.txt"), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type_of("font.woff"), "application/octet-stream");
}

TEST(Assets, TheProgramEmbedsThePageFilesFontsAndLicences) {
  // Uses the table built into the program, not a test one, so a missing or badly packed page file
  // fails here.
  const AssetTable table = AssetTable::embedded();
  for (std::string_view path :
       {"index.html", "terminal.css", "app.min.js", "lightweight-charts.js", "inter-latin-400-normal.woff2",
        "inter-latin-700-normal.woff2", "jetbrains-mono-latin-600-normal.woff2", "inter-LICENSE.txt",
        "jetbrains-mono-LICENSE.txt"}) {
    const EmbeddedAsset* asset = table.find(path);
    ASSERT_NE(asset, nullptr) << path;
    auto content = expand(*asset);
    ASSERT_TRUE(content.has_value()) << path;
    // The recorded expanded_size has to equal the length that decompression really produces.
    EXPECT_EQ(content->size(), asset->expanded_size);
  }
}

}  // namespace
}  // namespace velmora
