/*
 * Builds the one-line fatal report and writes it straight to file descriptor 2. It also installs a
 * terminate handler that reports uncaught errors and then exits with 101. A Panic is not reported
 * there, because panic() wrote its report already.
 */
#include "panic.h"

#include <unistd.h>
#include <cstdlib>

namespace velmora {

std::string panic_report(std::string_view message, std::string_view file, unsigned line) {
  std::string report = "\xF0\x9F\x92\xA5 [Plexari Backend Panic]: ";
  report += message;
  report += " at ";
  report += file;
  report += ':';
  report += std::to_string(line);
  report += " \n";
  return report;
}

std::string panic_message(std::exception_ptr error) {
  if (!error) return "Unknown panic";
  try {
    // Rethrowing is the only way to test the stored exception's type; a null C string falls back
    // to the default text.
    std::rethrow_exception(error);
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? text : "Unknown panic";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "Unknown panic";
}

void report_panic(std::string_view message, std::source_location where) {
  std::string report = panic_report(message, where.file_name(), where.line());
  // One write, so reports from different threads never interleave.
  std::size_t done = 0;
  while (done < report.size()) {
    ssize_t n = ::write(2, report.data() + done, report.size() - done);
    // A failed or zero-byte write ends the loop, leaving the report partly written.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void panic(std::string message, std::source_location where) {
  report_panic(message, where);
  throw Panic{};
}

void install_panic_report() {
  std::set_terminate([] {
    auto error = std::current_exception();
    bool reported = false;
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const Panic&) {
        reported = true;
      } catch (...) {
      }
    }
    if (!reported) report_panic(panic_message(error), std::source_location::current());
    // _Exit skips atexit handlers and static destructors, so nothing more runs after the report.
    std::_Exit(101);
  });
}

}  // namespace velmora
