#include "networking/interface/DCPInterfaceFixture.h"

using namespace dcpinterfacetest;

namespace {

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

} // namespace
