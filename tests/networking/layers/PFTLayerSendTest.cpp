#include "networking/layers/PFTLayer.h"

#include "networking/wire/PFTPacket.h"
#include "networking/layers/ReedSolomonCodec.h"
#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using pfttest::Bytes;

namespace {

// Every test gets a current directory of its own for the error trace. The
// layer never reads the settings store: the FEC strength is handed to it.
class PFTLayerSendTest : public ::testing::Test {
protected:
    std::unique_ptr<PFTLayer> MakeLayer(uint32_t aiuMode, uint32_t aiuAddressing = 0)
    {
        auto layer = std::make_unique<PFTLayer>();
        layer->SetClock(cSleeps);
        layer->SetLowerLayer(&cLower);
        layer->SetAddressing(aiuAddressing);
        layer->SetMode(aiuMode);
        EXPECT_EQ(layer->RegisterTag("AF"), SUCCESSFUL);
        return layer;
    }

    static std::unique_ptr<Packet> AfUnit(const Bytes& aBytes)
    {
        auto p = std::make_unique<Packet>(uint32_t(aBytes.size()));
        EXPECT_EQ(p->Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
        p->SetProtocol("AF");
        return p;
    }

    static Bytes AfBytes(size_t aiLength)
    {
        if (aiLength >= 12)
            return pfttest::AfPacketOfSize(aiLength, 1, uint32_t(aiLength));
        return pfttest::Pattern(aiLength, 99);
    }

    // Parses every recorded fragment.
    std::vector<std::unique_ptr<PFTPacket>> SentFragments()
    {
        std::vector<std::unique_ptr<PFTPacket>> out;
        for (const auto& unit : cLower.cSent) {
            auto frag = std::make_unique<PFTPacket>(uint32_t(unit.mBytes.size()));
            EXPECT_EQ(frag->Replace(uint32_t(unit.mBytes.size()), unit.mBytes.data()), SUCCESSFUL);
            EXPECT_EQ(frag->Parse(), SUCCESSFUL);
            out.push_back(std::move(frag));
        }
        return out;
    }

    TempDir cDir;
    ScriptedLayer cLower{1472};
    pfttest::SleepRecorder cSleeps;
};

} // namespace

TEST_F(PFTLayerSendTest, FragmentationCutsAtTheTransportLimit)
{
    struct Case {
        uint32_t length;
        std::vector<uint32_t> payloads;
        std::vector<uint32_t> pauses;
    } cases[] = {
        {1458, {1458}, {}},
        {1459, {1458, 1}, {100}},
        {3000, {1458, 1458, 84}, {66, 66}},
        {14988, {1458, 1458, 1458, 1458, 1458, 1458, 1458, 1458, 1458, 1458, 408},
         {18, 18, 18, 18, 18, 18, 18, 18, 18, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        cLower.cSent.clear();
        auto layer = MakeLayer(PFTLayer::PFT_FRAGMENTATION);
        EXPECT_EQ(layer->cHeaderSize, 14u);
        EXPECT_EQ(layer->cMaxPacketSize, UNLIMITED_PACKET_SIZE);
        layer->cFragmenter.cwPSEQ = 77;
        Bytes af = AfBytes(c.length);
        auto unit = AfUnit(af);
        ASSERT_EQ(layer->Send(unit.get()), SUCCESSFUL);
        EXPECT_EQ(cSleeps.Take(), c.pauses);

        auto frags = SentFragments();
        ASSERT_EQ(frags.size(), c.payloads.size());
        Bytes joined;
        for (size_t j = 0; j < frags.size(); ++j) {
            EXPECT_EQ(cLower.cSent[j].mProtocol, "PF");
            EXPECT_EQ(cLower.cSent[j].mBytes.size(), 14 + c.payloads[j]);
            EXPECT_EQ(frags[j]->GetPseq(), 77);
            EXPECT_EQ(frags[j]->GetFindex(), j);
            EXPECT_EQ(frags[j]->GetFcount(), c.payloads.size());
            EXPECT_FALSE(frags[j]->HasFEC());
            EXPECT_FALSE(frags[j]->HasAddress());
            const ByteView payload = frags[j]->PayloadView();
            joined.insert(joined.end(), payload.Data(), payload.Data() + payload.Size());
        }
        EXPECT_EQ(joined, af);
        EXPECT_EQ(layer->cFragmenter.cwPSEQ, 78);
        EXPECT_EQ(layer->cFragmenter.cidwFCOUNT, c.payloads.size());
    }
}

TEST_F(PFTLayerSendTest, ReedSolomonModeSizesAndInterleavesTheImage)
{
    struct Case {
        uint32_t errors;
        uint32_t L, c, k, p, f, s;
        uint32_t pause;
    } cases[] = {
        {1, 1, 1, 1, 0, 3, 17, 66},
        {1, 208, 2, 104, 0, 7, 44, 28},
        {1, 209, 2, 105, 1, 7, 44, 28},
        {1, 1000, 5, 200, 0, 11, 113, 18},
        {1, 10000, 49, 205, 45, 11, 1127, 18},
        {7, 1000, 5, 200, 0, 42, 30, 4},
        {3, 2000, 10, 200, 0, 21, 119, 9},
        // Held to 1 .. 7.
        {0, 1000, 5, 200, 0, 11, 113, 18},
        {8, 1000, 5, 200, 0, 42, 30, 4},
    };
    ReedSolomonCodecPtr codec(CreateReedSolomon(8, 0x11D, 1, 1, 48, 0));
    ASSERT_TRUE(codec);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.L) + " bytes, E " + std::to_string(c.errors));
        cLower.cSent.clear();
        auto layer = MakeLayer(PFTLayer::PFT_FEC);
        layer->SetSupportedErrors(c.errors);
        EXPECT_EQ(layer->cHeaderSize, 16u);
        Bytes af = AfBytes(c.L);
        auto unit = AfUnit(af);
        ASSERT_EQ(layer->Send(unit.get()), SUCCESSFUL);
        EXPECT_EQ(cSleeps.Take(), std::vector<uint32_t>(c.f, c.pause));

        auto frags = SentFragments();
        ASSERT_EQ(frags.size(), c.f);
        for (uint32_t j = 0; j < c.f; ++j) {
            EXPECT_EQ(cLower.cSent[j].mBytes.size(), 16 + c.s);
            EXPECT_EQ(frags[j]->GetFindex(), j);
            EXPECT_EQ(frags[j]->GetFcount(), c.f);
            EXPECT_TRUE(frags[j]->HasFEC());
            EXPECT_EQ(frags[j]->GetRSk(), c.k);
            EXPECT_EQ(frags[j]->GetRSz(), c.p);
            EXPECT_EQ(frags[j]->GetPayloadSize(), c.s);
        }
        // Undo the interleaving: image byte j + b * f is payload byte b of
        // fragment j.
        Bytes image(c.s * c.f);
        for (uint32_t j = 0; j < c.f; ++j)
            for (uint32_t b = 0; b < c.s; ++b)
                image[j + b * c.f] = frags[j]->PayloadView().Data()[b];
        const uint32_t r = c.k + 48;
        Bytes padded = af;
        padded.resize(c.k * c.c, 0);
        for (uint32_t i = 0; i < c.c; ++i) {
            uint8_t data[207] = {};
            std::copy(padded.begin() + i * c.k, padded.begin() + (i + 1) * c.k, data);
            uint8_t parity[48];
            EncodeReedSolomon(codec.get(), data, parity);
            EXPECT_TRUE(std::equal(data, data + c.k, image.begin() + i * r)) << "row " << i;
            EXPECT_TRUE(std::equal(parity, parity + 48, image.begin() + i * r + c.k)) << "row " << i;
        }
        for (size_t q = size_t(r) * c.c; q < image.size(); ++q)
            EXPECT_EQ(image[q], 0) << "image byte " << q;
    }
}

