// velmora: a chart terminal driven over standard input and output.
#include <fcntl.h>
#include <sys/stat.h>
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
#include "time-zone.h"

namespace {

// Printed to standard output by --help; after a usage error it goes to standard error, following
// the error message.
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
    "velmora attach [redis://[user@]host[:port][/db]/name] [options]\n"
    "  Shows a session published to Redis and follows it: --from snapshot|start|now (default snapshot),\n"
    "  --read-only (BUY, SELL and closing a position are not sent), --viewer ID (default host-pid),\n"
    "  --timezone ZONE (the IANA zone of the time labels, whatever the session sets), --record FILE.\n"
    "velmora replay FILE|redis://host[:port][/db]/name [options]\n"
    "  Plays a recording or a session's stream into the window: --speed N, --max (as fast as the page\n"
    "  takes it), --from TIME (seconds from the start, 1:30, or 2026-12-17T02:00:00Z), --max-gap TIME (a\n"
    "  longer silence is shortened to it; default 10s), --timezone ZONE.\n"
    "  Keys in the terminal: space pauses and resumes, n steps one line, + and - change the speed.\n"
    "Both take the address from the command line, from --url-file FILE (readable by its owner only) or\n"
    "from VELMORA_REDIS_URL, and the password from the address or from REDISCLI_AUTH; a password on the\n"
    "command line can be read by other users while the program starts (a warning says so).\n"
    "rediss:// (TLS): --ca FILE (the CA certificates to trust), --cert FILE --key FILE (a client\n"
    "certificate, for a server that asks for one).\n"
    "\n"
    "velmora <command> runs the program velmora-<command> found on PATH with the arguments that follow\n"
    "(for example `velmora plot prices.csv`, from the Python client), with VELMORA_BIN set to this binary.\n";

// A command word is non-empty, does not start with '-', and holds only letters, digits, '-' and
// '_'. So `plot` is dispatched to velmora-plot, while `prices.csv` (because of the '.') falls
// through to argument parsing and is refused there as an unknown argument.
bool is_command_word(const char* word) {
  if (!*word || *word == '-') return false;
  for (const char* c = word; *c; ++c) {
    if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '_')) return false;
  }
  return true;
}

// Runs velmora-<word> from PATH in place of this process; returns only when it could not be run.
int run_subcommand(int argc, char** argv) {
  // The word cannot hold a '/', so execvp looks the name up on PATH rather than treating it as a
  // path.
  std::string program = std::string("velmora-") + argv[1];
  char self[PATH_MAX];
  // readlink does not add a terminating NUL, so one byte is kept free and the NUL is written at
  // `length`. If readlink fails, VELMORA_BIN stays whatever the environment already held.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    setenv("VELMORA_BIN", self, 1);
  }
  std::vector<char*> args;
  // The child's argv[0] is its own program name, followed by everything after the command word.
  // The list ends with the nullptr that execvp needs.
  args.push_back(program.data());
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp(program.c_str(), args.data());
  // execvp returns only when it fails, leaving errno set. ENOENT means nothing by that name was
  // found on PATH.
  if (errno == ENOENT) {
    std::fprintf(
        stderr, "velmora: '%s' is not a velmora command: no %s on PATH%s\n", argv[1], program.c_str(),
        std::strcmp(argv[1], "plot") == 0 ? " (it comes with the Python client: pip install clients/python)" : "");
  } else {
    std::fprintf(stderr, "velmora: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  }
  return errno == ENOENT ? 127 : 126;
}

// Returns 2, which parse_arguments passes on as its optional exit code so that main ends at once.
// The message comes first, then the full usage text.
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
  // The bytes are overwritten in argv's own memory, which is what other processes read. The caller
  // must copy the address before calling this.
  std::memset(arg + start, '*', at);
}

// The viewer id: letters, digits, '.', '_' and '-', at most 64.
bool valid_viewer(std::string_view id) {
  // Empty ids and ids longer than 64 characters are refused outright.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  }
  return true;
}

std::string default_viewer() {
  // The buffer starts as "viewer" and is otherwise zero-filled. Because gethostname is given one
  // byte less than the buffer, the last byte stays NUL even when the name is truncated.
  char host[256] = "viewer";
  gethostname(host, sizeof host - 1);
  std::string id;
  // Any character other than a letter, digit or '-' becomes '-'. The name is cut to 40 characters
  // before "-<pid>" is added, so the id stays within valid_viewer's 64. For example, host
  // "build.local" with pid 4242 gives "build-local-4242".
  for (char* c = host; *c; ++c) id += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' ? *c : '-';
  id = id.substr(0, 40) + "-" + std::to_string(getpid());
  return id;
}

