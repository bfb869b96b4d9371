// Fatal errors. panic() writes the fatal-error report (one line on standard error) and ends the current
// thread by throwing Panic, which thread entry points catch: run_guarded ends a worker thread quietly,
// the start-up code exits with code 101.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace velmora {

// Thrown by panic() after the report is written. Deliberately not a std::exception, so that only
// thread entry points catch it.
struct Panic {};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// "💥 [Plexari Backend Panic]: <message> at <file>:<line> \n" — the trailing space is part of the format.
std::string panic_report(std::string_view message, std::string_view file, unsigned line);

// The message of a caught error: the text of a std::string, a C string or a std::exception;
// "Unknown panic" for anything else.
std::string panic_message(std::exception_ptr error);

// Writes the report for an error caught at `where` (the thread's entry point) to standard error.
void report_panic(std::string_view message, std::source_location where);

// Installs the report for errors nothing caught (std::terminate), replacing the runtime's own.
void install_panic_report();

// Runs `body`; a fatal error or an escaping exception is reported (if not already) and ends only this
// call. Returns false when the body ended that way.
template <typename Body>
bool run_guarded(Body&& body, std::source_location where = std::source_location::current()) {
  try {
    body();
    return true;
  } catch (const Panic&) {
    return false;
  } catch (...) {
    report_panic(panic_message(std::current_exception()), where);
    return false;
  }
}

}  // namespace velmora
