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

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

int64_t MsSince(Clock::time_point aStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - aStart).count();
}

// Polls until the condition holds or the time is up; answers the condition.
bool WaitFor(const std::function<bool()>& aCondition, int aiTimeoutMs)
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
        packet.cPayloadProtocol.Assign(apszProtocol);
    }
    TAGPacket packet;
};

// A TAG packet of another protocol: "*ptr" naming it and one item.
Bytes MakeTagPacket(const char* apszProtocol, uint8_t aFill)
{
    // Built whole: growing a vector from a short literal trips a false
    // -Warray-bounds of GCC 12.
    const auto P = [apszProtocol](int i) { return static_cast<uint8_t>(apszProtocol[i]); };
    return Bytes{'*', 'p', 't', 'r', 0, 0, 0, 64, P(0), P(1), P(2), P(3),
                 0, 0, 0, 0, 'x', 'x', 'x', 'x', 0, 0, 0, 16, aFill, aFill};
}

// Ports for loopback pairs; a port that is busy is skipped.
int NextPort()
{
    // Spread by process, so test programs run side by side rarely meet.
    static int sPort = 20000 + static_cast<int>((getpid() * 211) % 20000);
    return sPort++;
}

// Opens a receiving interface on a free loopback port; answers the port.
int OpenReceiverOnLoopback(DCPInterface& aInterface, const char* apszScheme, const char* apszOptions = "")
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

std::string Address(const char* apszScheme, int aPort, const char* apszOptions = "")
{
    return std::string(apszScheme) + "://127.0.0.1:" + std::to_string(aPort) + apszOptions;
}

class DCPInterfaceTest : public ::testing::Test {
protected:
    TempDir cDir;

    std::string Trace() const { return cDir.ReadFile("ERR_SYS.tra"); }
};

// ---------------------------------------------------------------- stacks

// The layers and their settings are the builder's (StackBuilderTest); the
// interface keeps the stack it built and sits on its top.
TEST_F(DCPInterfaceTest, OpenLinksTheInterfaceOverTheStackTheAddressNames)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    struct Case {
        const char* address; // %d: a loopback port, %s: a file
        uint32_t direction;
        uint32_t transport;
        uint32_t maxPacketSize;
    };
    const Case kCases[] = {
        // Fragmenting PFT: 15000 - 12 of AF; without fragmentation the
        // transport's limit comes through, less the PFT and AF headers.
        {"dcp.udp.pft://127.0.0.1:%d?fec=1", 1, DCP_TRANSPORT_UDP, 14988},
        {"dcp.udp://127.0.0.1:%d", 1, DCP_TRANSPORT_UDP, 1472 - 14 - 12},
        {"dcp.udp.pft://127.0.0.1:%d", 0, DCP_TRANSPORT_UDP, 14988},
        {"dcp.file.pft:%s:0:0", 0, DCP_TRANSPORT_FILE, 14988},
        {"dcp.file:%s:5:0?crc=0", 1, DCP_TRANSPORT_FILE, 4968 - 18 - 12},
    };
    for (const Case& c : kCases) {
        char lszAddress[128];
        DCPInterface lInterface(c.direction);
        Outcome lOpened = FAILED;
        // A receiving socket needs a port nobody else has bound.
        for (int lTry = 0; lTry < 50 && lOpened != SUCCESSFUL; ++lTry) {
            if (std::strstr(c.address, "%d") != nullptr) {
                std::snprintf(lszAddress, sizeof lszAddress, c.address, NextPort());
            } else {
                // A sending file interface records into its own file.
                std::snprintf(lszAddress, sizeof lszAddress, c.address, c.direction == 1 ? "out.mdi" : "rec.mdi");
            }
            lOpened = lInterface.Open(lszAddress);
        }
        SCOPED_TRACE(lszAddress);
        ASSERT_EQ(lOpened, SUCCESSFUL) << lInterface.GetStatus();
        EXPECT_EQ(lInterface.cState, 1u);
        EXPECT_EQ(lInterface.cTransport, c.transport);
        ASSERT_TRUE(lInterface.cStack);
        EXPECT_EQ(lInterface.cStack->IsFile(), c.transport == DCP_TRANSPORT_FILE);
        EXPECT_EQ(lInterface.cLowerLayer, &lInterface.cStack->Top());
        EXPECT_EQ(lInterface.cLowerLayer, lInterface.cStack->cAFLayer.get());
        // The interface gets its own tags when protocols are enabled.
        EXPECT_EQ(lInterface.cTagCount, 0);
        EXPECT_EQ(lInterface.cMaxPacketSize, c.maxPacketSize);
        EXPECT_EQ(lInterface.cHeaderSize, 0u);
        EXPECT_EQ(lInterface.GetStatus(), 0);

        lInterface.Stop();
        EXPECT_EQ(lInterface.cState, 0u);
        EXPECT_FALSE(lInterface.cStack);
        EXPECT_EQ(lInterface.cLowerLayer, nullptr);
    }
    // Stopping an interface that never ran is no fault.
    EXPECT_EQ(Trace(), "");
}

