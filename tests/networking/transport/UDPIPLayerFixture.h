#pragma once

// What the UDPIPLayer tests share: packets, loopback receivers, raw sends, the fixture.

#include "networking/transport/UDPIPLayer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "drmutil/CNameResolutionDaemon.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "support/FreeUdpPort.h"
#include "support/PacketBytes.h"
#include "support/StepTask.h"
#include "support/TempDir.h"

namespace udpiplayertest {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

inline Bytes MakeBytes(const char* apszType, size_t n, uint8_t aiSeed = 0)
{
    Bytes lOut(n);
    for (size_t i = 0; i < n; ++i)
        lOut[i] = uint8_t(aiSeed + 5 * i);
    if (n > 0)
        lOut[0] = uint8_t(apszType[0]);
    if (n > 1)
        lOut[1] = uint8_t(apszType[1]);
    return lOut;
}

// An outgoing packet as the layer above hands it down.
struct OutPacket {
    OutPacket(const Bytes& aBytes, const char* apszProtocol)
        : packet(uint32_t(aBytes.size()))
    {
        EXPECT_EQ(packet.Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
        packet.SetProtocol(ProtocolName::Of(apszProtocol));
    }
    Packet packet;
};

inline Outcome SendBytes(UDPIPLayer& aLayer, const Bytes& aBytes, const char* apszProtocol)
{
    OutPacket lOut(aBytes, apszProtocol);
    return aLayer.Send(&lOut.packet);
}

inline void RegisterTransportTags(UDPIPLayer& aLayer)
{
    EXPECT_EQ(aLayer.RegisterTag("AF"), SUCCESSFUL);
    EXPECT_EQ(aLayer.RegisterTag("PF"), SUCCESSFUL);
}

// Opens a receiving layer on the host at a free port; answers the port, or
// 0 when none could be had.
inline uint32_t OpenReceiver(UDPIPLayer& aLayer, const char* apszHost, uint32_t aiuInterfaceIndex = 0)
{
    RegisterTransportTags(aLayer);
    for (int i = 0; i < 20; ++i) {
        const uint32_t liuPort = uint32_t(FreeUdpPort());
        if (liuPort >= 1024 && aLayer.OpenSocket(UDPIPLayer::DIRECTION_RECEIVE, liuPort, apszHost,
                                                 aiuInterfaceIndex) == SUCCESSFUL)
            return liuPort;
        aLayer.GetStatus();
    }
    return 0;
}

inline Outcome ReceiveWithin(UDPIPLayer& aLayer, Packet& aView, uint32_t aiuTimeoutMs)
{
    uint32_t liuTimeout = aiuTimeoutMs;
    return aLayer.Receive(&aView, &liuTimeout, 0);
}

// A plain socket for what the layers cannot send.
inline void SendRaw(const char* apszHost, uint32_t aiuPort, const Bytes& aBytes)
{
    int liSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_port = htons(uint16_t(aiuPort));
    ::inet_aton(apszHost, &lAddress.sin_addr);
    EXPECT_EQ(::sendto(liSocket, aBytes.data(), aBytes.size(), 0, reinterpret_cast<sockaddr*>(&lAddress),
                       sizeof lAddress),
              ssize_t(aBytes.size()));
    ::close(liSocket);
}

inline std::string BoundAddress(const UDPIPLayer& aLayer)
{
    sockaddr_in lAddress{};
    socklen_t liLength = sizeof lAddress;
    ::getsockname(aLayer.cSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength);
    char lszText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &lAddress.sin_addr, lszText, sizeof lszText);
    return lszText;
}

class UDPIPLayerTest : public ::testing::Test {
protected:
    // Send failures are traced into the current directory.
    TempDir cDir;
};

} // namespace udpiplayertest
