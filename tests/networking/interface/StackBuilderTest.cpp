#include "networking/interface/StackBuilder.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "networking/layers/AFLayer.h"
#include "networking/interface/DCPAddress.h"
#include "networking/transport/FileLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "networking/transport/UDPIPLayer.h"
#include "support/CapturingSink.h"
#include "support/FreeUdpPort.h"
#include "support/PacketBytes.h"
#include "support/PftFragments.h"
#include "support/Recording.h"
#include "support/ScriptedLayer.h"
#include "support/TempDir.h"

namespace {

// The pause a receiving DCP interface asks of a recording after a failure.
constexpr uint32_t DCPInterfaceRetryPauseMs = 800;

DCPAddress Parsed(const std::string& aText)
{
    DCPAddress lAddress;
    EXPECT_EQ(lAddress.Parse(aText.c_str()), SUCCESSFUL) << aText;
    return lAddress;
}

// The port a socket is bound to, or connected to when abPeer.
int SocketPort(int aiSocket, bool abPeer)
{
    sockaddr_in lAddress{};
    socklen_t lLength = sizeof lAddress;
    auto* lpAddress = reinterpret_cast<sockaddr*>(&lAddress);
    const int liResult = abPeer ? getpeername(aiSocket, lpAddress, &lLength) : getsockname(aiSocket, lpAddress, &lLength);
    return liResult == 0 ? ntohs(lAddress.sin_port) : -1;
}

class StackBuilderTest : public ::testing::Test {
protected:
    TempDir cDir;
    CapturingSink cSink;
};

// Each address gives AF over PFT over its transport, linked top down, with
// the tags and settings the address and the direction ask for, and every
// layer speaking through the builder's sink.
TEST_F(StackBuilderTest, BuildsTheLayersTheAddressNamesInOrder)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    const int liPort = FreeUdpPort();
    ASSERT_GT(liPort, 0);
    struct Case {
        std::string address;
        Direction direction;
        bool file;
        uint32_t pftMode;
        uint32_t addressing;
        uint32_t pftHeader;
        uint32_t crc;
        uint32_t ignoreSequence;
    };
    const std::string lUdp = "://127.0.0.1:" + std::to_string(liPort);
    const Case kCases[] = {
        {"dcp.udp.pft" + lUdp, StackBuilder::SENDING, false, PFTLayer::PFT_FRAGMENTATION, 0, 14, 1, 0},
        {"dcp.udp.pft" + lUdp + "?fec=1", StackBuilder::SENDING, false, PFTLayer::PFT_FEC, 0, 16, 1, 0},
        {"dcp.udp.pft" + lUdp + "?fec=0&crc=0", StackBuilder::SENDING, false, PFTLayer::PFT_FRAGMENTATION, 0, 14, 0, 0},
        {"dcp.udp" + lUdp, StackBuilder::SENDING, false, PFTLayer::PFT_NONE, 0, 14, 1, 0},
        {"dcp.udp.pft" + lUdp, StackBuilder::RECEIVING, false, PFTLayer::PFT_FRAGMENTATION, 0, 14, 1, 0},
        {"dcp.file.pft:rec.mdi:0:0", StackBuilder::RECEIVING, true, PFTLayer::PFT_FRAGMENTATION, 1, 18, 1, 1},
        {"dcp.file.pft:rec.mdi:0:0?fec=2", StackBuilder::RECEIVING, true, PFTLayer::PFT_FEC, 1, 20, 1, 1},
        {"dcp.file:out.mdi:5:0?crc=0", StackBuilder::SENDING, true, PFTLayer::PFT_NONE, 1, 18, 0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address + " direction " + std::to_string(static_cast<uint32_t>(c.direction)));
        StackBuilder::Result lBuilt = StackBuilder(c.direction, 0, cSink).Build(Parsed(c.address));
        ASSERT_TRUE(lBuilt.mpStack) << lBuilt.miStatus;
        EXPECT_EQ(lBuilt.miStatus, 0);
        LayerStack& lStack = *lBuilt.mpStack;
        ASSERT_TRUE(lStack.cAFLayer && lStack.cPFTLayer);
        EXPECT_EQ(lStack.IsFile(), c.file);
        EXPECT_EQ(lStack.cFileLayer != nullptr, c.file);
        EXPECT_EQ(lStack.cUDPIPLayer != nullptr, !c.file);
        Layer& lTransport = lStack.Bottom();

        // Linked from the top down.
        EXPECT_EQ(&lStack.Top(), lStack.cAFLayer.get());
        EXPECT_EQ(lStack.cAFLayer->cLowerLayer, lStack.cPFTLayer.get());
        EXPECT_EQ(lStack.cPFTLayer->cLowerLayer, &lTransport);
        EXPECT_EQ(lTransport.cLowerLayer, nullptr);

        // Tags on every level.
        EXPECT_EQ(lStack.cAFLayer->cTagCount, 1);
        EXPECT_TRUE(lStack.cAFLayer->IsThisTagRegistered("T"));
        EXPECT_EQ(lStack.cPFTLayer->cTagCount, 1);
        EXPECT_TRUE(lStack.cPFTLayer->IsThisTagRegistered("AF"));
        EXPECT_EQ(lTransport.cTagCount, 2);
        EXPECT_TRUE(lTransport.IsThisTagRegistered("AF"));
        EXPECT_TRUE(lTransport.IsThisTagRegistered("PF"));

        const PFTFragmenter& lFragmenter = lStack.cPFTLayer->cFragmenter;
        EXPECT_EQ(lFragmenter.cidwMode, c.pftMode);
        EXPECT_EQ(lFragmenter.cidwAddressing, c.addressing);
        EXPECT_EQ(lStack.cPFTLayer->cHeaderSize, c.pftHeader);
        EXPECT_EQ(lFragmenter.cwSourceAddress, 0);
        EXPECT_EQ(lFragmenter.cwDestAddress, 0);
        EXPECT_EQ(lStack.cAFLayer->cCrcFlag, c.crc);
        EXPECT_EQ(lStack.cAFLayer->cIgnoreSequence, c.ignoreSequence);

        // The transport opened the way the direction asks.
        if (c.file) {
            const FileLayer& lFile = *lStack.cFileLayer;
            if (c.direction == StackBuilder::SENDING) {
                EXPECT_GE(lFile.ciFile, 0); // recording
                EXPECT_EQ(lFile.cFrameLimit, 5);
            } else {
                EXPECT_NE(lFile.cImage, nullptr); // loaded for reading
            }
        } else {
            const UDPIPLayer& lUdpLayer = *lStack.cUDPIPLayer;
            EXPECT_EQ(lUdpLayer.GetPort(), static_cast<uint32_t>(liPort));
            const bool lbSending = c.direction == StackBuilder::SENDING;
            EXPECT_EQ(SocketPort(lUdpLayer.cSocket, lbSending), liPort);
        }

        for (Layer* lpLayer : {static_cast<Layer*>(lStack.cAFLayer.get()), static_cast<Layer*>(lStack.cPFTLayer.get()),
                               &lTransport}) {
            EXPECT_EQ(&lpLayer->Diagnostics(), &cSink);
        }
    }
    EXPECT_EQ(cSink.ConsoleText(), "");
    EXPECT_TRUE(cSink.TraceLines().empty());
    EXPECT_EQ(cDir.ReadFile("ERR_SYS.tra"), "");
}

