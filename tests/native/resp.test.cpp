/*
 * Tests the RESP encoder and the incremental RespReader. Commands go out as arrays of
 * length-prefixed bulk strings, and replies are parsed into nested RespValue trees. Bytes are
 * added with feed, and each next call yields one whole value. When more bytes are needed, next
 * returns nothing and leaves the error empty. When the input is malformed or over the reader's
 * limits, it returns nothing and fills the error.
 */
#include "resp.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Resp, WritesCommandsAsBulkStrings) {
  // Each argument is sent as its byte length and then its bytes, so the 4-byte "a\r\nb" needs no
  // escaping. An empty argument becomes $0 followed by two CR LFs.
  EXPECT_EQ(resp_command({"XADD", "k", "*", "line", "a\r\nb"}),
            "*5\r\n$4\r\nXADD\r\n$1\r\nk\r\n$1\r\n*\r\n$4\r\nline\r\n$4\r\na\r\nb\r\n");
  EXPECT_EQ(resp_command({""}), "*1\r\n$0\r\n\r\n");
}

// A reply read whole, and read one byte at a time, gives the same value.
TEST(Resp, ReadsRepliesWholeAndInPieces) {
  // The reply is an array of two items. The first is an array of the key and a one-entry list,
  // whose field value is a 7-byte bulk string holding a newline. The second is the integer -42.
  const std::string reply =
      "*2\r\n*2\r\n$15\r\nvelmora:desk:in\r\n*1\r\n*2\r\n$3\r\n1-0\r\n*2\r\n$4\r\nline\r\n$7\r\n{\"a\":\n}\r\n"
      ":-42\r\n";
  auto check = [](const RespValue& v) {
    ASSERT_EQ(v.type, RespValue::Type::Array);
    ASSERT_EQ(v.items.size(), 2u);
    EXPECT_EQ(v.items[0].items[0].text, "velmora:desk:in");
    const RespValue& entry = v.items[0].items[1].items[0];
    EXPECT_EQ(entry.items[0].text, "1-0");
    EXPECT_EQ(entry.items[1].items[1].text, "{\"a\":\n}");  // a bulk string keeps CR LF and LF inside
    EXPECT_EQ(v.items[1].integer, -42);
  };
  {
    RespReader reader;
    std::string error;
    reader.feed(reply);
    auto value = reader.next(error);
    ASSERT_TRUE(value) << error;
    check(*value);
    // With the one value consumed and nothing left, next returns nothing with no error, which
    // tells waiting apart from failure.
    EXPECT_FALSE(reader.next(error));
    EXPECT_TRUE(error.empty());
  }
  {
    RespReader reader;
    std::string error;
    std::optional<RespValue> value;
    for (std::size_t i = 0; i < reply.size(); ++i) {
      // Fed one byte at a time, the reader must give nothing before the last byte, and never an
      // error for an incomplete prefix.
      ASSERT_FALSE(value) << "complete before byte " << i;
      reader.feed(reply.substr(i, 1));
      value = reader.next(error);
      ASSERT_TRUE(error.empty()) << error;
    }
    ASSERT_TRUE(value);
    check(*value);
  }
}

TEST(Resp, ReadsScalarsAndNil) {
  RespReader reader;
  std::string error;
  // $-1 and *-1 both read as Nil, while $0 with its CR LF is an empty Bulk string, not Nil.
  reader.feed("+OK\r\n-ERR no\r\n$-1\r\n*-1\r\n$0\r\n\r\n");
  const std::pair<RespValue::Type, std::string> expected[] = {{RespValue::Type::Simple, "OK"},
                                                              {RespValue::Type::Error, "ERR no"},
                                                              {RespValue::Type::Nil, ""},
                                                              {RespValue::Type::Nil, ""},
                                                              {RespValue::Type::Bulk, ""}};
  for (const auto& [type, text] : expected) {
    auto value = reader.next(error);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(value->type, type);
    EXPECT_EQ(value->text, text);
  }
  // Reading the five values used up every byte that was fed.
  EXPECT_EQ(reader.buffered(), 0u);
}

TEST(Resp, RefusesMalformedAndOversizedReplies) {
  // The limits are small so that each case trips one of them. 101 bytes exceeds bulk 100, 11 items
  // exceeds 10, and four nested arrays exceed depth 3.
  RespReader::Limits limits;
  limits.bulk = 100;
  limits.items = 10;
  limits.depth = 3;
  const char* cases[] = {
      "?what\r\n",                                                                            // unknown type
      "$101\r\n",                                                                             // string over the limit
      "*11\r\n",                                                                              // array over the limit
      "*1\r\n*1\r\n*1\r\n*1\r\n:1\r\n",                                                       // nested too deep
      "$3\r\nabcd\r\n",                                                                       // length does not match
      ":12x\r\n",                                                                             // not a number
      "$-2\r\n",                                                                              //
      "$aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",  // endless header
  };
  for (const char* bytes : cases) {
    RespReader reader(limits);
    std::string error;
    reader.feed(bytes);
    // The last case has no CR LF, so the reader must refuse the growing header instead of waiting
    // for more bytes.
    EXPECT_FALSE(reader.next(error)) << bytes;
    EXPECT_FALSE(error.empty()) << bytes;
  }
}

}  // namespace
}  // namespace velmora
