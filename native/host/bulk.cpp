/*
 * Turns a large set_series_data or set_volume_data JSON line into typed double columns and
 * repackages it as a base64 bulk line. take_apart_bulk parses the line with simdjson on-demand and
 * copies every field except data into a rebuilt command object. It reads data as rows or columns
 * into one vector per kFields entry and records the fields present as a bit mask. That mask is
 * checked against the action's Shape; any deviation returns nullopt so the line stays text.
 * bulk_body lays the columns out as a header followed by raw doubles, and bulk_line wraps that
 * body with the command.
 */
#include "bulk.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cstring>

#include "json-string.h"

namespace velmora {

namespace od = simdjson::ondemand;

namespace {

// The numeric fields data may carry, a bit each.
constexpr std::array<std::string_view, 7> kFields = {"time", "value", "open", "high", "low", "close", "volume"};
// Each field's bit is 1 << its index in kFields: time is 1, value 2, volume 64. An unknown name
// gets 0.
constexpr unsigned bit(std::string_view name) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i] == name) return 1u << i;
  return 0;
}
constexpr unsigned kTime = bit("time");

// rows and columns are masks of the fields allowed in each form; needs lists fields of which rows
// must carry at least one.
struct Shape {
  std::string_view action;
  unsigned rows;     // the fields rows may carry
  unsigned columns;  // the columns the columnar form may carry
  unsigned needs;    // rows: at least one of these besides the time
};

// What the page reads of each action's data. Rows with `volume` stay text: the row form of
// set_series_data leaves volumes out, the columnar form draws them.
constexpr std::array<Shape, 2> kShapes = {{
    {"set_series_data", bit("time") | bit("value") | bit("open") | bit("high") | bit("low") | bit("close"),
     bit("time") | bit("value") | bit("open") | bit("high") | bit("low") | bit("close") | bit("volume"),
     bit("value") | bit("close")},
    {"set_volume_data", bit("time") | bit("volume") | bit("open") | bit("close"), bit("time") | bit("value"),
     bit("volume")},
}};

const Shape* shape_of(std::string_view action) {
  for (const auto& shape : kShapes)
    if (shape.action == action) return &shape;
  return nullptr;
}

// The field's index in kFields by its raw key (a key with escapes is no field of ours), or -1.
int field_index(od::raw_json_string key) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (key == kFields[i]) return static_cast<int>(i);
  return -1;
}

void append_number(std::string& out, double number) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  // On success end marks the last digit; on failure the range is empty, so nothing is appended.
  out.append(buffer, error == std::errc() ? end : buffer);
}

// Appends a scalar as JSON; false for an object, an array or anything malformed.
bool append_scalar(std::string& out, od::value value) {
  od::json_type type;
  // Each get returns an error code that is true when set, so any simdjson error refuses the line.
  if (value.type().get(type)) return false;
  switch (type) {
    case od::json_type::string: {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      append_json_string(out, text);
      return true;
    }
    case od::json_type::number: {
      double number;
      // Numbers are re-emitted from a double in to_chars' shortest form, so 1.50 becomes 1.5 and
      // 1e2 becomes 100.
      if (value.get_double().get(number)) return false;
      append_number(out, number);
      return true;
    }
    case od::json_type::boolean: {
      bool flag;
      if (value.get_bool().get(flag)) return false;
      out += flag ? "true" : "false";
      return true;
    }
    case od::json_type::null: {
      bool null;
      // A value whose type reads as null but is not the literal null gives false and is refused
      // too.
      if (value.is_null().get(null) || !null) return false;
      out += "null";
      return true;
    }
    default: return false;
  }
}

