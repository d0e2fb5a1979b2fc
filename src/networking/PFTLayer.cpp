/*
 * Turns packets into PFT fragments on sending and joins fragments into packets on receiving,
 * between the layer above and cLowerLayer. Send picks a path by cidwMode; both splitting paths and
 * the single-fragment path end in SendFragment, and cwPSEQ moves on only once a packet has gone
 * out whole. Receive runs a state machine on cidwRxState: TakeUnit fetches a unit, the expected
 * fragment is collected, a nearby one is queued, and Deliver joins and decodes the result. The
 * state, the queue and the expected position (cwPSEQ, cidwFIDXIndex, cidwFCOUNT) outlive a Receive
 * call, while the collected fragments do not. Attach the lower layer before SetMode or
 * SetAddressing, because both derive cMaxPacketSize from it.
 */
#include "networking/PFTLayer.h"

#include "drmutil/ErrorTrace.h"
#include "host/SettingsStore.h"
#include "networking/AFPacket.h"
#include "networking/CRC16Engine.h"
#include "networking/FECProcessor.h"
#include "networking/PFTPacket.h"
#include "networking/PacketQueue.h"
#include "networking/StatusCodes.h"
#include "rtos/TaskWait.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Receive states.
enum : uint32_t {
    // Ends in an emptied queue and RX_WAIT_FIRST. Failures set this state just before returning,
    // so the clean-up itself happens at the start of the next Receive.
    RX_RESTART = 0,
    RX_WAIT_FIRST = 1,
    RX_COMPLETE = 2,
    RX_COLLECTING = 3,
    RX_GIVE_UP = 4,
};

// Matches the initial value of cidwFCOUNT and means that no fragment has yet told how long the
// expected packet is.
constexpr uint32_t FCOUNT_UNKNOWN = 0xFFFFFFFFu;
// Queued fragments that make the layer stop waiting for the expected one.
constexpr uint32_t GIVE_UP_THRESHOLD = 3;
constexpr uint32_t MAX_SUPPORTED_ERRORS = 7;

// Filler for the place of a given-up fragment; its content does not matter.
const uint8_t sZeros[PFTPacket::MAX_PLEN + 1] = {};

bool DefaultSleep(uint32_t aiuMilliseconds)
{
    return TaskWait::Sleep(aiuMilliseconds);
}

} // namespace

// Lives on the stack of one Receive call. Deliver still needs these values after ResetCollection
// has freed the fragments they came from.
struct PFTLayer::Collection {
    bool mbBareAF = false;
    bool mbFEC = false;        // of the last fragment collected
    uint8_t miRSk = 0;
    uint8_t miRSz = 0;
    bool mbQueuedFEC = false;  // of the last fragment queued
};

std::atomic<PFTLayer::SleepFunction> PFTLayer::sSleepFunction{&DefaultSleep};

PFTLayer::SleepFunction PFTLayer::SetSleepFunction(SleepFunction apfSleep)
{
    return sSleepFunction.exchange(apfSleep != nullptr ? apfSleep : &DefaultSleep);
}

bool PFTLayer::Pause(uint32_t aiuMilliseconds)
{
    return sSleepFunction.load()(aiuMilliseconds);
}

uint32_t PFTLayer::ReadSupportedErrors()
{
    uint32_t liuValue = 1;
    // A failed read puts the default back, so nothing depends on what the call may have left in
    // the variable.
    if (!SettingsStore::ReadUInt32(SETTINGS_KEY, SUPPORTED_ERRORS_VALUE, &liuValue))
        liuValue = 1;
    if (liuValue < 1)
        liuValue = 1;
    if (liuValue > MAX_SUPPORTED_ERRORS)
        liuValue = MAX_SUPPORTED_ERRORS;
    return liuValue;
}

// The FEC strength is read from the settings once, here; a later change in the store does not
// reach an existing layer.
PFTLayer::PFTLayer()
{
    cHeaderSize = PFTPacket::BASE_HEADER_SIZE;
    cpcQueue = std::make_unique<PacketQueue>(QUEUE_CAPACITY);
    cpcTempPacket = std::make_unique<Packet>(IMAGE_CAPACITY);
    cpcTempPacket->cProtocol = cszPayloadProtocol;
    cpcCRC = std::make_unique<CRC16Engine>(0x1021, true);
    cpcFECProcessor = std::make_unique<FECProcessor>();
    cidwRxState = RX_WAIT_FIRST;
    cidwSupportedErrors = ReadSupportedErrors();
    // With 8-bit symbols a Reed-Solomon block has at most 255 bytes, which 207 data bytes and 48
    // parity bytes fill exactly. If creation fails the layer still works in the other modes, and
    // SendProtected refuses every packet.
    cpcRSEncoder.reset(CreateReedSolomon(8, 0x11D, 1, 1, int(RS_PARITY_LENGTH), 0));
    if (!cpcRSEncoder)
        ReportAssertion("0", ::errortrace_detail::BaseName(__FILE__), __LINE__);
}

