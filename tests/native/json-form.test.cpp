#include "json-form.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(JsonForm, WritesCompactSortedRawUtf8) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":"x","data":null})", R"({"action":"x","data":null})"},
      {"{\"data\":{\"b\":1,\"a\":{\"d\":true,\"c\":\"\xC3\xA9\"}},\"action\":\"x\"}",
       "{\"action\":\"x\",\"data\":{\"a\":{\"c\":\"\xC3\xA9\",\"d\":true},\"b\":1}}"},
      {R"({"action":"trade","data":{"side":"buy","qty":2,"tp":null,"sl":99.5}})",
       R"({"action":"trade","data":{"qty":2,"side":"buy","sl":99.5,"tp":null}})"},
      // Byte order of names: upper case, then '_', then lower case, then non-ASCII.
      {"{\"\xC3\xA9\":1,\"a\":2,\"_\":3,\"Z\":4}", "{\"Z\":4,\"_\":3,\"a\":2,\"\xC3\xA9\":1}"},
      // Sorted at every depth, inside arrays too.
      {R"([{"y":[{"q":1,"p":2}],"x":0}])", R"([{"x":0,"y":[{"p":2,"q":1}]}])"},
      // Control characters escaped (a line never holds a raw LF); DEL stays raw.
      {R"(["a\nb\r\t\u0001\u001f\b\f\"\\/"])", R"(["a\nb\r\t\u0001\u001f\b\f\"\\/"])"},
      // U+2028 stays escaped: readers that split lines on Unicode line breaks would cut the line there.
      {"[\"\\u2028\\u007f\"]", "[\"\\u2028\x7F\"]"},
      {R"(["\ud83d\udcc8"])", "[\"\xF0\x9F\x93\x88\"]"},
      // Integers without fraction; other numbers in their shortest round-trip form.
      {"[0,-3,2.0,-0.0,9007199254740993,18446744073709551615,-9223372036854775808]",
       "[0,-3,2,0,9007199254740993,18446744073709551615,-9223372036854775808]"},
      {"[0.1,99.5,1e21,1.5e-7,-2.5,0.30000000000000004,1.7976931348623157e308]",
       "[0.1,99.5,1e+21,1.5e-07,-2.5,0.30000000000000004,1.7976931348623157e+308]"},
      {R"({"":{},"e":[],"t":true,"f":false})", R"({"":{},"e":[],"f":false,"t":true})"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(to_json_form(Json::parse(input)), expected) << input;
  }
}

TEST(JsonForm, ShortestDoublesReadBackExactly) {
  for (double value : {0.1, 1.0 / 3.0, 123456.789, 5e-324, 2.2250738585072014e-308, 9007199254740993.0 * 4}) {
    std::string text = to_json_form(Json(value));
    EXPECT_EQ(Json::parse(text).get<double>(), value) << text;
  }
}

}  // namespace
}  // namespace velmora
