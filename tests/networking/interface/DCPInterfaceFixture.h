#pragma once

// What the DCPInterface tests share: loopback ports, TAG packets to send, polling, the fixture.

#include "networking/interface/DCPInterface.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "networking/layers/AFLayer.h"
#include "networking/interface/DCPAddress.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/interface/LayerStack.h"
#include "networking/wire/MDIUnit.h"
#include "networking/layers/PFTLayer.h"
#include "networking/interface/PacketFifo.h"
#include "networking/layers/ReedSolomonCodec.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "networking/transport/UDPIPLayer.h"
#include "support/CapturingSink.h"
#include "support/PacketBytes.h"
#include "support/Recording.h"
#include "rtos/rtemsSemaphore.h"
#include "support/TempDir.h"

namespace dcpinterfacetest {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

inline int64_t MsSince(Clock::time_point aStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - aStart).count();
}

// Polls until the condition holds or the time is up; answers the condition.
inline bool WaitFor(const std::function<bool()>& aCondition, int aiTimeoutMs)
{
    const auto lEnd = Clock::now() + std::chrono::milliseconds(aiTimeoutMs);
    while (!aCondition()) {
        if (Clock::now() > lEnd) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A TAG packet holding the bytes, sendable through an interface.
struct OutPacket {
    explicit OutPacket(const Bytes& aBytes, const char* apszProtocol = "DMDI")
        : packet(static_cast<uint32_t>(aBytes.size()))
    {
        EXPECT_EQ(packet.Append(static_cast<uint32_t>(aBytes.size()), aBytes.data()), SUCCESSFUL);
        packet.SetPayloadProtocol(ProtocolName::Of(apszProtocol));
    }
    TAGPacket packet;
};

// A TAG packet of another protocol: "*ptr" naming it and one item.
inline Bytes MakeTagPacket(const char* apszProtocol, uint8_t aFill)
{
    // Built whole: growing a vector from a short literal trips a false
    // -Warray-bounds of GCC 12.
    const auto P = [apszProtocol](int i) { return static_cast<uint8_t>(apszProtocol[i]); };
    return Bytes{'*', 'p', 't', 'r', 0, 0, 0, 64, P(0), P(1), P(2), P(3),
                 0, 0, 0, 0, 'x', 'x', 'x', 'x', 0, 0, 0, 16, aFill, aFill};
}

// Ports for loopback pairs; a port that is busy is skipped.
inline int NextPort()
{
    // Spread by process, so test programs run side by side rarely meet.
    static int sPort = 20000 + static_cast<int>((getpid() * 211) % 20000);
    return sPort++;
}

// Opens a receiving interface on a free loopback port; answers the port.
inline int OpenReceiverOnLoopback(DCPInterface& aInterface, const char* apszScheme, const char* apszOptions = "")
{
    for (int i = 0; i < 50; ++i) {
        const int lPort = NextPort();
        const std::string lAddress =
            std::string(apszScheme) + "://127.0.0.1:" + std::to_string(lPort) + apszOptions;
        if (aInterface.Open(lAddress.c_str()) == SUCCESSFUL) {
            return lPort;
        }
        aInterface.GetStatus();
    }
    return -1;
}

inline std::string Address(const char* apszScheme, int aPort, const char* apszOptions = "")
{
    // Appended step by step: GCC 12 warns (wrongly) on the chain of +.
    std::string lAddress = apszScheme;
    lAddress += "://127.0.0.1:";
    lAddress += std::to_string(aPort);
    lAddress += apszOptions;
    return lAddress;
}

class DCPInterfaceTest : public ::testing::Test {
protected:
    TempDir cDir;

    std::string Trace() const { return cDir.ReadFile("ERR_SYS.tra"); }
};

// Counts the occurrences of a text.
inline size_t CountOf(const std::string& aText, const std::string& aWhat)
{
    size_t lCount = 0;
    for (size_t p = aText.find(aWhat); p != std::string::npos; p = aText.find(aWhat, p + 1)) {
        ++lCount;
    }
    return lCount;
}

} // namespace dcpinterfacetest
