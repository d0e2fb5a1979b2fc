#include "media/capture/CaptureFrame.h"

#include "networking/wire/BigEndian.h"

#include <cstring>

namespace {

constexpr uint16_t kEtherIPv4 = 0x0800;
constexpr uint8_t kProtocolUdp = 17;

// Ones' complement sum of 16-bit words, not yet folded.
uint32_t Sum16(const uint8_t* apBytes, uint32_t aiuLength, uint32_t aiuSum = 0)
{
    for (uint32_t i = 0; i + 1 < aiuLength; i += 2)
        aiuSum += ReadBigEndian16(apBytes + i);
    if (aiuLength % 2 != 0)
        aiuSum += uint32_t(apBytes[aiuLength - 1]) << 8;
    return aiuSum;
}

uint16_t Fold(uint32_t aiuSum)
{
    while (aiuSum >> 16)
        aiuSum = (aiuSum & 0xFFFF) + (aiuSum >> 16);
    return uint16_t(~aiuSum);
}

// Where the IPv4 header begins, or -1 when the frame carries no IPv4.
int64_t IpOffset(CaptureFile::Link aeLink, const uint8_t* apFrame, uint32_t aiuCaptured)
{
    switch (aeLink) {
    case CaptureFile::Link::ETHERNET: {
        uint32_t liuAt = 12;
        // VLAN tags (802.1Q, 802.1ad and its older number) before the type.
        for (int liTags = 0; liTags < 3; ++liTags) {
            if (aiuCaptured < liuAt + 2)
                return -1;
            const uint16_t lwType = ReadBigEndian16(apFrame + liuAt);
            if (lwType == 0x8100 || lwType == 0x88A8 || lwType == 0x9100) {
                liuAt += 4;
                continue;
            }
            return lwType == kEtherIPv4 ? int64_t(liuAt) + 2 : -1;
        }
        return -1;
    }
    case CaptureFile::Link::LINUX_SLL:
        return aiuCaptured >= 16 && ReadBigEndian16(apFrame + 14) == kEtherIPv4 ? 16 : -1;
    case CaptureFile::Link::LINUX_SLL2:
        return aiuCaptured >= 20 && ReadBigEndian16(apFrame) == kEtherIPv4 ? 20 : -1;
    case CaptureFile::Link::NULL_HOST:
        // AF_INET is 2 everywhere; the order is that of the capturing host.
        if (aiuCaptured < 4)
            return -1;
        return ReadBigEndian32(apFrame) == 2 || ReadBigEndian32(apFrame) == 0x02000000u ? 4 : -1;
    case CaptureFile::Link::LOOP:
        return aiuCaptured >= 4 && ReadBigEndian32(apFrame) == 2 ? 4 : -1;
    case CaptureFile::Link::RAW_IP:
        return 0;
    case CaptureFile::Link::OTHER:
        break;
    }
    return -1;
}

} // namespace

CaptureFrame::Kind CaptureFrame::Parse(CaptureFile::Link aeLink, const uint8_t* apFrame, uint32_t aiuCaptured,
                                       Datagram* apDatagram)
{
    const int64_t liIp = IpOffset(aeLink, apFrame, aiuCaptured);
    if (liIp < 0 || uint64_t(liIp) + IP_HEADER > aiuCaptured)
        return Kind::OTHER;
    const uint8_t* lpIp = apFrame + liIp;
    const uint32_t liuAvailable = aiuCaptured - uint32_t(liIp);
    const uint32_t liuHeader = uint32_t(lpIp[0] & 15) * 4;
    const uint32_t liuTotal = ReadBigEndian16(lpIp + 2);
    // Checksums are not looked at: on the sending host a capture holds
    // them unfilled when the network card computes them.
    if ((lpIp[0] >> 4) != 4 || liuHeader < IP_HEADER || liuTotal < liuHeader || lpIp[9] != kProtocolUdp)
        return Kind::OTHER;
    // More fragments, or an offset: a piece of a larger packet.
    if ((ReadBigEndian16(lpIp + 6) & 0x3FFF) != 0)
        return Kind::FRAGMENT;
    if (liuAvailable < liuHeader + UDP_HEADER)
        return Kind::OTHER;
    const uint8_t* lpUdp = lpIp + liuHeader;
    apDatagram->miuSource = ReadBigEndian32(lpIp + 12);
    apDatagram->miuDestination = ReadBigEndian32(lpIp + 16);
    apDatagram->mwSourcePort = ReadBigEndian16(lpUdp);
    apDatagram->mwDestinationPort = ReadBigEndian16(lpUdp + 2);
    const uint32_t liuUdpLength = ReadBigEndian16(lpUdp + 4);
    apDatagram->mpPayload = lpUdp + UDP_HEADER;
    apDatagram->miuLength = 0;
    // What lies beyond the IP packet's own length is link padding; an IP
    // packet longer than the frame holds was cut, or its header lies.
    if (liuUdpLength < UDP_HEADER || liuUdpLength > liuTotal - liuHeader ||
        liuUdpLength > liuAvailable - liuHeader || liuTotal > liuAvailable)
        return Kind::CUT;
    apDatagram->miuLength = liuUdpLength - UDP_HEADER;
    return Kind::UDP;
}

