#include "time-zone.h"

#include <cstring>
#include <mutex>

namespace {
#include "timezone-names-hash.inc"

struct HostTimeZone {
  std::mutex mutex;
  std::string name = "UTC";
};

HostTimeZone& host() {
  static HostTimeZone state;
  return state;
}
}  // namespace

namespace velmora::tz {

bool is_time_zone_name(std::string_view name) {
  // The hash picks at most one candidate; accept it only when it equals the name byte for byte
  // (the generated comparison stops at a NUL, the name may contain one).
  const char* candidate = TimeZoneNameHash::lookup(name.data(), name.size());
  return candidate != nullptr && std::string_view(candidate) == name;
}

std::string host_time_zone() {
  auto& state = host();
  std::lock_guard lock(state.mutex);
  return state.name;
}

bool set_host_time_zone(std::string_view name) {
  if (!is_time_zone_name(name)) return false;
  std::string value(name);
  auto& state = host();
  std::lock_guard lock(state.mutex);
  state.name.swap(value);
  return true;
}

}  // namespace velmora::tz
