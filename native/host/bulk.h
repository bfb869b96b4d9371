// Bulk series data taken apart in native code: a long `set_series_data` or `set_volume_data` line becomes
// typed columns (doubles) in one binary body, handed to the page in base64 beside the command's other
// fields; the page decodes the body natively into Float64Array columns. The script engine never parses
// the bulk as JSON text (a fetch of the body from the page's scheme was tried first: WebKit reads a
// scheme's answer in small pieces through the main loop, 4 s for 40 MB on a busy machine).
//
// Only what is certainly plain is taken apart: a top-level object whose fields other than `data` are
// scalars, each key once, and `data` either rows (objects of the same numeric fields) or columns (an
// object of arrays of numbers). Everything else (a colour column, a null, a string time, a key twice,
// malformed JSON) stays a line of text and takes the page's usual road, with its usual diagnostics. The
// page runs its arrival checks on the columns; for data that came as rows it names a fault as the
// row form does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Lines shorter than this stay text (the line pump converts only lines that travel alone, kLargeLine).
inline constexpr std::size_t kBulkMinimum = 256 << 10;

// A line's data as typed columns.
struct BulkColumns {
  std::string action;   // the command's action name
  bool rows = false;    // the data came as rows (true) or as the columnar form
  std::string command;  // the command's other fields as a JSON object
  std::vector<std::string> names;
  std::vector<std::vector<double>> columns;
};

// The actions whose data may travel as columns. Another action rides the same path by being named
// in kShapes (bulk.cpp, with the fields its rows and columns may carry) and in the page's BULK_DATA.
bool bulk_action(std::string_view action);

// Takes `line` apart, or nullopt when it is to stay text.
std::optional<BulkColumns> take_apart_bulk(const std::string& line);

// The binary body of the columns: a little-endian uint32 header length, the header (JSON:
// {"columns":[[name,length],...]}), spaces up to a multiple of 8 bytes, then every column's doubles in
// the header's order (in the machine's byte order: host and page are one machine).
std::string bulk_body(const BulkColumns& bulk);

// The line handed to the page in place of the bulk one: a space (no framed input line starts with
// one), the body in base64, a space, then {"form":"rows"|"columns","command":{...}}.
std::string bulk_line(const BulkColumns& bulk);

// Whether a line handed to the page is a bulk line (bulk_line's form).
inline bool is_bulk_line(std::string_view line) { return !line.empty() && line.front() == ' '; }

}  // namespace velmora
