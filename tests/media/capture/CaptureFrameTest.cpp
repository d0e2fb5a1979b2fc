#include "media/capture/CaptureFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Link = CaptureFile::Link;

// 127.0.0.1:9998 to 127.0.0.1:9998, IP identification 0x1234, payload
// "PF" 00 01 02, checksums worked out by hand.
const Bytes kLoopbackFrame = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, // Ethernet
    0x45, 0x00, 0x00, 0x21, 0x12, 0x34, 0x40, 0x00, 0x40, 0x11, 0x2a, 0x96,             // IPv4
    0x7f, 0x00, 0x00, 0x01, 0x7f, 0x00, 0x00, 0x01,                                     //
    0x27, 0x0e, 0x27, 0x0e, 0x00, 0x0d, 0x61, 0x6e,                                     // UDP
    0x50, 0x46, 0x00, 0x01, 0x02};
// 0.0.0.0:5000 to the group 239.1.2.3:5000, identification 7, payload "AF":
// the group's Ethernet address and a time to live of 1.
const Bytes kMulticastFrame = {
    0x01, 0x00, 0x5e, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x45, 0x00, 0x00, 0x1e, 0x00, 0x07, 0x40, 0x00, 0x01, 0x11, 0x88, 0xc4,
    0x00, 0x00, 0x00, 0x00, 0xef, 0x01, 0x02, 0x03,
    0x13, 0x88, 0x13, 0x88, 0x00, 0x0a, 0xa6, 0x7f,
    0x41, 0x46};

Bytes Cat(const Bytes& aHead, const Bytes& aTail)
{
    Bytes lAll = aHead;
    lAll.insert(lAll.end(), aTail.begin(), aTail.end());
    return lAll;
}

// The IPv4 packet of kLoopbackFrame.
Bytes IpPacket()
{
    return Bytes(kLoopbackFrame.begin() + 14, kLoopbackFrame.end());
}

} // namespace

TEST(CaptureFrameTest, FramesAreBuiltAndReadByteForByte)
{
    struct Case {
        const char* name;
        Bytes frame;
        uint32_t source, destination;
        uint16_t port, identification;
        Bytes payload;
    };
    const std::vector<Case> lCases = {
        {"loopback", kLoopbackFrame, 0x7F000001u, 0x7F000001u, 9998, 0x1234, {'P', 'F', 0, 1, 2}},
        {"multicast", kMulticastFrame, 0, 0xEF010203u, 5000, 7, {'A', 'F'}},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        CaptureFrame::Datagram lDatagram;
        lDatagram.miuSource = lCase.source;
        lDatagram.miuDestination = lCase.destination;
        lDatagram.mwSourcePort = lCase.port;
        lDatagram.mwDestinationPort = lCase.port;
        lDatagram.mpPayload = lCase.payload.data();
        lDatagram.miuLength = uint32_t(lCase.payload.size());
        Bytes lOut(CaptureFrame::FRAME_OVERHEAD + lCase.payload.size());
        ASSERT_EQ(CaptureFrame::Build(lDatagram, lCase.identification, lOut.data()), lCase.frame.size());
        EXPECT_EQ(lOut, lCase.frame);

        CaptureFrame::Datagram lRead;
        ASSERT_EQ(CaptureFrame::Parse(Link::ETHERNET, lCase.frame.data(), uint32_t(lCase.frame.size()), &lRead),
                  CaptureFrame::Kind::UDP);
        EXPECT_EQ(lRead.miuSource, lCase.source);
        EXPECT_EQ(lRead.miuDestination, lCase.destination);
        EXPECT_EQ(lRead.mwSourcePort, lCase.port);
        EXPECT_EQ(lRead.mwDestinationPort, lCase.port);
        EXPECT_EQ(Bytes(lRead.mpPayload, lRead.mpPayload + lRead.miuLength), lCase.payload);
    }
}

TEST(CaptureFrameTest, TheDatagramIsFoundUnderEveryLinkLayer)
{
    const Bytes lIp = IpPacket();
    struct Case {
        const char* name;
        Link link;
        Bytes head;
    };
    const std::vector<Case> lCases = {
        {"Ethernet", Link::ETHERNET, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00}},
        {"Ethernet, 802.1Q tag", Link::ETHERNET, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x00, 0x00, 0x05, 0x08, 0x00}},
        {"Ethernet, two tags", Link::ETHERNET,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0xa8, 0, 1, 0x81, 0x00, 0, 2, 0x08, 0x00}},
        {"Linux cooked", Link::LINUX_SLL, {0, 0, 0x03, 0x04, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00}},
        {"Linux cooked v2", Link::LINUX_SLL2, {0x08, 0x00, 0, 0, 0, 0, 0, 1, 0x03, 0x04, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"BSD loopback, little-endian host", Link::NULL_HOST, {2, 0, 0, 0}},
        {"BSD loopback, big-endian host", Link::NULL_HOST, {0, 0, 0, 2}},
        {"OpenBSD loopback", Link::LOOP, {0, 0, 0, 2}},
        {"raw IP", Link::RAW_IP, {}},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        const Bytes lFrame = Cat(lCase.head, lIp);
        CaptureFrame::Datagram lRead;
        ASSERT_EQ(CaptureFrame::Parse(lCase.link, lFrame.data(), uint32_t(lFrame.size()), &lRead),
                  CaptureFrame::Kind::UDP);
        EXPECT_EQ(lRead.mwDestinationPort, 9998);
        EXPECT_EQ(Bytes(lRead.mpPayload, lRead.mpPayload + lRead.miuLength), Bytes({'P', 'F', 0, 1, 2}));
    }
}

