/// The run's side of "[Events]": what the host walk did with each host, and
/// after the run the report that events::AnnounceRun hands on. Without
/// "[Events]" keys both do nothing.
#pragma once

#include <cstddef>

#include "u_tools/update_status.h"
#include "velmor/events/run_report.h"
#include "velmor/host_outcome.h"
#include "velmor/run_update.h"
#include "velmor/state_file.h"

namespace velmor {

/// Keeps what the walk did with host `index`, from the run's facts of the
/// host being handled: `status` for a sent update, `record` (the state's
/// record that decided, if any) for the others.
void NoteHostOutcome(RunState& run, size_t index, HostOutcome::Kind kind,
                     u_tools::UpdateStatus status = u_tools::UpdateStatus::kGood,
                     const HostRecord* record = nullptr);

/// The event of a sent update with `status`: updated (good, or a dyndns2
/// answer velmor cannot tell), nochg, backoff (dnserr, 911, a profile's
/// retry), refused (a refusal, or an answer that a provider profile's rules
/// do not read, exit code 10). `by_profile`: the host has a provider profile.
events::EventKind EventOfStatus(u_tools::UpdateStatus status, bool by_profile);

/// After the run: its events (a withheld host only when no earlier run has
/// reported its hold, see events/held_reports.h; "error" after exit code 6),
/// its metrics, and events::AnnounceRun with them. Raises nothing.
void AnnounceRunEvents(RunState& run);

}  // namespace velmor
