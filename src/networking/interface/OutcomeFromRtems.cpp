#include "networking/interface/OutcomeFromRtems.h"

Outcome OutcomeFromRtems(rtems_status_code aiCode, int32_t aiStatusOnFailure)
{
    if (aiCode == RTEMS_SUCCESSFUL)
        return SUCCESSFUL;
    if (aiCode == RTEMS_TIMEOUT)
        return TIME_OUT;
    return Outcome::Failure(aiStatusOnFailure);
}
