#include "networking/wire/PFTPacket.h"

#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using pfttest::Bytes;
using pfttest::FragmentFields;

namespace {

Bytes Built(PFTPacket& p)
{
    return Bytes(p.cBuffer, p.cBuffer + p.GetSize());
}

// Parses a wire image through a view, the way the layer sees received units.
struct ParsedFragment {
    explicit ParsedFragment(const Bytes& aBytes)
        : source(std::make_unique<Packet>(uint32_t(aBytes.size())))
    {
        EXPECT_EQ(source->Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
        view.ShareFrom(source.get());
        result = view.Parse();
    }
    std::unique_ptr<Packet> source;
    PFTPacket view{0};
    Outcome result = FAILED;
};

struct WireCase {
    const char* name;
    FragmentFields fields;
    Bytes payload;
    const char* hex;
};

// Byte images worked out by hand (CRC-16, polynomial 0x1021, inverted).
const WireCase kWireCases[] = {
    {"plain", {0x1234, 1, 3}, {'a', 'b', 'c'}, "50 46 12 34 00 00 01 00 00 03 00 03 2A 55 61 62 63"},
    {"rs and address, 24-bit fields",
     {7, 70000, 70001, true, 200, 5, true, 0x0102, 0x0304},
     {0xAA, 0xBB},
     "50 46 00 07 01 11 70 01 11 71 C0 02 C8 05 01 02 03 04 E8 1B AA BB"},
    {"address only, Pseq 65535",
     {0xFFFF, 0, 1, false, 0, 0, true, 0xABCD, 0x0001},
     {0x5A},
     "50 46 FF FF 00 00 00 00 00 01 40 01 AB CD 00 01 97 11 5A"},
};

} // namespace

TEST(PFTPacketTest, BuildWritesTheWireImageAndParseReadsItBack)
{
    for (const WireCase& c : kWireCases) {
        SCOPED_TRACE(c.name);
        const FragmentFields& s = c.fields;
        uint32_t header = 14 + (s.fec ? 2 : 0) + (s.addr ? 4 : 0);
        PFTPacket p(header + uint32_t(c.payload.size()));
        if (s.fec)
            p.SetFEC(s.rsk, s.rsz);
        if (s.addr)
            p.SetAddress(s.source, s.dest);
        ASSERT_EQ(p.SetPayload(uint32_t(c.payload.size()), c.payload.data()), SUCCESSFUL);
        p.Build(s.pseq, s.findex, s.fcount);
        EXPECT_EQ(pfttest::Hex(Built(p)), c.hex);
        EXPECT_EQ(pfttest::Hex(pfttest::Fragment(s, c.payload)), c.hex);

        ParsedFragment r(Built(p));
        ASSERT_EQ(r.result, SUCCESSFUL);
        EXPECT_STREQ(r.view.cProtocol.Text(), "PF");
        EXPECT_EQ(r.view.GetPseq(), s.pseq);
        EXPECT_EQ(r.view.GetFindex(), s.findex);
        EXPECT_EQ(r.view.GetFcount(), s.fcount);
        EXPECT_EQ(r.view.HasFEC(), s.fec);
        EXPECT_EQ(r.view.HasAddress(), s.addr);
        EXPECT_EQ(r.view.GetRSk(), s.rsk);
        EXPECT_EQ(r.view.GetRSz(), s.rsz);
        EXPECT_EQ(r.view.GetSource(), s.source);
        EXPECT_EQ(r.view.GetDest(), s.dest);
        EXPECT_EQ(r.view.GetHeaderSize(), header);
        EXPECT_EQ(r.view.cPayload, r.view.cBuffer + header);
        EXPECT_EQ(Bytes(r.view.cPayload, r.view.cPayload + r.view.cPayloadSize), c.payload);
    }
}

TEST(PFTPacketTest, OptionalFieldsAreMadeRoomForOnce)
{
    PFTPacket p(20 + 1);
    EXPECT_EQ(p.GetSize(), 14u);
    EXPECT_EQ(p.cPayload, p.cBuffer + 14);
    p.SetFEC(1, 2);
    p.SetFEC(3, 4);
    p.SetAddress(5, 6);
    p.SetAddress(7, 8);
    EXPECT_EQ(p.GetSize(), 20u);
    EXPECT_EQ(p.cPayload, p.cBuffer + 20);
    uint8_t x = 0x42;
    EXPECT_EQ(p.SetPayload(1, &x), SUCCESSFUL);
    p.Build(0, 0, 1);
    EXPECT_EQ(Built(p), pfttest::Fragment({0, 0, 1, true, 3, 4, true, 7, 8}, {0x42}));
}

TEST(PFTPacketTest, ParseRefusesBadHeaders)
{
    const Bytes pay = {1, 2, 3, 4};
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"Findex equal to Fcount", pfttest::Fragment({0, 3, 3}, pay)},
        {"Fcount 0", pfttest::Fragment({0, 0, 0}, pay)},
        {"RSk 208", pfttest::Fragment({0, 0, 1, true, 208, 0}, pay)},
        {"wrong sync", [&] { Bytes b = pfttest::Fragment({0, 0, 1}, pay); b[1] = 'G'; return b; }()},
        {"fewer than 12 bytes", Bytes{'P', 'F', 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"RS fields cut off", Bytes{'P', 'F', 0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0, 10}},
        {"address fields cut off", Bytes{'P', 'F', 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0, 1, 2}},
        {"HCRC cut off", Bytes{'P', 'F', 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0, 0x12}},
        // The header announces more payload than arrived.
        {"Plen one past the data", [&] {
             FragmentFields s{0, 0, 1};
             s.plen = 5;
             return pfttest::Fragment(s, pay);
         }()},
        {"Plen 16383 with no payload", [&] {
             FragmentFields s{0, 0, 1, true, 207, 0};
             s.plen = 16383;
             return pfttest::Fragment(s, {});
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedFragment r(c.bytes);
        EXPECT_EQ(r.result, FAILED);
    }
}

TEST(PFTPacketTest, ParseAcceptsTheBoundaryValues)
{
    const Bytes pay = {9, 8, 7};
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"RSk 207", pfttest::Fragment({0, 0, 1, true, 207, 255}, pay)},
        {"RSk 0", pfttest::Fragment({0, 0, 1, true, 0, 0}, pay)},
        {"last Findex", pfttest::Fragment({0, 0xFFFFFE, 0xFFFFFF}, pay)},
        {"empty payload", pfttest::Fragment({0, 0, 1}, {})},
        {"bytes after the payload", [&] {
             Bytes b = pfttest::Fragment({0, 0, 1}, pay);
             b.push_back(0xEE);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedFragment r(c.bytes);
        EXPECT_EQ(r.result, SUCCESSFUL);
        EXPECT_EQ(r.view.cPayloadSize, r.view.GetPlen());
    }
}

TEST(PFTPacketTest, EveryHeaderBitIsProtectedButThePayloadIsNot)
{
    const Bytes good = pfttest::Fragment({0x0102, 2, 5, true, 100, 3, true, 0x1111, 0x2222}, {1, 2, 3});
    ASSERT_EQ(ParsedFragment(good).result, SUCCESSFUL);
    for (size_t byte = 0; byte < 20; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes b = good;
            b[byte] ^= uint8_t(1 << bit);
            EXPECT_EQ(ParsedFragment(b).result, FAILED) << "byte " << byte << " bit " << bit;
        }
    }
    for (size_t byte = 20; byte < good.size(); ++byte) {
        Bytes b = good;
        b[byte] ^= 0x80;
        EXPECT_EQ(ParsedFragment(b).result, SUCCESSFUL) << "payload byte " << byte;
    }
}

TEST(PFTPacketTest, RsFieldsReadAsZeroWithoutTheFecFlag)
{
    // Bytes 12 and 13 of a fragment without FEC are HCRC and payload.
    Bytes b = pfttest::Fragment({0, 0, 1}, {0x77, 0x66});
    ParsedFragment r(b);
    ASSERT_EQ(r.result, SUCCESSFUL);
    EXPECT_NE(b[12], 0);
    EXPECT_EQ(r.view.GetRSk(), 0);
    EXPECT_EQ(r.view.GetRSz(), 0);
    EXPECT_EQ(r.view.GetSource(), 0);
}

TEST(PFTPacketTest, ShortReadLeavesTheReadOverflowCode)
{
    ParsedFragment r(Bytes{'P', 'F', 0, 0});
    EXPECT_EQ(r.result, FAILED);
    EXPECT_EQ(r.view.GetError(), PACKET_READ_OVERFLOW);
}

TEST(PFTPacketTest, SharedCrcEngineIsOneObjectForAllThreads)
{
    const void* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &PFTPacket::Crc(); });
    std::thread b([&] { seen[1] = &PFTPacket::Crc(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &PFTPacket::Crc());
}
