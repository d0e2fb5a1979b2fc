#pragma once

#include <cstdint>

// Result values shared by every operation of the framework. Calls of the
// layers return them inside an Outcome (networking/wire/Outcome.h). Scoped so
// that no result passes for a number or a truth value; the names stay
// usable unqualified.
enum class OutcomeResult : uint32_t {
    FAILED = 0,
    SUCCESSFUL = 1,
    TIME_OUT = 2,
};
using enum OutcomeResult;

// One numbering of failure codes, shared by layers (cStatus), packets and
// MDI units (cError) and the packet queue. 0 means no status.
enum : int32_t {
    TAG_LIST_FULL = 1,
    TAG_NOT_REGISTERED = 2,
    PACKET_WRITE_OVERFLOW = 3,
    PACKET_READ_OVERFLOW = 4,
    BAD_ADDRESS = 5,
    UNSUPPORTED_TRANSPORT = 6,
    BAD_PORT = 7,
    BAD_HOST = 8,
    SOCKET_FAILED = 9,
    FILE_OPEN_FAILED = 10,
    RECEIVE_FAILED = 11,
    SEND_FAILED = 12,
    END_OF_FILE = 13,
    FILE_WRITE_FAILED = 14,
    BAD_ITEM_LENGTH = 17,
    NOT_OPENED = 18,
    PACKET_TOO_LARGE = 19,
    QUEUE_FULL = 24,
    QUEUE_EMPTY = 25,
    MISSING_ITEM = 26,
    DLFC_ALREADY_SET = 27,
    FAC_ALREADY_SET = 28,
    SDC_ALREADY_SET = 29,
    SDCI_ALREADY_SET = 30,
    ROBM_ALREADY_SET = 31,
    STR_ALREADY_SET = 32,
    TIST_ALREADY_SET = 33,
    // The process's table of tasks, or of semaphores, had no room for an
    // interface's or a FIFO's object.
    TASK_TABLE_FULL = 40,
    SEMAPHORE_TABLE_FULL = 41,
};

// Marks a layer that fragments: its packet limit does not follow from the
// layer below.
constexpr uint32_t UNLIMITED_PACKET_SIZE = 15000;

// The constant's name for a status code ("SEND_FAILED"), or "UNKNOWN".
const char* StatusCodeName(int32_t aiCode);
