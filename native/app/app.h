// The host's run operation: start-up in order, then the event loop until the window closes.
#pragma once

#include "velmora-version.h"  // kVersion, from the build

namespace velmora {

// Returns the process exit code: 0 when the window was closed, 101 when start-up failed.
int run();

}  // namespace velmora
