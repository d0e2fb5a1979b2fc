#include "networking/wire/StatusCodes.h"

const char* StatusCodeName(int32_t aiCode)
{
    switch (aiCode) {
    case 0: return "NONE";
    case TAG_LIST_FULL: return "TAG_LIST_FULL";
    case TAG_NOT_REGISTERED: return "TAG_NOT_REGISTERED";
    case PACKET_WRITE_OVERFLOW: return "PACKET_WRITE_OVERFLOW";
    case PACKET_READ_OVERFLOW: return "PACKET_READ_OVERFLOW";
    case BAD_ADDRESS: return "BAD_ADDRESS";
    case UNSUPPORTED_TRANSPORT: return "UNSUPPORTED_TRANSPORT";
    case BAD_PORT: return "BAD_PORT";
    case BAD_HOST: return "BAD_HOST";
    case SOCKET_FAILED: return "SOCKET_FAILED";
    case FILE_OPEN_FAILED: return "FILE_OPEN_FAILED";
    case RECEIVE_FAILED: return "RECEIVE_FAILED";
    case SEND_FAILED: return "SEND_FAILED";
    case END_OF_FILE: return "END_OF_FILE";
    case FILE_WRITE_FAILED: return "FILE_WRITE_FAILED";
    case BAD_ITEM_LENGTH: return "BAD_ITEM_LENGTH";
    case NOT_OPENED: return "NOT_OPENED";
    case PACKET_TOO_LARGE: return "PACKET_TOO_LARGE";
    case QUEUE_FULL: return "QUEUE_FULL";
    case QUEUE_EMPTY: return "QUEUE_EMPTY";
    case MISSING_ITEM: return "MISSING_ITEM";
    case DLFC_ALREADY_SET: return "DLFC_ALREADY_SET";
    case FAC_ALREADY_SET: return "FAC_ALREADY_SET";
    case SDC_ALREADY_SET: return "SDC_ALREADY_SET";
    case SDCI_ALREADY_SET: return "SDCI_ALREADY_SET";
    case ROBM_ALREADY_SET: return "ROBM_ALREADY_SET";
    case STR_ALREADY_SET: return "STR_ALREADY_SET";
    case TIST_ALREADY_SET: return "TIST_ALREADY_SET";
    case TASK_TABLE_FULL: return "TASK_TABLE_FULL";
    case SEMAPHORE_TABLE_FULL: return "SEMAPHORE_TABLE_FULL";
    default: return "UNKNOWN";
    }
}
