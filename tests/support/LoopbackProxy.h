#pragma once

#include "support/FaultyWire.h"

#include <atomic>
#include <cstdint>
#include <thread>

// Forwards UDP datagrams from a port of its own on 127.0.0.1 to another
// port on 127.0.0.1 through a FaultyWire, on a thread of its own. What the
// wire holds back for reordering is let go once nothing has come for a
// moment, as a real network's late datagrams arrive after all.
class LoopbackProxy {
public:
    explicit LoopbackProxy(const faulttest::Faults& aFaults);
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    // The port the sender sends to; 0 when no socket could be had.
    int InPort() const { return ciInPort; }
    void Start(int aiOutPort);
    void Stop();

    // The wire's truth; read it after Stop.
    const faulttest::FaultyWire& Wire() const { return cWire; }
    uint64_t Forwarded() const { return ciuForwarded; }

private:
    void Forward(int aiOutPort);

    faulttest::FaultyWire cWire;
    int cIn = -1;
    int cOut = -1;
    int ciInPort = 0;
    std::atomic<bool> cbStop{false};
    std::atomic<uint64_t> ciuForwarded{0};
    std::thread cThread;
};
