// velmora: a chart terminal driven over standard input and output.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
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
    "  --help           show this text and exit\n"
    "  --version        show the version and exit\n"
    "  --record FILE    write every input line with its arrival time to FILE (JSON lines; also\n"
    "                   VELMORA_RECORD=FILE)\n"
    "  --no-saved-drawings  neither restore nor save the drawings and alerts made in the window\n"
    "                   (kept per instrument in $XDG_DATA_HOME/velmora/drawings/)\n"
    "\n"
    "velmora attach redis://[user[:password]@]host[:port][/db]/name [options]\n"
    "  Shows a session published to Redis and follows it: --from snapshot|start|now (default snapshot),\n"
    "  --read-only (BUY, SELL and closing a position are not sent), --viewer ID (default host-pid),\n"
    "  --ca FILE (rediss://: the CA certificates to trust), --record FILE.\n"
    "velmora replay FILE|redis://host[:port][/db]/name [options]\n"
    "  Plays a recording or a session's stream into the window: --speed N, --max (as fast as the page\n"
    "  takes it), --from TIME (seconds from the start, 1:30, or 2026-12-17T02:00:00Z), --ca FILE.\n"
    "  Keys in the terminal: space pauses and resumes, n steps one line, + and - change the speed.\n"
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

int usage_error(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Overwrites the credentials of a Redis address in the command line, so that other users' `ps` does
// not show them for as long as the program runs.
void hide_credentials(char* arg) {
  std::string_view text(arg);
  std::size_t start = text.find("://");
  if (start == std::string_view::npos) return;
  start += 3;
  std::size_t end = text.find('/', start);
  std::size_t at = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start).rfind('@');
  if (at == std::string_view::npos) return;
  std::memset(arg + start, '*', at);
}

// The viewer id: letters, digits, '.', '_' and '-', at most 64.
bool valid_viewer(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  }
  return true;
}

std::string default_viewer() {
  char host[256] = "viewer";
  gethostname(host, sizeof host - 1);
  std::string id;
  for (char* c = host; *c; ++c) id += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' ? *c : '-';
  id = id.substr(0, 40) + "-" + std::to_string(getpid());
  return id;
}

// Parses the command line into `options`; returns an exit code when the program is to end at once.
std::optional<int> parse_arguments(int argc, char** argv, velmora::RunOptions& options) {
  using Mode = velmora::RunOptions::Mode;
  int i = 1;
  if (argc > 1 && (std::strcmp(argv[1], "attach") == 0 || std::strcmp(argv[1], "replay") == 0)) {
    options.mode = std::strcmp(argv[1], "attach") == 0 ? Mode::Attach : Mode::Replay;
    if (argc < 3 || argv[2][0] == '-') return usage_error(std::string(argv[1]) + " needs a source");
    std::string source = argv[2];
    hide_credentials(argv[2]);
    if (velmora::looks_like_redis_url(source)) {
      std::string error;
      options.url = velmora::parse_redis_url(source, error);
      if (!options.url) return usage_error(error);
    } else if (options.mode == Mode::Attach) {
      return usage_error("attach needs a Redis address: redis://host[:port][/db]/name");
    } else {
      options.replay_file = source;
    }
    i = 3;
  }
  auto value = [&](const char* flag) -> const char* {
    if (i + 1 >= argc) return nullptr;
    (void)flag;
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    const char* v = nullptr;
    if (arg == "--no-saved-drawings") {
      options.saved_drawings = false;
    } else if (arg == "--record") {
      if (!(v = value("--record"))) return usage_error("--record needs a file");
      options.record = v;
    } else if (options.mode != Mode::Wire && arg == "--ca") {
      if (!(v = value("--ca"))) return usage_error("--ca needs a file");
      options.link.ca_file = v;
    } else if (options.mode == Mode::Attach && arg == "--read-only") {
      options.read_only = true;
    } else if (options.mode == Mode::Attach && arg == "--viewer") {
      if (!(v = value("--viewer")) || !valid_viewer(v))
        return usage_error("--viewer needs an id of letters, digits, '.', '_' and '-' (at most 64)");
      options.viewer = v;
    } else if (options.mode == Mode::Attach && arg == "--from") {
      v = value("--from");
      std::string_view from = v ? v : "";
      if (from == "snapshot") options.start = velmora::FeedStart::Snapshot;
      else if (from == "start") options.start = velmora::FeedStart::Start;
      else if (from == "now") options.start = velmora::FeedStart::Now;
      else return usage_error("--from takes snapshot, start or now");
    } else if (options.mode == Mode::Replay && arg == "--from") {
      std::string error;
      if (!(v = value("--from"))) return usage_error("--from needs a time");
      options.replay.from = velmora::parse_from_time(v, error);
      if (!options.replay.from) return usage_error(error);
    } else if (options.mode == Mode::Replay && arg == "--speed") {
      char* end = nullptr;
      v = value("--speed");
      double speed = v ? std::strtod(v, &end) : 0;
      if (!v || *end || !(speed > 0) || speed > 1e6) return usage_error("--speed takes a number above 0");
      options.replay.speed = speed;
    } else if (options.mode == Mode::Replay && arg == "--max") {
      options.replay.max = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version" || arg == "-V") {
      std::printf("velmora %s\n", velmora::kVersion);
      return 0;
    } else {
      return usage_error("unknown argument '" + std::string(arg) + "'");
    }
  }
  if (options.record.empty()) {
    if (const char* record = std::getenv("VELMORA_RECORD"); record && *record) options.record = record;
  }
  if (options.mode == Mode::Attach && options.viewer.empty()) options.viewer = default_viewer();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  bool own_command = argc > 1 && (std::strcmp(argv[1], "attach") == 0 || std::strcmp(argv[1], "replay") == 0);
  if (argc > 1 && !own_command && is_command_word(argv[1])) return run_subcommand(argc, argv);
  velmora::RunOptions options;
  if (auto code = parse_arguments(argc, argv, options)) return *code;
  int code = velmora::run(options);
  // What is still queued for standard output is written, unless its reader has stopped reading.
  velmora::StdoutWriter::process().flush(std::chrono::seconds(2));
  // The input reader may still be blocked in a read: end the process without unwinding anything.
  std::fflush(nullptr);
  std::_Exit(code);
}
