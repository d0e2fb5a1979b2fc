#pragma once

#include <cstdint>

// Types and constants of the RTEMS Classic API as this layer provides them.

using rtems_status_code = uint32_t;
using rtems_id = uint32_t;
using rtems_name = uint32_t;
using rtems_task_priority = uint32_t;
using rtems_mode = uint32_t;
using rtems_attribute = uint32_t;
using rtems_option = uint32_t;
using rtems_interval = uint32_t;
using rtems_unsigned32 = uint32_t;
using rtems_node = uint32_t;
// Wide enough to carry a pointer: the task wrapper hands itself to its entry.
using rtems_task_argument = uintptr_t;
using rtems_task_entry = void (*)(rtems_task_argument);

struct rtems_time_of_day {
    uint32_t year;   // full year, e.g. 2026
    uint32_t month;  // 1 to 12
    uint32_t day;    // 1 to 31
    uint32_t hour;   // 0 to 23
    uint32_t minute; // 0 to 59
    uint32_t second; // 0 to 59
    uint32_t ticks;  // milliseconds within the second
};

constexpr rtems_status_code RTEMS_SUCCESSFUL = 0;
constexpr rtems_status_code RTEMS_INVALID_NAME = 3;
constexpr rtems_status_code RTEMS_INVALID_ID = 4;
constexpr rtems_status_code RTEMS_TOO_MANY = 5;
constexpr rtems_status_code RTEMS_TIMEOUT = 6;
constexpr rtems_status_code RTEMS_INVALID_ADDRESS = 9;
constexpr rtems_status_code RTEMS_INVALID_NUMBER = 10;
constexpr rtems_status_code RTEMS_NOT_DEFINED = 11;
constexpr rtems_status_code RTEMS_RESOURCE_IN_USE = 12;
constexpr rtems_status_code RTEMS_UNSATISFIED = 13;
constexpr rtems_status_code RTEMS_INCORRECT_STATE = 14;
constexpr rtems_status_code RTEMS_ALREADY_SUSPENDED = 15;
constexpr rtems_status_code RTEMS_ILLEGAL_ON_SELF = 16;
constexpr rtems_status_code RTEMS_NOT_CONFIGURED = 22;
constexpr rtems_status_code RTEMS_NOT_OWNER_OF_RESOURCE = 23;
constexpr rtems_status_code RTEMS_INTERNAL_ERROR = 25;

constexpr rtems_option RTEMS_WAIT = 0;
constexpr rtems_option RTEMS_NO_WAIT = 1;
constexpr rtems_interval RTEMS_NO_TIMEOUT = 0;
constexpr rtems_task_priority RTEMS_CURRENT_PRIORITY = 0;
constexpr rtems_attribute RTEMS_LOCAL = 0;

constexpr rtems_attribute RTEMS_FIFO = 0x00;
constexpr rtems_attribute RTEMS_PRIORITY = 0x04;
constexpr rtems_attribute RTEMS_COUNTING_SEMAPHORE = 0x00;
constexpr rtems_attribute RTEMS_BINARY_SEMAPHORE = 0x10;
constexpr rtems_attribute RTEMS_SIMPLE_BINARY_SEMAPHORE = 0x20;
constexpr rtems_attribute RTEMS_SEMAPHORE_CLASS = 0x30;
constexpr rtems_attribute RTEMS_NO_INHERIT_PRIORITY = 0x00;
constexpr rtems_attribute RTEMS_INHERIT_PRIORITY = 0x40;
constexpr rtems_attribute RTEMS_NO_PRIORITY_CEILING = 0x00;
constexpr rtems_attribute RTEMS_PRIORITY_CEILING = 0x80;

// Table sizes; the task id one past the last slot stands for the calling task.
constexpr uint32_t RTEMS_TASK_SLOTS = 50;
constexpr uint32_t RTEMS_SEMAPHORE_SLOTS = 50;
constexpr rtems_id RTEMS_SELF = 50;

// How far a process may raise its tables before it creates what needs the
// room (rtems_task_set_maximum, rtems_semaphore_set_maximum).
constexpr uint32_t RTEMS_MAXIMUM_TASK_SLOTS = 1024;
constexpr uint32_t RTEMS_MAXIMUM_SEMAPHORE_SLOTS = 4096;

// A raised table numbers its slots past the default ones from 51, so that
// no id of either table is ever the self id: slot 50 has id 51.
constexpr rtems_id RtemsIdOfSlot(uint32_t aiuSlot)
{
    return aiuSlot < RTEMS_SELF ? aiuSlot : aiuSlot + 1;
}
// The slot an id names in a table of aiuSlots slots; false for the self id
// and for ids past the table.
constexpr bool RtemsSlotOfId(rtems_id aId, uint32_t aiuSlots, uint32_t* apiuSlot)
{
    if (aId == RTEMS_SELF) {
        return false;
    }
    const uint32_t liuSlot = aId < RTEMS_SELF ? aId : aId - 1;
    if (liuSlot >= aiuSlots) {
        return false;
    }
    *apiuSlot = liuSlot;
    return true;
}

// The name word of "SELF".
constexpr rtems_name RTEMS_SELF_NAME = 0x53454c46;

// Host numbers of the seven thread levels the priorities map onto.
constexpr int RTEMS_HOST_LEVEL_IDLE = -15;
constexpr int RTEMS_HOST_LEVEL_LOWEST = -2;
constexpr int RTEMS_HOST_LEVEL_BELOW_NORMAL = -1;
constexpr int RTEMS_HOST_LEVEL_NORMAL = 0;
constexpr int RTEMS_HOST_LEVEL_ABOVE_NORMAL = 1;
constexpr int RTEMS_HOST_LEVEL_HIGHEST = 2;
constexpr int RTEMS_HOST_LEVEL_TIME_CRITICAL = 15;
