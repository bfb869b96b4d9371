// Bulk series data taken apart: which lines become columns, what the columns and the line handed to
// the page hold, and that everything else stays text for the page's own checks.
#include "bulk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velmora {
namespace {

// Builds a JSON array of n rows. By default these are candle rows one minute apart from
// 1700000000, with close equal to the row's index; when `row_of_i` is given, that text is repeated
// n times.
std::string rows(int n, const std::string& row_of_i = "") {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += row_of_i.empty() ? "{\"time\":" + std::to_string(1700000000 + 60 * i) +
                                  ",\"open\":1.5,\"high\":2,\"low\":1,\"close\":" + std::to_string(i) + "}"
                            : row_of_i;
  }
  return out + "]";
}

// Row form: `data` is cut from the command, and the fields are named in the rows' order. Each
// field becomes a column of doubles, with one value per row.
TEST(Bulk, RowsBecomeColumnsInTheOrderOfTheFields) {
  auto bulk = take_apart_bulk(R"({"action":"set_series_data","id":"main","chartId":"chart-1","data":)" + rows(3) + "}");
  ASSERT_TRUE(bulk);
  EXPECT_EQ(bulk->action, "set_series_data");
  EXPECT_TRUE(bulk->rows);
  EXPECT_EQ(bulk->command, R"({"action":"set_series_data","id":"main","chartId":"chart-1"})");
  ASSERT_EQ(bulk->names, (std::vector<std::string>{"time", "open", "high", "low", "close"}));
  EXPECT_EQ(bulk->columns[0], (std::vector<double>{1700000000, 1700000060, 1700000120}));
  EXPECT_EQ(bulk->columns[1], (std::vector<double>{1.5, 1.5, 1.5}));
  EXPECT_EQ(bulk->columns[4], (std::vector<double>{0, 1, 2}));
}

TEST(Bulk, ColumnsKeepTheirLengthsAndTheOtherFieldsTheirValues) {
  auto bulk = take_apart_bulk(
      R"({"data":{"time":[1,2,3],"value":[1e3,-0.25]},"action":"set_series_data","id":"a\"b\u00e9","n":12.5,"f":false,"z":null})");
  ASSERT_TRUE(bulk);
  EXPECT_FALSE(bulk->rows);
  EXPECT_EQ(bulk->command,
            "{\"action\":\"set_series_data\",\"id\":\"a\\\"b\xC3\xA9\",\"n\":12.5,\"f\":false,\"z\":null}");
  // Columns of unequal length, 3 and 2 here, are passed on as they are, not refused.
  EXPECT_EQ(bulk->columns[0].size(), 3u);  // the page names the columns of unequal length
  EXPECT_EQ(bulk->columns[1], (std::vector<double>{1000, -0.25}));
}

