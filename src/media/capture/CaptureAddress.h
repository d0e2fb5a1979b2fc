#pragma once

#include <cstdint>
#include <string>

// Where a tool writes a packet capture of what a UDP destination would
// send. Two forms:
//   dcp.pcap[.pft]:FILE:HOST:PORT[?OPTIONS]   HOST a dotted IPv4 address,
//                                              OPTIONS as for dcp.udp
//   NAME.pcap                                  dcp.pcap.pft to 127.0.0.1:9998
// FILE is everything between the first colon and the two last ones, so it
// may hold colons and blanks; OPTIONS follow the last '?' after the port.
class CaptureAddress {
public:
    static constexpr const char* DEFAULT_HOST = "127.0.0.1";
    static constexpr uint16_t DEFAULT_PORT = 9998;

    // The text has one of the two forms (it may still be malformed).
    static bool Names(const std::string& aText);
    // False with a message in *apError.
    bool Parse(const std::string& aText, std::string* apError);

    std::string mPath;
    std::string mHost;
    uint32_t miuHost = 0; // host order
    uint16_t mwPort = 0;
    bool mbPft = true;
    bool mbFec = false;
    bool mbCrc = true;
    // The UDP address the capture stands for, options and all.
    std::string mUdpAddress;

    // Four decimal parts of 0 to 255, no leading zeros, nothing else.
    static bool ParseDottedQuad(const std::string& aText, uint32_t* apiuAddress);
};
