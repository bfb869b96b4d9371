/*
 * Formats and parses recording lines, turns the --from and duration options into milliseconds, and
 * appends recording lines to a file under a mutex. Times are wall-clock milliseconds since the
 * epoch as doubles. Both option parsers rely on plain_number, which accepts only a whole, finite,
 * non-negative decimal.
 */
#include "recording.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "json-form.h"

namespace velmora {

std::string recording_line(std::string_view line, double t) {
  std::string out = R"({"line":)";
  append_json_string(out, line);
  char number[64];
  // Rounds to a thousandth of a millisecond first: t = 1234.56789 becomes 1234.568, which to_chars
  // prints in its shortest round-trip form.
  auto [end, ec] = std::to_chars(number, number + sizeof number, std::round(t * 1000) / 1000);
  out += R"(,"t":)";
  out.append(number, end);
  out += '}';
  return out;
}

std::optional<RecordedLine> parse_recording_line(std::string_view text, std::string& error) {
  // With exceptions off, malformed input yields a discarded value instead of throwing.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  auto line = value.find("line");
  auto t = value.find("t");
  if (line == value.end() || !line->is_string()) {
    error = "no string `line`";
    return std::nullopt;
  }
  if (t == value.end() || !t->is_number() || !std::isfinite(t->get<double>())) {
    error = "no number `t`";
    return std::nullopt;
  }
  return RecordedLine{t->get<double>(), line->get<std::string>()};
}

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

namespace {

std::optional<double> plain_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "90x" and " 90" are refused; infinities, NaN and negatives
  // are refused too.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<FromTime> parse_from_time(std::string_view text, std::string& error) {
  // Set before parsing; callers read it only when nullopt comes back.
  error = "--from takes seconds from the start (90, 90s, 1.5m, 2h, 1:30) or a UTC time (2026-12-17T02:00:00Z)";
  // Absolute form: a dash at index 4, T at index 10, a trailing Z and at least 20 bytes.
  if (text.size() >= 20 && text[4] == '-' && text[10] == 'T' && text.back() == 'Z') {
    std::tm tm{};
    int fields = std::sscanf(std::string(text).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                             &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    if (fields != 6) return std::nullopt;
    double fraction = 0;
    if (text.size() > 20 && text[19] == '.') {
      // The fraction between the seconds and the Z is read behind a "0", so ".25" becomes 0.25 s.
      auto f = plain_number(std::string("0") + std::string(text.substr(19, text.size() - 20)));
      if (!f) return std::nullopt;
      fraction = *f;
    } else if (text.size() != 20) {
      return std::nullopt;
    }
    // Every field in its range: timegm would carry month 13 or hour 99 into the next year or day.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (tm.tm_year < 1970 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > kDays[tm.tm_mon - 1] ||
        tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59 || tm.tm_hour < 0 || tm.tm_min < 0 || tm.tm_sec < 0) {
      return std::nullopt;
    }
    const bool leap = (tm.tm_year % 4 == 0 && tm.tm_year % 100 != 0) || tm.tm_year % 400 == 0;
    // February 29 passed the table above; this refuses it outside leap years, such as a year
    // divisible by 100 but not by 400.
    if (tm.tm_mon == 2 && tm.tm_mday == 29 && !leap) return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads tm as UTC, where mktime would apply the local zone.
    std::time_t seconds = timegm(&tm);
    return FromTime{true, (static_cast<double>(seconds) + fraction) * 1000};
  }
  if (text.find(':') != std::string_view::npos) {
    double total = 0;
    int parts = 0;
    while (!text.empty()) {
      std::size_t colon = text.find(':');
      auto part = plain_number(text.substr(0, colon));
      if (!part || ++parts > 3) return std::nullopt;
      // Each part shifts the total by 60: "1:02:03" gives (1·60 + 2)·60 + 3 = 3723 s.
      total = total * 60 + *part;
      text.remove_prefix(colon == std::string_view::npos ? text.size() : colon + 1);
      // A trailing colon leaves nothing to read and is refused; an empty part anywhere else fails
      // in plain_number.
      if (colon != std::string_view::npos && text.empty()) return std::nullopt;
    }
    return FromTime{false, total * 1000};
  }
  double unit = 1000;
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    // "1.5m" gives 1.5 × 60000 = 90000 ms; with no suffix the number is seconds.
    unit = text.back() == 's' ? 1000 : text.back() == 'm' ? 60000 : 3600000;
    text.remove_suffix(1);
  }
  auto value = plain_number(text);
  if (!value) return std::nullopt;
  return FromTime{false, *value * unit};
}

std::optional<double> parse_duration(std::string_view text, std::string_view option, std::string& error) {
  error =
      std::string(option) + " takes a duration from 0 to a day (10, 10s, 1.5m, 2h), not '" + std::string(text) + "'";
  double unit = 1000;
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    unit = text.back() == 's' ? 1000 : text.back() == 'm' ? 60000 : 3600000;
    text.remove_suffix(1);
  }
  auto value = plain_number(text);
  // At most a day: "24h" (86400000 ms) passes, "25h" does not.
  if (!value || *value * unit > 86400000.0) return std::nullopt;
  return *value * unit;
}

Recorder::~Recorder() {
  if (file_) std::fclose(file_);
}

Recorder* Recorder::open(const std::string& path, std::string& error) {
  // "a" appends to an existing recording; "e" opens with close-on-exec, a glibc extension.
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (!file) {
    error = "cannot open the recording " + path + " for writing: " + std::strerror(errno);
    return nullptr;
  }
  return new Recorder(file);
}

void Recorder::record(std::string_view line) {
  std::string text = recording_line(line, now_ms());
  text += '\n';
  // The line is formatted before the lock, so only the write and flush are serialized; flushing
  // each line leaves whole lines behind if the process ends.
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace velmora
