#pragma once

#include "networking/wire/StatusCodes.h"

#include <cstdint>
#include <iosfwd>

// What a call of the framework came to: FAILED, SUCCESSFUL or TIME_OUT, and
// for a failure the status code that says why (0 when it left none; the
// object's own status, GetStatus, is set as before). Neither a number nor a
// truth value: a time-out is no kind of success, so a caller names the
// result it tests for (outcome == SUCCESSFUL), and one that drops an
// outcome unread is told so by the compiler.
class [[nodiscard]] Outcome {
public:
    constexpr Outcome(OutcomeResult aeResult)
        : ceResult(aeResult)
    {
    }
    static constexpr Outcome Failure(int32_t aiStatus) { return Outcome(FAILED, aiStatus); }

    constexpr OutcomeResult GetResult() const { return ceResult; }
    constexpr int32_t StatusCode() const { return ciStatus; }

    constexpr bool operator==(OutcomeResult aeResult) const { return ceResult == aeResult; }

private:
    constexpr Outcome(OutcomeResult aeResult, int32_t aiStatus)
        : ceResult(aeResult)
        , ciStatus(aiStatus)
    {
    }

    OutcomeResult ceResult;
    int32_t ciStatus = 0;
};

// "SUCCESSFUL", or "FAILED (SEND_FAILED)": for test failures and traces.
std::ostream& operator<<(std::ostream& aStream, const Outcome& aOutcome);
// "SUCCESSFUL", "FAILED" or "TIME_OUT", so that a result prints as its name.
std::ostream& operator<<(std::ostream& aStream, OutcomeResult aeResult);
