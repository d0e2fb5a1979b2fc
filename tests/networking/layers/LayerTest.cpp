#include "networking/layers/Layer.h"

#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

// The smallest concrete layer: Send and Receive do nothing.
class PlainLayer : public Layer {
public:
    explicit PlainLayer(uint32_t aiuMaxPacketSize = 0, uint32_t aiuHeaderSize = 0)
    {
        cMaxPacketSize = aiuMaxPacketSize;
        cHeaderSize = aiuHeaderSize;
    }
    Outcome Send(Packet*) override { return SUCCESSFUL; }
    Outcome Receive(Packet*, uint32_t*, uint32_t) override { return TIME_OUT; }
};

} // namespace

TEST(Layer, Construction)
{
    PlainLayer lLayer;
    EXPECT_EQ(lLayer.cMaxPacketSize, 0u);
    EXPECT_EQ(lLayer.cHeaderSize, 0u);
    EXPECT_EQ(lLayer.cStatus, 0);
    EXPECT_EQ(lLayer.cState, 0u);
    EXPECT_EQ(lLayer.cLowerLayer, nullptr);
    EXPECT_EQ(lLayer.cTagCount, 0);
    EXPECT_EQ(lLayer.GetStatus(), 0);
}

TEST(Layer, RegisterTagHoldsTwoTags)
{
    PlainLayer lLayer;
    uint32_t liuIndex = 99;
    EXPECT_EQ(lLayer.RegisterTag("AF", &liuIndex), SUCCESSFUL);
    EXPECT_EQ(liuIndex, 0u);
    EXPECT_EQ(lLayer.RegisterTag("PF", &liuIndex), SUCCESSFUL);
    EXPECT_EQ(liuIndex, 1u);
    EXPECT_EQ(lLayer.cTagCount, 2);

    liuIndex = 99;
    EXPECT_EQ(lLayer.RegisterTag("T", &liuIndex), FAILED);
    EXPECT_EQ(liuIndex, 99u);
    EXPECT_EQ(lLayer.cTagCount, 2);
    EXPECT_FALSE(lLayer.IsThisTagRegistered("T"));
    EXPECT_EQ(lLayer.GetStatus(), TAG_LIST_FULL);
    EXPECT_EQ(lLayer.GetStatus(), 0);

    // Already there: success, even on a full list, and no index written.
    EXPECT_EQ(lLayer.RegisterTag("PF", &liuIndex), SUCCESSFUL);
    EXPECT_EQ(liuIndex, 99u);
    EXPECT_EQ(lLayer.GetStatus(), 0);
    // The index is optional.
    PlainLayer lOther;
    EXPECT_EQ(lOther.RegisterTag("DMDI"), SUCCESSFUL);
    EXPECT_EQ(lOther.GetTagIndex("DMDI"), 0u);
}

TEST(Layer, SameTagTwiceIsOneEntry)
{
    PlainLayer lLayer;
    uint32_t liuIndex = 99;
    EXPECT_EQ(lLayer.RegisterTag("T", &liuIndex), SUCCESSFUL);
    liuIndex = 42;
    // A different pointer to equal text counts as the same tag.
    char lcSame[] = "T";
    EXPECT_EQ(lLayer.RegisterTag(lcSame, &liuIndex), SUCCESSFUL);
    EXPECT_EQ(liuIndex, 42u);
    EXPECT_EQ(lLayer.cTagCount, 1);
    EXPECT_EQ(lLayer.RegisterTag("DMDI", &liuIndex), SUCCESSFUL);
    EXPECT_EQ(liuIndex, 1u);
}

TEST(Layer, TagsCompareAsWholeTexts)
{
    PlainLayer lLayer;
    EXPECT_EQ(lLayer.RegisterTag("AF"), SUCCESSFUL);
    EXPECT_EQ(lLayer.RegisterTag("DMDI"), SUCCESSFUL);
    struct Case {
        const char* tag;
        bool registered;
        uint32_t index;
    } lCases[] = {
        {"AF", true, 0}, {"DMDI", true, 1}, {"AFX", false, 0xFFFFFFFF}, {"A", false, 0xFFFFFFFF},
        {"af", false, 0xFFFFFFFF}, {"DMD", false, 0xFFFFFFFF}, {"DMDI ", false, 0xFFFFFFFF},
        {"", false, 0xFFFFFFFF}, {nullptr, false, 0xFFFFFFFF},
    };
    for (const Case& c : lCases) {
        EXPECT_EQ(lLayer.IsThisTagRegistered(c.tag), c.registered) << (c.tag ? c.tag : "(null)");
        EXPECT_EQ(lLayer.GetTagIndex(c.tag), c.index) << (c.tag ? c.tag : "(null)");
    }
    PlainLayer lEmpty;
    EXPECT_FALSE(lEmpty.IsThisTagRegistered("AF"));
    EXPECT_EQ(lEmpty.GetTagIndex("AF"), 0xFFFFFFFFu);
}

TEST(Layer, TagTextIsStoredNotCopied)
{
    static const char sTag[] = "DSDI";
    PlainLayer lLayer;
    EXPECT_EQ(lLayer.RegisterTag(sTag), SUCCESSFUL);
    EXPECT_EQ(lLayer.cTagList[0], sTag);
}

