/// The trace of a verbose run: one line per event (a connection, a request, an
/// answer, a DNS exchange), for a person finding out what a run does.
///
/// The trace is off until a sink is set; the program's driver sets one that
/// writes to standard error. Tracing never changes what a run sends, prints or
/// writes elsewhere, and a sink ignores its own failures. Callers build their line only
/// when TraceOn() is true, and never put a password, an Authorization value
/// or a cookie value into it.
#pragma once

#include <string_view>

namespace platform {

/// Receives one trace line, without the line end.
using TraceSink = void (*)(std::string_view line) noexcept;

/// Turns the trace on with `sink`, or off with nullptr.
void SetTraceSink(TraceSink sink) noexcept;

/// True while a sink is set.
bool TraceOn() noexcept;

/// Hands "velmor: " followed by `text` to the sink; does nothing while the
/// trace is off. Raises only std::bad_alloc.
void Trace(std::string_view text);

}  // namespace platform
