#pragma once

#include "host/CaptureFile.h"
#include "networking/layers/Layer.h"
#include "networking/layers/ReceiveCounters.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class Packet;

// Bottom of the tools' stack for a packet capture: hands out, one per
// Receive, the UDP payloads (IPv4) that the capture holds for one port, as
// a UDP layer hands out datagrams, each with its capture timestamp. The
// capture is read once; after its last record Receive answers TIME_OUT, as
// a network gone quiet, so that the layers above give up what they still
// wait for, and Ended() is true.
class CaptureLayer : public Layer {
public:
    // The largest UDP payload (an IPv4 datagram of 65535 bytes).
    static constexpr uint32_t MAX_DATAGRAM = 65507;

    // Datagrams of the capture that are not handed up for what they are.
    struct Counters {
        uint64_t miuCut = 0;       // to the port, but not all in the capture
        uint64_t miuFragments = 0; // pieces of fragmented IPv4 UDP packets
    };

    CaptureLayer();
    ~CaptureLayer() override;

    // aiuPort 0: the port with the most DCP datagrams (AF or PF), found by
    // a first pass over the capture; the lowest of equals. Datagrams the
    // capture cut short count when their first bytes are there. False with a
    // reason in *apError, also when no port has a DCP datagram.
    bool Open(const std::string& aPath, uint32_t aiuPort, std::string* apError);
    uint16_t Port() const { return cwPort; }
    // Of the port chosen by the first pass: its DCP datagrams.
    uint64_t SurveyedDatagrams() const { return ciuSurveyed; }
    // Of those, the ones the capture cut short.
    uint64_t SurveyedCut() const { return ciuSurveyedCut; }

    // Reading only.
    Outcome Send(Packet* apPacket) override;
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    bool Ended() const { return cbEnded; }
    // Why the capture ended before its end, empty when it did not.
    const std::string& Broken() const { return cBroken; }
    // Capture time of the datagram last handed out.
    uint64_t LastMicros() const { return ciuLastMicros; }
    // Capture time of the record read last, whatever it held: the clock
    // of the capture.
    uint64_t ClockMicros() const { return ciuClockMicros.load(std::memory_order_relaxed); }
    // Datagrams to the port so far, handed up or not.
    uint64_t PortDatagrams() const { return ciuPortDatagrams; }

    // Datagrams to the port that are neither AF nor PF.
    ReceiveCounters GetCounters() const override { return cReceiveCounters; }
    const Counters& GetCaptureCounters() const { return cCounters; }

private:
    bool Survey(const std::string& aPath, std::string* apError);

    CaptureFile cFile;
    uint16_t cwPort = 0;
    uint64_t ciuSurveyed = 0;
    uint64_t ciuSurveyedCut = 0;
    bool cbEnded = false;
    std::string cBroken;
    uint64_t ciuLastMicros = 0;
    std::atomic<uint64_t> ciuClockMicros{0};
    uint64_t ciuPortDatagrams = 0;
    std::unique_ptr<Packet> cReceivePacket;
    char cReceivedType[3] = {0, 0, 0};
    ReceiveCounters cReceiveCounters;
    Counters cCounters;
};
