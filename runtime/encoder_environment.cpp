/*
 * Sets SVT_LOG for the encoder library through POSIX setenv.
 */
#include "runtime/encoder_environment.h"

#include <cstdlib>

namespace runtime {

// The zero overwrite flag leaves any SVT_LOG value already set in place.
void SetEncoderEnvironment() {
  ::setenv("SVT_LOG", "2", /*overwrite=*/0);
}

}  // namespace runtime
