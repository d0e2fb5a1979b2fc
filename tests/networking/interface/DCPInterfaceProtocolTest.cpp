#include "networking/interface/DCPInterfaceFixture.h"

using namespace dcpinterfacetest;

namespace {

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
    EXPECT_EQ(lIn.View().Data(), nullptr); // left unchanged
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
