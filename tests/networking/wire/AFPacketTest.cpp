#include "networking/wire/AFPacket.h"

#include "networking/wire/CRC16Engine.h"
#include "networking/wire/StatusCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes EXAMPLE = {0x41, 0x46, 0x00, 0x00, 0x00, 0x03, 0x00, 0x05, 0x90, 0x54, 0x01, 0x02, 0x03, 0x6D, 0x3B};

const CRC16Engine& Engine()
{
    static const CRC16Engine sEngine(0x1021, true);
    return sEngine;
}

Bytes Build(const Bytes& aPayload, uint16_t aiuSequence, uint32_t aiuCrcFlag, uint8_t aiuMajor, uint8_t aiuMinor,
            const char* apszType = "T")
{
    AFPacket lPacket(uint32_t(12 + aPayload.size()), aiuMajor, aiuMinor);
    lPacket.SetCrcEngine(&Engine());
    EXPECT_EQ(lPacket.SetPayload(uint32_t(aPayload.size()), aPayload.data()), SUCCESSFUL);
    lPacket.SetPayloadProtocol(ProtocolName::Of(apszType));
    EXPECT_EQ(lPacket.BuildHeader(aiuSequence, aiuCrcFlag), SUCCESSFUL);
    EXPECT_EQ(lPacket.WriteCrc(aiuCrcFlag), SUCCESSFUL);
    return Bytes(lPacket.View().Data(), lPacket.View().Data() + lPacket.GetSize());
}

// A received AF packet: a view of a buffer holding the bytes, with the
// layer's one-character type text.
struct Received {
    explicit Received(const Bytes& aBytes, uint8_t aiuMajor = 1)
        : cSource(uint32_t(aBytes.size()))
        , cPacket(0, aiuMajor, 0)
    {
        if (!aBytes.empty()) {
            EXPECT_EQ(cSource.Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
        }
        cPacket.SetCrcEngine(&Engine());
        cPacket.ShareFrom(&cSource);
    }
    Packet cSource;
    AFPacket cPacket;
};

Bytes WithCrc(Bytes aBytes)
{
    uint32_t liuCrc = Engine().Compute(aBytes.data(), int32_t(aBytes.size() - 2));
    aBytes[aBytes.size() - 2] = uint8_t(liuCrc >> 8);
    aBytes[aBytes.size() - 1] = uint8_t(liuCrc);
    return aBytes;
}

} // namespace

TEST(AFPacket, Construction)
{
    AFPacket lPacket(20, 0xF9, 0xF3);
    EXPECT_EQ(lPacket.GetSize(), 12u);
    EXPECT_EQ(lPacket.PayloadView().Data(), lPacket.View().Data() + 10);
    EXPECT_STREQ(lPacket.Protocol().Text(), "AF");
    EXPECT_EQ(lPacket.GetMajorRevision(), 1);
    EXPECT_EQ(lPacket.GetMinorRevision(), 3);
    EXPECT_EQ(lPacket.GetCapacity(), 20u);

    // A packet that will only be a view claims no bytes it lacks.
    AFPacket lView(0, 1, 0);
    EXPECT_EQ(lView.View().Data(), nullptr);
    EXPECT_EQ(lView.GetSize(), 0u);
    EXPECT_EQ(lView.Parse(), FAILED);
    EXPECT_EQ(lView.GetError(), PACKET_READ_OVERFLOW);
}

TEST(AFPacket, WorkedExampleBothWays)
{
    EXPECT_EQ(Build({1, 2, 3}, 5, 1, 1, 0), EXAMPLE);

    Received lReceived(EXAMPLE);
    ASSERT_EQ(lReceived.cPacket.Parse(), SUCCESSFUL);
    EXPECT_EQ(lReceived.cPacket.GetSequence(), 5);
    EXPECT_STREQ(lReceived.cPacket.PayloadProtocol().Text(), "T");
    EXPECT_EQ(lReceived.cPacket.GetPayloadSize(), 3u);
    EXPECT_EQ(lReceived.cPacket.PayloadView().Data(), lReceived.cSource.View().Data() + 10);
    EXPECT_EQ(lReceived.cPacket.GetSize(), 15u);
    const uint8_t* lpcPayload = lReceived.cPacket.PayloadView().Data();
    EXPECT_EQ(Bytes(lpcPayload, lpcPayload + 3), (Bytes {1, 2, 3}));
}

