#pragma once

#include "networking/wire/Outcome.h"

#include <cstdint>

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
    // The status code of a failed receive; reading it clears it.
    virtual int32_t GetReceiveStatus() = 0;
};