PFTLayer::~PFTLayer() = default;

void PFTLayer::UpdateHeaderSize()
{
    // Starts again from the base size, so repeated calls do not add the optional fields twice.
    cHeaderSize = PFTPacket::BASE_HEADER_SIZE;
    if (cidwMode == PFT_FEC)
        cHeaderSize += PFTPacket::FEC_FIELDS_SIZE;
    if (cidwAddressing == 1)
        cHeaderSize += PFTPacket::ADDRESS_FIELDS_SIZE;
}

void PFTLayer::SetAddressing(uint32_t aiuOn)
{
    cidwAddressing = aiuOn;
    UpdateHeaderSize();
    // An unlimited size stays unlimited because the layer then splits packets itself. Otherwise
    // the limit follows the header, which has just grown or shrunk.
    if (cMaxPacketSize != UNLIMITED_PACKET_SIZE && cLowerLayer != nullptr)
        cMaxPacketSize = cLowerLayer->cMaxPacketSize - cHeaderSize;
}

void PFTLayer::SetMode(uint32_t aiuMode)
{
    cidwMode = aiuMode;
    UpdateHeaderSize();
    if (aiuMode == PFT_FRAGMENTATION || aiuMode == PFT_FEC) {
        cMaxPacketSize = UNLIMITED_PACKET_SIZE;
    }
    else if (aiuMode == PFT_NONE || aiuMode == PFT_NO_FRAGMENTATION) {
        // Send passes these two values on unchanged in PFT_NO_FRAGMENTATION, so each packet
        // travels as fragment 0 of 1.
        cidwFIDXIndex = 0;
        cidwFCOUNT = 1;
        if (cLowerLayer != nullptr)
            cMaxPacketSize = cLowerLayer->cMaxPacketSize - cHeaderSize;
    }
}

// ---------------------------------------------------------------- sending

uint32_t PFTLayer::SendFragment(const uint8_t* apPayload, uint32_t aiuLength, uint32_t aiuFindex,
                                uint32_t aiuFcount, bool abFEC, uint8_t aiuRSk, uint8_t aiuRSz)
{
    PFTPacket lcFragment(cHeaderSize + aiuLength);
    if (abFEC)
        lcFragment.SetFEC(aiuRSk, aiuRSz);
    if (cidwAddressing == 1)
        lcFragment.SetAddress(cwSourceAddress, cwDestAddress);
    if (lcFragment.SetPayload(aiuLength, apPayload) != SUCCESSFUL) {
        cStatus = lcFragment.GetError();
        return FAILED;
    }
    // All fragments of a packet must carry the same Pseq, so it is read here but stepped only by
    // the callers, after their last fragment.
    lcFragment.Build(cwPSEQ, aiuFindex, aiuFcount);
    if (cLowerLayer->Send(&lcFragment) != SUCCESSFUL) {
        cStatus = cLowerLayer->GetStatus();
        return FAILED;
    }
    return SUCCESSFUL;
}

uint32_t PFTLayer::Send(Packet* apPacket)
{
    if (apPacket == nullptr || !IsThisTagRegistered(apPacket->cProtocol)) {
        cStatus = TAG_NOT_REGISTERED;
        return FAILED;
    }
    if (cLowerLayer == nullptr)
        return FAILED;

    switch (cidwMode) {
    case PFT_NONE:
        if (cLowerLayer->Send(apPacket) == SUCCESSFUL)
            return SUCCESSFUL;
        cStatus = cLowerLayer->GetStatus();
        return FAILED;

    case PFT_NO_FRAGMENTATION: {
        uint32_t liuLength = apPacket->GetSize();
        // The second test matters when the transport allows more than the 14-bit Plen field can
        // express.
        if (liuLength > cMaxPacketSize || liuLength > PFTPacket::MAX_PLEN) {
            cStatus = PACKET_TOO_LARGE;
            return FAILED;
        }
        if (liuLength == 0) {
            // Nothing to carry; the AF layer never hands down an empty packet.
            cStatus = PACKET_READ_OVERFLOW;
            return FAILED;
        }
        if (SendFragment(apPacket->cBuffer, liuLength, cidwFIDXIndex, cidwFCOUNT, false, 0, 0) != SUCCESSFUL)
            return FAILED;
        // A failed send leaves the number as it was, and the next packet uses it again. As a
        // 16-bit value it wraps from 65535 to 0.
        ++cwPSEQ;
        return SUCCESSFUL;
    }

    case PFT_FRAGMENTATION:
        return SendFragmented(apPacket);

    case PFT_FEC:
        return SendProtected(apPacket);

    default:
        return FAILED;
    }
}

