// The simulator's fault options as a fuzz target: an input is the
// text of a fault file.  Each of its lines is given to FaultPlan::Add as
// --fault would give it (the blanks around it removed, blank and comment
// lines left out), one after the other into one plan, and the whole text
// is read by FaultPlan::AddFile as --fault-file reads it.
//
// After every spec the plan must hold what the specs taken so far say: the
// fault of each function is that of the last spec for it that was taken,
// "*" covers every other function but the key exchange, a refused spec
// changes nothing and its error names it, an error message is at most 400
// bytes of GBK that read back as the UTF-8 given, a trickle at most 60
// seconds.  The file gives the same plan, or the same refusal naming the
// line.  Any difference aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez::simfuzz {

struct FaultsOutcome {
  int taken = 0;    // specs the plan took
  int refused = 0;  // specs it refused
};

FaultsOutcome FaultSpecs(const uint8_t *data, size_t size);

}  // namespace verez::simfuzz
