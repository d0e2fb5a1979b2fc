#include "networking/interface/OutcomeFromRtems.h"

#include <gtest/gtest.h>

#include "networking/wire/StatusCodes.h"

TEST(OutcomeFromRtems, DirectiveStatusesMapToTheThreeResults)
{
    struct Case {
        rtems_status_code code;
        int32_t onFailure;
        OutcomeResult result;
        int32_t status;
    };
    const Case lCases[] = {
        {RTEMS_SUCCESSFUL, SEND_FAILED, SUCCESSFUL, 0},
        {RTEMS_TIMEOUT, SEND_FAILED, TIME_OUT, 0},
        {RTEMS_INVALID_ID, SEND_FAILED, FAILED, SEND_FAILED},
        {RTEMS_INTERNAL_ERROR, 0, FAILED, 0},
        {RTEMS_UNSATISFIED, NOT_OPENED, FAILED, NOT_OPENED},
    };
    for (const Case& lCase : lCases) {
        const Outcome lOutcome = OutcomeFromRtems(lCase.code, lCase.onFailure);
        EXPECT_EQ(lOutcome, lCase.result) << "directive status " << lCase.code;
        EXPECT_EQ(lOutcome.StatusCode(), lCase.status) << "directive status " << lCase.code;
    }
}