// The Redis address in the file `path`, which only its owner may read or write (as ssh keeps keys).
std::optional<std::string> read_url_file(const char* path, std::string& error) {
  struct stat info {};
  // fstat is done on the opened descriptor, so the permission check applies to the same file that
  // is then read.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    error = std::string("--url-file: cannot read ") + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  // Any group or other permission bit, or a file that is not a regular file, is refused. The mode
  // is reported in octal, such as "0644".
  if (!S_ISREG(info.st_mode) || (info.st_mode & 077) != 0) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    error = std::string("--url-file: ") + path + " has mode " + mode +
            ": a file holding a password must be a plain file readable by its owner only (chmod 600)";
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0 && text.size() < (1 << 16)) text.append(chunk, n);
  ::close(fd);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // The text is trimmed at both ends. A file holding only whitespace yields an empty string, which
  // the caller then reports as a missing source.
  std::size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Parses the command line into `options`; returns an exit code when the program is to end at once.
std::optional<int> parse_arguments(int argc, char** argv, velmora::RunOptions& options) {
  using Mode = velmora::RunOptions::Mode;
  int i = 1;
  std::optional<std::string> source;
  bool source_on_command_line = false;
  const char* url_file = nullptr;
  // attach and replay take up argv[1]. A following argument not starting with '-' is their source:
  // it is copied first and only then has its credentials masked.
  if (argc > 1 && (std::strcmp(argv[1], "attach") == 0 || std::strcmp(argv[1], "replay") == 0)) {
    options.mode = std::strcmp(argv[1], "attach") == 0 ? Mode::Attach : Mode::Replay;
    i = 2;
    if (argc > 2 && argv[2][0] != '-') {
      source = argv[2];
      source_on_command_line = true;
      hide_credentials(argv[2]);
      i = 3;
    }
  }
  // Takes the next argument as the flag's value and moves past it. Returns nullptr when none is
  // left; the flag name is unused.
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
    } else if (options.mode != Mode::Wire && arg == "--cert") {
      if (!(v = value("--cert"))) return usage_error("--cert needs a file");
      options.link.cert_file = v;
    } else if (options.mode != Mode::Wire && arg == "--key") {
      if (!(v = value("--key"))) return usage_error("--key needs a file");
      options.link.key_file = v;
    } else if (options.mode != Mode::Wire && arg == "--url-file") {
      if (!(url_file = value("--url-file"))) return usage_error("--url-file needs a file");
    } else if (options.mode != Mode::Wire && arg == "--timezone") {
      if (!(v = value("--timezone")) || !velmora::tz::is_time_zone_name(v))
        return usage_error("--timezone needs an IANA time zone name, such as Europe/Berlin or UTC");
      options.timezone = v;
    } else if (options.mode == Mode::Attach && arg == "--read-only") {
      options.read_only = true;
    } else if (options.mode == Mode::Attach && arg == "--viewer") {
      if (!(v = value("--viewer")) || !valid_viewer(v))
        return usage_error("--viewer needs an id of letters, digits, '.', '_' and '-' (at most 64)");
      options.viewer = v;
    } else if (options.mode == Mode::Attach && arg == "--from") {
      // A missing value is treated as an empty word, so it gets the same error as an unknown one.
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
      if (!options.replay.from) return usage_error(error + ", not '" + std::string(v) + "'");
    } else if (options.mode == Mode::Replay && arg == "--speed") {
      char* end = nullptr;
      v = value("--speed");
      // end must reach the string's end, so "2x" is refused. The negated range test also rejects
      // NaN, and "0" is refused because it is below 0.001.
      double speed = v ? std::strtod(v, &end) : 0;
      // The keys' range: + and - double and halve within it.
      if (!v || !*v || *end || !(speed >= 1e-3 && speed <= 1e6)) {
        return usage_error(std::string("--speed takes a number from 0.001 to 1000000") +
                           (v ? ", not '" + std::string(v) + "'" : ""));
      }
      options.replay.speed = speed;
    } else if (options.mode == Mode::Replay && arg == "--max-gap") {
      std::string error;
      if (!(v = value("--max-gap"))) return usage_error("--max-gap needs a duration");
      auto gap = velmora::parse_duration(v, "--max-gap", error);
      if (!gap) return usage_error(error);
      options.replay.max_gap_ms = *gap;
    } else if (options.mode == Mode::Replay && arg == "--max") {
      options.replay.max = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version" || arg == "-V") {
      // Like --help, this returns 0 as soon as it is seen, even when arguments come after it.
      std::printf("velmora %s\n", velmora::kVersion);
      return 0;
    } else {
      return usage_error("unknown argument '" + std::string(arg) + "'");
    }
  }
  // A --record on the command line takes precedence over VELMORA_RECORD.
  if (options.record.empty()) {
    if (const char* record = std::getenv("VELMORA_RECORD"); record && *record) options.record = record;
  }
  // Plain mode needs no source, so the checks below apply only to attach and replay.
  if (options.mode == Mode::Wire) return std::nullopt;

  const char* name = options.mode == Mode::Attach ? "attach" : "replay";
  // The source comes from the command line or from --url-file, never both. VELMORA_REDIS_URL is
  // consulted only when neither was given.
  if (url_file) {
    if (source)
      return usage_error(std::string(name) + " takes its source from the command line or --url-file, not both");
    std::string error;
    source = read_url_file(url_file, error);
    if (!source) return usage_error(error);
  } else if (!source) {
    if (const char* env = std::getenv("VELMORA_REDIS_URL"); env && *env) source = env;
  }
  if (!source || source->empty()) {
    return usage_error(std::string(name) +
                       " needs a source: a Redis address (on the command line, in --url-file FILE or in "
                       "VELMORA_REDIS_URL)" +
                       (options.mode == Mode::Replay ? " or a recording file" : ""));
  }
  // Anything that is not a Redis address is taken as a recording file, which only replay accepts.
  if (velmora::looks_like_redis_url(*source)) {
    std::string error;
    options.url = velmora::parse_redis_url(*source, error);
    if (!options.url) return usage_error(error);
    // The warning is set only when the password itself was typed on the command line. It is logged
    // later, once the log is up.
    if (source_on_command_line && !options.url->password.empty()) {
      options.command_line_warning =
          "the Redis password was given on the command line, where other users of this machine can read it "
          "while the program starts: give the address in VELMORA_REDIS_URL or --url-file FILE, or the password "
          "in REDISCLI_AUTH";
    }
    // REDISCLI_AUTH fills in only a missing password; one in the address takes precedence.
    if (options.url->password.empty()) {
      if (const char* auth = std::getenv("REDISCLI_AUTH"); auth && *auth) options.url->password = auth;
    }
  } else if (options.mode == Mode::Attach) {
    return usage_error("attach needs a Redis address: redis://host[:port][/db]/name");
  } else {
    options.replay_file = *source;
  }
  // A client certificate is given only as a pair: passing one of --cert and --key without the
  // other is an error.
  if ((!options.link.cert_file.empty()) != (!options.link.key_file.empty()))
    return usage_error("--cert and --key go together: a client certificate and its private key");
  // The viewer id default is computed only for attach, since replay never sends one.
  if (options.mode == Mode::Attach && options.viewer.empty()) options.viewer = default_viewer();
  // A recording that cannot be read ends the program before a window opens.
  if (options.mode == Mode::Replay && !options.url) {
    std::string problem = velmora::recording_problem(options.replay_file);
    if (!problem.empty()) return usage_error(problem);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // attach and replay also pass is_command_word, so they are tested first to keep them from being
  // run as velmora-attach or velmora-replay.
  bool own_command = argc > 1 && (std::strcmp(argv[1], "attach") == 0 || std::strcmp(argv[1], "replay") == 0);
  if (argc > 1 && !own_command && is_command_word(argv[1])) return run_subcommand(argc, argv);
  velmora::RunOptions options;
  // A value here means --help, --version (both 0) or a usage error (2); no window is opened.
  if (auto code = parse_arguments(argc, argv, options)) return *code;
  int code = velmora::run(options);
  // What is still queued for standard output is written, unless its reader has stopped reading.
  velmora::StdoutWriter::process().flush(std::chrono::seconds(2));
  // The input reader may still be blocked in a read: end the process without unwinding anything.
  std::fflush(nullptr);
  // _Exit runs no static destructors and no atexit handlers, which is why standard output is
  // flushed explicitly just before.
  std::_Exit(code);
}
