// What the encoder libraries read from the environment, set once at a program's start, before any thread.
#pragma once

namespace runtime {

// SVT-AV1 prints its whole configuration to stderr for every job unless told otherwise: warnings and errors
// only (SVT_LOG=2), where the user has not chosen a level of their own. Call before any thread starts.
void SetEncoderEnvironment();

}  // namespace runtime