TEST(Layer, SetLowerLayerDerivesTheLimit)
{
    struct Case {
        const char* name;
        uint32_t lowerMax;
        uint32_t max;
        uint32_t header;
        uint32_t expected;
    } lCases[] = {
        {"from the transport", 1472, 0, 14, 1458},
        {"smaller than before", 100, 5000, 12, 88},
        {"fragmenting layer keeps its mark", 1472, UNLIMITED_PACKET_SIZE, 14, UNLIMITED_PACKET_SIZE},
        {"over a fragmenting layer", UNLIMITED_PACKET_SIZE, 0, 12, 14988},
        {"no header", 14988, 0, 0, 14988},
        {"header larger than the limit wraps (unsigned)", 10, 0, 12, 0xFFFFFFFE},
    };
    for (const Case& c : lCases) {
        PlainLayer lLower(c.lowerMax);
        PlainLayer lUpper(c.max, c.header);
        lUpper.SetLowerLayer(&lLower);
        EXPECT_EQ(lUpper.cLowerLayer, &lLower) << c.name;
        EXPECT_EQ(lUpper.cMaxPacketSize, c.expected) << c.name;
    }
    PlainLayer lAlone(700, 12);
    lAlone.SetLowerLayer(nullptr);
    EXPECT_EQ(lAlone.cLowerLayer, nullptr);
    EXPECT_EQ(lAlone.cMaxPacketSize, 700u);
}

TEST(Layer, StackLinkedBottomUpEndsAt14988)
{
    PlainLayer lTransport(1472);
    PlainLayer lPft(UNLIMITED_PACKET_SIZE, 14);
    PlainLayer lAf(0, 12);
    PlainLayer lInterface(0, 0);
    lPft.SetLowerLayer(&lTransport);
    lAf.SetLowerLayer(&lPft);
    lInterface.SetLowerLayer(&lAf);
    EXPECT_EQ(lInterface.cMaxPacketSize, 14988u);
}

TEST(Layer, StatusIsReadOnce)
{
    PlainLayer lLower;
    PlainLayer lUpper;
    lLower.cStatus = SEND_FAILED;
    // How a failure climbs: the upper layer takes the lower one's code.
    lUpper.cStatus = lLower.GetStatus();
    EXPECT_EQ(lLower.GetStatus(), 0);
    EXPECT_EQ(lUpper.GetStatus(), SEND_FAILED);
    EXPECT_EQ(lUpper.GetStatus(), 0);
}

TEST(StatusCodes, ValuesAndNames)
{
    // The numbers stay as they were for anything that stored them.
    EXPECT_EQ(static_cast<uint32_t>(FAILED), 0u);
    EXPECT_EQ(static_cast<uint32_t>(SUCCESSFUL), 1u);
    EXPECT_EQ(static_cast<uint32_t>(TIME_OUT), 2u);
    static_assert(!std::is_convertible_v<OutcomeResult, uint32_t>);
    static_assert(!std::is_convertible_v<OutcomeResult, bool>);
    EXPECT_EQ(UNLIMITED_PACKET_SIZE, 15000u);
    struct Case {
        int32_t code;
        int32_t value;
        const char* name;
    } lCases[] = {
        {TAG_LIST_FULL, 1, "TAG_LIST_FULL"},
        {TAG_NOT_REGISTERED, 2, "TAG_NOT_REGISTERED"},
        {PACKET_WRITE_OVERFLOW, 3, "PACKET_WRITE_OVERFLOW"},
        {PACKET_READ_OVERFLOW, 4, "PACKET_READ_OVERFLOW"},
        {BAD_ADDRESS, 5, "BAD_ADDRESS"},
        {UNSUPPORTED_TRANSPORT, 6, "UNSUPPORTED_TRANSPORT"},
        {BAD_PORT, 7, "BAD_PORT"},
        {BAD_HOST, 8, "BAD_HOST"},
        {SOCKET_FAILED, 9, "SOCKET_FAILED"},
        {FILE_OPEN_FAILED, 10, "FILE_OPEN_FAILED"},
        {RECEIVE_FAILED, 11, "RECEIVE_FAILED"},
        {SEND_FAILED, 12, "SEND_FAILED"},
        {END_OF_FILE, 13, "END_OF_FILE"},
        {FILE_WRITE_FAILED, 14, "FILE_WRITE_FAILED"},
        {BAD_ITEM_LENGTH, 17, "BAD_ITEM_LENGTH"},
        {NOT_OPENED, 18, "NOT_OPENED"},
        {PACKET_TOO_LARGE, 19, "PACKET_TOO_LARGE"},
        {QUEUE_FULL, 24, "QUEUE_FULL"},
        {QUEUE_EMPTY, 25, "QUEUE_EMPTY"},
        {MISSING_ITEM, 26, "MISSING_ITEM"},
        {DLFC_ALREADY_SET, 27, "DLFC_ALREADY_SET"},
        {FAC_ALREADY_SET, 28, "FAC_ALREADY_SET"},
        {SDC_ALREADY_SET, 29, "SDC_ALREADY_SET"},
        {SDCI_ALREADY_SET, 30, "SDCI_ALREADY_SET"},
        {ROBM_ALREADY_SET, 31, "ROBM_ALREADY_SET"},
        {STR_ALREADY_SET, 32, "STR_ALREADY_SET"},
        {TIST_ALREADY_SET, 33, "TIST_ALREADY_SET"},
    };
    for (const Case& c : lCases) {
        EXPECT_EQ(c.code, c.value) << c.name;
        EXPECT_STREQ(StatusCodeName(c.code), c.name);
    }
    // Codes never produced have no name of their own.
    for (int32_t liCode : {15, 16, 20, 21, 22, 23, 34, -1})
        EXPECT_STREQ(StatusCodeName(liCode), "UNKNOWN") << liCode;
}
