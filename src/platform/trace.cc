#include "platform/trace.h"

#include <string>

namespace platform {

namespace {

TraceSink trace_sink = nullptr;  // the program has one thread

}  // namespace

void SetTraceSink(TraceSink sink) noexcept { trace_sink = sink; }

bool TraceOn() noexcept { return trace_sink != nullptr; }

void Trace(std::string_view text) {
  if (trace_sink == nullptr) return;
  std::string line = "velmor: ";
  line += text;
  trace_sink(line);
}

}  // namespace platform