TEST_F(DCPInterfaceTest, FailedOpenLeavesNoLayerAndTheCode)
{
    const std::string kLongHost = "dcp.udp://1234567890123456:5000"; // 16 characters
    struct Case {
        std::string address;
        uint32_t direction;
        int32_t status;
        uint32_t transport; // named by the scheme, also when Open fails later
    };
    const Case kCases[] = {
        {"dcp.udp.pft:127.0.0.1:5000", 1, BAD_ADDRESS, DCP_TRANSPORT_UDP},
        {"dcp.udp.xyz://127.0.0.1:5000", 1, BAD_ADDRESS, DCP_TRANSPORT_UDP},
        {"dcp.file.pft:" + std::string(52, 'f') + ":0:0", 0, BAD_ADDRESS, DCP_TRANSPORT_FILE},
        {"dcp.file.pft:rec.mdi:0", 0, BAD_ADDRESS, DCP_TRANSPORT_FILE},
        {"dcp.tcp.pft://127.0.0.1:5000", 1, UNSUPPORTED_TRANSPORT, DCP_TRANSPORT_TCP},
        {"dcp.ser:/dev/ttyS0:9600", 0, UNSUPPORTED_TRANSPORT, DCP_TRANSPORT_SER},
        {"dcp.udp.pft://127.0.0.1:1023", 1, BAD_PORT, DCP_TRANSPORT_UDP},
        {"dcp.udp.pft://127.0.0.1:-1", 1, BAD_PORT, DCP_TRANSPORT_UDP},
        // 65536 + 5000 would reach the socket as port 5000.
        {"dcp.udp.pft://127.0.0.1:70536", 1, BAD_PORT, DCP_TRANSPORT_UDP},
        {kLongHost, 1, BAD_HOST, DCP_TRANSPORT_UDP},
        {"dcp.file.pft:missing.mdi:0:0", 0, FILE_OPEN_FAILED, DCP_TRANSPORT_FILE},
        {"dcp.file.pft:nodir/out.mdi:5:0", 1, FILE_OPEN_FAILED, DCP_TRANSPORT_FILE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        DCPInterface lInterface(c.direction);
        testing::internal::CaptureStdout();
        EXPECT_EQ(lInterface.Open(c.address.c_str()), FAILED);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(lInterface.GetStatus(), c.status);
        EXPECT_EQ(lInterface.GetStatus(), 0);
        EXPECT_EQ(lInterface.cTransport, c.transport);
        EXPECT_EQ(lInterface.cState, 0u);
        EXPECT_FALSE(lInterface.cStack);
        EXPECT_EQ(lInterface.cLowerLayer, nullptr);
        EXPECT_EQ(lInterface.Start(), FAILED);
        EXPECT_EQ(lInterface.GetStatus(), 0);
    }
}

TEST_F(DCPInterfaceTest, EveryInterfaceTakesOneNumberAndTheNamesFollowIt)
{
    const uint32_t lFirst = DCPInterface::sinDCPInterface.load();
    {
        DCPInterface a(0);
        DCPInterface b(1);
        EXPECT_EQ(a.Open("dcp.tcp://127.0.0.1:5000"), FAILED); // a failed open still used its number
        EXPECT_EQ(DCPInterface::sinDCPInterface.load(), lFirst + 2);
        EXPECT_EQ(a.GetTask().cNameText[3], static_cast<char>('0' + static_cast<uint8_t>(lFirst)));
        EXPECT_EQ(b.GetTask().cNameText[3], static_cast<char>('0' + static_cast<uint8_t>(lFirst + 1)));
        EXPECT_EQ(std::string(a.GetTask().cNameText, 3), "DCT");
        EXPECT_EQ(std::string(a.ciSemaphore->cNameText, 3), "DCS");
        EXPECT_EQ(a.ciSemaphore->cNameText[3], a.GetTask().cNameText[3]);
    }
    EXPECT_EQ(Trace(), "");

    DCPInterface::sinDCPInterface = 255;
    { DCPInterface lInterface(0); }
    EXPECT_NE(Trace().find("Assertion (sinDCPInterface < 255) in file \"DCPInterface.cpp\""), std::string::npos)
        << Trace();
    EXPECT_EQ(DCPInterface::sinDCPInterface.load(), 256u);
    DCPInterface::sinDCPInterface = lFirst + 3;
}

// ------------------------------------------------------ send and receive

// Units travel a sending interface, loopback UDP and a receiving interface
// unchanged and in order, with and without fragmentation and FEC.
TEST_F(DCPInterfaceTest, LoopbackPairCarriesUnitsInOrder)
{
    struct Case {
        const char* scheme;
        const char* options;
        size_t streamBytes;
    };
    const Case kCases[] = {
        {"dcp.udp.pft", "", 64},
        {"dcp.udp.pft", "", 4000}, // several fragments per unit
        {"dcp.udp.pft", "?fec=1", 3000},
        {"dcp.udp", "?crc=0", 200}, // bare AF packets
    };
    // Received by the interface's task, or pulled up in the caller's thread
    // by an interface that was not started.
    for (const Case& c : kCases)
    for (bool lbHere : {false, true}) {
        SCOPED_TRACE(std::string(c.scheme) + c.options + " " + std::to_string(c.streamBytes) +
                     (lbHere ? " here" : " task"));
        DRMNetworkInterface lReceiver(0, 6000);
        const int lPort = OpenReceiverOnLoopback(lReceiver, c.scheme, c.options);
        ASSERT_GT(lPort, 0);
        DRMNetworkInterface lSender(1, 6000);
        ASSERT_EQ(lSender.Open(Address(c.scheme, lPort, c.options).c_str()), SUCCESSFUL) << lSender.GetStatus();
        ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lReceiver.EnableMCI(), SUCCESSFUL);
        ASSERT_EQ(lSender.EnableMCI(), SUCCESSFUL);
        if (!lbHere) {
            ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
            EXPECT_EQ(lReceiver.cState, 2u);
        }
        ASSERT_EQ(lSender.Start(), SUCCESSFUL);

        const auto lUnits = MakeMdiUnits(5, 0, 100, {}, 1, c.streamBytes);
        for (size_t i = 0; i < lUnits.size(); ++i) {
            const Bytes& lUnit = lUnits[i];
            OutPacket lOut(lUnit);
            EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
            // The caller keeps its packet untouched.
            EXPECT_EQ(PacketBytes(lOut.packet), lUnit);
            // A packet of the other protocol among them goes to its FIFO.
            if (i == 2) {
                OutPacket lControl(MakeTagPacket("DMCI", 7), "DMCI");
                EXPECT_EQ(lSender.Send(&lControl.packet), SUCCESSFUL);
            }
        }
        MDIUnit lIn(0, 0, 0);
        for (const Bytes& lUnit : lUnits) {
            if (lbHere) {
                uint32_t liuTimeout = 5000;
                ASSERT_EQ(lReceiver.ReceiveHere(&lIn, &liuTimeout, lReceiver.cMDIIndex), SUCCESSFUL);
            } else {
                ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
            }
            EXPECT_EQ(PacketBytes(lIn), lUnit);
            EXPECT_STREQ(lIn.cPayloadProtocol.Text(), "DMDI");
            EXPECT_EQ(lIn.Parse(), SUCCESSFUL);
        }
        Packet lControl;
        ASSERT_EQ(lReceiver.ReceiveMCI(&lControl), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lControl), MakeTagPacket("DMCI", 7));
        if (lbHere) {
            // Nothing more: the wait lasts its time-out.
            uint32_t liuTimeout = 200;
            const auto lStart = Clock::now();
            testing::internal::CaptureStdout();
            EXPECT_EQ(lReceiver.ReceiveHere(&lIn, &liuTimeout, lReceiver.cMDIIndex), TIME_OUT);
            testing::internal::GetCapturedStdout();
            EXPECT_GE(MsSince(lStart), 200);
            // Once started, the task receives: pulling beside it would split
            // the stream between two readers.
            ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
            liuTimeout = 10;
            EXPECT_EQ(lReceiver.ReceiveHere(&lIn, &liuTimeout, lReceiver.cMDIIndex), FAILED);
            EXPECT_EQ(lReceiver.GetStatus(), NOT_OPENED);
        }
        EXPECT_EQ(lSender.GetStatus(), 0);
        EXPECT_EQ(lReceiver.GetStatus(), 0);
        EXPECT_GT(lSender.GetSentByteCount(), 5 * c.streamBytes);
        EXPECT_EQ(lSender.GetSentByteCount(), 0u); // read and cleared
        EXPECT_GT(lReceiver.GetReceivedByteCount(), 5 * c.streamBytes);
        lSender.Stop();
        lReceiver.Stop();
    }
}