TEST_F(PFTLayerSendTest, RefusedFragmentFailsWithTheLowerStatus)
{
    for (uint32_t mode : {PFTLayer::PFT_FRAGMENTATION, PFTLayer::PFT_FEC}) {
        SCOPED_TRACE(mode);
        ScriptedLayer lower{1472};
        lower.RefuseSend(1, SEND_FAILED);
        auto layer = std::make_unique<PFTLayer>();
        layer->SetClock(cSleeps);
        layer->SetLowerLayer(&lower);
        layer->SetMode(mode);
        EXPECT_EQ(layer->RegisterTag("AF"), SUCCESSFUL);
        layer->cFragmenter.cwPSEQ = 500;
        auto unit = AfUnit(AfBytes(mode == PFTLayer::PFT_FEC ? 300 : 3000));
        const Outcome sent = layer->Send(unit.get());
        EXPECT_EQ(sent, FAILED);
        EXPECT_EQ(sent.StatusCode(), SEND_FAILED);
        EXPECT_EQ(layer->GetStatus(), SEND_FAILED);
        EXPECT_EQ(lower.GetStatus(), 0);  // taken, not copied
        EXPECT_EQ(lower.cSent.size(), 2u);
        EXPECT_EQ(layer->cFragmenter.cwPSEQ, 500);
        cSleeps.Take();
    }
}

