/*
 * Exercises NativeCommands, which takes a command name and a JSON argument string and returns an
 * optional result holding an ok flag and a text. A name that is not a command gives an empty
 * optional instead of a failed result. Successful commands write JSON action lines through a
 * StdoutWriter into a test pipe, and each test reads those lines back at its end. Refused
 * arguments write nothing. Window screenshots finish later, through callbacks the test holds and
 * calls in its own order. An outbound tap and an outbound filter can also be attached.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "input-reader.h"
#include "json-form.h"
#include "stdout-writer.h"
#include "support.h"
#include "time-zone.h"

namespace velmora {
namespace {

// Members initialise in declaration order, so the pipe exists before the writer takes its write
// end, and the flag and writer exist before commands is built on them.
struct Commands : ::testing::Test {
  test::Pipe out;
  StdoutWriter writer{out.write_fd()};
  ReadyFlag ready;
  NativeCommands commands{ready, writer, {"x"}};

  std::string written() {
    // Detaches the writer before draining the pipe, so this belongs after the last command of a
    // test.
    writer.set_fd(-1);
    return out.read_all();
  }
};

TEST_F(Commands, EmitToBackendWritesOneActionLine) {
  // Keys arrive out of order and include a non-ASCII value, to show that the written line sorts
  // keys at every depth and keeps é as raw UTF-8.
  auto result = commands.invoke("emit_to_backend", R"({"data":{"b":1,"a":{"d":true,"c":"é"}},"action":"x"})");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->text, "null");
  EXPECT_TRUE(commands.invoke("emit_to_backend", R"({"action":"x","data":null})")->ok);
  // Each accepted call writes exactly one LF-terminated line, with action before data.
  EXPECT_EQ(written(),
            "{\"action\":\"x\",\"data\":{\"a\":{\"c\":\"é\",\"d\":true},\"b\":1}}\n{\"action\":\"x\",\"data\":null}\n");
}

TEST_F(Commands, UnusableArgumentsAreRejectedAndWriteNothing) {
  // The error names the first key that failed. A non-object such as [1] reports action as missing,
  // and text that does not parse reports no key at all.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":5,"data":null})",
       "invalid args `action` for command `emit_to_backend`: invalid type: a number, expected a string"},
      {R"({"action":"x"})",
       "invalid args `data` for command `emit_to_backend`: command emit_to_backend missing required key data"},
      {R"({"data":1})",
       "invalid args `action` for command `emit_to_backend`: command emit_to_backend missing required key action"},
      {R"([1])",
       "invalid args `action` for command `emit_to_backend`: command emit_to_backend missing required key action"},
      {R"({"action":)", "invalid args for command `emit_to_backend`: not JSON"},
  };
  for (const auto& [args, error] : cases) {
    auto result = commands.invoke("emit_to_backend", args);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok) << args;
    EXPECT_EQ(result->text, error);
  }
  // None of the rejected calls reached the pipe.
  EXPECT_EQ(written(), "");
}

TEST_F(Commands, PageLogWritesALogLineWithTargetPage) {
  // The message gets a prefix from action, chartId and id when present, for example
  // "set_series_data chart=chart-1 id=s9: ". A null action is left out, so id 7 alone gives "id=7:
  // ". Each line also gains target "page", with keys sorted.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"level":"WARN","message":"unknown series","action":"set_series_data","chartId":"chart-1","id":"s9"})",
       R"({"action":"log","level":"WARN","message":"set_series_data chart=chart-1 id=s9: unknown series","target":"page"})"},
      {R"({"level":"ERROR","message":"not JSON: <b>x</b>","action":null,"id":7})",
       R"({"action":"log","level":"ERROR","message":"id=7: not JSON: <b>x</b>","target":"page"})"},
      {R"({"level":"INFO","message":"a \"quoted\"\nline"})",
       R"({"action":"log","level":"INFO","message":"a \"quoted\"\nline","target":"page"})"},
  };
  std::string expected;
  for (const auto& [args, line] : cases) {
    auto result = commands.invoke("page_log", args);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok) << args << " " << result->text;
    expected += std::string(line) + "\n";
  }
  EXPECT_EQ(written(), expected);
}

TEST_F(Commands, PageLogRefusesUnusableArgumentsAndCapsTheMessage) {
  // A missing level, an unknown level (FATAL) and a non-string message are each refused.
  for (const char* args :
       {R"({"message":"m"})", R"({"level":"FATAL","message":"m"})", R"({"level":"WARN","message":3})"}) {
    auto result = commands.invoke("page_log", args);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok) << args;
  }
  // A 10000-byte message is accepted but cut. The written line stays under 4200 bytes and the
  // message ends in "...".
  EXPECT_TRUE(commands.invoke("page_log", R"({"level":"WARN","message":")" + std::string(10000, 'x') + R"("})")->ok);
  std::string out = written();
  EXPECT_LT(out.size(), 4200u);
  EXPECT_NE(out.find(R"(xxx...","target":"page"})"), std::string::npos) << out.substr(0, 80);
}

TEST_F(Commands, EmitToBackendCarriesOnlyOutboundActions) {
  // Each name in kOutboundActions is accepted and written.
  for (std::string_view action : kOutboundActions) {
    std::string args = R"({"data":1,"action":")" + std::string(action) + "\"}";
    EXPECT_TRUE(commands.invoke("emit_to_backend", args)->ok) << action;
  }
  // Refused names include log and __READY__, and matching is exact: a different case, a trailing
  // space or an empty name all fail.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"action":"log","data":{"level":"ERROR"}})", "log"},
      {R"({"action":"__READY__","data":null})", "__READY__"},
      {R"({"action":"Trade","data":{}})", "Trade"},
      {R"({"action":"trade ","data":{}})", "trade "},
      {R"({"action":"","data":{}})", ""},
  };
  for (const auto& [args, action] : refused) {
    auto result = commands.invoke("emit_to_backend", args);
    EXPECT_FALSE(result->ok) << args;
    EXPECT_EQ(result->text, "emit_to_backend refused the action `" + std::string(action) + "`: not an outbound action");
  }
  // The lines the host writes itself cannot be forged by the page.
  for (std::string_view action : kHostOutboundActions) {
    // Names in kHostOutboundActions are refused as well, even though they are written by the host.
    auto result = commands.invoke("emit_to_backend", R"({"data":{},"action":")" + std::string(action) + "\"}");
    EXPECT_FALSE(result->ok) << action;
  }
  std::string expected;
  // Only the accepted lines appear, in the order kOutboundActions lists them.
  for (std::string_view action : kOutboundActions)
    expected += R"({"action":")" + std::string(action) +
                R"(","data":1})"
                "\n";
  EXPECT_EQ(written(), expected);
}

TEST_F(Commands, EmitToBackendRefusesDataTooDeepToWrite) {
  // Builds data as depth nested empty arrays; depth 2 gives [[]].
  auto nested = [](std::size_t depth) {
    return R"({"action":"x","data":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // Exactly kMaxJsonDepth levels is still accepted.
  EXPECT_TRUE(commands.invoke("emit_to_backend", nested(kMaxJsonDepth))->ok);
  // One level more, and a far deeper input, both get the same refusal naming 512 levels.
  for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{200000}}) {
    auto result = commands.invoke("emit_to_backend", nested(depth));
    EXPECT_FALSE(result->ok) << depth;
    EXPECT_EQ(result->text, "emit_to_backend refused the action `x`: data nested deeper than 512 levels");
  }
  EXPECT_EQ(written(),
            R"({"action":"x","data":)" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}\n");
}

// Calling frontend_ready a second time still succeeds and leaves the flag set.
TEST_F(Commands, FrontendReadySetsTheFlag) {
  EXPECT_FALSE(ready.is_set());
  EXPECT_EQ(commands.invoke("frontend_ready", "{}")->text, "null");
  EXPECT_TRUE(ready.is_set());
  EXPECT_TRUE(commands.invoke("frontend_ready", "{}")->ok);
  EXPECT_TRUE(ready.is_set());
}

TEST_F(Commands, SetTimezoneKeepsTheNameOrRefusesIt) {
  // Each step gives the args, whether they are accepted, and the zone expected afterwards. Names
  // are kept as given (Asia/Calcutta is not replaced by another name), and a refused name such as
  // "utc", " UTC" or "" leaves the previous zone in place.
  const std::tuple<const char*, bool, const char*> steps[] = {
      {R"({"tz":"Asia/Kolkata"})", true, "Asia/Kolkata"},   {R"({"tz":"UTC"})", true, "UTC"},
      {R"({"tz":"Asia/Calcutta"})", true, "Asia/Calcutta"}, {R"({"tz":"utc"})", false, "Asia/Calcutta"},
      {R"({"tz":" UTC"})", false, "Asia/Calcutta"},         {R"({"tz":""})", false, "Asia/Calcutta"},
  };
  for (const auto& [args, ok, after] : steps) {
    auto result = commands.invoke("set_timezone", args);
    EXPECT_EQ(result->ok, ok) << args;
    if (!ok) {
      EXPECT_EQ(result->text, "failed to parse timezone");
    }
    // The zone is read through tz::host_time_zone, not through the fixture.
    EXPECT_EQ(tz::host_time_zone(), after) << args;
  }
  auto missing = commands.invoke("set_timezone", "{}");
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->text,
            "invalid args `tz` for command `set_timezone`: command set_timezone missing required key tz");
  // A numeric tz is refused and the zone is unchanged.
  auto number = commands.invoke("set_timezone", R"({"tz":5})");
  EXPECT_FALSE(number->ok);
  EXPECT_EQ(tz::host_time_zone(), "Asia/Calcutta");
  EXPECT_EQ(written(), "");
}

TEST_F(Commands, GetChartStateAnswersTheRequestAsAString) {
  auto first = commands.invoke("get_chart_state", "{}");
  auto second = commands.invoke("get_chart_state", "{}");
  ASSERT_TRUE(first->ok);
  // The result text is a JSON string literal whose content is the request line itself, and
  // repeated calls give the same text.
  EXPECT_EQ(Json::parse(first->text).get<std::string>(), R"({"action":"get_state","chartId":"chart-0"})");
  EXPECT_EQ(first->text, second->text);
  // kChartStateRequest is the sorted compact form of that object, with action before chartId.
  EXPECT_EQ(to_json_form(Json{{"chartId", "chart-0"}, {"action", "get_state"}}), kChartStateRequest);
  EXPECT_EQ(written(), "");
}

TEST(Base64, EncodesEveryTailLength) {
  // Covers tails of 0, 1 and 2 bytes, which give no padding, "==" or "=". The last input has an
  // explicit length because it holds a NUL byte.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string_view("\xff\xfe\x00\x80", 4), "//4AgA=="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text) << text;
}

// With no capture function set, the command answers with this text.
TEST_F(Commands, WindowScreenshotWritesTheCapturedImageAsAScreenshotLine) {
  EXPECT_EQ(commands.invoke("window_screenshot", R"({"filename":"w.png"})")->text,
            "window screenshots are not available");
  std::vector<NativeCommands::CaptureDone> pending;
  // The capture function only stores each completion callback, so the test decides when each
  // capture finishes.
  commands.set_window_capture([&](NativeCommands::CaptureDone done) { pending.push_back(std::move(done)); });
  auto missing = commands.invoke("window_screenshot", "{}");
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->text,
            "invalid args `filename` for command `window_screenshot`: command window_screenshot missing required key "
            "filename");
  auto result = commands.invoke("window_screenshot", R"({"filename":"a \"b\".png"})");
  ASSERT_TRUE(result->ok);
  EXPECT_EQ(result->text, "null");
  // The command returns null before its capture completes, leaving one callback pending.
  ASSERT_EQ(pending.size(), 1u);
  ASSERT_TRUE(commands.invoke("window_screenshot", R"({"filename":"failed.png"})")->ok);
  pending[1]("", "no surface");  // a failed capture is logged, never written as an image
  // The bytes "PNG" become "UE5H" behind a data URL prefix. chartId is "window", and the
  // filename's quotes are escaped in the written line.
  pending[0]("PNG", "");
  EXPECT_EQ(
      written(),
      R"({"action":"screenshot","data":{"base64":"data:image/png;base64,UE5H","chartId":"window","filename":"a \"b\".png"}})"
      "\n");
}

// What an attached window adds: every action line written also goes to the tap, window screenshots
// included, and an action the filter refuses is neither written nor tapped.
TEST_F(Commands, OutboundLinesReachTheTapUnlessTheFilterRefusesThem) {
  std::vector<std::string> tapped;
  commands.set_outbound_tap([&](const std::string& line) { tapped.push_back(line); });
  commands.set_outbound_filter([](std::string_view action) -> std::optional<std::string> {
    if (action == "trade") return "read-only viewer: the action `trade` was not sent";
    return std::nullopt;
  });
  std::vector<NativeCommands::CaptureDone> pending;
  commands.set_window_capture([&](NativeCommands::CaptureDone done) { pending.push_back(std::move(done)); });

  // The filter's text is returned unchanged as the error, and the line is neither written nor
  // tapped.
  auto refused = commands.invoke("emit_to_backend", R"({"action":"trade","data":{"side":"buy"}})");
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->text, "read-only viewer: the action `trade` was not sent");
  EXPECT_TRUE(commands.invoke("emit_to_backend", R"({"action":"x","data":1})")->ok);
  ASSERT_TRUE(commands.invoke("window_screenshot", R"({"filename":"w.png"})")->ok);
  // Completing the capture sends the screenshot line to the tap as well as to the pipe.
  pending[0]("PNG", "");
  const std::vector<std::string> expected = {
      R"({"action":"x","data":1})",
      R"({"action":"screenshot","data":{"base64":"data:image/png;base64,UE5H","chartId":"window","filename":"w.png"}})"};
  EXPECT_EQ(tapped, expected);
  // Tapped lines carry no LF; written lines end in one.
  EXPECT_EQ(written(), expected[0] + "\n" + expected[1] + "\n");
}

TEST_F(Commands, OtherNamesAreNotCommands) {
  // Lookup is exact: a different case, a trailing space or another name gives no result at all.
  for (const char* name : {"", "nope", "FRONTEND_READY", "frontend_ready ", "window.close"}) {
    EXPECT_FALSE(commands.invoke(name, "{}").has_value()) << name;
  }
  EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace velmora