// Cuts the packet into equal pieces with a shorter last one. With room for 100 payload bytes per
// fragment, 250 bytes give (250 + 99) / 100 = 3 fragments of 100, 100 and 250 - 200 = 50 bytes.
uint32_t PFTLayer::SendFragmented(Packet* apPacket)
{
    const uint32_t liuLength = apPacket->GetSize();
    const uint32_t liuLimit = cLowerLayer->cMaxPacketSize;
    if (liuLength == 0) {
        cStatus = PACKET_READ_OVERFLOW;
        return FAILED;
    }
    if (liuLimit <= cHeaderSize) {
        // Not even one payload byte fits under the transport's limit.
        cStatus = PACKET_TOO_LARGE;
        return FAILED;
    }
    // Plen has 14 bits: a transport with a larger limit still gets at most
    // that many payload bytes per fragment.
    const uint32_t liuFragmentSize = std::min(liuLimit - cHeaderSize, PFTPacket::MAX_PLEN);
    const uint32_t liuCount = (liuLength + liuFragmentSize - 1) / liuFragmentSize;
    cidwFCOUNT = liuCount;
    apPacket->ResetPositions();

    std::vector<uint8_t> lChunk(liuFragmentSize);
    for (cidwFIDXIndex = 0; cidwFIDXIndex < liuCount; ++cidwFIDXIndex) {
        const bool lbLast = cidwFIDXIndex + 1 == liuCount;
        const uint32_t liuTake = lbLast ? liuLength - (liuCount - 1) * liuFragmentSize : liuFragmentSize;
        if (apPacket->Read(liuTake, lChunk.data()) != SUCCESSFUL) {
            cStatus = apPacket->GetError();
            return FAILED;
        }
        if (SendFragment(lChunk.data(), liuTake, cidwFIDXIndex, liuCount, false, 0, 0) != SUCCESSFUL)
            return FAILED;
        // Leaving here means the pause falls only between fragments. With 3 fragments each pause
        // is 200 / 3 = 66 ms; with more than 200 the division gives 0.
        if (lbLast)
            break;
        // A pause cut short means the task must stop: give up the packet.
        if (!Pause(FRAGMENT_SPREAD_MS / liuCount))
            return FAILED;
    }
    ++cwPSEQ;
    return SUCCESSFUL;
}

// Lays the packet out as c rows of k data bytes plus parity, then deals the bytes out over f equal
// fragments. For L = 500 and E = 1 on a roomy transport: c = 3, k = 167, p = 1, S = 24 * 3 = 72, N
// = 215 * 3 = 645, f = 9 and s = 72. The image then has 648 bytes, the last 3 of them padding.
uint32_t PFTLayer::SendProtected(Packet* apPacket)
{
    if (!cpcRSEncoder)
        return FAILED;
    const uint32_t L = apPacket->GetSize();
    const uint32_t liuLimit = cLowerLayer->cMaxPacketSize;
    if (L == 0) {
        cStatus = PACKET_READ_OVERFLOW;
        return FAILED;
    }
    if (liuLimit <= cHeaderSize) {
        cStatus = PACKET_TOO_LARGE;
        return FAILED;
    }
    // The field is public, so it is clamped again here. A value of 48 or more would make 48 / (E +
    // 1) zero, and with it S, the divisor used for f.
    const uint32_t E = std::clamp(cidwSupportedErrors, 1u, MAX_SUPPORTED_ERRORS);
    const uint64_t c = (uint64_t(L) + RS_DATA_LENGTH - 1) / RS_DATA_LENGTH;  // RS rows
    const uint64_t k = (L + c - 1) / c;                                        // AF bytes per row
    const uint64_t p = k * c - L;                                              // zeros in the last row
    // Limits a fragment to 48 / (E + 1) bytes of any row, so that E lost fragments cost a row less
    // than its 48 parity bytes. A smaller transport limit only makes more fragments, each holding
    // less of a row.
    const uint64_t S = std::min<uint64_t>((RS_PARITY_LENGTH / (E + 1)) * c,
                                          std::min(liuLimit - cHeaderSize, PFTPacket::MAX_PLEN));
    const uint64_t N = (k + RS_PARITY_LENGTH) * c;
    const uint64_t f = (N + S - 1) / S;
    // Rounding f up leaves slack, so the size is worked out again from f. All fragments get the
    // same length, never above S, and the padding stays below f bytes.
    const uint64_t s = (N + f - 1) / f;
    // RSz has 8 bits and Fcount 24: a packet that large cannot be described.
    if (p > 0xFF || f > 0xFFFFFF) {
        cStatus = PACKET_TOO_LARGE;
        return FAILED;
    }
    cidwFCOUNT = uint32_t(f);

    // Rows of k data bytes and 48 parity bytes, then zeros up to s * f.
    std::vector<uint8_t> lImage(s * f, 0);
    // Parity is computed over a full 207-byte block even when k is smaller. The zeros behind the k
    // data bytes take part in it but are not sent, so a decoder has to put them back.
    uint8_t lBlock[RS_DATA_LENGTH + RS_PARITY_LENGTH];
    apPacket->ResetPositions();
    for (uint64_t i = 0; i < c; ++i) {
        const uint32_t liuTake = uint32_t(i + 1 == c ? k - p : k);
        // The last row may read fewer bytes than the one before; without clearing, leftovers of
        // that row would enter its data and parity.
        std::memset(lBlock, 0, RS_DATA_LENGTH);
        if (apPacket->Read(liuTake, lBlock) != SUCCESSFUL) {
            cStatus = apPacket->GetError();
            return FAILED;
        }
        EncodeReedSolomon(cpcRSEncoder.get(), lBlock, lBlock + RS_DATA_LENGTH);
        uint8_t* lpRow = lImage.data() + i * (k + RS_PARITY_LENGTH);
        std::memcpy(lpRow, lBlock, k);
        std::memcpy(lpRow + k, lBlock + RS_DATA_LENGTH, RS_PARITY_LENGTH);
    }

    // Fragment j carries image bytes j, j + f, j + 2f, ...: every fragment
    // holds only a few bytes of any one row.
    std::vector<uint8_t> lPayload(s);
    // In the example above fragment 0 carries image bytes 0, 9, 18 and so on. A row of 215 bytes
    // has at most 24 of them in one fragment, so losing a fragment damages each row a little
    // instead of wiping one out.
    for (uint32_t j = 0; j < f; ++j) {
        cidwFIDXIndex = j;
        for (uint64_t b = 0; b < s; ++b)
            lPayload[b] = lImage[j + b * f];
        if (SendFragment(lPayload.data(), uint32_t(s), j, uint32_t(f), true, uint8_t(k), uint8_t(p)) != SUCCESSFUL)
            return FAILED;
        // Cut short after the last fragment, the packet is out all the same.
        if (!Pause(uint32_t(FRAGMENT_SPREAD_MS / f)) && j + 1 < f)
            return FAILED;
    }
    ++cwPSEQ;
    return SUCCESSFUL;
}

