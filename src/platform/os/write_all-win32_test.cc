// The one write rule of the Windows layer: a WriteFile that takes nothing of
// what is left fails with ERROR_IO_DEVICE, in the helper and in the console
// (the configuration and the log writer call the same helper; their disk
// files never take nothing without an error).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "platform/error.h"
#include "platform/os/console.h"
#include "platform/os/write_all-win32.h"

namespace platform {
namespace {

// A named pipe in non-blocking mode with a small buffer and a connected
// reader that reads nothing until asked: once the buffer is full a write
// succeeds and takes nothing, as a device that accepts nothing does.
class PipeThatFills {
 public:
  PipeThatFills() {
    std::random_device random;
    std::wstring name = L"\\\\.\\pipe\\velmor_write_all_" + std::to_wstring(random());
    writer_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT, 1, 4096, 4096,
                               0, nullptr);
    if (writer_ == INVALID_HANDLE_VALUE) return;
    reader_ = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~PipeThatFills() {
    if (reader_ != INVALID_HANDLE_VALUE) CloseHandle(reader_);
    if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
  }
  PipeThatFills(const PipeThatFills&) = delete;
  PipeThatFills& operator=(const PipeThatFills&) = delete;

  bool ready() const { return writer_ != INVALID_HANDLE_VALUE && reader_ != INVALID_HANDLE_VALUE; }
  HANDLE writer() const { return writer_; }

  // Everything that reached the reader so far.
  std::string Drain() {
    std::string octets;
    char buffer[4096];
    DWORD available = 0;
    while (PeekNamedPipe(reader_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD got = 0;
      if (!ReadFile(reader_, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      octets.append(buffer, got);
    }
    return octets;
  }

 private:
  HANDLE writer_ = INVALID_HANDLE_VALUE;
  HANDLE reader_ = INVALID_HANDLE_VALUE;
};

// Far more than the pipe's buffer holds.
const std::string kText(1 << 20, 'x');

TEST(WindowsWriteAll, WriteThatTakesNothingIsAnInputOutputError) {
  struct Case {
    const char* name;
    std::function<std::string(HANDLE)> write;  // the outcome of writing kText
    std::string expected;
  } cases[] = {
      {"helper",
       [](HANDLE handle) { return "error " + std::to_string(win32::WriteAll(handle, kText)); },
       "error 1117"},
      {"console",
       [](HANDLE handle) -> std::string {
         HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
         SetStdHandle(STD_OUTPUT_HANDLE, handle);
         std::string outcome = "no error";
         try {
           WriteConsoleLine(kText);
         } catch (const Error& error) {
           outcome = error.kind() + ": " + error.message();
         }
         SetStdHandle(STD_OUTPUT_HANDLE, saved);
         return outcome;
       },
       "EInOutError: E/A-Fehler 1117"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeThatFills pipe;
    ASSERT_TRUE(pipe.ready()) << "no pipe: error " << GetLastError();
    EXPECT_EQ(c.write(pipe.writer()), c.expected);
    // What the pipe took before it was full stays written: a beginning of
    // the text (Windows takes what fits of a write that does not, Wine none).
    std::string arrived = pipe.Drain();
    EXPECT_LT(arrived.size(), kText.size());
    EXPECT_EQ(arrived, kText.substr(0, arrived.size()));
  }
}

}  // namespace
}  // namespace platform