// A build that fails leaves nothing: no stack, the code of the failure,
// and the transport's message in the builder's sink rather than on the
// console.
TEST_F(StackBuilderTest, FailedBuildsLeaveNoStackAndTheCode)
{
    struct Case {
        std::string address;
        Direction direction;
        int32_t status;
        const char* console;
    };
    const Case kCases[] = {
        {"dcp.udp.pft://127.0.0.1:1023", StackBuilder::SENDING, BAD_PORT, ""},
        {"dcp.udp.pft://127.0.0.1:-1", StackBuilder::SENDING, BAD_PORT, ""},
        // 65536 + 5000 would reach the socket as port 5000.
        {"dcp.udp.pft://127.0.0.1:70536", StackBuilder::SENDING, BAD_PORT, ""},
        {"dcp.udp://1234567890123456:5000", StackBuilder::SENDING, BAD_HOST, ""},
        // Receiving on an address this host does not have.
        {"dcp.udp://192.0.2.1:5000", StackBuilder::RECEIVING, SOCKET_FAILED, "connecting socket failed. Error: 99"},
        {"dcp.file.pft:missing.mdi:0:0", StackBuilder::RECEIVING, FILE_OPEN_FAILED, "\n\tUnable to open MDI file\n"},
        {"dcp.file.pft:nodir/out.mdi:5:0", StackBuilder::SENDING, FILE_OPEN_FAILED, "\n\tUnable to open MDI file\n"},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        CapturingSink lSink;
        StackBuilder::Result lBuilt = StackBuilder(c.direction, 0, lSink).Build(Parsed(c.address));
        EXPECT_FALSE(lBuilt.mpStack);
        EXPECT_EQ(lBuilt.miStatus, c.status);
        EXPECT_EQ(lSink.ConsoleText(), c.console);
    }
    EXPECT_FALSE(cDir.Exists("nodir"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A transport the parser knows but the builder has none for.
    for (uint32_t liuTransport : {uint32_t(DCP_TRANSPORT_TCP), uint32_t(DCP_TRANSPORT_SER)}) {
        DCPAddress lAddress = Parsed("dcp.udp://127.0.0.1:5000");
        lAddress.miTransport = liuTransport;
        StackBuilder::Result lBuilt = StackBuilder(StackBuilder::SENDING, 0, cSink).Build(lAddress);
        EXPECT_FALSE(lBuilt.mpStack);
        EXPECT_EQ(lBuilt.miStatus, UNSUPPORTED_TRANSPORT);
    }
    EXPECT_TRUE(cSink.TraceLines().empty());
}

// Units sent down a recording stack are in the file once the stack is
// freed, and a reading stack built on that file hands them back up.
TEST_F(StackBuilderTest, ARecordingStackWritesWhatAReadingStackReads)
{
    const auto lUnits = MakeMdiUnits(2, 0, 0, {}, 1, 3000); // several fragments each
    {
        StackBuilder::Result lBuilt =
            StackBuilder(StackBuilder::SENDING, 0, cSink).Build(Parsed("dcp.file.pft:out.mdi:5:0"));
        ASSERT_TRUE(lBuilt.mpStack);
        for (const auto& lUnit : lUnits) {
            TAGPacket lOut(static_cast<uint32_t>(lUnit.size()));
            EXPECT_EQ(lOut.Append(static_cast<uint32_t>(lUnit.size()), lUnit.data()), SUCCESSFUL);
            lOut.SetPayloadProtocol("DMDI");
            ASSERT_EQ(lBuilt.mpStack->Top().Send(&lOut), SUCCESSFUL) << lBuilt.mpStack->Top().GetStatus();
        }
    }
    StackBuilder::Result lRead =
        StackBuilder(StackBuilder::RECEIVING, 0, cSink).Build(Parsed("dcp.file.pft:out.mdi:0:0"));
    ASSERT_TRUE(lRead.mpStack) << lRead.miStatus;
    TAGPacket lIn(0);
    for (const auto& lUnit : lUnits) {
        uint32_t liuWait = 0;
        ASSERT_EQ(lRead.mpStack->Top().Receive(&lIn, &liuWait, 0), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lIn), lUnit);
    }
    EXPECT_EQ(cSink.ConsoleText(), "");
}

TEST_F(StackBuilderTest, TheFecStrengthComesFromTheStoreHeldToItsRange)
{
    const std::string lStore = cDir.File("drm-settings.conf");
    const char* lpszOld = std::getenv("DRM_SETTINGS_FILE");
    const std::string lOld = lpszOld != nullptr ? lpszOld : "";
    setenv("DRM_SETTINGS_FILE", lStore.c_str(), 1);
    auto lWrite = [&](const char* apszValue) {
        std::remove(lStore.c_str());
        if (apszValue != nullptr)
            std::ofstream(lStore) << "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=" << apszValue << "\n";
    };
    struct Case {
        const char* setting; // nullptr: no store
        uint32_t expected;
    } kCases[] = {
        {nullptr, 1}, {"", 1}, {"many", 1}, {"0", 1}, {"1", 1}, {"4", 4},
        {"7", 7},     {"8", 7}, {"4294967295", 7}, {"0x5", 5}, {"4 ; three", 4}, {"4 # x", 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "(no store)");
        lWrite(c.setting);
        EXPECT_EQ(StackBuilder::ReadSupportedErrors(), c.expected);
    }

    // Handed to a sending layer with FEC; no other layer has a use for it.
    lWrite("5");
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    const int liPort = FreeUdpPort();
    ASSERT_GT(liPort, 0);
    struct StackCase {
        Direction direction;
        std::string address;
        uint32_t expected;
    } kStacks[] = {
        {StackBuilder::SENDING, "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort) + "?fec=1", 5},
        {StackBuilder::SENDING, "dcp.file.pft:out.mdi:5:0?fec=1", 5},
        {StackBuilder::SENDING, "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort), 1},
        {StackBuilder::RECEIVING, "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort) + "?fec=1", 1},
        {StackBuilder::RECEIVING, "dcp.file.pft:rec.mdi:0:0?fec=1", 1},
    };
    for (const StackCase& c : kStacks) {
        SCOPED_TRACE(std::to_string(static_cast<uint32_t>(c.direction)) + " " + c.address);
        StackBuilder::Result lBuilt = StackBuilder(c.direction, 0, cSink).Build(Parsed(c.address));
        ASSERT_TRUE(lBuilt.mpStack) << lBuilt.miStatus;
        EXPECT_EQ(lBuilt.mpStack->cPFTLayer->cFragmenter.cidwSupportedErrors, c.expected);
    }
    if (lpszOld != nullptr)
        setenv("DRM_SETTINGS_FILE", lOld.c_str(), 1);
    else
        unsetenv("DRM_SETTINGS_FILE");
}

// A transport the caller opened, counting what it drops as a transport
// does, with no tags until the builder registers them.
class GivenTransport : public ScriptedLayer {
public:
    GivenTransport() { cTagCount = 0; }
    ReceiveCounters GetCounters() const override
    {
        ReceiveCounters lCounters;
        lCounters.miuNotDcp = 7;
        return lCounters;
    }
};

// A layer to tap between the PFT and the AF layer: passes packets through.
class PassingTap : public Layer {
public:
    Outcome Send(Packet* apPacket) override { return cLowerLayer->Send(apPacket); }
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override
    {
        ++ciuPassed;
        return cLowerLayer->Receive(apPacket, apiuTimeout, aiuIndex);
    }
    uint32_t ciuPassed = 0;
};

// Over a transport it is given, the builder sets the layers up exactly as
// over the transport the same address would open (a capture read as a UDP
// feed, a recording stream as a file, a capture written as a UDP
// destination), owns the transport and links a tap between PFT and AF.
TEST_F(StackBuilderTest, AGivenTransportGetsTheLayersOfTheTransportItStandsFor)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    const int liPort = FreeUdpPort();
    ASSERT_GT(liPort, 0);
    const std::string lUdp = "://127.0.0.1:" + std::to_string(liPort);
    const struct Case {
        std::string address;
        Direction direction;
        bool tap;
    } kCases[] = {
        {"dcp.udp.pft" + lUdp, StackBuilder::RECEIVING, true},
        {"dcp.udp" + lUdp + "?crc=0", StackBuilder::RECEIVING, false},
        {"dcp.udp.pft" + lUdp + "?fec=1", StackBuilder::SENDING, false},
        {"dcp.file.pft:rec.mdi:0:0", StackBuilder::RECEIVING, false},
        {"dcp.file:rec.mdi:0:0?crc=0", StackBuilder::RECEIVING, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        const DCPAddress lAddress = Parsed(c.address);
        StackBuilder::Result lOpened = StackBuilder(c.direction, 0, cSink).Build(lAddress);
        ASSERT_TRUE(lOpened.mpStack) << lOpened.miStatus;
        auto lpTransport = std::make_unique<GivenTransport>();
        GivenTransport* lpGiven = lpTransport.get();
        auto lpTap = c.tap ? std::make_unique<PassingTap>() : nullptr;
        Layer* lpTapView = lpTap.get();
        StackBuilder::Result lBuilt =
            StackBuilder(c.direction, 0, cSink).Build(lAddress, std::move(lpTransport), std::move(lpTap));
        ASSERT_TRUE(lBuilt.mpStack) << lBuilt.miStatus;
        EXPECT_EQ(lBuilt.miStatus, 0);
        LayerStack& lStack = *lBuilt.mpStack;
        LayerStack& lSame = *lOpened.mpStack;

        EXPECT_EQ(&lStack.Bottom(), lpGiven);
        EXPECT_FALSE(lStack.IsFile());
        EXPECT_EQ(lStack.cUDPIPLayer, nullptr);
        EXPECT_EQ(lStack.cFileLayer, nullptr);
        EXPECT_EQ(lStack.cTap.get(), lpTapView);
        EXPECT_EQ(lStack.cPFTLayer->cLowerLayer, lpGiven);
        EXPECT_EQ(lStack.cAFLayer->cLowerLayer, c.tap ? lpTapView : lStack.cPFTLayer.get());
        if (c.tap) {
            EXPECT_EQ(lpTapView->cLowerLayer, lStack.cPFTLayer.get());
        }
        EXPECT_TRUE(lpGiven->IsThisTagRegistered("AF"));
        EXPECT_TRUE(lpGiven->IsThisTagRegistered("PF"));
        EXPECT_TRUE(lStack.cPFTLayer->IsThisTagRegistered("AF"));
        EXPECT_TRUE(lStack.cAFLayer->IsThisTagRegistered("T"));

        const PFTFragmenter& lFragmenter = lStack.cPFTLayer->cFragmenter;
        const PFTFragmenter& lExpected = lSame.cPFTLayer->cFragmenter;
        EXPECT_EQ(lFragmenter.cidwMode, lExpected.cidwMode);
        EXPECT_EQ(lFragmenter.cidwAddressing, lExpected.cidwAddressing);
        EXPECT_EQ(lFragmenter.cidwSupportedErrors, lExpected.cidwSupportedErrors);
        EXPECT_EQ(lStack.cPFTLayer->cHeaderSize, lSame.cPFTLayer->cHeaderSize);
        EXPECT_EQ(lStack.cAFLayer->cCrcFlag, lSame.cAFLayer->cCrcFlag);
        EXPECT_EQ(lStack.cAFLayer->cIgnoreSequence, lSame.cAFLayer->cIgnoreSequence);
        for (Layer* lpLayer : {static_cast<Layer*>(lStack.cAFLayer.get()),
                               static_cast<Layer*>(lStack.cPFTLayer.get()), static_cast<Layer*>(lpGiven)}) {
            EXPECT_EQ(&lpLayer->Diagnostics(), &cSink);
        }
        // The transport's own counts are the stack's.
        EXPECT_EQ(lStack.GetCounters().miuNotDcp, 7u);
    }
    EXPECT_EQ(cSink.ConsoleText(), "");
}

// What a stack over a given transport sends, fragmented, a receiving stack
// over another given transport rebuilds, through its tap.
TEST_F(StackBuilderTest, StacksOverGivenTransportsCarryUnitsBothWays)
{
    const auto lUnits = MakeMdiUnits(2, 0, 0, {}, 1, 3000); // several fragments each
    for (const char* lpszAddress : {"dcp.udp.pft://127.0.0.1:9998", "dcp.udp.pft://127.0.0.1:9998?fec=1",
                                    "dcp.file.pft:x:0:0"}) {
        SCOPED_TRACE(lpszAddress);
        auto lpOut = std::make_unique<ScriptedLayer>();
        ScriptedLayer* lpWire = lpOut.get();
        StackBuilder::Result lSending =
            StackBuilder(StackBuilder::SENDING, 0, cSink).Build(Parsed(lpszAddress), std::move(lpOut));
        ASSERT_TRUE(lSending.mpStack) << lSending.miStatus;
        for (const auto& lUnit : lUnits) {
            TAGPacket lOut(static_cast<uint32_t>(lUnit.size()));
            EXPECT_EQ(lOut.Append(static_cast<uint32_t>(lUnit.size()), lUnit.data()), SUCCESSFUL);
            lOut.SetPayloadProtocol("DMDI");
            ASSERT_EQ(lSending.mpStack->Top().Send(&lOut), SUCCESSFUL) << lSending.mpStack->Top().GetStatus();
        }
        ASSERT_GT(lpWire->cSent.size(), lUnits.size()) << "fragmented";

        auto lpIn = std::make_unique<ScriptedLayer>();
        for (const auto& lFragment : lpWire->cSent) {
            lpIn->AddUnit(lFragment.mBytes);
        }
        auto lpTap = std::make_unique<PassingTap>();
        PassingTap* lpTapView = lpTap.get();
        StackBuilder::Result lReceiving = StackBuilder(StackBuilder::RECEIVING, 0, cSink)
                                              .Build(Parsed(lpszAddress), std::move(lpIn), std::move(lpTap));
        ASSERT_TRUE(lReceiving.mpStack) << lReceiving.miStatus;
        TAGPacket lIn(0);
        for (const auto& lUnit : lUnits) {
            uint32_t liuWait = 0;
            Outcome lResult = TIME_OUT;
            // One fragment per Receive until the packet is whole.
            for (size_t i = 0; i < lpWire->cSent.size() && lResult != SUCCESSFUL; ++i) {
                lResult = lReceiving.mpStack->Top().Receive(&lIn, &liuWait, 0);
            }
            ASSERT_EQ(lResult, SUCCESSFUL);
            EXPECT_EQ(PacketBytes(lIn), lUnit);
        }
        EXPECT_GT(lpTapView->ciuPassed, 0u);
    }
    EXPECT_EQ(cSink.ConsoleText(), "");
}

// A given transport that cannot take the stack's tags, or none at all, or
// a transport word the builder has no layers for: no stack, the code, and
// the transport freed with the build.
TEST_F(StackBuilderTest, AGivenTransportThatCannotCarryTheStackFailsTheBuild)
{
    struct Case {
        const char* name;
        std::vector<const char*> tags; // registered on the transport before
        bool transport;
        uint32_t word;
        int32_t status;
    } kCases[] = {
        {"tags of its own", {"XX", "YY"}, true, DCP_TRANSPORT_UDP, TAG_LIST_FULL},
        {"one tag of its own", {"XX"}, true, DCP_TRANSPORT_FILE, TAG_LIST_FULL},
        {"the stack's tags already", {"AF", "PF"}, true, DCP_TRANSPORT_UDP, 0},
        {"no transport", {}, false, DCP_TRANSPORT_UDP, NOT_OPENED},
        {"a tcp transport", {}, true, DCP_TRANSPORT_TCP, UNSUPPORTED_TRANSPORT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Layer> lpTransport;
        if (c.transport) {
            lpTransport = std::make_unique<GivenTransport>();
            for (const char* lpszTag : c.tags) {
                ASSERT_EQ(lpTransport->RegisterTag(lpszTag), SUCCESSFUL);
            }
        }
        DCPAddress lAs;
        lAs.miTransport = c.word;
        lAs.mbPft = true;
        StackBuilder::Result lBuilt =
            StackBuilder(StackBuilder::RECEIVING, 0, cSink).Build(lAs, std::move(lpTransport));
        EXPECT_EQ(lBuilt.miStatus, c.status);
        EXPECT_EQ(lBuilt.mpStack != nullptr, c.status == 0);
    }
    EXPECT_EQ(cSink.ConsoleText(), "");
    EXPECT_TRUE(cSink.TraceLines().empty());
}

} // namespace

// The builder hands its clock to the layers it builds: the spreading of a
// packet's fragments and a recording's pause before a read go by the
// stack's own clock, never by the host's or another stack's.
TEST_F(StackBuilderTest, TheStacksLayersGoByTheClockTheBuilderIsGiven)
{
    ASSERT_TRUE(WriteRecording("rec.mdi", MakeMdiUnits(3)));
    struct Case {
        const char* mpszName;
        Direction meDirection;
        const char* mpszAddress;
        std::vector<uint32_t> mPauses;
    } kCases[] = {
        // 3000 bytes fit one fragment of a file: nothing to spread.
        {"sending a unit in one fragment", StackBuilder::SENDING, "dcp.file.pft:out.mdi:5:0", {}},
        // 9000 bytes: two fragments, 100 ms apart on the stack's clock.
        {"sending a unit in two fragments", StackBuilder::SENDING, "dcp.file.pft:big.mdi:5:0", {100}},
        {"reading a recording", StackBuilder::RECEIVING, "dcp.file.pft:rec.mdi:0:0", {800}},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(lCase.mpszName);
        pfttest::SleepRecorder lClock;
        StackBuilder::Result lBuilt = StackBuilder(lCase.meDirection, 0, cSink, lClock).Build(Parsed(lCase.mpszAddress));
        ASSERT_TRUE(lBuilt.mpStack) << lBuilt.miStatus;
        if (lCase.meDirection == StackBuilder::SENDING) {
            const bool lbLarge = !lCase.mPauses.empty();
            const std::vector<uint8_t> lBytes(lbLarge ? 9000 : 3000, 0x5A);
            Packet lUnit(uint32_t(lBytes.size()));
            ASSERT_EQ(lUnit.Append(uint32_t(lBytes.size()), lBytes.data()), SUCCESSFUL);
            lUnit.SetProtocol("T");
            EXPECT_EQ(lBuilt.mpStack->Top().Send(&lUnit), SUCCESSFUL);
        } else {
            TAGPacket lUnit(0);
            uint32_t liuPause = DCPInterfaceRetryPauseMs;
            EXPECT_EQ(lBuilt.mpStack->Top().Receive(&lUnit, &liuPause, 0), SUCCESSFUL);
        }
        EXPECT_EQ(lClock.Take(), lCase.mPauses);
    }
}
