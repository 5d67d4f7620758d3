// Length-prefixed strings and fixed-size results over a pipe.
#include "launch_protocol.h"

#include <unistd.h>

#include <cerrno>

namespace bench {

namespace {

bool SendString(int fd, const std::string& text) {
  uint32_t size = static_cast<uint32_t>(text.size());
  return WriteAll(fd, &size, sizeof(size)) && WriteAll(fd, text.data(), text.size());
}

bool ReceiveString(int fd, std::string* text) {
  uint32_t size = 0;
  if (!ReadExact(fd, &size, sizeof(size)) || size > kMaxLaunchString) return false;
  text->resize(size);
  return ReadExact(fd, text->data(), size);
}

bool SendList(int fd, const std::vector<std::string>& list) {
  uint32_t count = static_cast<uint32_t>(list.size());
  if (!WriteAll(fd, &count, sizeof(count))) return false;
  for (const std::string& item : list) {
    if (!SendString(fd, item)) return false;
  }
  return true;
}

bool ReceiveList(int fd, std::vector<std::string>* list) {
  uint32_t count = 0;
  if (!ReadExact(fd, &count, sizeof(count)) || count > kMaxLaunchList) return false;
  list->assign(count, std::string());
  for (std::string& item : *list) {
    if (!ReceiveString(fd, &item)) return false;
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool ReadExact(int fd, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool SendRequest(int fd, const LaunchRequest& request) {
  return SendList(fd, request.argv) && SendList(fd, request.env) && SendString(fd, request.cwd) &&
         SendString(fd, request.output_path) &&
         WriteAll(fd, &request.timeout_ms, sizeof(request.timeout_ms));
}

bool ReceiveRequest(int fd, LaunchRequest* request) {
  return ReceiveList(fd, &request->argv) && ReceiveList(fd, &request->env) &&
         ReceiveString(fd, &request->cwd) && ReceiveString(fd, &request->output_path) &&
         ReadExact(fd, &request->timeout_ms, sizeof(request->timeout_ms));
}

bool SendResult(int fd, const LaunchResult& result) {
  return WriteAll(fd, &result, sizeof(result));
}

bool ReceiveResult(int fd, LaunchResult* result) { return ReadExact(fd, result, sizeof(*result)); }

}  // namespace bench
