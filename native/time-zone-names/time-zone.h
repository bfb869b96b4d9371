// IANA time-zone names and the host's current time zone.
#pragma once

#include <string>
#include <string_view>

namespace velmora::tz {

// True when `name` is one of the zone or link names of the time-zone database the program was built
// with. Exact, case-sensitive match; no trimming.
bool is_time_zone_name(std::string_view name);

// The host time zone: "UTC" until the first successful set_host_time_zone.
std::string host_time_zone();

// Replaces the host time zone with `name`, kept exactly as given. Returns false, leaving the value
// unchanged, when the name is not in the database.
bool set_host_time_zone(std::string_view name);

}  // namespace velmora::tz