// A recording made by a sending file interface plays back through a
// receiving one, in a loop, every pass whole.
TEST_F(DCPInterfaceTest, FileInterfacesRecordAndPlayBack)
{
    // More units than the queue holds (10), each waiting only for room, and
    // the recorder stopped as soon as the task says it is done with them:
    // every unit must be in the file, with no pause anywhere.
    const auto lUnits = MakeMdiUnits(45, 0, 7, {}, 1, 2500);
    {
        DRMNetworkInterface lRecorder(1, 0);
        ASSERT_EQ(lRecorder.Open("dcp.file.pft:rec.mdi:100:0"), SUCCESSFUL);
        ASSERT_EQ(lRecorder.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lRecorder.Start(), SUCCESSFUL);
        for (const Bytes& lUnit : lUnits) {
            OutPacket lOut(lUnit);
            ASSERT_EQ(lRecorder.cSendFifo->WaitForRoom(10000), SUCCESSFUL);
            EXPECT_EQ(lRecorder.Send(&lOut.packet), SUCCESSFUL);
        }
        ASSERT_EQ(lRecorder.WaitSendsDone(10000), SUCCESSFUL);
        EXPECT_EQ(lRecorder.GetSentPacketCount(), lUnits.size());
        lRecorder.Stop();
        EXPECT_EQ(lRecorder.GetStatus(), 0);
    }
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    MDIUnit lIn(0, 0, 0);
    for (const Bytes& lUnit : lUnits) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        ASSERT_EQ(PacketBytes(lIn), lUnit);
    }
    // The second pass starts again with the first unit.
    for (const Bytes& lUnit : lUnits) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lUnit);
    }
    lPlayer.Stop();
}

TEST_F(DCPInterfaceTest, ShortRecordingLoopsWithoutLosingAUnit)
{
    // Few units: at the loop the first packet lies only a few positions
    // behind the expected one, close enough to look like a late duplicate.
    struct Case {
        uint32_t units;
        uint32_t streamBytes; // 3000 bytes need several fragments
    };
    for (const Case c : {Case{1, 64}, Case{3, 64}, Case{6, 64}, Case{4, 3000}}) {
        SCOPED_TRACE(c.units);
        const auto lUnits = MakeMdiUnits(c.units, 0, 0, {}, 1, c.streamBytes);
        ASSERT_TRUE(WriteRecording("short.mdi", lUnits));
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file.pft:short.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        MDIUnit lIn(0, 0, 0);
        for (int liPass = 0; liPass < 3; ++liPass) {
            for (const Bytes& lUnit : lUnits) {
                ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
                EXPECT_EQ(PacketBytes(lIn), lUnit) << "pass " << liPass;
            }
        }
        lPlayer.Stop();
    }
}

TEST_F(DCPInterfaceTest, EachReceiveReleasesThePreviousOne)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    MDIUnit lFirst(0, 0, 0);
    MDIUnit lSecond(0, 0, 0);
    ASSERT_EQ(lPlayer.ReceiveMDI(&lFirst), SUCCESSFUL);
    const Packet* lHeld = lPlayer.cHeldPacket.get();
    EXPECT_EQ(lFirst.cBuffer, lHeld->cBuffer); // a view, not a copy
    EXPECT_EQ(lFirst.OwnsBuffer(), false);
    ASSERT_EQ(lPlayer.ReceiveMDI(&lSecond), SUCCESSFUL);
    EXPECT_EQ(lSecond.cBuffer, lPlayer.cHeldPacket->cBuffer);
    EXPECT_NE(lSecond.cBuffer, lFirst.cBuffer);
    lPlayer.Stop();
}

// --------------------------------------------------------------- status

TEST_F(DCPInterfaceTest, FailuresInTheSendingStackReachTheInterfaceStatus)
{
    // The record limit ends the file: the file layer's code climbs through
    // PFT and AF to the interface.
    {
        DRMNetworkInterface lRecorder(1, 0);
        ASSERT_EQ(lRecorder.Open("dcp.file.pft:limit.mdi:3:0"), SUCCESSFUL);
        ASSERT_EQ(lRecorder.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lRecorder.Start(), SUCCESSFUL);
        for (const Bytes& lUnit : MakeMdiUnits(5)) {
            OutPacket lOut(lUnit);
            EXPECT_EQ(lRecorder.Send(&lOut.packet), SUCCESSFUL);
        }
        int32_t liStatus = 0;
        EXPECT_TRUE(WaitFor([&] { return (liStatus = lRecorder.GetStatus()) != 0; }, 10000));
        EXPECT_EQ(liStatus, END_OF_FILE);
        EXPECT_EQ(lRecorder.cStack->cAFLayer->cStatus.load(), 0); // taken from below, read once
        lRecorder.Stop();
    }

    DRMNetworkInterface lReceiver(0, 6000);
    const int lPort = OpenReceiverOnLoopback(lReceiver, "dcp.udp");
    ASSERT_GT(lPort, 0);
    ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
    DRMNetworkInterface lSender(1, 0);
    ASSERT_EQ(lSender.Open(Address("dcp.udp", lPort).c_str()), SUCCESSFUL);
    ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lSender.Start(), SUCCESSFUL);

    // Too large for the unfragmented stack: the interface notes it, passes
    // the packet on, and the AF layer's refusal is the code that stays.
    {
        OutPacket lOut(MakeMdiUnit(1, 0, {}, 1, 2000));
        ASSERT_GT(lOut.packet.GetSize(), lSender.cMaxPacketSize);
        EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
        int32_t liStatus = 0;
        EXPECT_TRUE(WaitFor([&] { return (liStatus = lSender.GetStatus()) != 0; }, 5000));
        EXPECT_EQ(liStatus, PACKET_TOO_LARGE);
    }
    // A protocol the interface does not carry is noted and still sent; the
    // receiver drops it with its message.
    {
        testing::internal::CaptureStdout();
        OutPacket lOut(MakeTagPacket("DSDI", 1), "DSDI");
        EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
        int32_t liStatus = 0;
        EXPECT_TRUE(WaitFor([&] { return (liStatus = lSender.GetStatus()) != 0; }, 5000));
        EXPECT_EQ(liStatus, TAG_NOT_REGISTERED);
        // A unit after it still arrives, so the dropped one was handled.
        const Bytes lUnit = MakeMdiUnit(2, 0);
        OutPacket lNext(lUnit);
        EXPECT_EQ(lSender.Send(&lNext.packet), SUCCESSFUL);
        MDIUnit lIn(0, 0, 0);
        ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lUnit);
        const std::string lOutput = testing::internal::GetCapturedStdout();
        EXPECT_NE(lOutput.find("DCPInterface::body IsThisTagRegistered == false\n"), std::string::npos) << lOutput;
    }
    lSender.Stop();
    lReceiver.Stop();
}

TEST_F(DCPInterfaceTest, SendOnAFullQueueDropsTheCopyAndTracesIt)
{
    DRMNetworkInterface lSender(1, 0);
    ASSERT_EQ(lSender.Open("dcp.file.pft:out.mdi:100:0"), SUCCESSFUL);
    ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
    // Not started: nothing takes from the queue.
    for (uint32_t i = 0; i < DCPInterface::FIFO_CAPACITY; ++i) {
        OutPacket lOut(MakeMdiUnit(i, 0));
        EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
    }
    EXPECT_EQ(Trace(), "");
    OutPacket lOut(MakeMdiUnit(99, 0));
    EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
    EXPECT_EQ(lSender.cSendFifo->GetCount(), DCPInterface::FIFO_CAPACITY);
    EXPECT_NE(Trace().find("Assertion (liuResult == SUCCESSFUL) in file \"DCPInterface.cpp\""), std::string::npos)
        << Trace();
    EXPECT_EQ(lSender.GetStatus(), 0);
}

// ------------------------------------------------------ pacing and FIFOs

