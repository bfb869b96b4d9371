#include "framing.h"

#include <gtest/gtest.h>

#include <thread>

#include "support.h"

namespace velmora {
namespace {

TEST(Framing, TrimsAndDropsLines) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  {\"action\":\"fit_content\"}\r\n", "{\"action\":\"fit_content\"}"},
      {"{\"a\":1}\n", "{\"a\":1}"},
      {"{\"a\":1}", "{\"a\":1}"},  // last line without LF
      {"\n", std::nullopt},        // empty
      {" \t \r\n", std::nullopt},  // white space only
      {"\r\n", std::nullopt},
      {"\xC2\xA0\xE2\x80\x83x\xE3\x80\x80\n", "x"},  // NBSP, EM SPACE, IDEOGRAPHIC SPACE
      {"\xC2\x85x\xE2\x80\xA8\n", "x"},              // NEL, LINE SEPARATOR
      {"\x0B\x0C x \x1C", "x \x1C"},                 // VT and FF trimmed; U+001C is no white space
      {"\xEF\xBB\xBF{}\n", "\xEF\xBB\xBF{}"},        // the BOM stays
      {"a\r\r\n", "a"},                              // one CR removed, the other is white space
      {"in  side \t kept\n", "in  side \t kept"},
      {"bad \xFF byte\n", std::nullopt},  // not UTF-8
      {"\xC0\xAF\n", std::nullopt},       // overlong
      {"\xED\xA0\x80\n", std::nullopt},   // surrogate
      {"\xE2\x82\n", std::nullopt},       // truncated sequence
      {"caf\xC3\xA9 \xF0\x9F\x93\x88\n", "caf\xC3\xA9 \xF0\x9F\x93\x88"},
  };
  for (const auto& [raw, expected] : cases) {
    EXPECT_EQ(frame_line(raw), expected) << raw;
  }
}

TEST(LineReader, SplitsAtLfAndKeepsTheLastLine) {
  test::Pipe input;
  input.write("one\r\ntwo\n\nthree");
  input.close_write();
  LineReader reader(input.read_fd());
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line) == LineReader::Result::Line) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two\n", "\n", "three"}));
  EXPECT_EQ(reader.next(line), LineReader::Result::End);
}

TEST(LineReader, ReadsAVeryLongLineWhole) {
  const std::string long_line(8 << 20, 'x');
  // Without a limit, and with the line exactly at it (the buffer's growth stops at the limit).
  for (std::size_t max_line : {SIZE_MAX, long_line.size()}) {
    SCOPED_TRACE(max_line);
    test::Pipe input;
    std::thread writer([&] {
      input.write("short\n" + long_line + "\nafter\n");
      input.close_write();
    });
    LineReader reader(input.read_fd(), max_line);
    std::string line;
    ASSERT_EQ(reader.next(line), LineReader::Result::Line);
    EXPECT_EQ(line, "short\n");
    ASSERT_EQ(reader.next(line), LineReader::Result::Line);
    EXPECT_EQ(line.size(), long_line.size() + 1);
    EXPECT_EQ(line, long_line + "\n");
    ASSERT_EQ(reader.next(line), LineReader::Result::Line);
    EXPECT_EQ(line, "after\n");
    EXPECT_EQ(reader.next(line), LineReader::Result::End);
    writer.join();
  }
}

TEST(LineReader, RepeatedReadErrorsEndTheInput) {
  LineReader reader(-1);  // every read fails (EBADF)
  std::string line;
  int failures = 0;
  LineReader::Result result;
  while ((result = reader.next(line)) == LineReader::Result::Failed) ++failures;
  EXPECT_EQ(result, LineReader::Result::End);
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, 10);
}

}  // namespace
}  // namespace velmora