TEST_F(PFTLayerSendTest, SequenceNumberWrapsAfterEachPacket)
{
    auto layer = MakeLayer(PFTLayer::PFT_FRAGMENTATION);
    layer->cFragmenter.cwPSEQ = 65535;
    auto unit = AfUnit(AfBytes(100));
    ASSERT_EQ(layer->Send(unit.get()), SUCCESSFUL);
    ASSERT_EQ(layer->Send(unit.get()), SUCCESSFUL);
    auto frags = SentFragments();
    ASSERT_EQ(frags.size(), 2u);
    EXPECT_EQ(frags[0]->GetPseq(), 65535);
    EXPECT_EQ(frags[1]->GetPseq(), 0);
    EXPECT_EQ(layer->cFragmenter.cwPSEQ, 1);
}

TEST_F(PFTLayerSendTest, AddressingPutsSourceAndDestInEveryFragment)
{
    for (uint32_t mode : {PFTLayer::PFT_FRAGMENTATION, PFTLayer::PFT_FEC}) {
        SCOPED_TRACE(mode);
        cLower.cSent.clear();
        auto layer = MakeLayer(mode, 1);
        layer->SetAddresses(0x1234, 0xFEDC);
        const uint32_t header = mode == PFTLayer::PFT_FEC ? 20 : 18;
        EXPECT_EQ(layer->cHeaderSize, header);
        Bytes af = AfBytes(3000);
        auto unit = AfUnit(af);
        ASSERT_EQ(layer->Send(unit.get()), SUCCESSFUL);
        auto frags = SentFragments();
        ASSERT_GE(frags.size(), 3u);
        for (size_t j = 0; j < frags.size(); ++j) {
            EXPECT_TRUE(frags[j]->HasAddress());
            EXPECT_EQ(frags[j]->GetSource(), 0x1234);
            EXPECT_EQ(frags[j]->GetDest(), 0xFEDC);
            EXPECT_EQ(frags[j]->GetHeaderSize(), header);
            EXPECT_LE(cLower.cSent[j].mBytes.size(), 1472u);
        }
        if (mode == PFTLayer::PFT_FRAGMENTATION) {
            EXPECT_EQ(frags[0]->GetPayloadSize(), 1472u - 18);
        }
        cSleeps.Take();
    }
}

