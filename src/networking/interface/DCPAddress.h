#pragma once

#include "networking/wire/Outcome.h"

#include <cstdint>

// Transports a DCP address can name.
enum : uint32_t {
    DCP_TRANSPORT_UDP = 0,
    DCP_TRANSPORT_FILE = 1,
    DCP_TRANSPORT_TCP = 2,
    DCP_TRANSPORT_SER = 3,
};

// One DCP address string read into its parts. The grammar:
//   dcp.udp[.pft]://HOST:PORT[?OPTIONS]
//   dcp.file[.pft]:NAME:LIMIT:SPARE[?OPTIONS]
// where OPTIONS may begin with "fec=N" (N not 0 turns FEC on) and may hold
// "crc=0" anywhere (CRC off). Every word lands in a fixed-size field; a word
// too long for its field is refused rather than cut.
class DCPAddress {
public:
    // Field sizes, terminator not counted.
    static constexpr uint32_t SCHEME_SIZE = 67;
    static constexpr uint32_t REST_SIZE = 499;
    static constexpr uint32_t OPTIONS_SIZE = 51;
    static constexpr uint32_t NAME_SIZE = 51;

    // Reads apszAddress into this record. Returns SUCCESSFUL, or FAILED with
    // miStatus BAD_ADDRESS or UNSUPPORTED_TRANSPORT. For tcp and ser the
    // rest of the address is not looked at. miTransport is set once the
    // transport word is read, also when a later part fails; the other
    // fields change only on success.
    Outcome Parse(const char* apszAddress);

    uint32_t miTransport = DCP_TRANSPORT_UDP;
    bool mbPft = false;
    bool mbFec = false;
    bool mbCrc = true;
    // Host text (udp) or file name (file).
    char mszName[NAME_SIZE + 1] = {};
    // The options word as written (what follows '?'); empty without one.
    char mszOptions[OPTIONS_SIZE + 1] = {};
    // Port (udp) or record limit (file).
    int32_t miNumber = 0;
    // Second number of a file address; read, not used.
    int32_t miSpare = 0;
    int32_t miStatus = 0;
};