// The file is read without pause while fewer than 9 units wait, so the FIFO
// fills to 10 at once; then each read waits 1600 ms, and a unit read into a
// full FIFO is dropped with a message.
TEST_F(DCPInterfaceTest, FileReadingPausesWhenTheQueueFills)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(30)));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 10; }, 1000));
    const auto lFull = Clock::now();
    std::string lOutput;
    EXPECT_TRUE(WaitFor(
        [&] {
            lOutput += testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            return lOutput.find("DCP Interface Overflow\n") != std::string::npos;
        },
        8000));
    // The pause began just before the tenth unit was seen.
    EXPECT_GE(MsSince(lFull), 1600 - 50);
    EXPECT_LT(MsSince(lFull), 1600 * 4);
    EXPECT_EQ(lOutput, "DCP Interface Overflow\n");
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 10u);

    // A consumer taking units makes room: the reads go on, paced.
    MDIUnit lIn(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
    }
    EXPECT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) == 10; }, 1600 * 4));
    lPlayer.Stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 10u); // FIFOs live until destruction

    // FlushMDI empties what waits.
    EXPECT_EQ(lPlayer.FlushMDI(), 0u);
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
}

// Counts the occurrences of a text.
size_t CountOf(const std::string& aText, const std::string& aWhat)
{
    size_t lCount = 0;
    for (size_t p = aText.find(aWhat); p != std::string::npos; p = aText.find(aWhat, p + 1)) {
        ++lCount;
    }
    return lCount;
}

// A file read that fails is tried again after 800 ms, silently; one that
// ends in a cut-off record (time-out) says so and also waits 800 ms.
TEST_F(DCPInterfaceTest, FileReadFailuresAreRetriedAfterAPause)
{
    {
        // Too short to hold a record: every read fails in the file layer.
        std::FILE* lFile = std::fopen("short.mdi", "wb");
        ASSERT_NE(lFile, nullptr);
        std::fwrite(std::string(31, 'x').data(), 1, 31, lFile);
        std::fclose(lFile);
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file:short.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        testing::internal::CaptureStdout();
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        lPlayer.Stop();
        const std::string lOutput = testing::internal::GetCapturedStdout();
        const size_t lReads = CountOf(lOutput, "MDI File is too short (31).\n");
        EXPECT_LE(lReads, 3u) << lOutput; // at 0, 800 and 1600 ms at the most
        EXPECT_GE(lReads, 2u) << lOutput;
        EXPECT_EQ(lOutput.find("DCPInterface::body"), std::string::npos) << lOutput;
    }
    {
        // Four whole records and a fifth cut inside its packet.
        ASSERT_TRUE(WriteRecording("cut.mdi", MakeMdiUnits(5), false));
        std::string lImage = cDir.ReadFile("cut.mdi");
        const size_t lRecord = lImage.size() / 5;
        lImage.resize(4 * lRecord + 32 + 5);
        std::FILE* lFile = std::fopen("cut.mdi", "wb");
        ASSERT_NE(lFile, nullptr);
        std::fwrite(lImage.data(), 1, lImage.size(), lFile);
        std::fclose(lFile);

        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file:cut.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        testing::internal::CaptureStdout();
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(0) >= 4; }, 1000));
        const auto lFour = Clock::now();
        ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(0) >= 5; }, 4000));
        EXPECT_GE(MsSince(lFour), 800 - 50);
        lPlayer.Stop();
        const std::string lOutput = testing::internal::GetCapturedStdout();
        // Once per pass: the second pass may already have run into it.
        const size_t lTimeOuts = CountOf(lOutput, "DCPInterface::body TIME_OUT\n");
        EXPECT_GE(lTimeOuts, 1u);
        EXPECT_EQ(lOutput.size(), lTimeOuts * std::strlen("DCPInterface::body TIME_OUT\n")) << lOutput;
        // The file starts again from the top.
        MDIUnit lIn(0, 0, 0);
        const auto lUnits = MakeMdiUnits(5);
        for (size_t i = 0; i < 5; ++i) {
            ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
            EXPECT_EQ(PacketBytes(lIn), lUnits[i % 4]);
        }
    }
}

// The receiving task drops what it cannot file, each with its message. A
// packet without "*ptr" goes under the name the last "*ptr" left in the
// task's buffer: dropped on the first pass (nothing yet), filed as DMDI on
// the next, after the last unit of the file named it.
TEST_F(DCPInterfaceTest, ReceivingTaskDropsWhatItCannotFile)
{
    const Bytes lNoPointer = {'x', 'x', 'x', 'x', 0, 0, 0, 16, 1, 2};
    const Bytes lNoPointerToo = {'x', 'x', 'x', 'x', 0, 0, 0, 16, 3, 4};
    const Bytes lCutItem = {'x', 'x', 'x', 'x', 0, 0, 0, 64, 5, 6}; // 8 value bytes announced, 2 there
    const Bytes lUnit1 = MakeMdiUnit(1, 0);
    const Bytes lUnit2 = MakeMdiUnit(2, 1);
    ASSERT_TRUE(
        WriteRecording("drops.mdi", {lNoPointer, lUnit1, lNoPointerToo, lCutItem, MakeTagPacket("DSDI", 9), lUnit2},
                       false));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file:drops.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    // Ten filed, then the task pauses 1600 ms before its next read.
    ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 10; }, 2000));
    lPlayer.Stop();
    const std::string lOutput = testing::internal::GetCapturedStdout();
    const std::string kUnknown = "DCPInterface::body IsThisTagRegistered == false\n";
    const std::string kParse = "DCPInterface::body Parse() == FAILED\n";
    // Pass 1: the packet without "*ptr", the cut one, DSDI; pass 2: the cut
    // one and DSDI; pass 3 stops after three packets.
    EXPECT_EQ(lOutput, kUnknown + kParse + kUnknown + kParse + kUnknown);
    const Bytes kFiled[] = {lUnit1, lNoPointerToo, lUnit2, lNoPointer, lUnit1,
                            lNoPointerToo, lUnit2, lNoPointer, lUnit1, lNoPointerToo};
    MDIUnit lIn(0, 0, 0);
    for (const Bytes& lExpected : kFiled) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lExpected);
    }
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
}

// Before Start the caller's thread runs the task's own loop: the protocol
// name a unit without "*ptr" inherits, the messages of what is dropped and
// the place in the file carry over to the task when it takes over.
TEST_F(DCPInterfaceTest, PassesBeforeStartAreTheTasksOwnLoop)
{
    const Bytes lNoPointer = {'x', 'x', 'x', 'x', 0, 0, 0, 16, 1, 2};
    const Bytes lCutItem = {'x', 'x', 'x', 'x', 0, 0, 0, 64, 5, 6};
    const Bytes lUnit1 = MakeMdiUnit(1, 0);
    const Bytes lUnit2 = MakeMdiUnit(2, 1);
    ASSERT_TRUE(WriteRecording("ahead.mdi", {lUnit1, lNoPointer, lCutItem, MakeTagPacket("DSDI", 9), lUnit2}, false));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file:ahead.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    MDIUnit lIn(0, 0, 0);
    ASSERT_TRUE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
    EXPECT_EQ(PacketBytes(lIn), lUnit1);
    ASSERT_TRUE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
    EXPECT_EQ(PacketBytes(lIn), lNoPointer);
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
    // The cut item ends the caller's part.
    EXPECT_FALSE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
    EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    EXPECT_FALSE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
    ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 10; }, 2000));
    lPlayer.Stop();
    const std::string lOutput = testing::internal::GetCapturedStdout();
    const std::string kUnknown = "DCPInterface::body IsThisTagRegistered == false\n";
    const std::string kParse = "DCPInterface::body Parse() == FAILED\n";
    // The caller: the cut item; the task: DSDI, then three more passes.
    EXPECT_EQ(lOutput, kParse + kUnknown + kParse + kUnknown + kParse + kUnknown + kParse + kUnknown);
    const Bytes kFiled[] = {lUnit2, lUnit1, lNoPointer, lUnit2, lUnit1, lNoPointer, lUnit2, lUnit1, lNoPointer, lUnit2};
    for (const Bytes& lExpected : kFiled) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lExpected);
    }
}