TEST(CaptureFrameTest, WhatIsNoWholeDatagramIsToldApart)
{
    auto lWith = [](size_t auAt, uint8_t acValue) {
        Bytes lFrame = kLoopbackFrame;
        lFrame[auAt] = acValue;
        return lFrame;
    };
    Bytes lPadded = kLoopbackFrame;
    lPadded.resize(60, 0xEE); // Ethernet's shortest frame, padded
    // An IP total length the frame cannot hold, whatever the UDP length.
    auto lTotal = [](Bytes aFrame, uint16_t awTotal) {
        aFrame[16] = uint8_t(awTotal >> 8);
        aFrame[17] = uint8_t(awTotal);
        return aFrame;
    };
    Bytes lFull = kLoopbackFrame;
    lFull.resize(1514, 0xEE);
    struct Case {
        const char* name;
        Link link;
        Bytes frame;
        uint32_t captured; // 0: all of it
        CaptureFrame::Kind kind;
        uint32_t payload;
    };
    const std::vector<Case> lCases = {
        {"padding after the IP packet is not payload", Link::ETHERNET, lPadded, 0, CaptureFrame::Kind::UDP, 5},
        {"more fragments follow", Link::ETHERNET, lWith(20, 0x20), 0, CaptureFrame::Kind::FRAGMENT, 0},
        {"a later fragment", Link::ETHERNET, lWith(21, 0x10), 0, CaptureFrame::Kind::FRAGMENT, 0},
        {"cut by the snap length", Link::ETHERNET, kLoopbackFrame, 44, CaptureFrame::Kind::CUT, 0},
        {"UDP length beyond the IP packet", Link::ETHERNET, lWith(39, 0x0e), 0, CaptureFrame::Kind::CUT, 0},
        {"UDP length below its header", Link::ETHERNET, lWith(39, 0x07), 0, CaptureFrame::Kind::CUT, 0},
        {"IP total length 65535 in a short frame", Link::ETHERNET, lTotal(kLoopbackFrame, 65535), 0,
         CaptureFrame::Kind::CUT, 0},
        {"IP total length 65535 in a 1514-byte frame", Link::ETHERNET, lTotal(lFull, 65535), 0,
         CaptureFrame::Kind::CUT, 0},
        {"IP total length one past the frame", Link::ETHERNET, lTotal(lPadded, 47), 0, CaptureFrame::Kind::CUT, 0},
        {"IP total length up to the frame's end", Link::ETHERNET, lTotal(lPadded, 46), 0, CaptureFrame::Kind::UDP, 5},
        {"TCP", Link::ETHERNET, lWith(23, 6), 0, CaptureFrame::Kind::OTHER, 0},
        {"IPv6 type", Link::ETHERNET, lWith(12, 0x86), 0, CaptureFrame::Kind::OTHER, 0},
        {"IP version 6 in an IPv4 frame", Link::ETHERNET, lWith(14, 0x65), 0, CaptureFrame::Kind::OTHER, 0},
        {"IP header length below 20", Link::ETHERNET, lWith(14, 0x44), 0, CaptureFrame::Kind::OTHER, 0},
        {"no room for the UDP header", Link::ETHERNET, kLoopbackFrame, 40, CaptureFrame::Kind::OTHER, 0},
        {"half an Ethernet header", Link::ETHERNET, kLoopbackFrame, 7, CaptureFrame::Kind::OTHER, 0},
        {"loopback family not IPv4", Link::LOOP, Cat({0, 0, 0, 24}, IpPacket()), 0, CaptureFrame::Kind::OTHER, 0},
        {"unknown link type", Link::OTHER, kLoopbackFrame, 0, CaptureFrame::Kind::OTHER, 0},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        CaptureFrame::Datagram lRead;
        const uint32_t luCaptured = lCase.captured != 0 ? lCase.captured : uint32_t(lCase.frame.size());
        EXPECT_EQ(CaptureFrame::Parse(lCase.link, lCase.frame.data(), luCaptured, &lRead), lCase.kind);
        if (lCase.kind == CaptureFrame::Kind::UDP) {
            EXPECT_EQ(lRead.miuLength, lCase.payload);
        }
    }
}
