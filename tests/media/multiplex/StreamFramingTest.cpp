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
    // silent frame's 40 bits of side information (all zero).
    const uint8_t liuCrc = uint8_t(DrmReference::Crc(Bytes(5, 0), 8, 0x1D));
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(lStream[6 + f], liuCrc) << "frame " << f;
    }
    const AudioSuperFrame::Check lCheck = AudioSuperFrame::Verify(lStream.data(), 61, 0, 5);
    EXPECT_TRUE(lCheck.mbHeaderValid);
    EXPECT_EQ(lCheck.miuFrames, 5u);
    EXPECT_EQ(lCheck.miuCrcFailures, 0u);
    EXPECT_EQ(lCheck.miuUnchecked, 0u);
    // A damaged side-information bit fails its frame's CRC only; a bit in
    // the padding after it is no part of it.
    Bytes lDamaged = lStream;
    lDamaged[6 + 5 + 10 + 2] ^= 0x01; // frame 1, byte 2: the global gain
    EXPECT_EQ(AudioSuperFrame::Verify(lDamaged.data(), 61, 0, 5).miuCrcFailures, 1u);
    Bytes lPadding = lStream;
    lPadding[6 + 5 + 10 + 7] ^= 0x40;
    EXPECT_EQ(AudioSuperFrame::Verify(lPadding.data(), 61, 0, 5).miuCrcFailures, 0u);
    // A frame with scale factor bands is counted, not judged.
    Bytes lSpectral = lStream;
    lSpectral[6 + 5] = 0x01; // frame 0: max_sfb 16 in its first bits
    const AudioSuperFrame::Check lUnknown = AudioSuperFrame::Verify(lSpectral.data(), 61, 0, 5);
    EXPECT_EQ(lUnknown.miuUnchecked, 1u);
    EXPECT_EQ(lUnknown.miuCrcFailures, 0u);
    // Borders that fall back make no super-frame.
    Bytes lBadHeader = lStream;
    lBadHeader[0] = 0xFF;
    EXPECT_FALSE(AudioSuperFrame::Verify(lBadHeader.data(), 61, 0, 5).mbHeaderValid);
}

TEST(AudioSuperFrameTest, SideInformationBitsSizesAndAHigherProtectedPart)
{
    // Bits the CRC covers: reserved, window sequence, shape, max_sfb (6,
    // or 4 and 7 grouping bits for eight short windows), per channel TNS
    // flag, a zero bit, global gain (8), reordered spectral data length (14)
    // and longest codeword (6); a stereo frame adds the ms mask (2).
    struct Case {
        const char* name;
        Bytes frame;
        bool stereo;
        uint32_t bits;
    };
    const std::vector<Case> lCases = {
        {"long window, mono", Bytes(5, 0), false, 40},
        {"global gain 100", {0x00, 0x06, 0x40, 0x00, 0x00}, false, 40},
        {"eight short windows", {0x40, 0x00, 0x00, 0x00, 0x00, 0x00}, false, 45},
        {"stereo", Bytes(9, 0), true, 72},
        {"too short", Bytes(4, 0), false, 0},
        {"TNS data", {0x00, 0x20, 0x00, 0x00, 0x00}, false, 0},
        {"reserved bit set", {0x80, 0x00, 0x00, 0x00, 0x00}, false, 0},
    };
    for (const Case& lCase : lCases) {
        EXPECT_EQ(AudioSuperFrame::CrcBits(lCase.frame.data(), uint32_t(lCase.frame.size()), lCase.stereo),
                  lCase.bits)
            << lCase.name;
    }
    // Over a bit count that leaves a byte part-used, as bit by bit.
    const Bytes lShort = {0x40, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<int> lBits = {0, 1, 0, 0, 0, 0, 0, 0};
    uint8_t liuRegister = 0xFF;
    for (uint32_t i = 0; i < 45; ++i) {
        const int liBit = i < 8 ? lBits[i] : 0;
        const bool lbFeedback = ((liuRegister >> 7) & 1) != liBit;
        liuRegister = uint8_t((liuRegister << 1) ^ (lbFeedback ? 0x1D : 0));
    }
    EXPECT_EQ(AudioSuperFrame::FrameCrc(lShort.data(), 45), uint8_t(~liuRegister));

    EXPECT_EQ(AudioSuperFrame::Frames(1), 5u);
    EXPECT_EQ(AudioSuperFrame::Frames(3), 10u);
    EXPECT_EQ(AudioSuperFrame::Frames(5), 0u);
    EXPECT_EQ(AudioSuperFrame::HeaderBytes(5), 6u);
    EXPECT_EQ(AudioSuperFrame::HeaderBytes(10), 14u);
    EXPECT_EQ(AudioSuperFrame::MinimumBytes(5), 36u);
    EXPECT_EQ(AudioSuperFrame::MinimumBytes(10), 74u);
    // Part A of 64 bytes: header 14 and 10 CRCs leave 4 bytes per frame.
    EXPECT_EQ(AudioSuperFrame::HigherProtectedBytes(10, 64), 4u);
    for (uint32_t liuPartA : {0u, 64u}) {
        const Bytes lStream = AudioSuperFrame::Build(1200, liuPartA, 10);
        ASSERT_EQ(lStream.size(), 1200u);
        const AudioSuperFrame::Check lCheck = AudioSuperFrame::Verify(lStream.data(), 1200, liuPartA, 10);
        EXPECT_TRUE(lCheck.mbHeaderValid);
        EXPECT_EQ(lCheck.miuCrcFailures, 0u) << liuPartA;
        EXPECT_EQ(lCheck.miuUnchecked, 0u) << liuPartA;
    }
    // Higher-protected bytes lie before each CRC: damage one of frame 1's.
    Bytes lStream = AudioSuperFrame::Build(1200, 64, 10);
    lStream[14 + 5 + 2] ^= 0x01;
    EXPECT_EQ(AudioSuperFrame::Verify(lStream.data(), 1200, 64, 10).miuCrcFailures, 1u);
    EXPECT_TRUE(AudioSuperFrame::Build(35, 0, 5).empty());
    // A part A beyond the stream (an sdci item that lies) is no super-frame.
    const Bytes lSmall = AudioSuperFrame::Build(100, 0, 5);
    EXPECT_FALSE(AudioSuperFrame::Verify(lSmall.data(), 100, 4000, 5).mbHeaderValid);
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