// A recording that gives no unit at once leaves it to the task after one
// pass, with that pass's message only; a failed read keeps the task's pause
// before the next one.
TEST_F(DCPInterfaceTest, BrokenRecordingsGoToTheTaskAfterOnePass)
{
    std::FILE* lFile = std::fopen("short.mdi", "wb");
    ASSERT_NE(lFile, nullptr);
    std::fwrite(std::string(31, 'x').data(), 1, 31, lFile);
    std::fclose(lFile);
    ASSERT_TRUE(WriteRecording("other.mdi", {MakeTagPacket("DSDI", 9)}, false));
    struct Case {
        const char* mpszAddress;
        const char* mpszMessage;
        bool mbPauses;
    } const kCases[] = {
        {"dcp.file:short.mdi:0:0", "MDI File is too short (31).\n", true},
        {"dcp.file:other.mdi:0:0", "DCPInterface::body IsThisTagRegistered == false\n", false},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(lCase.mpszAddress);
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open(lCase.mpszAddress), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        testing::internal::CaptureStdout();
        MDIUnit lIn(0, 0, 0);
        EXPECT_FALSE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
        if (lCase.mbPauses) {
            // The pause is due: no second read in the caller's thread.
            EXPECT_FALSE(lPlayer.ReceiveBeforeStart(&lIn, lPlayer.cMDIIndex));
        }
        const std::string lOutput = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lOutput, lCase.mpszMessage);
        if (lCase.mbPauses) {
            testing::internal::CaptureStdout();
            ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const std::string lEarly = testing::internal::GetCapturedStdout();
            EXPECT_EQ(lEarly, "");
        }
        lPlayer.Stop();
    }
}

// On UDP a failed read is reported with the code the stack left (two blanks
// before "Error") and the task reads on at once.
TEST_F(DCPInterfaceTest, FailedUdpReadIsReportedAndReadingGoesOn)
{
    DRMNetworkInterface lReceiver(0, 6000);
    const int lPort = OpenReceiverOnLoopback(lReceiver, "dcp.udp");
    ASSERT_GT(lPort, 0);
    ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);

    const int lSocket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(lSocket, 0);
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_port = htons(static_cast<uint16_t>(lPort));
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<uint8_t> lOversized(1500, 'A'); // longer than a datagram may be
    ASSERT_EQ(sendto(lSocket, lOversized.data(), lOversized.size(), 0, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo),
              static_cast<ssize_t>(lOversized.size()));
    // A unit right after it still arrives within the time-out.
    DRMNetworkInterface lSender(1, 0);
    ASSERT_EQ(lSender.Open(Address("dcp.udp", lPort).c_str()), SUCCESSFUL);
    ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lSender.Start(), SUCCESSFUL);
    const Bytes lUnit = MakeMdiUnit(3, 0);
    OutPacket lOut(lUnit);
    EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
    MDIUnit lIn(0, 0, 0);
    const auto lStart = Clock::now();
    ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
    EXPECT_LT(MsSince(lStart), 3000);
    EXPECT_EQ(PacketBytes(lIn), lUnit);
    lSender.Stop();
    lReceiver.Stop();
    close(lSocket);
    const std::string lOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lOutput, "receive from socket failed. Error: 90DCPInterface::body  Error " +
                           std::to_string(RECEIVE_FAILED) + "\n");
    EXPECT_EQ(lReceiver.GetStatus(), 0); // the stack's code, not the interface's
}

// ------------------------------------------------------------------ stop

// Stop parks the task wherever it waits (socket receive, queue take, file
// pause), well before that wait would end, and the stack can be freed.
TEST_F(DCPInterfaceTest, StopParksABlockedTaskAtOnce)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(30)));
    enum Blocked { SOCKET_RECEIVE, QUEUE_TAKE, FILE_PAUSE };
    for (Blocked lCase : {SOCKET_RECEIVE, QUEUE_TAKE, FILE_PAUSE}) {
        SCOPED_TRACE(lCase);
        auto lInterface = std::make_unique<DRMNetworkInterface>(lCase == QUEUE_TAKE ? 1 : 0, 6000);
        if (lCase == SOCKET_RECEIVE) {
            ASSERT_GT(OpenReceiverOnLoopback(*lInterface, "dcp.udp.pft"), 0);
        } else if (lCase == QUEUE_TAKE) {
            ASSERT_EQ(lInterface->Open(Address("dcp.udp.pft", NextPort()).c_str()), SUCCESSFUL);
        } else {
            ASSERT_EQ(lInterface->Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
        }
        ASSERT_EQ(lInterface->EnableMDI(), SUCCESSFUL);
        testing::internal::CaptureStdout();
        ASSERT_EQ(lInterface->Start(), SUCCESSFUL);
        if (lCase == FILE_PAUSE) {
            ASSERT_TRUE(WaitFor([&] { return lInterface->GetPendingCount(0) >= 9; }, 5000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // into its wait
        const auto lStart = Clock::now();
        lInterface->Stop();
        EXPECT_LT(MsSince(lStart), 1000); // the waits are 6000 ms, forever and 1600 ms
        EXPECT_EQ(lInterface->cState, 0u);
        EXPECT_EQ(lInterface->cLowerLayer, nullptr);
        const uint32_t lPending = lInterface->GetPendingCount(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(lInterface->GetPendingCount(0), lPending); // parked: no further step
        const std::string lOutput = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lOutput.find("Error"), std::string::npos) << lOutput;
        EXPECT_EQ(lOutput.find("TIME_OUT"), std::string::npos) << lOutput;
        lInterface.reset();
    }
    EXPECT_EQ(Trace(), "");
}

// After Stop the interface can be opened and started again; the parked task
// goes on with the new stack.
TEST_F(DCPInterfaceTest, StopThenOpenAndStartAgain)
{
    const auto lFirst = MakeMdiUnits(3, 0, 0);
    const auto lSecond = MakeMdiUnits(3, 0, 50);
    ASSERT_TRUE(WriteRecording("first.mdi", lFirst));
    ASSERT_TRUE(WriteRecording("second.mdi", lSecond));
    DRMNetworkInterface lPlayer(0, 6000);
    ASSERT_EQ(lPlayer.Open("dcp.file.pft:first.mdi:0:0"), SUCCESSFUL);
    ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    MDIUnit lIn(0, 0, 0);
    ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lIn), lFirst[0]);
    lPlayer.Stop();
    lPlayer.FlushMDI();

    ASSERT_EQ(lPlayer.Open("dcp.file.pft:second.mdi:0:0"), SUCCESSFUL);
    // Already enabled: the registration lasts.
    EXPECT_EQ(lPlayer.cMDIEnabled, 1);
    ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
    // The parked task took nothing more from the old stack: the queue,
    // flushed, fills from the new file alone.
    for (const Bytes& lUnit : lSecond) {
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lUnit);
    }
    lPlayer.Stop();
    EXPECT_EQ(Trace(), "");
}