TEST_F(PFTLayerSendTest, HeaderSizeAndLimitFollowModeAndAddressing)
{
    auto layer = std::make_unique<PFTLayer>();
    layer->SetClock(cSleeps);
    layer->SetLowerLayer(&cLower);
    EXPECT_EQ(layer->cMaxPacketSize, 1472u - 14);
    layer->SetAddressing(1);
    layer->SetAddressing(1);
    EXPECT_EQ(layer->cHeaderSize, 18u);
    EXPECT_EQ(layer->cMaxPacketSize, 1472u - 18);
    layer->SetMode(PFTLayer::PFT_FEC);
    EXPECT_EQ(layer->cHeaderSize, 20u);
    EXPECT_EQ(layer->cMaxPacketSize, UNLIMITED_PACKET_SIZE);
    layer->SetAddressing(0);
    EXPECT_EQ(layer->cHeaderSize, 16u);
    EXPECT_EQ(layer->cMaxPacketSize, UNLIMITED_PACKET_SIZE);
    layer->SetMode(PFTLayer::PFT_FRAGMENTATION);
    EXPECT_EQ(layer->cHeaderSize, 14u);
    layer->SetMode(PFTLayer::PFT_NONE);
    EXPECT_EQ(layer->cMaxPacketSize, 1472u - 14);
    EXPECT_EQ(layer->cFragmenter.cidwFIDXIndex, 0u);
    EXPECT_EQ(layer->cFragmenter.cidwFCOUNT, 1u);

    // The setting is kept as given; only 1 adds the address fields.
    layer->SetAddressing(2);
    EXPECT_EQ(layer->cFragmenter.cidwAddressing, 2u);
    EXPECT_EQ(layer->cHeaderSize, 14u);
    EXPECT_EQ(layer->cMaxPacketSize, 1472u - 14);
}

TEST_F(PFTLayerSendTest, PassThroughAndSingleFragmentModes)
{
    // Mode 0 hands the AF packet on untouched.
    {
        auto layer = MakeLayer(PFTLayer::PFT_NONE);
        EXPECT_EQ(layer->cMaxPacketSize, 1472u - 14);
        Bytes af = AfBytes(200);
        auto unit = AfUnit(af);
        ASSERT_EQ(layer->Send(unit.get()), SUCCESSFUL);
        ASSERT_EQ(cLower.cSent.size(), 1u);
        EXPECT_EQ(cLower.cSent[0].mBytes, af);
        EXPECT_EQ(cLower.cSent[0].mProtocol, "AF");
        cLower.RefuseSend(1, SEND_FAILED);
        const Outcome sent = layer->Send(unit.get());
        EXPECT_EQ(sent, FAILED);
        EXPECT_EQ(sent.StatusCode(), SEND_FAILED);
        EXPECT_EQ(layer->GetStatus(), SEND_FAILED);
    }
    // Mode 1: one fragment 0 of 1, up to the limit.
    {
        cLower.cSent.clear();
        auto layer = MakeLayer(PFTLayer::PFT_NO_FRAGMENTATION);
        layer->cFragmenter.cwPSEQ = 9;
        Bytes af = AfBytes(1458);
        auto unit = AfUnit(af);
        ASSERT_EQ(layer->Send(unit.get()), SUCCESSFUL);
        auto frags = SentFragments();
        ASSERT_EQ(frags.size(), 1u);
        EXPECT_EQ(frags[0]->GetPseq(), 9);
        EXPECT_EQ(frags[0]->GetFindex(), 0u);
        EXPECT_EQ(frags[0]->GetFcount(), 1u);
        const ByteView payload = frags[0]->PayloadView();
        EXPECT_EQ(Bytes(payload.Data(), payload.Data() + payload.Size()), af);
        EXPECT_EQ(layer->cFragmenter.cwPSEQ, 10);
        auto big = AfUnit(AfBytes(1459));
        EXPECT_EQ(layer->Send(big.get()), FAILED);
        EXPECT_EQ(layer->GetStatus(), PACKET_TOO_LARGE);
        EXPECT_EQ(cLower.cSent.size(), 1u);
    }
    EXPECT_TRUE(cSleeps.Take().empty());
}

