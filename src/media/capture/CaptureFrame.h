#pragma once

#include "host/CaptureFile.h"

#include <cstdint>

// One captured frame taken apart down to its UDP payload (IPv4), and the
// frame built around a datagram for writing: the link, IP and UDP headers of
// what a capture holds.
class CaptureFrame {
public:
    static constexpr uint32_t ETHERNET_HEADER = 14;
    static constexpr uint32_t IP_HEADER = 20;
    static constexpr uint32_t UDP_HEADER = 8;
    // What Build puts before the payload.
    static constexpr uint32_t FRAME_OVERHEAD = ETHERNET_HEADER + IP_HEADER + UDP_HEADER;

    struct Datagram {
        uint32_t miuSource = 0;      // IPv4 addresses, host order
        uint32_t miuDestination = 0;
        uint16_t mwSourcePort = 0;
        uint16_t mwDestinationPort = 0;
        const uint8_t* mpPayload = nullptr; // into the frame given
        uint32_t miuLength = 0;
    };

    enum class Kind {
        UDP,      // a whole datagram: every field of Datagram set
        CUT,      // a UDP datagram not all in the capture, with a length its
                  // IP packet cannot hold, or in an IP packet longer than
                  // the frame: ports and addresses set
        FRAGMENT, // a piece of a fragmented IPv4 packet
        OTHER,    // not IPv4 UDP, or too short to tell
    };

    // aiuCaptured bytes of a frame of the given link type.
    static Kind Parse(CaptureFile::Link aeLink, const uint8_t* apFrame, uint32_t aiuCaptured, Datagram* apDatagram);

    // Writes an Ethernet frame with IPv4 and UDP headers (checksums
    // included) around aDatagram's payload into apOut, which holds
    // FRAME_OVERHEAD + the payload's length; answers the frame's length.
    // A multicast destination gets its group's Ethernet address and a time
    // to live of 1, as a sender's default; addresses are 0 otherwise, as on
    // a loopback interface.
    static uint32_t Build(const Datagram& aDatagram, uint16_t awIdentification, uint8_t* apOut);
};
