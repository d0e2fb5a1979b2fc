#pragma once

#include <cstdint>

#include "rtos/RtemsTypes.h"

// Base of the RTOS wrappers: holds the status of the last operation.
class rtemsStatusCode {
public:
    rtemsStatusCode() = default;

    bool successful() const;

    // Every wrapper operation stores its answer here and returns it.
    rtems_status_code cLastStatus = RTEMS_NOT_CONFIGURED;

    // Microseconds to one-millisecond ticks: 1 to 999 count as one tick,
    // otherwise the remainder is dropped; 0 stays 0 (no time-out).
    static rtems_interval MicrosecondsToTicks(uint32_t aiuMicroseconds);

    // Fills aNameText with the first four characters of apText, padded with
    // blanks and terminated, and answers the name word they make.
    static rtems_name MakeName(const char* apText, char aNameText[5]);

protected:
    // The task's thread and its controller may both operate on one wrapper.
    rtems_status_code Store(rtems_status_code aStatus);
};