TEST_F(DCPInterfaceTest, DestroyingARunningInterfaceStopsItFirst)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(5)));
    for (int i = 0; i < 3; ++i) {
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
    }
    EXPECT_EQ(Trace(), "");
}

// With the task table full an interface is still made, but without a task:
// construction traces only the semaphore it could not get either, and
// Start, which cannot run the task, traces it once and still answers 1.
TEST_F(DCPInterfaceTest, TaskThatCannotBeMadeIsTracedByStartOnly)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    const uint32_t liuNumber = DCPInterface::sinDCPInterface.load();
    std::vector<std::unique_ptr<DCPInterface>> lInterfaces;
    do {
        lInterfaces.push_back(std::make_unique<DCPInterface>(0));
    } while (lInterfaces.back()->GetTask().successful() && lInterfaces.size() < 200);
    DCPInterface& lLast = *lInterfaces.back();
    ASSERT_FALSE(lLast.GetTask().successful()) << "the task table never filled";
    EXPECT_EQ(CountOf(Trace(), "rtemsTask::successful()"), 0u) << Trace();

    ASSERT_EQ(lLast.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
    EXPECT_EQ(lLast.Start(), SUCCESSFUL);
    EXPECT_EQ(lLast.cState, 2u);
    EXPECT_EQ(CountOf(Trace(), "Assertion (rtemsTask::successful()) in file \"DCPInterface.cpp\""), 1u) << Trace();
    lLast.Stop();
    EXPECT_EQ(lLast.cState, 0u);
    lInterfaces.clear();
    DCPInterface::sinDCPInterface = liuNumber; // later names stay digits
}

// ------------------------------------------------------------ protocols

TEST_F(DCPInterfaceTest, ProtocolsAreEnabledOnlyWhileOpened)
{
    DRMNetworkInterface lInterface(0, 6000);
    // Before Open.
    EXPECT_EQ(lInterface.EnableMDI(), FAILED);
    EXPECT_EQ(lInterface.GetStatus(), NOT_OPENED);
    EXPECT_EQ(lInterface.cMDIEnabled, 0);

    const int lPort = OpenReceiverOnLoopback(lInterface, "dcp.udp.pft");
    ASSERT_GT(lPort, 0);
    EXPECT_EQ(lInterface.EnableMDI(), SUCCESSFUL);
    EXPECT_EQ(lInterface.EnableMDI(), SUCCESSFUL); // twice: one registration
    EXPECT_EQ(lInterface.cTagCount, 1);
    EXPECT_EQ(lInterface.cMDIIndex, 0u);
    EXPECT_EQ(lInterface.EnableSDI(), SUCCESSFUL);
    EXPECT_EQ(lInterface.cSDIIndex, 1u);
    EXPECT_EQ(lInterface.cSDIEnabled, 1);
    EXPECT_TRUE(lInterface.cReceiveFifo[0] && lInterface.cReceiveFifo[1] && lInterface.cSendFifo);
    // A third protocol does not fit.
    EXPECT_EQ(lInterface.EnableMCI(), FAILED);
    EXPECT_EQ(lInterface.GetStatus(), TAG_LIST_FULL);
    EXPECT_EQ(lInterface.cMCIEnabled, 0);
    // Receiving a protocol that is not enabled fails at once.
    Packet lPacket(0);
    const auto lStart = Clock::now();
    EXPECT_EQ(lInterface.ReceiveMCI(&lPacket), FAILED);
    EXPECT_EQ(lInterface.GetStatus(), TAG_NOT_REGISTERED);
    EXPECT_LT(MsSince(lStart), 50);

    ASSERT_EQ(lInterface.Start(), SUCCESSFUL);
    EXPECT_EQ(lInterface.EnableMCI(), FAILED); // after Start
    EXPECT_EQ(lInterface.GetStatus(), NOT_OPENED);
    lInterface.Stop();
    EXPECT_EQ(lInterface.cMDIEnabled, 1); // the flags outlive Stop
    EXPECT_EQ(lInterface.EnableMDI(), FAILED);
    EXPECT_EQ(lInterface.GetStatus(), NOT_OPENED);
}

TEST_F(DCPInterfaceTest, NetworkDelayIsTheMDITimeOut)
{
    {
        DRMNetworkInterface lSender(1, 5000);
        EXPECT_EQ(lSender.GetMaxNetworkDelay(), 0u);
        DRMNetworkInterface lOk(0, 800);
        EXPECT_EQ(lOk.GetMaxNetworkDelay(), 800u);
    }
    EXPECT_EQ(Trace(), "");

    DRMNetworkInterface lReceiver(0, 799);
    EXPECT_NE(Trace().find("Assertion (ainMaxNetworkDelay >= 400*2) in file \"DRMNetworkInterface.cpp\""),
              std::string::npos)
        << Trace();
    EXPECT_EQ(lReceiver.GetMaxNetworkDelay(), 799u);
    ASSERT_GT(OpenReceiverOnLoopback(lReceiver, "dcp.udp.pft"), 0);
    ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
    MDIUnit lIn(0, 0, 0);
    testing::internal::CaptureStdout();
    const auto lStart = Clock::now();
    EXPECT_EQ(lReceiver.ReceiveMDI(&lIn), TIME_OUT);
    const int64_t lElapsed = MsSince(lStart);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TIME_OUT on ciSemaphore->obtain\n");
    EXPECT_GE(lElapsed, 799);
    EXPECT_LT(lElapsed, 799 * 4);
    EXPECT_EQ(lIn.cBuffer, nullptr); // left unchanged
    EXPECT_EQ(lReceiver.GetStatus(), 0);
    lReceiver.Stop();
}

// FlushMDI empties the MDI queue only, also when another protocol holds
// the index "DMDI" would have.
TEST_F(DCPInterfaceTest, FlushMDILeavesOtherProtocolsAlone)
{
    std::vector<Bytes> lPackets;
    for (uint8_t i = 0; i < 12; ++i) {
        lPackets.push_back(i % 2 == 0 ? MakeTagPacket("DMCI", i) : MakeMdiUnit(i, 0));
    }
    ASSERT_TRUE(WriteRecording("mixed.mdi", lPackets));
    for (bool lbWithMDI : {false, true}) {
        SCOPED_TRACE(lbWithMDI);
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file.pft:mixed.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMCI(), SUCCESSFUL);
        if (lbWithMDI) {
            ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        }
        testing::internal::CaptureStdout();
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMCIIndex) >= 3; }, 2000));
        if (lbWithMDI) {
            ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 3; }, 2000));
        }
        lPlayer.Stop();
        testing::internal::GetCapturedStdout();
        const uint32_t lMCI = lPlayer.GetPendingCount(lPlayer.cMCIIndex);
        EXPECT_EQ(lPlayer.FlushMDI(), 0u);
        EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMCIIndex), lMCI);
        if (lbWithMDI) {
            EXPECT_EQ(lPlayer.GetPendingCount(lPlayer.cMDIIndex), 0u);
        }
        Packet lIn(0);
        ASSERT_EQ(lPlayer.ReceiveMCI(&lIn), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lPackets[0]);
    }
}

