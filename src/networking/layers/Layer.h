#pragma once

#include "networking/wire/Outcome.h"

#include <atomic>
#include <cstdint>

#include "networking/layers/DiagnosticsSink.h"
#include "networking/layers/ReceiveCounters.h"

class Packet;

// Base of every protocol layer. A layer knows only the layer below it;
// packets go down through Send and come up through Receive.
class Layer {
public:
    Layer() = default;
    virtual ~Layer() = default;

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    virtual Outcome Send(Packet* apPacket) = 0;
    // apiuTimeout: milliseconds a layer may read and change; aiuIndex selects
    // a protocol in the DCP interface and is passed down as 0 elsewhere.
    virtual Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) = 0;

    // Links the layer below (not owned) and derives this layer's limit from
    // it, unless this layer fragments.
    void SetLowerLayer(Layer* apLowerLayer);

    // The text is stored as passed in: it must outlive the layer.
    Outcome RegisterTag(const char* apszTag, uint32_t* apiuIndex = nullptr);
    bool IsThisTagRegistered(const char* apszTag) const;
    uint32_t GetTagIndex(const char* apszTag) const;

    // Returns the last failure code and clears it.
    int32_t GetStatus();

    // What this layer dropped and why; a stack adds its layers' counts up.
    virtual ReceiveCounters GetCounters() const { return {}; }

protected:
    // Records the code as the layer's status and answers a failure that
    // carries it.
    Outcome Fail(int32_t aiStatus)
    {
        cStatus = aiStatus;
        return Outcome::Failure(aiStatus);
    }

public:
    // Where the layer's messages go; the standard sink until the builder
    // of the stack gives it another. Held as a view.
    void SetDiagnostics(DiagnosticsSink& aSink) { cDiagnostics = &aSink; }
    DiagnosticsSink& Diagnostics() const { return *cDiagnostics; }

    static constexpr uint32_t MAX_TAGS = 2;

    uint32_t cMaxPacketSize = 0;
    uint32_t cHeaderSize = 0;
    // Written by the task that fails, read and cleared by another thread.
    std::atomic<int32_t> cStatus{0};
    uint32_t cState = 0;
    Layer* cLowerLayer = nullptr;
    uint16_t cTagCount = 0;
    const char* cTagList[MAX_TAGS] = {nullptr, nullptr};

private:
    DiagnosticsSink* cDiagnostics = &StandardDiagnostics();
};