TEST(AFPacket, HeaderFieldsArePacked)
{
    struct Case {
        uint16_t sequence;
        uint32_t crcFlag;
        uint8_t major;
        uint8_t minor;
        const char* type;
        Bytes header; // bytes 6 to 9: SEQ, AR, PT
    } lCases[] = {
        {5, 1, 1, 0, "T", {0x00, 0x05, 0x90, 'T'}},
        {65535, 1, 1, 0, "T", {0xFF, 0xFF, 0x90, 'T'}},
        {0x1234, 0, 1, 0, "T", {0x12, 0x34, 0x10, 'T'}},
        {0, 1, 7, 15, "DMDI", {0x00, 0x00, 0xFF, 'D'}},
        {0, 0, 0, 0, "T", {0x00, 0x00, 0x00, 'T'}},
    };
    for (const Case& c : lCases) {
        Bytes lPacket = Build({0xAA, 0xBB}, c.sequence, c.crcFlag, c.major, c.minor, c.type);
        ASSERT_EQ(lPacket.size(), 14u);
        EXPECT_EQ(Bytes(lPacket.begin(), lPacket.begin() + 6), (Bytes {'A', 'F', 0, 0, 0, 2}));
        EXPECT_EQ(Bytes(lPacket.begin() + 6, lPacket.begin() + 10), c.header) << c.sequence;
        if (c.crcFlag == 0) {
            EXPECT_EQ(lPacket[12], 0);
            EXPECT_EQ(lPacket[13], 0);
        }
        Received lReceived(lPacket, c.major);
        EXPECT_EQ(lReceived.cPacket.Parse(), SUCCESSFUL) << c.sequence;
        EXPECT_EQ(lReceived.cPacket.GetSequence(), c.sequence);
    }
}

TEST(AFPacket, EmptyPayloadIsTwelveBytes)
{
    Bytes lPacket = Build({}, 9, 1, 1, 0);
    ASSERT_EQ(lPacket.size(), 12u);
    uint32_t liuCrc = Engine().Compute(lPacket.data(), 10);
    EXPECT_EQ(lPacket[10], uint8_t(liuCrc >> 8));
    EXPECT_EQ(lPacket[11], uint8_t(liuCrc));
    Received lReceived(lPacket);
    EXPECT_EQ(lReceived.cPacket.Parse(), SUCCESSFUL);
    EXPECT_EQ(lReceived.cPacket.GetPayloadSize(), 0u);
}

TEST(AFPacket, ParseChecks)
{
    Bytes lNoCrc = EXAMPLE;
    lNoCrc[8] = 0x10; // CF 0
    Bytes lNoCrcZero = lNoCrc;
    lNoCrcZero[13] = lNoCrcZero[14] = 0;
    Bytes lLenTooLarge = EXAMPLE;
    lLenTooLarge[5] = 4;
    Bytes lLenTooLargeNoCrc = lNoCrcZero;
    lLenTooLargeNoCrc[5] = 4;
    Bytes lLenHuge = EXAMPLE;
    lLenHuge[2] = lLenHuge[3] = lLenHuge[4] = lLenHuge[5] = 0xFF;
    Bytes lMajor2 = EXAMPLE;
    lMajor2[8] = 0xA0;
    Bytes lMinor15 = EXAMPLE;
    lMinor15[8] = 0x9F;
    Bytes lBadSync = EXAMPLE;
    lBadSync[1] = 'G';
    Bytes lTrailing = EXAMPLE;
    lTrailing.insert(lTrailing.end(), {9, 9, 9, 9, 9});

    struct Case {
        const char* name;
        Bytes bytes;
        OutcomeResult result;
    } lCases[] = {
        {"CF 0 with a zero CRC field", lNoCrcZero, SUCCESSFUL},
        {"CF 0 with a non-zero CRC field", lNoCrc, FAILED},
        {"MAJ 2 against 1", WithCrc(lMajor2), FAILED},
        {"MIN 15 is ignored", WithCrc(lMinor15), SUCCESSFUL},
        {"bad sync", WithCrc(lBadSync), FAILED},
        {"LEN one more than present, CF 1", lLenTooLarge, FAILED},
        {"LEN one more than present, CF 0", lLenTooLargeNoCrc, FAILED},
        {"LEN near 2^32", lLenHuge, FAILED},
        {"five bytes after the packet", lTrailing, SUCCESSFUL},
        {"fewer than ten bytes", Bytes(EXAMPLE.begin(), EXAMPLE.begin() + 9), FAILED},
        {"header only, no CRC field", Bytes(EXAMPLE.begin(), EXAMPLE.begin() + 10), FAILED},
    };
    for (const Case& c : lCases) {
        Received lReceived(c.bytes);
        EXPECT_EQ(lReceived.cPacket.Parse(), c.result) << c.name;
        if (c.result == SUCCESSFUL) {
            EXPECT_EQ(lReceived.cPacket.GetSize(), 15u) << c.name;
        }
        else {
            // A failed packet never describes payload bytes it does not have.
            uint64_t liuPayload = lReceived.cPacket.GetPayloadSize();
            EXPECT_TRUE(liuPayload == 0 || liuPayload + 12 <= c.bytes.size()) << c.name;
        }
    }
}

