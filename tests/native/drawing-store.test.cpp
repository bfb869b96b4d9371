/*
 * Exercises DrawingStore, which maps an instrument name to a percent-escaped JSON file inside its
 * folder, saves JSON content there and loads it back. A file that cannot be read as the expected
 * content is renamed aside with a ".damaged" suffix. Built with an empty path, the store is
 * disabled.
 */
#include "drawing-store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory from mkdtemp, removed with everything in it on teardown. A
// failed mkdtemp stops the test in SetUp.
struct Store : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char pattern[] = "/tmp/velmora-drawings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Store, AnInstrumentNameNeverLeavesTheFolder) {
  DrawingStore store(dir / "drawings");
  // '/', a leading '.', control bytes, spaces and non-ASCII bytes become uppercase %XX, while '-',
  // '_' and inner dots stay. "../../etc/passwd" thus keeps its second dot, and an empty name
  // becomes "%.json".
  const std::pair<const char*, const char*> cases[] = {
      {"DEMO/USD", "DEMO%2FUSD.json"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd.json"},
      {".hidden", "%2Ehidden.json"},
      {"BTC-PERP_1.5", "BTC-PERP_1.5.json"},
      {"", "%.json"},
      {"a\nb c\xC3\xA9", "a%0Ab%20c%C3%A9.json"},
  };
  for (const auto& [name, file] : cases) {
    fs::path path = store.file_of(name);
    EXPECT_EQ(path.parent_path(), dir / "drawings") << name;
    EXPECT_EQ(path.filename().string(), file) << name;
  }
  // Long names are cut; two that share their first bytes stay apart.
  std::string a(400, 'x');
  std::string b = a + "y";
  // A 400-byte name yields a file name of at most 130 bytes, yet still differs from the same name
  // with one more byte.
  EXPECT_LE(store.file_of(a).filename().string().size(), 130u);
  EXPECT_NE(store.file_of(a), store.file_of(b));
}

TEST_F(Store, SavedContentComesBackAndNoTemporaryFileStays) {
  // The nested folder does not exist until the first save creates it, so the first load finds
  // nothing.
  DrawingStore store(dir / "deep" / "drawings");
  EXPECT_FALSE(store.load("DEMO/USD").has_value());
  Json content = Json::parse(R"({"drawings":[{"id":"d-1","type":"trend_line"}],"version":1})");
  std::string error;
  ASSERT_TRUE(store.save("DEMO/USD", content, error)) << error;
  content["drawings"].push_back(Json::parse(R"({"id":"d-2"})"));
  ASSERT_TRUE(store.save("DEMO/USD", content, error)) << error;
  auto back = store.load("DEMO/USD");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, content);
  // After two saves exactly one .json file remains in the folder.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "deep" / "drawings")) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(Store, ADamagedFileIsMovedAsideAndLoadsAsNothing) {
  DrawingStore store(dir);
  // The cases are truncated JSON, a top-level array, an empty file and invalid UTF-8. Each is
  // moved aside byte for byte, and the aside file is removed so the next case starts clean.
  for (const char* text : {"{\"drawings\": [", "[1,2]", "", "\xFF\xFE"}) {
    fs::path file = store.file_of("EUR/USD");
    std::ofstream(file) << text;
    EXPECT_FALSE(store.load("EUR/USD").has_value()) << text;
    EXPECT_FALSE(fs::exists(file)) << text;
    fs::path aside = file;
    aside += ".damaged";
    ASSERT_TRUE(fs::exists(aside)) << text;
    EXPECT_EQ(read(aside), text);
    fs::remove(aside);
  }
}

TEST_F(Store, WithoutAFolderNothingIsKept) {
  // A disabled store reports success on save but keeps nothing to load.
  DrawingStore store{fs::path()};
  std::string error;
  EXPECT_FALSE(store.enabled());
  EXPECT_TRUE(store.save("X", Json::object(), error));
  EXPECT_FALSE(store.load("X").has_value());
}

}  // namespace
}  // namespace velmora
