// velmora: a chart terminal driven over standard input and output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/app.h"
#include "host/stdout-writer.h"

namespace {

constexpr char kUsage[] =
    "Usage: velmora [--help] [--version]\n"
    "\n"
    "Opens the Velmora chart window. Commands are read from standard input, one JSON object per line,\n"
    "once \"__READY__\" has been written to standard output; action lines and log lines are written to\n"
    "standard output, one JSON object per line.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::printf("velmora %s\n", velmora::kVersion);
      return 0;
    }
    std::fprintf(stderr, "velmora: unknown argument '%s'\n\n%s", argv[i], kUsage);
    return 2;
  }
  int code = velmora::run();
  // What is still queued for standard output is written, unless its reader has stopped reading.
  velmora::StdoutWriter::process().flush(std::chrono::seconds(2));
  // The input reader may still be blocked in a read: end the process without unwinding anything.
  std::fflush(nullptr);
  std::_Exit(code);
}