// -------------------------------------------------------------- receiving

void PFTLayer::ResetCollection()
{
    for (auto& lpEntry : cSubPacketList)
        lpEntry.reset();
    cSubPacketCurrent = 0;
    // Here -1 means not known yet; the first fragment collected afterwards sets the total and the
    // size.
    cSubPacketTotal = -1;
    cSubPacketSize = -1;
}

bool PFTLayer::Usable(PFTPacket& aFragment) const
{
    // A packet of more fragments than the collection holds could never
    // complete: its fragments are refused as they come.
    return aFragment.GetFcount() <= MAX_FRAGMENTS;
}

// Leaves the unit in cpcCurrentPacket and says what it is. Units that are neither a registered tag
// nor a usable fragment are skipped inside the loop but still count towards the limit. Every ENDED
// result also sets RX_RESTART and fills apiuResult, so the caller only has to drop its collection
// and return.
PFTLayer::Unit PFTLayer::TakeUnit(uint32_t* apiuTimeout, uint32_t* apiuResult)
{
    for (;;) {
        // The counter starts at 0 in each Receive and the limit is 4 * (80 + 20) = 400, so the
        // 401st attempt ends the call as a time-out.
        if (++ciuUnitsThisCall > MAX_UNITS_PER_CALL) {
            cidwRxState = RX_RESTART;
            *apiuResult = TIME_OUT;
            return Unit::ENDED;
        }
        uint32_t liuRes = cLowerLayer->Receive(cpcCurrentPacket.get(), apiuTimeout, 0);
        if (liuRes == TIME_OUT) {
            cidwRxState = RX_RESTART;
            *apiuResult = TIME_OUT;
            return Unit::ENDED;
        }
        if (liuRes != SUCCESSFUL) {
            cStatus = cLowerLayer->GetStatus();
            cidwRxState = RX_RESTART;
            *apiuResult = FAILED;
            return Unit::ENDED;
        }
        if (IsThisTagRegistered(cpcCurrentPacket->cProtocol))
            return Unit::BARE_AF;
        if (cpcCurrentPacket->Parse() == SUCCESSFUL && Usable(*cpcCurrentPacket))
            return Unit::FRAGMENT;
        DCP_ASSERT(0);
    }
}

bool PFTLayer::IsBehind(uint16_t awPseq, uint32_t aiuFindex) const
{
    if (awPseq == cwPSEQ)
        return aiuFindex < cidwFIDXIndex;
    // The 16-bit difference handles the wrap. With cwPSEQ = 2, a Pseq of 65534 gives 65532 and is
    // behind; with cwPSEQ = 65534, a Pseq of 1 gives 3 and is ahead.
    const uint16_t lwAhead = uint16_t(awPseq - cwPSEQ);
    return lwAhead > 32768;
}