// Each protocol lands in its own FIFO and is received by its own call.
TEST_F(DCPInterfaceTest, ProtocolsAreSortedIntoTheirOwnQueues)
{
    struct Pair {
        const char* first;
        const char* second;
    };
    for (const Pair& p : {Pair{"DMDI", "DMCI"}, Pair{"DSDI", "DMDI"}, Pair{"DMCI", "DSDI"}}) {
        SCOPED_TRACE(std::string(p.first) + "+" + p.second);
        DRMNetworkInterface lReceiver(0, 6000);
        const int lPort = OpenReceiverOnLoopback(lReceiver, "dcp.udp.pft");
        ASSERT_GT(lPort, 0);
        DRMNetworkInterface lSender(1, 0);
        ASSERT_EQ(lSender.Open(Address("dcp.udp.pft", lPort).c_str()), SUCCESSFUL);
        auto lEnable = [](DRMNetworkInterface& i, const std::string& aName) {
            return aName == "DMDI" ? i.EnableMDI() : aName == "DMCI" ? i.EnableMCI() : i.EnableSDI();
        };
        for (const char* lName : {p.first, p.second}) {
            ASSERT_EQ(lEnable(lReceiver, lName), SUCCESSFUL);
            ASSERT_EQ(lEnable(lSender, lName), SUCCESSFUL);
        }
        ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
        ASSERT_EQ(lSender.Start(), SUCCESSFUL);

        auto lPacketFor = [](const std::string& aName, uint8_t aFill) {
            return aName == "DMDI" ? MakeMdiUnit(aFill, 0) : MakeTagPacket(aName.c_str(), aFill);
        };
        // Interleaved: first, second, first, second.
        std::vector<std::pair<std::string, Bytes>> lSent;
        for (uint8_t i = 0; i < 4; ++i) {
            const std::string lName = i % 2 == 0 ? p.first : p.second;
            lSent.emplace_back(lName, lPacketFor(lName, i));
        }
        for (auto& [lName, lBytes] : lSent) {
            OutPacket lOut(lBytes, lName == p.first ? p.first : p.second);
            EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
        }
        ASSERT_TRUE(WaitFor([&] { return lReceiver.GetPendingCount(0) == 2 && lReceiver.GetPendingCount(1) == 2; },
                            5000));
        auto lReceive = [&](const std::string& aName, Packet* apOut) {
            if (aName == "DMDI") {
                return lReceiver.ReceiveMDI(static_cast<MDIUnit*>(apOut));
            }
            return aName == "DMCI" ? lReceiver.ReceiveMCI(apOut) : lReceiver.ReceiveSDI(apOut);
        };
        // Take the second protocol first: the queues are independent.
        for (const std::string lName : {p.second, p.first}) {
            for (auto& [lSentName, lBytes] : lSent) {
                if (lSentName != lName) {
                    continue;
                }
                MDIUnit lIn(0, 0, 0);
                ASSERT_EQ(lReceive(lName, &lIn), SUCCESSFUL);
                EXPECT_EQ(PacketBytes(lIn), lBytes);
            }
        }
        EXPECT_EQ(lSender.GetStatus(), 0);
        lSender.Stop();
        lReceiver.Stop();
    }
}

} // namespace

// ------------------------------------------------------------- counting

// Each layer counts what it drops; the interface adds them up, from any
// thread, and keeps the counts when its stack goes.
TEST_F(DCPInterfaceTest, TheInterfaceCountsWhatItsStackDropped)
{
    DRMNetworkInterface lReceiver(0, 6000);
    const int lPort = OpenReceiverOnLoopback(lReceiver, "dcp.udp.pft");
    ASSERT_GT(lPort, 0);
    ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
    testing::internal::CaptureStdout();
    ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);

    const int lSocket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(lSocket, 0);
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_port = htons(static_cast<uint16_t>(lPort));
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto lSend = [&](const Bytes& aDatagram) {
        ASSERT_EQ(sendto(lSocket, aDatagram.data(), aDatagram.size(), 0, reinterpret_cast<sockaddr*>(&lTo),
                         sizeof lTo),
                  static_cast<ssize_t>(aDatagram.size()));
    };
    // Three datagrams of no DCP protocol, two fragments whose header was
    // damaged, one bare AF packet whose CRC fails.
    for (int i = 0; i < 3; ++i)
        lSend(Bytes(40, uint8_t('x' + i)));
    Bytes lFragment = {'P', 'F', 0, 9, 0, 0, 0, 0, 0, 1, 0, 4, 0x12, 0x34, 1, 2, 3, 4};
    lSend(lFragment);
    lFragment[3] = 10;
    lSend(lFragment);
    const Bytes lUnit = MakeMdiUnit(3, 0);
    const Bytes lAfHeader = {'A', 'F', 0, 0, 0, uint8_t(lUnit.size()), 0, 1, 0x90, 'T'};
    const Bytes lBadCrc = {0xDE, 0xAD};
    // Sized first: growing the header in place trips a false -Warray-bounds
    // of GCC 12.
    Bytes lAf(lAfHeader.size() + lUnit.size() + lBadCrc.size());
    std::copy(lAfHeader.begin(), lAfHeader.end(), lAf.begin());
    std::copy(lUnit.begin(), lUnit.end(), lAf.begin() + lAfHeader.size());
    std::copy(lBadCrc.begin(), lBadCrc.end(), lAf.end() - lBadCrc.size());
    lSend(lAf);

    DRMNetworkInterface lSender(1, 0);
    ASSERT_EQ(lSender.Open(Address("dcp.udp.pft", lPort).c_str()), SUCCESSFUL);
    ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
    ASSERT_EQ(lSender.Start(), SUCCESSFUL);
    OutPacket lOut(lUnit);
    EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
    MDIUnit lIn(0, 0, 0);
    ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lIn), lUnit);

    ReceiveCounters lCounts = lReceiver.GetReceiveCounters();
    EXPECT_EQ(lCounts.miuNotDcp, 3u);
    EXPECT_EQ(lCounts.miuBadHeaderCrc, 2u);
    EXPECT_EQ(lCounts.miuBadAfCrc, 1u);
    EXPECT_EQ(lCounts.miuDuplicates + lCounts.miuGivenUp + lCounts.miuBadHeader + lCounts.miuBadAf, 0u);
    lSender.Stop();
    lReceiver.Stop();
    close(lSocket);
    testing::internal::GetCapturedStdout();
    lCounts = lReceiver.GetReceiveCounters();
    EXPECT_EQ(lCounts.miuNotDcp, 3u);
    EXPECT_EQ(lCounts.miuBadAfCrc, 1u);
    // A sending interface drops nothing.
    const ReceiveCounters lSent = lSender.GetReceiveCounters();
    EXPECT_EQ(lSent.miuNotDcp + lSent.miuBadHeaderCrc + lSent.miuBadAfCrc, 0u);
}

