#pragma once

#include <cstdint>

// What watches the playout from inside its loop, on the pacing thread: the
// service manager's watchdog, the monitor's figures, a reload waiting for a
// super-frame boundary. Each call must be quick: the next unit is due.
class PlayoutObserver {
public:
    virtual ~PlayoutObserver() = default;

    // At the start of every pass of the loop; a loop that stalls makes none.
    virtual void OnPass(uint64_t aiuNowMicros) = 0;
    // A unit went out at aiuSentMicros; its grid point was aiuDueMicros.
    virtual void OnSent(uint64_t aiuDueMicros, uint64_t aiuSentMicros) = 0;
    // The unit just sent ended a super-frame: the next one sent opens one.
    virtual void OnSuperFrameEnd() = 0;
};