// Measures how many fragments lie between a unit and the expected position, taking every packet in
// between to have cidwFCOUNT fragments. With 5 fragments per packet and Pseq 10, index 2 expected,
// Pseq 11, index 1 is 5 - 2 + 1 = 4 ahead and may wait. A difference that would be negative wraps
// to a huge number and counts as far.
bool PFTLayer::IsTooFar(uint16_t awPseq, uint32_t aiuFindex) const
{
    const uint32_t P = cwPSEQ;
    const uint32_t I = cidwFIDXIndex;
    const uint32_t C = cidwFCOUNT;
    const uint32_t p = awPseq;
    const uint32_t i = aiuFindex;
    if (p == P)
        return (i > I ? i - I : I - i) > MAX_DISTANCE;
    // Takes the shorter way round the 16-bit circle. From 65535 to 0, d1 is 65535 and d2 is 1, so
    // the unit is one packet ahead, not far behind.
    const uint32_t d1 = p > P ? p - P : P - p;
    const uint32_t d2 = 65536 - d1;
    uint32_t d;
    bool lbBehind;
    if (d1 < d2) {
        d = d1;
        lbBehind = p < P;
    }
    else {
        d = d2;
        lbBehind = p > P;
    }
    // Unsigned 32-bit on purpose: an unknown Fcount (all ones) makes any
    // other packet far away.
    const uint32_t liuDistance = lbBehind ? C * d + I - i : C * d - I + i;
    return liuDistance > MAX_DISTANCE;
}

// Moves the expected position on by one fragment. After index 2 of 3 the index returns to 0 and
// cwPSEQ steps to the next packet. Callers must store the Fcount of the fragment in hand first, or
// the packet would end at the wrong place.
void PFTLayer::Advance()
{
    if (cidwFCOUNT == FCOUNT_UNKNOWN) {
        DCP_ASSERT(cidwFIDXIndex==0);
        ++cidwFIDXIndex;
        return;
    }
    // A count of zero is treated as one, since a modulo by zero is undefined.
    const uint32_t liuCount = cidwFCOUNT != 0 ? cidwFCOUNT : 1;
    cidwFIDXIndex = (cidwFIDXIndex + 1) % liuCount;
    if (cidwFIDXIndex == 0)
        ++cwPSEQ;
}

// Needs cSubPacketTotal to be set already. Entries given up as lost are part of the count too, so
// a packet with gaps still completes when its last fragment comes in.
bool PFTLayer::CountCollected()
{
    ++cSubPacketCurrent;
    DCP_ASSERT(cSubPacketTotal>0);
    return cSubPacketCurrent == cSubPacketTotal;
}

// Always complete after one unit. It leaves cSubPacketCurrent alone, and Deliver finds the packet
// through mbBareAF and entry 0 instead of the count.
bool PFTLayer::CollectBareAF(const Packet& aUnit)
{
    auto lpcCopy = std::make_unique<AFPacket>(aUnit.GetSize(), 1, 0);
    lpcCopy->SetCrcEngine(cpcCRC.get());
    // A new AF packet already counts its header and CRC field; the copy is
    // exactly the unit's bytes.
    lpcCopy->cSize = 0;
    lpcCopy->ResetPositions();
    lpcCopy->Append(aUnit.GetSize(), aUnit.cBuffer);
    cSubPacketList[0] = std::move(lpcCopy);
    cSubPacketTotal = 1;
    return true;
}

// Stores a copy, because cpcCurrentPacket is reused for the next unit. The slot is simply the next
// free one, not Findex; that is right only because callers pass the expected fragment alone and
// GiveUpExpected leaves an empty slot for each lost one. Returns true when the packet is complete.
bool PFTLayer::CollectFragment(const PFTPacket& aUnit, Collection& aCollection)
{
    if (cSubPacketCurrent >= int32_t(MAX_FRAGMENTS))
        return false;
    auto lpcCopy = std::make_unique<PFTPacket>(aUnit.GetSize());
    // A new fragment already counts a bare header; the copy is exactly the
    // unit's bytes.
    lpcCopy->cSize = 0;
    lpcCopy->Append(aUnit.GetSize(), aUnit.cBuffer);
    lpcCopy->cPayloadProtocol = cszPayloadProtocol;
    if (lpcCopy->Parse() != SUCCESSFUL)
        ReportAssertion("cSubPacketList[cSubPacketCurrent]->Parse()==SUCCESSFUL",
                        ::errortrace_detail::BaseName(__FILE__), __LINE__);
    if (cSubPacketTotal == -1) {
        cSubPacketTotal = int32_t(lpcCopy->GetFcount());
        if (cSubPacketTotal <= 0) {
            std::printf("508:cSubPacketTotal<=0");
            std::fflush(stdout);
        }
    }
    // This size also stands in for lost fragments in Deliver, which is valid for protected packets
    // since their fragments are equally long.
    if (cSubPacketSize == -1) {
        cSubPacketSize = int32_t(lpcCopy->GetPlen());
        DCP_ASSERT(cSubPacketSize>0);
    }
    aCollection.mbBareAF = false;
    aCollection.mbFEC = lpcCopy->HasFEC();
    aCollection.miRSk = lpcCopy->GetRSk();
    aCollection.miRSz = lpcCopy->GetRSz();
    cSubPacketList[cSubPacketCurrent] = std::move(lpcCopy);
    return CountCollected();
}