// A recording whose first record has a length running past the end of the
// file, as a damaged or hand-made one may, plays the good records after it.
TEST_F(DCPInterfaceTest, ARecordingWithABadFirstRecordPlaysItsGoodRecords)
{
    const auto lUnits = MakeMdiUnits(12);
    ASSERT_TRUE(WriteRecording("good.mdi", lUnits));
    const std::string lGood = cDir.ReadFile("good.mdi");
    for (const size_t liLengthAt : {size_t(4), size_t(28)}) {
        SCOPED_TRACE(liLengthAt == 4 ? "fio_ length" : "afpf length");
        // A copy of the first record with one length set to 0xFFFFFFFF.
        std::string lBad = lGood.substr(0, 32 + 40);
        for (size_t i = 0; i < 4; ++i)
            lBad[liLengthAt + i] = char(0xFF);
        std::ofstream(cDir.File("bad.mdi"), std::ios::binary) << lBad << lGood;
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file.pft:bad.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        MDIUnit lIn(0, 0, 0);
        for (int liPass = 0; liPass < 2; ++liPass) {
            for (const Bytes& lUnit : lUnits) {
                ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL) << "pass " << liPass;
                EXPECT_EQ(PacketBytes(lIn), lUnit);
            }
        }
        lPlayer.Stop();
    }
}

// The codec's tables cost more than anything else a stack builds: a
// stream without FEC never builds them, and streams with FEC share one set.
TEST_F(DCPInterfaceTest, ReedSolomonTablesAreBuiltOnlyForAStreamWithFecAndOnce)
{
    const uint32_t liuBefore = ReedSolomonCodecsBuilt();
    auto lCarry = [&](const char* apszOptions) {
        DRMNetworkInterface lReceiver(0, 6000);
        const int lPort = OpenReceiverOnLoopback(lReceiver, "dcp.udp.pft", apszOptions);
        ASSERT_GT(lPort, 0);
        DRMNetworkInterface lSender(1, 6000);
        ASSERT_EQ(lSender.Open(Address("dcp.udp.pft", lPort, apszOptions).c_str()), SUCCESSFUL);
        ASSERT_EQ(lReceiver.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lReceiver.Start(), SUCCESSFUL);
        ASSERT_EQ(lSender.Start(), SUCCESSFUL);
        const auto lUnits = MakeMdiUnits(3, 0, 0, {}, 1, 1500);
        for (const Bytes& lUnit : lUnits) {
            OutPacket lOut(lUnit);
            EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
        }
        MDIUnit lIn(0, 0, 0);
        for (const Bytes& lUnit : lUnits) {
            ASSERT_EQ(lReceiver.ReceiveMDI(&lIn), SUCCESSFUL);
            EXPECT_EQ(PacketBytes(lIn), lUnit);
        }
        lSender.Stop();
        lReceiver.Stop();
    };
    // What the player opens: a file to read and a destination to send to.
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    {
        DRMNetworkInterface lPlayer(0, 6000);
        ASSERT_EQ(lPlayer.Open("dcp.file.pft:rec.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        MDIUnit lIn(0, 0, 0);
        ASSERT_EQ(lPlayer.ReceiveMDI(&lIn), SUCCESSFUL);
        lPlayer.Stop();
    }
    lCarry("");
    EXPECT_EQ(ReedSolomonCodecsBuilt(), liuBefore);
    lCarry("?fec=1");
    const uint32_t liuAfterFec = ReedSolomonCodecsBuilt();
    EXPECT_LE(liuAfterFec, liuBefore + 1);
    lCarry("?fec=1");
    EXPECT_EQ(ReedSolomonCodecsBuilt(), liuAfterFec);
}

// ---------------------------------------------------------- diagnostics

// Interfaces given a sink say everything through it, from the caller's
// thread and from their tasks: nothing reaches the console or the trace.
TEST_F(DCPInterfaceTest, InterfacesGivenASinkSayEverythingThroughIt)
{
    const Bytes lNoPointer = {'x', 'x', 'x', 'x', 0, 0, 0, 16, 1, 2};
    ASSERT_TRUE(WriteRecording("drops.mdi", {lNoPointer, MakeMdiUnit(1, 0)}, false));
    CapturingSink lSink;
    testing::internal::CaptureStdout();
    {
        // A delay below 800 ms fails a check; the value is kept.
        DRMNetworkInterface lPlayer(0, 799, lSink);
        EXPECT_EQ(lPlayer.Open("dcp.file:missing.mdi:0:0"), FAILED);
        ASSERT_EQ(lPlayer.Open("dcp.file:drops.mdi:0:0"), SUCCESSFUL);
        ASSERT_EQ(lPlayer.EnableMDI(), SUCCESSFUL);
        MDIUnit lIn(0, 0, 0);
        EXPECT_EQ(lPlayer.ReceiveMDI(&lIn), TIME_OUT); // not started: nothing comes
        ASSERT_EQ(lPlayer.Start(), SUCCESSFUL);
        ASSERT_TRUE(WaitFor([&] { return lPlayer.GetPendingCount(lPlayer.cMDIIndex) >= 1; }, 2000));
        lPlayer.Stop();

        // Not started, so the send queue only fills.
        DRMNetworkInterface lSender(1, 0, lSink);
        ASSERT_EQ(lSender.Open("dcp.file:out.mdi:20:0"), SUCCESSFUL);
        ASSERT_EQ(lSender.EnableMDI(), SUCCESSFUL);
        OutPacket lOut(MakeMdiUnit(1, 0));
        for (uint32_t i = 0; i <= DCPInterface::FIFO_CAPACITY; ++i) {
            EXPECT_EQ(lSender.Send(&lOut.packet), SUCCESSFUL);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Trace(), "");

    const std::vector<CapturingSink::Line> lConsole = lSink.ConsoleLines();
    ASSERT_GE(lConsole.size(), 3u) << lSink.ConsoleText();
    EXPECT_EQ(lConsole[0].text, "\n\tUnable to open MDI file\n");
    EXPECT_TRUE(lConsole[0].flushed);
    // The FIFO's message is left to the stream's own flushing.
    EXPECT_EQ(lConsole[1].text, "TIME_OUT on ciSemaphore->obtain\n");
    EXPECT_FALSE(lConsole[1].flushed);
    // The task's, one per pass over the packet without "*ptr".
    for (size_t i = 2; i < lConsole.size(); ++i) {
        EXPECT_EQ(lConsole[i].text, "DCPInterface::body IsThisTagRegistered == false\n");
        EXPECT_TRUE(lConsole[i].flushed);
    }
    const std::vector<std::string> lTrace = lSink.TraceLines();
    ASSERT_EQ(lTrace.size(), 2u);
    EXPECT_EQ(lTrace[0].rfind("Assertion (ainMaxNetworkDelay >= 400*2) in file \"DRMNetworkInterface.cpp\" at line ", 0),
              0u)
        << lTrace[0];
    EXPECT_EQ(lTrace[1].rfind("Assertion (liuResult == SUCCESSFUL) in file \"DCPInterface.cpp\" at line ", 0), 0u)
        << lTrace[1];
}