// Lines the page must read as text: its own checks and diagnostics apply.
TEST(Bulk, WhatIsNotCertainlyPlainStaysText) {
  const std::string good = rows(2);
  // Each line must stay text. The cases cover null or string values, missing, extra or repeated
  // fields, repeated keys, a non-string id and an overflowing number. They also cover trailing or
  // unclosed JSON, null data, another action, volume columns named volume, and a line that is no
  // object.
  const char* cases[] = {
      R"({"action":"set_series_data","id":"a","data":[{"time":1,"value":1},{"time":2,"value":null}]})",
      R"({"action":"set_series_data","id":"a","data":[{"time":"2024-01-01","value":1}]})",
      R"({"action":"set_series_data","id":"a","data":[{"time":1,"value":1},{"time":2}]})",
      R"({"action":"set_series_data","id":"a","data":[{"time":1,"value":1,"color":"red"}]})",
      R"({"action":"set_series_data","id":"a","data":[{"time":1,"value":1,"value":2}]})",
      R"({"action":"set_series_data","id":"a","data":[{"time":1,"volume":1,"value":2}]})",
      R"({"action":"set_series_data","id":"a","data":{"time":[1],"value":[1],"color":["red"]}})",
      R"({"action":"set_series_data","id":"a","data":{"time":[1],"value":[null]}})",
      R"({"action":"set_series_data","id":"a","data":{"value":[1]}})",
      R"({"action":"set_series_data","id":"a","id":"b","data":[{"time":1,"value":1}]})",
      R"({"action":"set_series_data","id":{"x":1},"data":[{"time":1,"value":1}]})",
      R"({"action":"set_series_data","id":"a","data":[{"time":1,"value":1e999}]})",
      R"({"action":"set_series_data","id":"a","data":[{"time":1,"value":1}]} {"x":1})",
      R"({"action":"set_series_data","id":"a","data":[{"time":1,"value":1}])",
      R"({"action":"set_series_data","id":"a","data":null})",
      R"({"action":"update_series_data","id":"a","data":[{"time":1,"value":1}]})",
      R"({"action":"set_volume_data","id":"a","data":{"time":[1],"volume":[1]}})",
      R"(["set_series_data"])",
  };
  for (const char* line : cases) EXPECT_FALSE(take_apart_bulk(line)) << line;
  // Volume rows may carry time, volume, open and close, and volume columns are accepted when named
  // time and value.
  EXPECT_TRUE(
      take_apart_bulk(R"({"action":"set_volume_data","id":"a","data":[{"time":1,"volume":5,"open":1,"close":2}]})"));
  EXPECT_TRUE(take_apart_bulk(R"({"action":"set_volume_data","id":"a","data":{"time":[1],"value":[5]}})"));
  EXPECT_TRUE(take_apart_bulk(R"({"action":"set_series_data","id":"a","data":)" + good + "}"));
}

// Body layout: a 4-byte little-endian header length, the JSON header, then each column's doubles,
// column after column.
TEST(Bulk, TheBodyHoldsTheHeaderThenTheDoublesAlignedToEightBytes) {
  auto bulk = take_apart_bulk(R"({"action":"set_series_data","id":"a","data":{"time":[10,20],"value":[0.5,1.5]}})");
  ASSERT_TRUE(bulk);
  std::string body = bulk_body(*bulk);
  std::uint32_t header = 0;
  // Assembles the length from the first four bytes as little-endian, whatever the host's byte
  // order.
  for (int i = 0; i < 4; ++i) header |= static_cast<std::uint32_t>(static_cast<unsigned char>(body[i])) << (8 * i);
  // The header is padded so the doubles start at an offset from the body's start that is a
  // multiple of 8.
  EXPECT_EQ((4 + header) % 8, 0u);
  EXPECT_EQ(body.substr(4, header).find(R"({"columns":[["time",2],["value",2]]})"), 0u);
  // Two columns of two values give exactly 4 doubles, 32 bytes, after the header.
  ASSERT_EQ(body.size(), 4 + header + 4 * sizeof(double));
  double values[4];
  std::memcpy(values, body.data() + 4 + header, sizeof values);
  EXPECT_EQ(values[0], 10);
  EXPECT_EQ(values[1], 20);
  EXPECT_EQ(values[2], 0.5);
  EXPECT_EQ(values[3], 1.5);
}

// The line is a leading space, the body in base64, a space, then a JSON wrapper naming the form
// and holding the command. The id "a b" puts a later space inside the command, so the split takes
// the first space after position 1.
TEST(Bulk, TheLineStartsWithASpaceThenTheBodyInBase64ThenTheCommand) {
  auto bulk = take_apart_bulk(R"({"action":"set_series_data","id":"a b","data":{"time":[1],"value":[2]}})");
  ASSERT_TRUE(bulk);
  std::string line = bulk_line(*bulk);
  EXPECT_TRUE(is_bulk_line(line));
  std::size_t space = line.find(' ', 1);
  ASSERT_NE(space, std::string::npos);
  std::string base64 = line.substr(1, space - 1);
  // Padded base64 has 4 characters for every started 3 bytes: a 40-byte body gives (40+2)/3*4 =
  // 56.
  EXPECT_EQ(base64.size(), (bulk_body(*bulk).size() + 2) / 3 * 4);
  // Only the standard alphabet and '=' padding appear.
  EXPECT_EQ(base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(line.substr(space + 1), R"({"form":"columns","command":{"action":"set_series_data","id":"a b"}})");
}

}  // namespace
}  // namespace velmora
