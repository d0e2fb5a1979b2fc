#include "networking/wire/Outcome.h"

#include <ostream>

std::ostream& operator<<(std::ostream& aStream, OutcomeResult aeResult)
{
    switch (aeResult) {
    case SUCCESSFUL:
        return aStream << "SUCCESSFUL";
    case TIME_OUT:
        return aStream << "TIME_OUT";
    case FAILED:
        return aStream << "FAILED";
    }
    return aStream << "OutcomeResult(" << static_cast<uint32_t>(aeResult) << ")";
}

std::ostream& operator<<(std::ostream& aStream, const Outcome& aOutcome)
{
    aStream << aOutcome.GetResult();
    if (aOutcome.GetResult() != FAILED)
        return aStream;
    if (aOutcome.StatusCode() != 0)
        aStream << " (" << StatusCodeName(aOutcome.StatusCode()) << ")";
    return aStream;
}