TEST_F(PFTLayerSendTest, RefusesWhatItCannotSendCleanly)
{
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t length;
        const char* protocol;
        uint32_t lowerLimit;
        int32_t status;
    } cases[] = {
        {"unregistered protocol", PFTLayer::PFT_FRAGMENTATION, 100, "T", 1472, TAG_NOT_REGISTERED},
        {"no protocol", PFTLayer::PFT_NONE, 100, nullptr, 1472, TAG_NOT_REGISTERED},
        {"empty packet, mode 1", PFTLayer::PFT_NO_FRAGMENTATION, 0, "AF", 1472, PACKET_READ_OVERFLOW},
        {"empty packet, mode 2", PFTLayer::PFT_FRAGMENTATION, 0, "AF", 1472, PACKET_READ_OVERFLOW},
        {"empty packet, mode 3", PFTLayer::PFT_FEC, 0, "AF", 1472, PACKET_READ_OVERFLOW},
        {"no room for payload, mode 2", PFTLayer::PFT_FRAGMENTATION, 100, "AF", 14, PACKET_TOO_LARGE},
        {"no room for payload, mode 3", PFTLayer::PFT_FEC, 100, "AF", 10, PACKET_TOO_LARGE},
        {"unknown mode", 4, 100, "AF", 1472, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLayer lower{c.lowerLimit};
        PFTLayer layer;
        layer.SetClock(cSleeps);
        layer.SetLowerLayer(&lower);
        layer.SetMode(c.mode);
        EXPECT_EQ(layer.RegisterTag("AF"), SUCCESSFUL);
        Bytes af = AfBytes(c.length);
        auto unit = std::make_unique<Packet>(c.length);
        EXPECT_EQ(unit->Append(c.length, af.data()), SUCCESSFUL);
        unit->SetProtocol(ProtocolName::Of(c.protocol));
        EXPECT_EQ(layer.Send(unit.get()), FAILED);
        EXPECT_EQ(layer.GetStatus(), c.status);
        EXPECT_TRUE(lower.cSent.empty());
        EXPECT_EQ(layer.cFragmenter.cwPSEQ, 0);
    }
}

TEST_F(PFTLayerSendTest, PauseCutShortStopsThePacket)
{
    // Between fragments: the rest is not sent and the packet counts as lost.
    {
        auto layer = MakeLayer(PFTLayer::PFT_FRAGMENTATION);
        cSleeps.InterruptAt(0);
        auto unit = AfUnit(AfBytes(3000));
        EXPECT_EQ(layer->Send(unit.get()), FAILED);
        EXPECT_EQ(layer->GetStatus(), 0);
        EXPECT_EQ(cLower.cSent.size(), 1u);
        EXPECT_EQ(layer->cFragmenter.cwPSEQ, 0);
    }
    // After the last fragment: everything went out.
    {
        cLower.cSent.clear();
        auto layer = MakeLayer(PFTLayer::PFT_FEC);
        cSleeps.InterruptAt(2);
        auto unit = AfUnit(AfBytes(1));
        EXPECT_EQ(layer->Send(unit.get()), SUCCESSFUL);
        EXPECT_EQ(cLower.cSent.size(), 3u);
        EXPECT_EQ(layer->cFragmenter.cwPSEQ, 1);
    }
}

TEST(PFTLayerSendRealSleepTest, TheProgramReallyPausesBetweenFragments)
{
    TempDir dir;
    ScriptedLayer lower{1472};
    PFTLayer layer;
    layer.SetLowerLayer(&lower);
    layer.SetMode(PFTLayer::PFT_FRAGMENTATION);
    EXPECT_EQ(layer.RegisterTag("AF"), SUCCESSFUL);
    Bytes af = pfttest::AfPacketOfSize(1459, 0, 1);
    Packet unit(uint32_t(af.size()));
    EXPECT_EQ(unit.Append(uint32_t(af.size()), af.data()), SUCCESSFUL);
    unit.SetProtocol("AF");
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(layer.Send(&unit), SUCCESSFUL);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 100);
    EXPECT_LT(ms, 2000);
}
