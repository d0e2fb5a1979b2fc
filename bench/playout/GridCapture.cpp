#include "playout/GridCapture.h"

#include "playout/GridFigures.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
namespace playoutbench {

namespace {

void Put16(std::vector<uint8_t>& aOut, uint16_t aiuValue)
{
    aOut.push_back(static_cast<uint8_t>(aiuValue >> 8));
    aOut.push_back(static_cast<uint8_t>(aiuValue));
}

void Put32Le(FILE* apFile, uint32_t aiuValue)
{
    uint8_t lc[4] = {static_cast<uint8_t>(aiuValue), static_cast<uint8_t>(aiuValue >> 8),
                     static_cast<uint8_t>(aiuValue >> 16), static_cast<uint8_t>(aiuValue >> 24)};
    std::fwrite(lc, 1, 4, apFile);
}

} // namespace

// A pcap file of the datagrams as Ethernet frames on lo (zero addresses)
// to 127.0.0.1:aiuPort, the k-th at k periods exactly.
bool WriteGridCapture(const char* apszPath, const std::vector<Datagram>& aDatagrams, uint16_t aiuPort)
{
    FILE* lpFile = std::fopen(apszPath, "wb");
    if (lpFile == nullptr) {
        return false;
    }
    Put32Le(lpFile, 0xa1b2c3d4);
    Put32Le(lpFile, 2 | (4u << 16)); // version 2.4
    Put32Le(lpFile, 0);
    Put32Le(lpFile, 0);
    Put32Le(lpFile, 65535);
    Put32Le(lpFile, 1); // Ethernet
    uint64_t liuMicros = 1000000;
    for (const Datagram& lDatagram : aDatagrams) {
        std::vector<uint8_t> lFrame(12, 0);
        Put16(lFrame, 0x0800);
        const size_t liuIpStart = lFrame.size();
        const uint16_t liuIpLength = static_cast<uint16_t>(20 + 8 + lDatagram.mBytes.size());
        lFrame.push_back(0x45);
        lFrame.push_back(0);
        Put16(lFrame, liuIpLength);
        Put16(lFrame, 0);
        Put16(lFrame, 0x4000); // don't fragment
        lFrame.push_back(64);
        lFrame.push_back(17);
        Put16(lFrame, 0); // checksum, below
        for (int i = 0; i < 2; ++i) {
            lFrame.insert(lFrame.end(), {127, 0, 0, 1});
        }
        uint32_t liuSum = 0;
        for (size_t i = 0; i < 20; i += 2) {
            liuSum += static_cast<uint32_t>(lFrame[liuIpStart + i] << 8 | lFrame[liuIpStart + i + 1]);
        }
        while (liuSum >> 16) {
            liuSum = (liuSum & 0xFFFF) + (liuSum >> 16);
        }
        lFrame[liuIpStart + 10] = static_cast<uint8_t>(~liuSum >> 8);
        lFrame[liuIpStart + 11] = static_cast<uint8_t>(~liuSum);
        Put16(lFrame, 40000);
        Put16(lFrame, aiuPort);
        Put16(lFrame, static_cast<uint16_t>(8 + lDatagram.mBytes.size()));
        Put16(lFrame, 0); // no UDP checksum
        lFrame.insert(lFrame.end(), lDatagram.mBytes.begin(), lDatagram.mBytes.end());
        Put32Le(lpFile, static_cast<uint32_t>(liuMicros / 1000000));
        Put32Le(lpFile, static_cast<uint32_t>(liuMicros % 1000000));
        Put32Le(lpFile, static_cast<uint32_t>(lFrame.size()));
        Put32Le(lpFile, static_cast<uint32_t>(lFrame.size()));
        std::fwrite(lFrame.data(), 1, lFrame.size(), lpFile);
        liuMicros += static_cast<uint64_t>(kPeriodNs / 1000);
    }
    return std::fclose(lpFile) == 0;
}

} // namespace playoutbench