// Rows: objects of the same numeric fields, each once. `mask` gets the fields.
bool read_rows(od::array rows, std::array<std::vector<double>, kFields.size()>& columns, unsigned& mask,
               std::size_t estimate) {
  // first stays true until a row has been read; it decides both the mask and the result.
  bool first = true;
  for (auto item : rows) {
    od::object row;
    if (item.get_object().get(row)) return false;
    unsigned seen = 0;
    for (auto field : row) {
      od::raw_json_string key;
      if (field.key().get(key)) return false;
      int index = field_index(key);
      // A key outside kFields, or one met twice in the same row, refuses the line.
      if (index < 0 || (seen & (1u << index))) return false;
      double number;
      if (field.value().get_double().get(number)) return false;
      // Reserving happens only in the first row, when each column is first met; later rows must
      // bring the same set.
      if (first && columns[index].empty()) columns[index].reserve(estimate);
      columns[index].push_back(number);
      seen |= 1u << index;
    }
    // The first row fixes the mask, and every later row must match it exactly: {time,value}
    // followed by {time,close} refuses.
    if (first) mask = seen;
    else if (seen != mask) return false;
    first = false;
  }
  // An empty rows array returns false, so it stays text.
  return !first;
}

// Columns: an object of arrays of numbers, each key once.
bool read_columns(od::object data, std::array<std::vector<double>, kFields.size()>& columns, unsigned& mask,
                  std::size_t estimate) {
  // Columns may differ in length here; each column's own count goes into the body's header.
  mask = 0;
  for (auto field : data) {
    od::raw_json_string key;
    if (field.key().get(key)) return false;
    int index = field_index(key);
    if (index < 0 || (mask & (1u << index))) return false;
    mask |= 1u << index;
    od::array array;
    if (field.value().get_array().get(array)) return false;
    auto& column = columns[index];
    column.reserve(estimate);
    for (auto item : array) {
      double number;
      if (item.get_double().get(number)) return false;
      column.push_back(number);
    }
  }
  return true;
}

}  // namespace

bool bulk_action(std::string_view action) { return shape_of(action) != nullptr; }

std::optional<BulkColumns> take_apart_bulk(const std::string& line) {
  // Cheap refusals first: no action of ours named anywhere, or not an object.
  bool named = false;
  // A plain substring search: the line must name one of kShapes' actions somewhere, even inside
  // any string, before it is parsed at all.
  for (const auto& shape : kShapes) named = named || line.find(shape.action) != std::string::npos;
  if (!named || line.empty() || line.front() != '{') return std::nullopt;

  // padded_string copies the line with the padding simdjson needs past its end.
  simdjson::padded_string text(line);
  od::parser parser;
  od::document document;
  if (parser.iterate(text).get(document)) return std::nullopt;
  od::object top;
  if (document.get_object().get(top)) return std::nullopt;

  BulkColumns bulk;
  std::array<std::vector<double>, kFields.size()> columns;
  unsigned mask = 0;
  bool have_data = false;
  std::vector<std::string> keys;
  bulk.command = "{";
  // A bar of either form takes some 40 bytes of text or more.
  const std::size_t estimate = line.size() / 48;
  for (auto field : top) {
    std::string_view key_view;
    if (field.unescaped_key().get(key_view)) return std::nullopt;
    std::string key(key_view);
    // Keys are compared unescaped, so a key written once plainly and once with escapes still
    // counts as repeated and refuses the line.
    for (const auto& seen : keys)
      if (seen == key) return std::nullopt;  // the page would take the last one
    keys.push_back(key);
    od::value value;
    if (field.value().get(value)) return std::nullopt;
    // data is kept out of the rebuilt command; only have_data records that it came.
    if (key == "data") {
      od::json_type type;
      if (value.type().get(type)) return std::nullopt;
      if (type == od::json_type::array) {
        od::array rows;
        if (value.get_array().get(rows) || !read_rows(rows, columns, mask, estimate)) return std::nullopt;
        bulk.rows = true;
      } else if (type == od::json_type::object) {
        od::object data;
        if (value.get_object().get(data) || !read_columns(data, columns, mask, estimate)) return std::nullopt;
      } else {
        return std::nullopt;
      }
      have_data = true;
      continue;
    }
    // command starts as "{", so a size above 1 means a field is already written and a comma must
    // come first.
    if (bulk.command.size() > 1) bulk.command += ',';
    append_json_string(bulk.command, key);
    bulk.command += ':';
    // action must be a string; it is both stored and written back into the command.
    if (key == "action") {
      std::string_view action;
      if (value.get_string().get(action)) return std::nullopt;
      bulk.action = std::string(action);
      append_json_string(bulk.command, action);
    } else if (!append_scalar(bulk.command, value)) {
      return std::nullopt;
    }
  }
  // Nothing may follow the object (the page would refuse the line as no JSON).
  const char* rest = nullptr;
  // current_location succeeds only when unread bytes remain after the object, and then the line is
  // refused.
  if (!document.current_location().get(rest)) return std::nullopt;
  bulk.command += '}';

  const Shape* shape = shape_of(bulk.action);
  // time is required in both forms.
  if (!shape || !have_data || !(mask & kTime)) return std::nullopt;
  // Rows of set_series_data may carry only time, value and the four price fields, and need value
  // or close, so {time,open,high,low,close} passes but adding volume refuses. The columnar form
  // checks only that no field falls outside its mask, so set_volume_data columns carrying volume
  // stay text.
  if (bulk.rows ? (mask & ~shape->rows) || !(mask & shape->needs) : (mask & ~shape->columns) != 0) return std::nullopt;

  // Columns come out in kFields order, not input order, with names matching them index for index.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!(mask & (1u << i))) continue;
    bulk.names.emplace_back(kFields[i]);
    bulk.columns.push_back(std::move(columns[i]));
  }
  return bulk;
}