uint32_t CaptureFrame::Build(const Datagram& aDatagram, uint16_t awIdentification, uint8_t* apOut)
{
    const bool lbMulticast = (aDatagram.miuDestination >> 28) == 0xE;
    uint8_t* lpEthernet = apOut;
    std::memset(lpEthernet, 0, ETHERNET_HEADER);
    if (lbMulticast) {
        // 01:00:5e and the group's low 23 bits.
        lpEthernet[0] = 0x01;
        lpEthernet[1] = 0x00;
        lpEthernet[2] = 0x5E;
        lpEthernet[3] = uint8_t((aDatagram.miuDestination >> 16) & 0x7F);
        lpEthernet[4] = uint8_t(aDatagram.miuDestination >> 8);
        lpEthernet[5] = uint8_t(aDatagram.miuDestination);
    }
    WriteBigEndian16(lpEthernet + 12, kEtherIPv4);

    const uint32_t liuUdpLength = UDP_HEADER + aDatagram.miuLength;
    uint8_t* lpIp = apOut + ETHERNET_HEADER;
    lpIp[0] = 0x45;
    lpIp[1] = 0;
    WriteBigEndian16(lpIp + 2, uint16_t(IP_HEADER + liuUdpLength));
    WriteBigEndian16(lpIp + 4, awIdentification);
    WriteBigEndian16(lpIp + 6, 0x4000); // don't fragment
    lpIp[8] = lbMulticast ? 1 : 64;
    lpIp[9] = kProtocolUdp;
    WriteBigEndian16(lpIp + 10, 0);
    WriteBigEndian32(lpIp + 12, aDatagram.miuSource);
    WriteBigEndian32(lpIp + 16, aDatagram.miuDestination);
    WriteBigEndian16(lpIp + 10, Fold(Sum16(lpIp, IP_HEADER)));

    uint8_t* lpUdp = lpIp + IP_HEADER;
    WriteBigEndian16(lpUdp, aDatagram.mwSourcePort);
    WriteBigEndian16(lpUdp + 2, aDatagram.mwDestinationPort);
    WriteBigEndian16(lpUdp + 4, uint16_t(liuUdpLength));
    WriteBigEndian16(lpUdp + 6, 0);
    if (aDatagram.miuLength > 0)
        std::memcpy(lpUdp + UDP_HEADER, aDatagram.mpPayload, aDatagram.miuLength);
    // Over the pseudo header (addresses, protocol, length) and the datagram;
    // a sum of 0 is sent as all ones, 0 meaning none.
    uint32_t liuSum = Sum16(lpIp + 12, 8);
    liuSum += kProtocolUdp + liuUdpLength;
    uint16_t lwChecksum = Fold(Sum16(lpUdp, liuUdpLength, liuSum));
    WriteBigEndian16(lpUdp + 6, lwChecksum == 0 ? 0xFFFF : lwChecksum);
    return FRAME_OVERHEAD + aDatagram.miuLength;
}
