#include "tools/CaptureFrame.h"

#include <cstring>

namespace {

constexpr uint16_t kEtherIPv4 = 0x0800;
constexpr uint8_t kProtocolUdp = 17;

uint16_t ReadBE16(const uint8_t* apBytes)
{
    return uint16_t((apBytes[0] << 8) | apBytes[1]);
}

uint32_t ReadBE32(const uint8_t* apBytes)
{
    return (uint32_t(apBytes[0]) << 24) | (uint32_t(apBytes[1]) << 16) | (uint32_t(apBytes[2]) << 8) |
           uint32_t(apBytes[3]);
}

void WriteBE16(uint8_t* apBytes, uint16_t awValue)
{
    apBytes[0] = uint8_t(awValue >> 8);
    apBytes[1] = uint8_t(awValue);
}

void WriteBE32(uint8_t* apBytes, uint32_t aiuValue)
{
    WriteBE16(apBytes, uint16_t(aiuValue >> 16));
    WriteBE16(apBytes + 2, uint16_t(aiuValue));
}

// Ones' complement sum of 16-bit words, not yet folded.
uint32_t Sum16(const uint8_t* apBytes, uint32_t aiuLength, uint32_t aiuSum = 0)
{
    for (uint32_t i = 0; i + 1 < aiuLength; i += 2)
        aiuSum += ReadBE16(apBytes + i);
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
            const uint16_t lwType = ReadBE16(apFrame + liuAt);
            if (lwType == 0x8100 || lwType == 0x88A8 || lwType == 0x9100) {
                liuAt += 4;
                continue;
            }
            return lwType == kEtherIPv4 ? int64_t(liuAt) + 2 : -1;
        }
        return -1;
    }
    case CaptureFile::Link::LINUX_SLL:
        return aiuCaptured >= 16 && ReadBE16(apFrame + 14) == kEtherIPv4 ? 16 : -1;
    case CaptureFile::Link::LINUX_SLL2:
        return aiuCaptured >= 20 && ReadBE16(apFrame) == kEtherIPv4 ? 20 : -1;
    case CaptureFile::Link::NULL_HOST:
        // AF_INET is 2 everywhere; the order is that of the capturing host.
        if (aiuCaptured < 4)
            return -1;
        return ReadBE32(apFrame) == 2 || ReadBE32(apFrame) == 0x02000000u ? 4 : -1;
    case CaptureFile::Link::LOOP:
        return aiuCaptured >= 4 && ReadBE32(apFrame) == 2 ? 4 : -1;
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
    const uint32_t liuTotal = ReadBE16(lpIp + 2);
    // Checksums are not looked at: on the sending host a capture holds
    // them unfilled when the network card computes them.
    if ((lpIp[0] >> 4) != 4 || liuHeader < IP_HEADER || liuTotal < liuHeader || lpIp[9] != kProtocolUdp)
        return Kind::OTHER;
    // More fragments, or an offset: a piece of a larger packet.
    if ((ReadBE16(lpIp + 6) & 0x3FFF) != 0)
        return Kind::FRAGMENT;
    if (liuAvailable < liuHeader + UDP_HEADER)
        return Kind::OTHER;
    const uint8_t* lpUdp = lpIp + liuHeader;
    apDatagram->miuSource = ReadBE32(lpIp + 12);
    apDatagram->miuDestination = ReadBE32(lpIp + 16);
    apDatagram->mwSourcePort = ReadBE16(lpUdp);
    apDatagram->mwDestinationPort = ReadBE16(lpUdp + 2);
    const uint32_t liuUdpLength = ReadBE16(lpUdp + 4);
    apDatagram->mpPayload = lpUdp + UDP_HEADER;
    apDatagram->miuLength = 0;
    // What lies beyond the IP packet's own length is link padding.
    if (liuUdpLength < UDP_HEADER || liuUdpLength > liuTotal - liuHeader ||
        liuUdpLength > liuAvailable - liuHeader)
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
    WriteBE16(lpEthernet + 12, kEtherIPv4);

    const uint32_t liuUdpLength = UDP_HEADER + aDatagram.miuLength;
    uint8_t* lpIp = apOut + ETHERNET_HEADER;
    lpIp[0] = 0x45;
    lpIp[1] = 0;
    WriteBE16(lpIp + 2, uint16_t(IP_HEADER + liuUdpLength));
    WriteBE16(lpIp + 4, awIdentification);
    WriteBE16(lpIp + 6, 0x4000); // don't fragment
    lpIp[8] = lbMulticast ? 1 : 64;
    lpIp[9] = kProtocolUdp;
    WriteBE16(lpIp + 10, 0);
    WriteBE32(lpIp + 12, aDatagram.miuSource);
    WriteBE32(lpIp + 16, aDatagram.miuDestination);
    WriteBE16(lpIp + 10, Fold(Sum16(lpIp, IP_HEADER)));

    uint8_t* lpUdp = lpIp + IP_HEADER;
    WriteBE16(lpUdp, aDatagram.mwSourcePort);
    WriteBE16(lpUdp + 2, aDatagram.mwDestinationPort);
    WriteBE16(lpUdp + 4, uint16_t(liuUdpLength));
    WriteBE16(lpUdp + 6, 0);
    if (aDatagram.miuLength > 0)
        std::memcpy(lpUdp + UDP_HEADER, aDatagram.mpPayload, aDatagram.miuLength);
    // Over the pseudo header (addresses, protocol, length) and the datagram;
    // a sum of 0 is sent as all ones, 0 meaning none.
    uint32_t liuSum = Sum16(lpIp + 12, 8);
    liuSum += kProtocolUdp + liuUdpLength;
    uint16_t lwChecksum = Fold(Sum16(lpUdp, liuUdpLength, liuSum));
    WriteBE16(lpUdp + 6, lwChecksum == 0 ? 0xFFFF : lwChecksum);
    return FRAME_OVERHEAD + aDatagram.miuLength;
}
