#pragma once

#include "host/CaptureFile.h"
#include "networking/layers/Layer.h"
#include "rtos/MonotonicClock.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Packet;

// Bottom of a sending stack that writes a packet capture instead of sending:
// every packet handed down (a PFT fragment, or an AF packet) becomes one UDP
// datagram to the given IPv4 address and port, in an Ethernet frame of a
// pcap file, stamped with the time it would have been sent. Its limits are
// those of the UDP layer, so the layers above cut packets as they would for
// the network.
//
// Time: each unit starts at the time SetUnitTime gives (never before the
// datagram written last), and the pauses the PFT layer takes between the
// fragments of a unit, through Pause, move the clock on instead of waiting.
class CaptureWriterLayer : public Layer {
public:
    static constexpr uint32_t MAX_DATAGRAM = 1472;

    CaptureWriterLayer();
    ~CaptureWriterLayer() override;

    // aiuHost and awPort: the destination, host order. The source is
    // 127.0.0.1 for a loopback destination and 0.0.0.0 otherwise, with the
    // destination's port. False with a reason in *apError.
    bool Open(const std::string& aPath, uint32_t aiuHost, uint16_t awPort, std::string* apError);
    // False when the file did not take everything.
    bool Close();

    // Before each unit: when it goes out. A write that fails cuts the file
    // back to where the unit began.
    void SetUnitTime(uint64_t aiuMicros);
    // The clock for the PFT layer above: its pauses move this writer's
    // time on instead of waiting.
    MonotonicClock& PaceClock() { return cPaceClock; }

    Outcome Send(Packet* apPacket) override;
    // Sending only.
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    uint64_t Datagrams() const { return ciuDatagrams; }
    const std::string& Error() const { return cFile.Error(); }

private:
    CaptureFile cFile;
    uint32_t ciuSource = 0;
    uint32_t ciuDestination = 0;
    uint16_t cwPort = 0;
    uint16_t cwIdentification = 0;
    std::atomic<uint64_t> ciuNowMicros{0};
    uint64_t ciuLastMicros = 0;
    bool cbWritten = false;
    long ciUnitStart = -1;
    uint64_t ciuDatagrams = 0;
    std::vector<uint8_t> cFrame;

    class PaceClockOf final : public MonotonicClock {
    public:
        explicit PaceClockOf(CaptureWriterLayer& aWriter) : cWriter(aWriter) {}
        uint64_t NowMs() override { return cWriter.ciuNowMicros.load() / 1000; }
        bool SleepUntilMs(uint64_t aiuDeadlineMs) override;
        bool SleepForMs(uint32_t aiuMilliseconds) override
        {
            cWriter.ciuNowMicros.fetch_add(uint64_t(aiuMilliseconds) * 1000);
            return true;
        }

    private:
        CaptureWriterLayer& cWriter;
    };
    PaceClockOf cPaceClock{*this};
};
