#include "media/multiplex/AudioSuperFrame.h"
#include "media/multiplex/PacketModeStream.h"

#include "support/DrmReference.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

TEST(AudioSuperFrameTest, HeaderGivesTheFrameBordersAndEachFrameItsCrc)
{
    // Five frames (12 kHz) in 61 bytes: a 6-byte header (4 borders of 12
    // bits, 4 bits padding), 5 CRC bytes, 50 bytes of frames, 10 each.
    const Bytes lStream = AudioSuperFrame::Build(61, 0, 5);
    ASSERT_EQ(lStream.size(), 61u);
    EXPECT_EQ(Bytes(lStream.begin(), lStream.begin() + 6), (Bytes{0x00, 0xA0, 0x14, 0x01, 0xE0, 0x28}));
    // No higher-protected part: the CRCs follow the header, each over its
    // frame of ten zero bytes.
    const uint8_t liuCrc = uint8_t(DrmReference::Crc(Bytes(10, 0), 8, 0x1D));
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(lStream[6 + f], liuCrc) << "frame " << f;
    }
    const AudioSuperFrame::Check lCheck = AudioSuperFrame::Verify(lStream.data(), 61, 0, 5);
    EXPECT_TRUE(lCheck.mbHeaderValid);
    EXPECT_EQ(lCheck.miuFrames, 5u);
    EXPECT_EQ(lCheck.miuCrcFailures, 0u);
    // A damaged frame byte fails its frame's CRC only.
    Bytes lDamaged = lStream;
    lDamaged[30] ^= 0x40;
    EXPECT_EQ(AudioSuperFrame::Verify(lDamaged.data(), 61, 0, 5).miuCrcFailures, 1u);
    // Borders that fall back make no super-frame.
    Bytes lBadHeader = lStream;
    lBadHeader[0] = 0xFF;
    EXPECT_FALSE(AudioSuperFrame::Verify(lBadHeader.data(), 61, 0, 5).mbHeaderValid);
}

TEST(AudioSuperFrameTest, SizesForBothSamplingRatesAndAHigherProtectedPart)
{
    EXPECT_EQ(AudioSuperFrame::Frames(1), 5u);
    EXPECT_EQ(AudioSuperFrame::Frames(3), 10u);
    EXPECT_EQ(AudioSuperFrame::Frames(5), 0u);
    EXPECT_EQ(AudioSuperFrame::HeaderBytes(5), 6u);
    EXPECT_EQ(AudioSuperFrame::HeaderBytes(10), 14u);
    EXPECT_EQ(AudioSuperFrame::MinimumBytes(10), 24u);
    // Part A of 64 bytes: header 14 and 10 CRCs leave 4 bytes per frame.
    EXPECT_EQ(AudioSuperFrame::HigherProtectedBytes(10, 64), 4u);
    auto Fill = [](uint32_t aiuFrame, uint32_t aiuByte) { return uint8_t(aiuFrame * 16 + aiuByte); };
    for (uint32_t liuPartA : {0u, 64u}) {
        const Bytes lStream = AudioSuperFrame::Build(1200, liuPartA, 10, Fill);
        ASSERT_EQ(lStream.size(), 1200u);
        const AudioSuperFrame::Check lCheck = AudioSuperFrame::Verify(lStream.data(), 1200, liuPartA, 10);
        EXPECT_TRUE(lCheck.mbHeaderValid);
        EXPECT_EQ(lCheck.miuCrcFailures, 0u) << liuPartA;
        if (liuPartA != 0) {
            // Frame 1's first higher-protected byte after frame 0's 4 and CRC.
            EXPECT_EQ(lStream[14 + 5], 16);
        }
    }
    EXPECT_TRUE(AudioSuperFrame::Build(10, 0, 5).empty());
}

TEST(PacketModeStreamTest, PacketsFillTheStreamWithTheirCrcs)
{
    struct Case {
        uint32_t stream, dataField;
    };
    // The fewest packets of at most 255 data bytes that fill the stream.
    for (const Case& lCase : std::vector<Case>{{4, 1}, {100, 97}, {258, 255}, {259, 126}, {1200, 237}}) {
        EXPECT_EQ(PacketModeStream::DataFieldBytes(lCase.stream), lCase.dataField) << lCase.stream;
    }
    EXPECT_EQ(PacketModeStream::DataFieldBytes(3), 0u);
    const Bytes lStream = PacketModeStream::Build(100, 30, 2, 7);
    ASSERT_EQ(lStream.size(), 100u);
    // Three packets of 33 bytes, then one zero byte; the first has first
    // and last set, packet id 2 and continuity index 21 mod 8.
    EXPECT_EQ(lStream[0], 0xC0 | (2 << 4) | (21 % 8));
    EXPECT_EQ(lStream[99], 0);
    for (int p = 0; p < 3; ++p) {
        const Bytes lPacket(lStream.begin() + p * 33, lStream.begin() + p * 33 + 31);
        const uint32_t liuCarried = (uint32_t(lStream[size_t(p) * 33 + 31]) << 8) | lStream[size_t(p) * 33 + 32];
        EXPECT_EQ(DrmReference::Crc(lPacket, 16, 0x1021), liuCarried) << "packet " << p;
    }
    PacketModeStream::Check lCheck = PacketModeStream::Verify(lStream.data(), 100, 30);
    EXPECT_EQ(lCheck.miuPackets, 3u);
    EXPECT_EQ(lCheck.miuCrcFailures, 0u);
    Bytes lDamaged = lStream;
    lDamaged[40] ^= 1;
    EXPECT_EQ(PacketModeStream::Verify(lDamaged.data(), 100, 30).miuCrcFailures, 1u);
}
