#pragma once

#include "networking/wire/Outcome.h"

#include <cstdint>
#include <string>

class MDIUnit;

// Where the playout takes its MDI units from: in the program, the
// receiving interface that reads the recording.
class UnitSource {
public:
    virtual ~UnitSource() = default;

    // SUCCESSFUL, TIME_OUT or FAILED. On success the unit is a view of data
    // the source holds until its next receive; changes made through the view
    // change what a send then copies.
    virtual Outcome ReceiveMDI(MDIUnit* apUnit) = 0;
    // A part of that wait: at most aiuWaitMs. abLast: the part that ends
    // the whole wait, whose time-out the source reports as its own; earlier
    // parts time out silently. A source whose waits cannot be cut waits as
    // ReceiveMDI does.
    virtual Outcome ReceiveMDIWithin(MDIUnit* apUnit, uint32_t aiuWaitMs, bool abLast)
    {
        static_cast<void>(aiuWaitMs);
        static_cast<void>(abLast);
        return ReceiveMDI(apUnit);
    }
    // The status code of a failed receive; reading it clears it.
    virtual int32_t GetReceiveStatus() = 0;
    // Why the last receive failed or brought nothing, in words (the
    // reading stack's last message); empty when the source cannot tell.
    virtual std::string GetReceiveFailure() { return ""; }
    // Grid points that passed with nothing to send since the last call,
    // which the pacing skips over instead of catching up (a live feed
    // that missed a frame); reading clears it. A recording has none.
    virtual uint32_t TakeEmptyPeriods() { return 0; }
};
