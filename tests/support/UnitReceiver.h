#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/CapturingSink.h"

class DRMNetworkInterface;

// The project's own receiving interface on a free UDP port of a loopback
// address, reading what one output of the player sends. A thread of its
// own takes the units as they come, so a burst does not overflow the
// interface's queue.
class UnitReceiver {
public:
    UnitReceiver();
    ~UnitReceiver();
    UnitReceiver(const UnitReceiver&) = delete;
    UnitReceiver& operator=(const UnitReceiver&) = delete;

    // aScheme: "dcp.udp.pft" or "dcp.udp"; aOptions: what follows '?'.
    bool Open(const std::string& aScheme, const std::string& aHost = "127.0.0.1", const std::string& aOptions = "");
    int Port() const { return ciPort; }

    // The frame counters of the units that came, once the sender is done:
    // waits up to 6 s for the first aiuExpected, then until none has come
    // for aiuSettleMs. The datagrams are in the socket already, so the
    // settling is short; a unit too many still shows.
    std::vector<uint32_t> Drain(size_t aiuExpected, uint32_t aiuSettleMs = 100);
    // The super-frame position (FAC identity) of each unit that came.
    std::vector<uint8_t> Identities();

private:
    void Take();

    // Its time-outs are its own business: kept here, not printed.
    CapturingSink cSink;
    std::unique_ptr<DRMNetworkInterface> cInterface;
    int ciPort = 0;
    std::mutex cLock;
    std::condition_variable cCame;
    std::vector<uint32_t> cCounters;
    std::vector<uint8_t> cIdentities;
    std::atomic<bool> cbEnding{false};
    std::thread cThread;
};
