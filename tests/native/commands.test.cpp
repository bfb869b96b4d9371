#include "commands.h"

#include <gtest/gtest.h>

#include "input-reader.h"
#include "json-form.h"
#include "stdout-writer.h"
#include "support.h"
#include "time-zone.h"

namespace velmora {
namespace {

struct Commands : ::testing::Test {
  test::Pipe out;
  StdoutWriter writer{out.write_fd()};
  ReadyFlag ready;
  NativeCommands commands{ready, writer};

  std::string written() {
    writer.set_fd(-1);
    return out.read_all();
  }
};

TEST_F(Commands, EmitToBackendWritesOneActionLine) {
  auto result = commands.invoke("emit_to_backend", R"({"data":{"b":1,"a":{"d":true,"c":"é"}},"action":"x"})");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->text, "null");
  EXPECT_TRUE(commands.invoke("emit_to_backend", R"({"action":"x","data":null})")->ok);
  EXPECT_EQ(written(), "{\"action\":\"x\",\"data\":{\"a\":{\"c\":\"é\",\"d\":true},\"b\":1}}\n{\"action\":\"x\",\"data\":null}\n");
}

TEST_F(Commands, UnusableArgumentsAreRejectedAndWriteNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":5,"data":null})", "invalid args `action` for command `emit_to_backend`: invalid type: a number, expected a string"},
      {R"({"action":"x"})", "invalid args `data` for command `emit_to_backend`: command emit_to_backend missing required key data"},
      {R"({"data":1})", "invalid args `action` for command `emit_to_backend`: command emit_to_backend missing required key action"},
      {R"([1])", "invalid args `action` for command `emit_to_backend`: command emit_to_backend missing required key action"},
      {R"({"action":)", "invalid args for command `emit_to_backend`: not JSON"},
  };
  for (const auto& [args, error] : cases) {
    auto result = commands.invoke("emit_to_backend", args);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok) << args;
    EXPECT_EQ(result->text, error);
  }
  EXPECT_EQ(written(), "");
}

TEST_F(Commands, PageLogWritesALogLineWithTargetPage) {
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
  for (const char* args : {R"({"message":"m"})", R"({"level":"FATAL","message":"m"})", R"({"level":"WARN","message":3})"}) {
    auto result = commands.invoke("page_log", args);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok) << args;
  }
  EXPECT_TRUE(commands.invoke("page_log", R"({"level":"WARN","message":")" + std::string(10000, 'x') + R"("})")->ok);
  std::string out = written();
  EXPECT_LT(out.size(), 4200u);
  EXPECT_NE(out.find(R"(xxx...","target":"page"})"), std::string::npos) << out.substr(0, 80);
}

TEST_F(Commands, FrontendReadySetsTheFlag) {
  EXPECT_FALSE(ready.is_set());
  EXPECT_EQ(commands.invoke("frontend_ready", "{}")->text, "null");
  EXPECT_TRUE(ready.is_set());
  EXPECT_TRUE(commands.invoke("frontend_ready", "{}")->ok);
  EXPECT_TRUE(ready.is_set());
}

TEST_F(Commands, SetTimezoneKeepsTheNameOrRefusesIt) {
  const std::tuple<const char*, bool, const char*> steps[] = {
      {R"({"tz":"Asia/Kolkata"})", true, "Asia/Kolkata"},
      {R"({"tz":"UTC"})", true, "UTC"},
      {R"({"tz":"Asia/Calcutta"})", true, "Asia/Calcutta"},
      {R"({"tz":"utc"})", false, "Asia/Calcutta"},
      {R"({"tz":" UTC"})", false, "Asia/Calcutta"},
      {R"({"tz":""})", false, "Asia/Calcutta"},
  };
  for (const auto& [args, ok, after] : steps) {
    auto result = commands.invoke("set_timezone", args);
    EXPECT_EQ(result->ok, ok) << args;
    if (!ok) {
      EXPECT_EQ(result->text, "failed to parse timezone");
    }
    EXPECT_EQ(tz::host_time_zone(), after) << args;
  }
  auto missing = commands.invoke("set_timezone", "{}");
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->text, "invalid args `tz` for command `set_timezone`: command set_timezone missing required key tz");
  auto number = commands.invoke("set_timezone", R"({"tz":5})");
  EXPECT_FALSE(number->ok);
  EXPECT_EQ(tz::host_time_zone(), "Asia/Calcutta");
  EXPECT_EQ(written(), "");
}

TEST_F(Commands, GetChartStateAnswersTheRequestAsAString) {
  auto first = commands.invoke("get_chart_state", "{}");
  auto second = commands.invoke("get_chart_state", "{}");
  ASSERT_TRUE(first->ok);
  EXPECT_EQ(Json::parse(first->text).get<std::string>(), R"({"action":"get_state","chartId":"chart-0"})");
  EXPECT_EQ(first->text, second->text);
  EXPECT_EQ(to_json_form(Json{{"chartId", "chart-0"}, {"action", "get_state"}}), kChartStateRequest);
  EXPECT_EQ(written(), "");
}

TEST_F(Commands, OtherNamesAreNotCommands) {
  for (const char* name : {"", "nope", "FRONTEND_READY", "frontend_ready ", "window.close"}) {
    EXPECT_FALSE(commands.invoke(name, "{}").has_value()) << name;
  }
  EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace velmora
