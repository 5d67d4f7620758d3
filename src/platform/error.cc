#include "platform/error.h"

namespace platform {

Error SocketError(int error_number, std::string_view text) {
  std::string message = "Socket-Fehler # " + std::to_string(error_number);
  message += text;
  message += "\r\n";
  return Error(kind::kSocketError, std::move(message));
}

Error HostNotFoundError() {
  return SocketError(kHostNotFoundErrorNumber, "Host nicht gefunden.");
}

}  // namespace platform
