#include "networking/interface/DCPInterfaceFixture.h"

using namespace dcpinterfacetest;

namespace {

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

} // namespace
