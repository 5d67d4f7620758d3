// The console on POSIX systems: UTF-8 lines ended by LF, on file descriptor 1.
// Where standard output or error is the systemd journal's stream, each line
// there starts with its priority ("<4>"), which the journal takes off and
// files the line under.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/os/console.h"
#include "platform/os/io_error.h"
#include "platform/os/journal_stream-posix.h"
#include "platform/os/write_all-posix.h"

namespace platform {

namespace {

// Whether `descriptor` is the journal's stream; asked once per descriptor,
// since neither the environment nor the descriptors change during a run.
bool ToJournal(int descriptor) {
  static const auto is_journal = [](int fd) {
    const char* value = std::getenv("JOURNAL_STREAM");
    return value != nullptr && posix::IsJournalStream(value, fd);
  };
  static const bool output = is_journal(STDOUT_FILENO);
  static const bool error = is_journal(STDERR_FILENO);
  return descriptor == STDOUT_FILENO ? output : error;
}

std::string LineFor(int descriptor, std::string_view text, LinePriority priority) {
  if (ToJournal(descriptor)) {
    const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
    return posix::PrefixedLines(prefix, text);
  }
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  return line;
}

}  // namespace

void PrepareConsole() {
  // A reader that has gone away must show as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
}

void WriteConsoleLine(std::string_view text, LinePriority priority) {
  if (int error = posix::WriteAll(STDOUT_FILENO, LineFor(STDOUT_FILENO, text, priority))) {
    throw InOutErrorFromSystem(error);
  }
}

void WriteErrorLine(std::string_view text, LinePriority priority) noexcept {
  try {
    posix::WriteAll(STDERR_FILENO, LineFor(STDERR_FILENO, text, priority));
  } catch (...) {
    // Out of memory while reporting: nothing more can be said.
  }
}

void WriteErrorLine(std::string_view text) noexcept {
  WriteErrorLine(text, LinePriority::kWarning);
}

void WriteTraceLine(std::string_view text) noexcept { WriteErrorLine(text, LinePriority::kInfo); }

}  // namespace platform
