/*
 * Tests tz::is_time_zone_name and the host time zone setter. One test checks every name in a
 * listed file, and another checks exact byte-for-byte matching against hand-picked near misses. A
 * third checks that a rejected name leaves the host zone unchanged.
 */
#include "time-zone.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace {

std::vector<std::string> listed_names() {
  std::ifstream file(VELMORA_TIME_ZONE_NAMES_FILE);
  std::vector<std::string> names;
  for (std::string line; std::getline(file, line);) {
    // Blank lines and lines starting with '#' are skipped; an unreadable file yields no names,
    // which the size check in the caller then fails.
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  return names;
}

TEST(TimeZoneNames, AcceptsEveryZoneAndLinkName) {
  const auto names = listed_names();
  EXPECT_GT(names.size(), 590u);
  for (const auto& name : names) EXPECT_TRUE(tz::is_time_zone_name(name)) << name;
}

TEST(TimeZoneNames, MatchesExactly) {
  // Matching is exact: no case folding, no trimming and no prefix match, and an embedded NUL
  // rejects a name even when the bytes before it match.
  const std::pair<std::string, bool> cases[] = {
      {"Asia/Kolkata", true},
      {"Asia/Calcutta", true},
      {"US/Eastern", true},
      {"Etc/GMT+5", true},
      {"Zulu", true},
      {"EST5EDT", true},
      {"UTC", true},
      {"America/New_York", true},
      {"utc", false},
      {"Utc", false},
      {" UTC", false},
      {"UTC ", false},
      {"", false},
      {"Factory", false},
      {"Asia", false},
      {"Asia/", false},
      {"Asia/Kolkat", false},
      {"Asia/Kolkatax", false},
      {std::string("UTC\0", 4), false},
      {std::string("Asia/Kol\0ata", 12), false},
      {"Etc/GMT+15", false},
      {"\xC3\xA9", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(tz::is_time_zone_name(name), expected) << name;
}

TEST(TimeZoneNames, HostTimeZoneChangesOnlyOnSuccess) {
  EXPECT_TRUE(tz::set_host_time_zone("Asia/Kolkata"));
  EXPECT_TRUE(tz::set_host_time_zone("UTC"));
  EXPECT_EQ(tz::host_time_zone(), "UTC");
  EXPECT_TRUE(tz::set_host_time_zone("Asia/Calcutta"));
  EXPECT_EQ(tz::host_time_zone(), "Asia/Calcutta");
  EXPECT_FALSE(tz::set_host_time_zone("utc"));
  EXPECT_EQ(tz::host_time_zone(), "Asia/Calcutta");
}

}  // namespace
}  // namespace velmora
