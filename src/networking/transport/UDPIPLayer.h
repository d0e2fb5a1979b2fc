#pragma once

#include "networking/wire/Outcome.h"

#include "networking/wire/ByteBuffer.h"
#include "networking/layers/Layer.h"
#include "networking/layers/MessageThrottle.h"
#include "networking/layers/ReceiveCounters.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Packet;

// Bottom of a stack whose address names a host and a port. A sending layer
// connects a UDP socket to the destination and sends one datagram per
// packet; a receiving layer binds, joins a multicast group when the host is
// one, and delivers one datagram per Receive, taking from the socket up to
// RING_SIZE datagrams per system call.
class UDPIPLayer : public Layer {
public:
    // Largest datagram payload that fits an Ethernet frame unfragmented.
    static constexpr uint32_t MAX_DATAGRAM_SIZE = 1472;
    static constexpr uint32_t MIN_PORT = 1024;
    static constexpr uint32_t MAX_HOST_LENGTH = 15;
    // Longest a Send may wait for the socket.
    static constexpr uint32_t SEND_TIMEOUT_MS = 10;
    // Kernel buffer asked for on a receiving socket.
    static constexpr uint32_t RECEIVE_BUFFER_SIZE = 4u << 20;
    // Datagrams taken from the socket at once.
    static constexpr uint32_t RING_SIZE = 16;
    // Of a bounded wait outside a task, what is left to a precise wait
    // after the receive's own (see Receive).
    static constexpr uint32_t BLOCKING_MARGIN_MS = 20;

    enum : uint32_t { DIRECTION_RECEIVE = 0, DIRECTION_SEND = 1 };

    UDPIPLayer();
    ~UDPIPLayer() override;

    // Direction 1 connects to host:port, 0 binds to it (no host or "any"
    // binds the wildcard address; a multicast host is joined on the
    // interface chosen by aiuInterfaceIndex). Result 1, or 0 with cStatus set.
    Outcome OpenSocket(uint32_t aiuDirection, uint32_t aiuPort, const char* apszHost, uint32_t aiuInterfaceIndex);
    void CloseSocket();
    // Hops a datagram to a multicast group may take; false when the socket
    // refuses.
    bool SetMulticastTtl(uint32_t aiuTtl);

    Outcome Send(Packet* apPacket) override;
    // *apiuTimeout is the longest wait in milliseconds; 0 waits without
    // limit. Datagrams of unregistered types are dropped and counted, and
    // the wait goes on with what is left of it.
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    // Datagrams dropped as neither AF nor PF.
    ReceiveCounters GetCounters() const override { return cCounters; }

    // Read-and-clear counters.
    uint32_t GetBytesReceived();
    uint32_t GetBytesSent();
    uint32_t GetPort() const { return cPort; }
    // Copies the host text with its terminator (at most 16 bytes).
    // At most aiuSize - 1 characters and a terminator (16 hold any host).
    void GetHost(char* apszBuffer, uint32_t aiuSize) const;

    // The datagram handed up last (a view into the ring).
    std::unique_ptr<Packet> cReceivePacket;
    char cReceivedType[3] = {0, 0, 0};
    // Counted by the interface's task, read and cleared by another thread.
    std::atomic<uint32_t> cBytesReceived{0};
    std::atomic<uint32_t> cBytesSent{0};
    // Since the layer was made, never cleared: datagrams sent whole, their
    // bytes, and sends refused or failed.
    std::atomic<uint64_t> cDatagramsSent{0};
    std::atomic<uint64_t> cBytesSentTotal{0};
    std::atomic<uint64_t> cSendFailures{0};
    uint32_t cPort = 0;
    char cHost[MAX_HOST_LENGTH + 1] = {};
    int cSocket = -1;

private:
    // Fills the ring from the socket, without waiting or (abWait) after a
    // wait for the first datagram on the socket's time-out: datagrams
    // taken, or -1 with errno set.
    int FillRing(bool abWait = false);
    Outcome SetReceiveTimeout(uint32_t aiuTimeoutMs);

    // Datagrams read together; cRingNext .. cRingCount - 1 not handed up yet.
    ByteBuffer cRingBytes;
    uint32_t cRingLength[RING_SIZE] = {};
    bool cRingTruncated[RING_SIZE] = {};
    uint32_t cRingCount = 0;
    uint32_t cRingNext = 0;
    // A failure met after the datagrams before it were taken, reported
    // once those have been handed up.
    int ciRingError = 0;
    // The last fill took fewer than the ring holds: the socket was empty
    // then, so the next one waits first instead of asking an empty socket.
    bool cbDrained = false;
    // The receive time-out the socket has now, and whether it has its send
    // time-out.
    bool cbTimeoutSet = false;
    uint32_t ciuTimeoutSet = 0;
    bool cbSendTimeoutSet = false;
    MessageThrottle cNotRegisteredMessage;
    ReceiveCounters cCounters;
};
