// velmora: a chart terminal driven over standard input and output.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "host/stdout-writer.h"

namespace {

constexpr char kUsage[] =
    "Usage: velmora [--help] [--version]\n"
    "       velmora <command> [arguments...]\n"
    "\n"
    "Opens the Velmora chart window. Commands are read from standard input, one JSON object per line,\n"
    "once \"__READY__\" has been written to standard output; action lines and log lines are written to\n"
    "standard output, one JSON object per line.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "velmora <command> runs the program velmora-<command> found on PATH with the arguments that follow\n"
    "(for example `velmora plot prices.csv`, from the Python client), with VELMORA_BIN set to this binary.\n";

bool is_command_word(const char* word) {
  if (!*word || *word == '-') return false;
  for (const char* c = word; *c; ++c) {
    if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_')) return false;
  }
  return true;
}

// Runs velmora-<word> from PATH in place of this process; returns only when it could not be run.
int run_subcommand(int argc, char** argv) {
  std::string program = std::string("velmora-") + argv[1];
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    setenv("VELMORA_BIN", self, 1);
  }
  std::vector<char*> args;
  args.push_back(program.data());
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp(program.c_str(), args.data());
  if (errno == ENOENT) {
    std::fprintf(
        stderr, "velmora: '%s' is not a velmora command: no %s on PATH%s\n", argv[1], program.c_str(),
        std::strcmp(argv[1], "plot") == 0 ? " (it comes with the Python client: pip install clients/python)" : "");
  } else {
    std::fprintf(stderr, "velmora: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  }
  return errno == ENOENT ? 127 : 126;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && is_command_word(argv[1])) return run_subcommand(argc, argv);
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
