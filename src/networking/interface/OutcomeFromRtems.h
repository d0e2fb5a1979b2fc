#pragma once

#include <cstdint>

#include "networking/wire/Outcome.h"
#include "rtos/RtemsTypes.h"

// The one place where an RTOS directive's status becomes the framework's
// outcome: RTEMS_SUCCESSFUL is SUCCESSFUL, RTEMS_TIMEOUT is TIME_OUT and
// anything else FAILED with aiStatusOnFailure (0: no code of ours). The
// RTOS wrappers keep answering rtems_status_code; their callers in the
// framework decide on this.
Outcome OutcomeFromRtems(rtems_status_code aiCode, int32_t aiStatusOnFailure = 0);
