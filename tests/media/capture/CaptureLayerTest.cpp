#include "media/capture/CaptureLayer.h"

#include "media/capture/CaptureFrame.h"
#include "networking/wire/Packet.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Datagram {
    uint16_t mwPort = 0;
    Bytes mPayload;
    uint32_t muCaptured = 0; // bytes of the frame in the file; 0: all
};

// A classic pcap file (little-endian, microseconds, Ethernet) written byte
// by byte, so a record can hold less than its frame, as a small snap length
// leaves it.
void WritePcap(const std::string& aPath, const std::vector<Datagram>& aDatagrams)
{
    Bytes lFile;
    auto lPut32 = [&](uint32_t auValue) {
        for (int i = 0; i < 4; ++i)
            lFile.push_back(uint8_t(auValue >> (8 * i)));
    };
    lPut32(0xA1B2C3D4u);
    lPut32(0x00040002u);
    lPut32(0);
    lPut32(0);
    lPut32(65535);
    lPut32(1); // Ethernet
    uint32_t luMicros = 0;
    for (const Datagram& lDatagram : aDatagrams) {
        CaptureFrame::Datagram lFrameDatagram;
        lFrameDatagram.miuSource = 0x7F000001u;
        lFrameDatagram.miuDestination = 0x7F000001u;
        lFrameDatagram.mwSourcePort = 40000;
        lFrameDatagram.mwDestinationPort = lDatagram.mwPort;
        lFrameDatagram.mpPayload = lDatagram.mPayload.data();
        lFrameDatagram.miuLength = uint32_t(lDatagram.mPayload.size());
        Bytes lFrame(CaptureFrame::FRAME_OVERHEAD + lDatagram.mPayload.size());
        CaptureFrame::Build(lFrameDatagram, 1, lFrame.data());
        const uint32_t luCaptured = lDatagram.muCaptured != 0 ? lDatagram.muCaptured : uint32_t(lFrame.size());
        luMicros += 1000;
        lPut32(0);
        lPut32(luMicros);
        lPut32(luCaptured);
        lPut32(uint32_t(lFrame.size()));
        lFile.insert(lFile.end(), lFrame.begin(), lFrame.begin() + luCaptured);
    }
    std::FILE* lpFile = std::fopen(aPath.c_str(), "wb");
    ASSERT_NE(lpFile, nullptr);
    ASSERT_EQ(std::fwrite(lFile.data(), 1, lFile.size(), lpFile), lFile.size());
    std::fclose(lpFile);
}

Bytes Payload(const char* apszType, size_t auSize, uint8_t aiFill)
{
    Bytes lPayload(auSize, aiFill);
    lPayload[0] = uint8_t(apszType[0]);
    lPayload[1] = uint8_t(apszType[1]);
    return lPayload;
}

// Read system calls of this process so far (the kernel's own count).
long long ReadCalls()
{
    std::ifstream lIo("/proc/self/io");
    std::string lName;
    long long llValue = -1;
    while (lIo >> lName >> llValue) {
        if (lName == "syscr:")
            return llValue;
    }
    return -1;
}

} // namespace

