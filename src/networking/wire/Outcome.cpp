#include "networking/wire/Outcome.h"

#include <ostream>

std::ostream& operator<<(std::ostream& aStream, const Outcome& aOutcome)
{
    switch (aOutcome.GetResult()) {
    case SUCCESSFUL:
        return aStream << "SUCCESSFUL";
    case TIME_OUT:
        return aStream << "TIME_OUT";
    case FAILED:
        break;
    }
    aStream << "FAILED";
    if (aOutcome.StatusCode() != 0)
        aStream << " (" << StatusCodeName(aOutcome.StatusCode()) << ")";
    return aStream;
}