void PFTLayer::GiveUpExpected()
{
    // An empty entry; whether it completes the packet is decided by the
    // caller, so an unknown total (fragment 0 lost) is no fault here.
    if (cSubPacketCurrent >= int32_t(MAX_FRAGMENTS))
        return;
    cSubPacketList[cSubPacketCurrent].reset();
    ++cSubPacketCurrent;
}

// Joins the collected payloads in cpcTempPacket, decodes them if they carry FEC, and shares the
// result with apPacket. Failures set RX_RESTART. After a fragmented packet the state stays
// RX_COLLECTING, because Advance has already moved the position to the next packet and queued
// fragments may belong to it.
uint32_t PFTLayer::Deliver(Packet* apPacket, Collection& aCollection)
{
    uint32_t liuGivenUp[MAX_GIVEN_UP];
    uint32_t liuGivenUpCount = 0;
    bool lbTooManyGivenUp = false;
    bool lbCut = false;

    // An RS image may fill the whole buffer; anything else must fit the
    // largest AF packet.
    const uint32_t liuLimit = aCollection.mbFEC && !aCollection.mbBareAF ? IMAGE_CAPACITY : REASSEMBLY_CAPACITY;
    auto lAppend = [&](const void* apSource, uint32_t aiuLength) {
        // The inner minimum keeps the unsigned subtraction from wrapping if the buffer already
        // holds more than the limit.
        const uint32_t liuRoom = liuLimit - std::min(liuLimit, cpcTempPacket->GetSize());
        if (aiuLength > liuRoom) {
            cpcTempPacket->Append(liuRoom, apSource);
            lbCut = true;
        }
        else {
            cpcTempPacket->Append(aiuLength, apSource);
        }
    };

    if (aCollection.mbBareAF) {
        const Packet& lcEntry = *cSubPacketList[0];
        lAppend(lcEntry.cBuffer, lcEntry.GetSize());
    }
    else {
        const int32_t liTotal = std::min<int32_t>(cSubPacketTotal, int32_t(MAX_FRAGMENTS));
        for (int32_t n = 0; n < liTotal && !lbCut; ++n) {
            const Packet* lpcEntry = cSubPacketList[n].get();
            if (lpcEntry != nullptr) {
                lAppend(lpcEntry->cPayload, lpcEntry->cPayloadSize);
            }
            else {
                // The filler keeps later payloads at their places in the image. Without it
                // everything after the gap would move forward, and the indexes handed to Decode
                // would no longer fit.
                lAppend(sZeros, uint32_t(std::max<int32_t>(cSubPacketSize, 0)));
                if (liuGivenUpCount < MAX_GIVEN_UP)
                    liuGivenUp[liuGivenUpCount++] = uint32_t(n);
                else
                    lbTooManyGivenUp = true;
            }
        }
    }
    cpcTempPacket->GetError();
    ResetCollection();
    DCP_ASSERT(cpcTempPacket->GetSize()!=0);

    // A packet cut at the buffer's end is not the packet that was sent, and
    // one with more lost fragments than we track cannot be restored.
    if (lbCut) {
        DCP_ASSERT(0);
        cidwRxState = RX_RESTART;
        return FAILED;
    }
    if (lbTooManyGivenUp) {
        cidwRxState = RX_RESTART;
        return FAILED;
    }

    if (aCollection.mbFEC) {
        // RSk and RSz come off the wire: values no sender makes leave no
        // data at all, and such a packet is dropped before decoding.
        const uint32_t liuK = aCollection.miRSk;
        // The division drops the padding. In the sending example 648 / (167 + 48) = 3 rows, which
        // hold 501 bytes, more than the RSz of 1, so the packet goes on to decoding. An image
        // shorter than one row gives 0 rows and is dropped.
        const uint32_t liuRows = liuK == 0 ? 0 : cpcTempPacket->GetSize() / (liuK + RS_PARITY_LENGTH);
        if (liuK == 0 || liuRows * liuK <= aCollection.miRSz) {
            cidwRxState = RX_RESTART;
            return FAILED;
        }
        cpcFECProcessor->cidwRSk = liuK;
        cpcFECProcessor->cidwRSz = aCollection.miRSz;
        // cidwFCOUNT still belongs to this packet: Advance may have moved cwPSEQ on, but the count
        // changes only when another fragment is taken.
        if (!cpcFECProcessor->Decode(cpcTempPacket.get(), int32_t(cidwFCOUNT), liuGivenUp,
                                     int32_t(liuGivenUpCount))) {
            cidwRxState = RX_RESTART;
            return FAILED;
        }
        if (cpcTempPacket->GetSize() > REASSEMBLY_CAPACITY) {
            DCP_ASSERT(0);
            cidwRxState = RX_RESTART;
            return FAILED;
        }
    }
    else if (liuGivenUpCount > 0) {
        // Without parity nothing can replace the zeros put in for lost fragments.
        cidwRxState = RX_RESTART;
        return FAILED;
    }

    // The first two bytes of the packet are its tag. Clearing all three bytes first keeps the
    // string terminated, even for a packet of one byte.
    std::memset(cszPayloadProtocol, 0, sizeof cszPayloadProtocol);
    std::memcpy(cszPayloadProtocol, cpcTempPacket->cBuffer, std::min<uint32_t>(cpcTempPacket->GetSize(), 2));
    // With a null apPacket the packet is still used up and reported as a success.
    if (apPacket != nullptr)
        apPacket->ShareFrom(cpcTempPacket.get());
    // A bare AF packet carries no Pseq: the next fragmented packet is taken
    // from its first fragment, whatever its Pseq.
    cidwRxState = aCollection.mbBareAF ? RX_WAIT_FIRST : RX_COLLECTING;
    return SUCCESSFUL;
}

