/// The walk over the configured hosts.
#pragma once

#include "velmor/run_update.h"

namespace velmor {

/// For every host entry in order: looks up its current address of every
/// managed family at the DNS server (A, then AAAA) and has it updated when one
/// differs from the public address of its family (or the force flag is on);
/// otherwise reports that it is current and records exit code 1. With the
/// run's state file (run.state) the rules of state_rules.h decide instead,
/// and every answer is recorded in it. Any error ends the walk and passes on
/// unchanged.
void WalkHosts(RunState& run);

}  // namespace velmor
