#include "redis-url.h"

#include "stream-feed.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(RedisUrl, ParsesEveryForm) {
  struct Case {
    const char* text;
    bool tls;
    const char* user;
    const char* password;
    const char* host;
    int port;
    int db;
    const char* name;
    const char* display;
  };
  // display() always shows the port and database and never the user or password. Percent escapes
  // in credentials are decoded. An IPv6 host is stored without brackets but displayed with them.
  const Case cases[] = {
      {"redis://h/s", false, "", "", "h", 6379, 0, "s", "redis://h:6379/0/s"},
      {"redis://h:7000/3/desk-1.a_b", false, "", "", "h", 7000, 3, "desk-1.a_b", "redis://h:7000/3/desk-1.a_b"},
      {"rediss://bot:s3cret@h:6380/s", true, "bot", "s3cret", "h", 6380, 0, "s", "rediss://h:6380/0/s"},
      {"redis://:onlypass@h/s", false, "", "onlypass", "h", 6379, 0, "s", "redis://h:6379/0/s"},
      {"redis://u:p%40ss%3Aw@h/s", false, "u", "p@ss:w", "h", 6379, 0, "s", "redis://h:6379/0/s"},
      {"redis://u:a@b@h/s", false, "u", "a@b", "h", 6379, 0, "s", "redis://h:6379/0/s"},  // the last '@' ends them
      {"redis://[::1]:7001/2/s", false, "", "", "::1", 7001, 2, "s", "redis://[::1]:7001/2/s"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto url = parse_redis_url(c.text, error);
    ASSERT_TRUE(url) << c.text << ": " << error;
    EXPECT_EQ(url->tls, c.tls) << c.text;
    EXPECT_EQ(url->user, c.user) << c.text;
    EXPECT_EQ(url->password, c.password) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->db, c.db) << c.text;
    EXPECT_EQ(url->name, c.name) << c.text;
    EXPECT_EQ(url->display(), c.display) << c.text;
  }
}

TEST(RedisUrl, RefusesWithoutQuotingCredentials) {
  // Every address carries the secret "hunter2"; no error text may repeat it.
  const char* cases[] = {
      "http://u:hunter2@h/s",         // scheme
      "redis://u:hunter2@h",          // no session name
      "redis://u:hunter2@h/",         // empty name
      "redis://u:hunter2@/s",         // no host
      "redis://u:hunter2@h:0/s",      // port out of range
      "redis://u:hunter2@h:99999/s",  //
      "redis://u:hunter2@h:x/s",      //
      "redis://u:hunter2@h:/s",       // empty port
      "redis://u:hunter2@h/x/s",      // database not a number
      "redis://u:hunter2@h/s/t",      // too many parts in the name
      "redis://u:hunter2@h/s{x}",     // key characters
      "redis://u:hunter2@h/a:b",      //
      "redis://u:hunter2@[::1/s",     // unclosed bracket
      "redis://u:hunter2%zz@h/s",     // bad escape
      "redis://u:hunter2@h h/s",      // space in host
  };
  // Each case must fail with a non-empty error. Only the password is looked for in that error;
  // other parts of the address may appear.
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(parse_redis_url(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << text << ": " << error;
  }
}

TEST(RedisUrl, NamesTheSessionKeys) {
  std::string error;
  auto url = parse_redis_url("redis://h/desk", error);
  ASSERT_TRUE(url);
  // A key is the fixed prefix, the session name and the part, joined by colons. That is why a name
  // like a:b is refused above.
  EXPECT_EQ(url->key("in"), "velmora:desk:in");
  EXPECT_EQ(url->key("out"), "velmora:desk:out");
  EXPECT_EQ(url->key("snapshot"), "velmora:desk:snapshot");
}

TEST(StreamIds, OrderAsRedisOrdersThem) {
  // Each case gives a, b and the expected sign; the loop also checks that the reverse order gives
  // the opposite sign. IDs compare by the number before the dash, then the one after it. So 9-0
  // comes before 10-0, although as text "9" sorts after "1".
  const std::tuple<const char*, const char*, int> cases[] = {
      {"1-0", "1-0", 0},
      {"1-0", "1-1", -1},
      {"2-0", "1-9", 1},
      {"9-0", "10-0", -1},  // numbers, not text
      {"1797475019312-0", "1797475019312-12", -1},
      {"0-0", "0-1", -1},
  };
  for (const auto& [a, b, order] : cases) {
    EXPECT_EQ(compare_entry_ids(a, b), order) << a << " " << b;
    EXPECT_EQ(compare_entry_ids(b, a), -order) << b << " " << a;
  }
}

}  // namespace
}  // namespace velmora