// Each pass of the loop handles one state. The call returns only from TakeUnit ending, from a
// fragment too far away, or from Deliver. A packet has to be collected within a single call, as
// the collection is emptied on entry.
uint32_t PFTLayer::Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t /*aiuIndex*/)
{
    cpcCurrentPacket = std::make_unique<PFTPacket>(0);
    cpcCurrentPacket->cPayloadProtocol = cszPayloadProtocol;
    cpcTempPacket->ResetPositions();
    cpcTempPacket->cSize = 0;
    ResetCollection();
    ciuUnitsThisCall = 0;
    if (cLowerLayer == nullptr)
        return FAILED;

    Collection lcCollection;
    uint32_t liuResult = FAILED;
    for (;;) {
        switch (cidwRxState) {
        case RX_RESTART:
            cpcQueue->Clear();
            cidwRxState = RX_WAIT_FIRST;
            break;

        case RX_WAIT_FIRST: {
            Unit leUnit = TakeUnit(apiuTimeout, &liuResult);
            if (leUnit == Unit::ENDED) {
                ResetCollection();
                return liuResult;
            }
            bool lbComplete;
            if (leUnit == Unit::BARE_AF) {
                lcCollection = Collection{};
                lcCollection.mbBareAF = true;
                lbComplete = CollectBareAF(*cpcCurrentPacket);
            }
            else {
                // Joining a stream in the middle of a packet: fragments are dropped, with the
                // state unchanged, until one with index 0 arrives.
                if (cpcCurrentPacket->GetFindex() != 0)
                    break;
                // The position is set to this fragment before Advance steps past it. For a packet
                // of one fragment, Advance goes straight to the next Pseq and CollectFragment
                // reports it complete.
                cwPSEQ = cpcCurrentPacket->GetPseq();
                cidwFCOUNT = cpcCurrentPacket->GetFcount();
                cidwFIDXIndex = 0;
                Advance();
                lbComplete = CollectFragment(*cpcCurrentPacket, lcCollection);
            }
            cidwRxState = lbComplete ? RX_COMPLETE : RX_COLLECTING;
            break;
        }

        case RX_COLLECTING: {
            // The queue comes before the lower layer because the expected fragment may have
            // arrived early. After a gap is closed, successive passes take the waiting fragments
            // out without reading anything new.
            if (!cpcQueue->IsEmpty()) {
                const uint32_t liuHeadSeq = cpcQueue->GetFirstSequence();
                const uint32_t liuHeadIndex = cpcQueue->GetFirstIndex();
                if (liuHeadSeq == cwPSEQ && liuHeadIndex == cidwFIDXIndex) {
                    Packet* lpcCopy = nullptr;
                    uint32_t liuCount = 0;
                    cpcQueue->Remove(&lpcCopy, nullptr, nullptr, &liuCount);
                    cidwFCOUNT = liuCount;
                    cpcCurrentPacket = std::make_unique<PFTPacket>(0);
                    cpcCurrentPacket->cPayloadProtocol = cszPayloadProtocol;
                    cpcCurrentPacket->ShareFrom(lpcCopy);
                    bool lbComplete = false;
                    // The copy parsed when it was queued.
                    if (lpcCopy != nullptr && cpcCurrentPacket->Parse() == SUCCESSFUL) {
                        Advance();
                        lbComplete = CollectFragment(*cpcCurrentPacket, lcCollection);
                    }
                    cidwRxState = lbComplete ? RX_COMPLETE : RX_COLLECTING;
                    break;
                }
                // A head this far off will not be waited for, so it is removed; the same pass then
                // goes on to take a new unit.
                if (IsTooFar(uint16_t(liuHeadSeq), liuHeadIndex))
                    cpcQueue->Remove(nullptr, nullptr, nullptr, nullptr);
            }

            Unit leUnit = TakeUnit(apiuTimeout, &liuResult);
            if (leUnit == Unit::ENDED) {
                ResetCollection();
                return liuResult;
            }
            if (leUnit == Unit::BARE_AF) {
                // A bare AF packet is whole: it alone is delivered.
                cidwFIDXIndex = 0;
                ResetCollection();
                lcCollection = Collection{};
                lcCollection.mbBareAF = true;
                CollectBareAF(*cpcCurrentPacket);
                cidwRxState = RX_COMPLETE;
                break;
            }
            const uint16_t lwPseq = cpcCurrentPacket->GetPseq();
            const uint32_t liuFindex = cpcCurrentPacket->GetFindex();
            if (lwPseq == cwPSEQ && liuFindex == cidwFIDXIndex) {
                cidwFCOUNT = cpcCurrentPacket->GetFcount();
                Advance();
                bool lbComplete = CollectFragment(*cpcCurrentPacket, lcCollection);
                cidwRxState = lbComplete ? RX_COMPLETE : RX_COLLECTING;
                break;
            }
            // The restart applies only to a first fragment with nothing collected. Entries given
            // up count as collected, so a packet begun with a lost fragment does not take this
            // path.
            const bool lbFarOrLooped =
                IsTooFar(lwPseq, liuFindex) || (cbRestartOnLateFirst && IsBehind(lwPseq, liuFindex));
            if (lbFarOrLooped && liuFindex == 0 && cSubPacketCurrent == 0) {
                // The first fragment of a packet far from the expected one,
                // with nothing collected yet: the stream has jumped (a
                // recording starting again from its beginning, a sender
                // restarted). Start over from this fragment instead of
                // dropping it, so a looping recording loses no unit.
                cpcQueue->Clear();
                cwPSEQ = lwPseq;
                cidwFCOUNT = cpcCurrentPacket->GetFcount();
                cidwFIDXIndex = 0;
                Advance();
                bool lbComplete = CollectFragment(*cpcCurrentPacket, lcCollection);
                cidwRxState = lbComplete ? RX_COMPLETE : RX_COLLECTING;
                break;
            }
            // The stream no longer matches the expected position. The partial packet and this
            // fragment are both dropped, and the next call clears the queue.
            if (IsTooFar(lwPseq, liuFindex)) {
                cidwRxState = RX_RESTART;
                ResetCollection();
                return FAILED;
            }
            uint32_t res = cpcQueue->Insert(cpcCurrentPacket.get(), lwPseq, liuFindex,
                                            cpcCurrentPacket->GetFcount());
            if (res != SUCCESSFUL)
                cpcQueue->GetError();
            DCP_ASSERT(res==SUCCESSFUL);
            // A lost fragment cannot tell whether its packet had parity, so the one queued last
            // speaks for it.
            lcCollection.mbQueuedFEC = cpcCurrentPacket->HasFEC();
            // If fragment 4 is missing, 5 and 6 are queued and wait; queuing 7 makes three, and 4
            // is given up.
            cidwRxState = cpcQueue->GetCount() >= GIVE_UP_THRESHOLD ? RX_GIVE_UP : RX_COLLECTING;
            break;
        }

        // Only a protected stream skips the missing fragment; otherwise the position stays and
        // collecting goes on if it is inside a packet. Index 0 after the step means the packet has
        // ended: with fragment 8 of 9 lost, Advance wraps to 0 and the packet is delivered with
        // its last entry empty. If no fragment was collected, total and size are still -1 and
        // there is nothing to restore, so reception restarts.
        case RX_GIVE_UP:
            lcCollection.mbFEC = lcCollection.mbQueuedFEC;
            if (lcCollection.mbFEC) {
                GiveUpExpected();
                Advance();
            }
            if (cidwFIDXIndex != 0)
                cidwRxState = RX_COLLECTING;
            else if (cSubPacketTotal < 1 || cSubPacketSize < 1)
                cidwRxState = RX_RESTART;
            else
                cidwRxState = RX_COMPLETE;
            break;

        case RX_COMPLETE:
            return Deliver(apPacket, lcCollection);

        // cidwRxState is a public field, so any other value leads back to a clean start instead of
        // an endless loop.
        default:
            cidwRxState = RX_RESTART;
            break;
        }
    }
}