TEST(AFPacket, EveryBitFlipFailsTheCrc)
{
    Bytes lPacket = Build({0x10, 0x20, 0x30, 0x40, 0x50}, 77, 1, 1, 0);
    // Every bit of SYNC, LEN, SEQ, AR, PT and payload: each flip must fail,
    // by sync, length, revision or CRC.
    for (std::size_t liBit = 0; liBit < (lPacket.size() - 2) * 8; ++liBit) {
        Bytes lFlipped = lPacket;
        lFlipped[liBit / 8] ^= uint8_t(1 << (liBit % 8));
        Received lReceived(lFlipped);
        EXPECT_EQ(lReceived.cPacket.Parse(), FAILED) << "bit " << liBit;
    }
}

TEST(AFPacket, ParseSetsTheTypeOverANameSetFromAConstant)
{
    // The name is the packet's own copy: a constant text is never written.
    Packet lSource(uint32_t(EXAMPLE.size()));
    EXPECT_EQ(lSource.Append(uint32_t(EXAMPLE.size()), EXAMPLE.data()), SUCCESSFUL);
    AFPacket lPacket(0, 1, 0);
    lPacket.SetCrcEngine(&Engine());
    lPacket.SetPayloadProtocol("DMDI");
    lPacket.ShareFrom(&lSource);
    ASSERT_EQ(lPacket.Parse(), SUCCESSFUL);
    EXPECT_STREQ(lPacket.PayloadProtocol().Text(), "T");
}

TEST(AFPacket, OwnedCopyParsesLikeAView)
{
    // The way a reassembly buffer holds a whole AF packet.
    AFPacket lCopy(uint32_t(EXAMPLE.size()), 1, 0);
    lCopy.SetCrcEngine(&Engine());
    ASSERT_EQ(lCopy.Replace(uint32_t(EXAMPLE.size()), EXAMPLE.data()), SUCCESSFUL);
    EXPECT_EQ(lCopy.Parse(), SUCCESSFUL);
    EXPECT_EQ(lCopy.GetPayloadSize(), 3u);
}

TEST(AFPacket, CopyAppendedIntoAFreshPacketStaysInsideItsBuffer)
{
    // A fresh packet counts 12 bytes of header and CRC already; appending a
    // whole received AF packet on top must not let a LEN that claims those
    // 12 bytes once more read past the buffer.
    Bytes lClaimsMore = EXAMPLE;
    lClaimsMore[5] = 3 + 12;
    for (const Bytes& lBytes : {EXAMPLE, lClaimsMore}) {
        AFPacket lCopy(uint32_t(lBytes.size()), 1, 0);
        lCopy.SetCrcEngine(&Engine());
        EXPECT_EQ(lCopy.Append(uint32_t(lBytes.size()), lBytes.data()), SUCCESSFUL);
        const OutcomeResult leExpected = lBytes == EXAMPLE ? SUCCESSFUL : FAILED;
        EXPECT_EQ(lCopy.Parse(), leExpected);
        if (leExpected == SUCCESSFUL) {
            EXPECT_EQ(lCopy.GetSize(), 15u);
        }
    }
}

TEST(AFPacket, CrcNeedsAnEngine)
{
    AFPacket lPacket(15, 1, 0);
    const uint8_t lcPayload[3] = {1, 2, 3};
    EXPECT_EQ(lPacket.SetPayload(3, lcPayload), SUCCESSFUL);
    lPacket.SetPayloadProtocol("T");
    EXPECT_EQ(lPacket.BuildHeader(5, 1), SUCCESSFUL);
    EXPECT_EQ(lPacket.WriteCrc(1), FAILED);
    EXPECT_EQ(lPacket.WriteCrc(0), SUCCESSFUL);

    Received lReceived(EXAMPLE);
    lReceived.cPacket.SetCrcEngine(nullptr);
    EXPECT_EQ(lReceived.cPacket.Parse(), FAILED);
}

TEST(AFPacket, WritersStayInsideASmallBuffer)
{
    // A payload the buffer has room for only in part: its CRC field has no
    // room left, and nothing is written past the buffer.
    AFPacket lPacket(12, 1, 0);
    lPacket.SetCrcEngine(&Engine());
    const Bytes lPayload(50, 0x5A);
    EXPECT_EQ(lPacket.SetPayload(uint32_t(lPayload.size()), lPayload.data()), FAILED);
    EXPECT_EQ(lPacket.GetError(), PACKET_WRITE_OVERFLOW);
    EXPECT_EQ(lPacket.GetPayloadSize(), 2u);
    EXPECT_EQ(lPacket.WriteCrc(1), FAILED);
    EXPECT_EQ(lPacket.GetError(), PACKET_WRITE_OVERFLOW);
    AFPacket lTiny(4, 1, 0);
    lTiny.SetPayloadProtocol("T");
    EXPECT_EQ(lTiny.BuildHeader(1, 1), FAILED);
}