// Which port the first pass chooses, and what it says of datagrams a small
// snap length cut: they count for their port, and are named as cut.
TEST(CaptureLayerTest, ThePortChoiceCountsDatagramsCutByTheSnapLength)
{
    TempDir lDir;
    // A frame cut at 200 bytes keeps 158 bytes of its payload, its type
    // among them.
    constexpr uint32_t kSnap = 200;
    const Datagram kCutPf{9998, Payload("PF", 1400, 1), kSnap};
    const Datagram kWholePf{9998, Payload("PF", 100, 2), 0};
    const Datagram kWholeAf{7000, Payload("AF", 100, 3), 0};
    const Datagram kCutOther{5353, Payload("xx", 1400, 4), kSnap};
    // The port's header only: nothing of the payload tells what it is.
    const Datagram kHeaderOnly{6000, Payload("PF", 1400, 5), CaptureFrame::FRAME_OVERHEAD};
    struct Case {
        const char* name;
        std::vector<Datagram> datagrams;
        bool opens;
        uint16_t port;
        uint64_t surveyed;
        uint64_t cut;
    } cases[] = {
        {"all cut", {kCutPf, kCutPf, kCutPf, kCutOther}, true, 9998, 3, 3},
        {"cut and whole on one port", {kCutPf, kWholePf, kCutPf}, true, 9998, 3, 2},
        {"more whole elsewhere", {kCutPf, kWholeAf, kWholeAf}, true, 7000, 2, 0},
        {"cut on one, fewer whole on another", {kCutPf, kCutPf, kWholeAf}, true, 9998, 2, 2},
        {"nothing of DCP", {kCutOther, kHeaderOnly}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePcap(lDir.File("cap.pcap"), c.datagrams);
        CaptureLayer lLayer;
        std::string lError;
        ASSERT_EQ(lLayer.Open(lDir.File("cap.pcap"), 0, &lError), c.opens) << lError;
        if (!c.opens) {
            // The datagram cut before its payload is named: it might have been.
            EXPECT_EQ(lError, "it holds no UDP datagram that is DCP (AF or PF); it holds 1 UDP datagram cut short "
                              "before its payload");
            continue;
        }
        EXPECT_EQ(lLayer.Port(), c.port);
        EXPECT_EQ(lLayer.SurveyedDatagrams(), c.surveyed);
        EXPECT_EQ(lLayer.SurveyedCut(), c.cut);
        // The reading pass counts the same datagrams as cut.
        static_cast<void>(lLayer.RegisterTag("AF"));
        static_cast<void>(lLayer.RegisterTag("PF"));
        Packet lPacket; // a view of the layer's buffer
        uint32_t liuWait = 0;
        while (lLayer.Receive(&lPacket, &liuWait, 0) == SUCCESSFUL) {
        }
        EXPECT_EQ(lLayer.GetCaptureCounters().miuCut, c.cut);
    }
}

// A capture is read through a buffer: a few read() calls per megabyte for
// both passes, as for a recording, not one or two per record.
TEST(CaptureLayerTest, ACaptureIsReadWithFewSystemCalls)
{
    if (ReadCalls() < 0)
        GTEST_SKIP() << "/proc/self/io cannot be read here";
    TempDir lDir;
    constexpr uint32_t kDatagrams = 6000;
    std::vector<Datagram> lDatagrams;
    for (uint32_t i = 0; i < kDatagrams; ++i)
        lDatagrams.push_back({9998, Payload("PF", 1400, uint8_t(i)), 0});
    WritePcap(lDir.File("big.pcap"), lDatagrams);
    std::ifstream lSize(lDir.File("big.pcap"), std::ios::binary | std::ios::ate);
    const long long llMegabytes = (static_cast<long long>(lSize.tellg()) >> 20) + 1;

    const long long llBefore = ReadCalls();
    CaptureLayer lLayer;
    std::string lError;
    ASSERT_TRUE(lLayer.Open(lDir.File("big.pcap"), 0, &lError)) << lError;
    static_cast<void>(lLayer.RegisterTag("AF"));
    static_cast<void>(lLayer.RegisterTag("PF"));
    Packet lPacket; // a view of the layer's buffer
    uint32_t liuWait = 0;
    uint32_t liuReceived = 0;
    while (lLayer.Receive(&lPacket, &liuWait, 0) == SUCCESSFUL) {
        ASSERT_EQ(lPacket.GetSize(), 1400u);
        ASSERT_EQ(lPacket.View().Data()[2], uint8_t(liuReceived));
        ++liuReceived;
    }
    const long long llCalls = ReadCalls() - llBefore;
    EXPECT_EQ(liuReceived, kDatagrams);
    // Two passes of about one call per megabyte, and what loading libpcap
    // and opening the file take.
    EXPECT_LT(llCalls, 4 * llMegabytes + 40) << llCalls << " read calls for " << llMegabytes << " MB";
    std::printf("read calls: %lld for %lld MB, both passes\n", llCalls, llMegabytes);
}
