#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP, handled alike by the commands that run long: the first
// signal asks the work to stop at its next check, so that temporary files are removed and what
// was finished is written; a second one ends the process at once with status 130 (what it leaves
// in the temporary folder is removed by the next start).
#include <atomic>

namespace vorenta::cli {

// Installs the handlers (idempotent). Returns the flag the first signal sets.
const std::atomic<bool>& installInterruptHandlers();

// True once one of the signals arrived.
bool interruptRequested();

}  // namespace vorenta::cli