std::string bulk_body(const BulkColumns& bulk) {
  std::string header = "{\"columns\":[";
  std::size_t doubles = 0;
  for (std::size_t i = 0; i < bulk.names.size(); ++i) {
    if (i > 0) header += ',';
    header += '[';
    append_json_string(header, bulk.names[i]);
    header += ',' + std::to_string(bulk.columns[i].size()) + ']';
    doubles += bulk.columns[i].size();
  }
  header += "]}";
  while ((4 + header.size()) % 8 != 0) header += ' ';
  std::string body;
  body.reserve(4 + header.size() + doubles * sizeof(double));
  const auto length = static_cast<std::uint32_t>(header.size());
  // The header length goes out least significant byte first: 36 is written as 0x24, 0, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) body += static_cast<char>((length >> shift) & 0xFF);
  body += header;
  for (const auto& column : bulk.columns)
    body.append(reinterpret_cast<const char*>(column.data()), column.size() * sizeof(double));
  return body;
}

namespace {

// Writes straight into out's resized tail: 4 characters for every 3 bytes, rounded up, so 4 bytes
// take 8.
void append_base64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t at = out.size();
  out.resize(at + (n + 2) / 3 * 4);
  char* o = out.data() + at;
  std::size_t i = 0;
  for (; i + 2 < n; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "=="; two give three characters and "=".
  if (i < n) {
    const std::uint32_t v = (data[i] << 16) | (i + 1 < n ? data[i + 1] << 8 : 0);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

}  // namespace

std::string bulk_line(const BulkColumns& bulk) {
  std::string body = bulk_body(bulk);
  std::string line = " ";
  // The reserve covers the leading space, the base64 body, 32 bytes for the fixed form text and
  // the command.
  line.reserve(1 + (body.size() + 2) / 3 * 4 + 32 + bulk.command.size());
  append_base64(line, body);
  // The binary body is released once encoded, so only the base64 copy is held while the line is
  // finished.
  body = std::string();
  line += bulk.rows ? " {\"form\":\"rows\"" : " {\"form\":\"columns\"";
  line += ",\"command\":";
  line += bulk.command;
  line += '}';
  return line;
}

}  // namespace velmora
