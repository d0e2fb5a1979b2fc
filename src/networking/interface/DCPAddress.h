#pragma once

#include "networking/wire/Outcome.h"

#include <cstddef>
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
// too long for its field is refused rather than cut. HOST is "any" or four
// decimal numbers of 0 to 255 joined by dots, without leading zeros (a
// multicast group is one of these): the socket library would read
// 127.0.0.010 as octal, 127.1 as 127.0.0.1 and 0x7f000001 as hex, and send
// somewhere else than the text says.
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

    // "any", or the strict dotted-decimal form above.
    static bool IsHostForm(const char* apszHost, size_t aiuLength);
    // Texts longer than this are left to the transport, which refuses
    // them with a code of its own.
    static constexpr size_t HOST_SIZE = 15;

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
    // The last Parse failed on the host of a udp address alone.
    bool mbBadHost = false;
};
