// unit_sender ADDRESS COUNT [INTERVAL_MS]
//
// Sends COUNT MDI units to a DCP address, one every INTERVAL_MS (default
// 400, one DRM transmission frame), for example
//   unit_sender dcp.udp.pft://127.0.0.1:9998 20
// Unit N has the frame counter N and the text "unit N" in its stream 0.

#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/interface/PacketFifo.h"
#include "networking/wire/StatusCodes.h"
#include "rtos/rtemsSemaphore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t kUnitCapacity = 256;

// The items every MDI unit needs, and one stream.
std::unique_ptr<MDIUnit> MakeUnit(uint32_t aiuNumber)
{
    auto lpUnit = std::make_unique<MDIUnit>(kUnitCapacity);
    // FAC: the frame's identity (0, 1, 2 in a super-frame) and 10 kHz.
    uint8_t lcFac[MDIUnit::FAC_SIZE] = {};
    lcFac[0] = static_cast<uint8_t>((aiuNumber % 3) << 5 | 3 << 1);
    const uint8_t lcSdci[4] = {};
    char lszText[32];
    const int liLength = std::snprintf(lszText, sizeof lszText, "unit %u", aiuNumber);
    const bool lbMade = lpUnit->SetDLFC(aiuNumber, false) == SUCCESSFUL && lpUnit->SetFAC(lcFac) == SUCCESSFUL &&
                        lpUnit->SetSDCI(sizeof lcSdci * 8, lcSdci) == SUCCESSFUL &&
                        lpUnit->SetRobustnessMode(1) == SUCCESSFUL &&
                        lpUnit->SetStream(0, static_cast<uint32_t>(liLength) * 8,
                                          reinterpret_cast<const uint8_t*>(lszText)) == SUCCESSFUL;
    return lbMade ? std::move(lpUnit) : nullptr;
}

// Send only queues a copy for the interface's task. Before the interface is
// stopped, every queued unit must have left: the queue is empty and the task
// no longer holds the interface's semaphore, which it keeps for the whole way
// of a unit down the stack. Seen twice, 10 ms apart, because the task takes
// the semaphore a moment after it takes the unit from the queue.
void WaitUntilSent(DRMNetworkInterface& aInterface)
{
    for (int liQuiet = 0; liQuiet < 2;) {
        if (!aInterface.cSendFifo->IsEmpty()) {
            liQuiet = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (aInterface.ciSemaphore->obtain(true, 0) == RTEMS_SUCCESSFUL) {
            aInterface.ciSemaphore->release();
        }
        ++liQuiet;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int Fail(const char* apszWhat, const char* apszAddress, int32_t aiStatus)
{
    std::fprintf(stderr, "unit_sender: %s '%s': status %d (%s)\n", apszWhat, apszAddress, static_cast<int>(aiStatus),
                 StatusCodeName(aiStatus));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: unit_sender ADDRESS COUNT [INTERVAL_MS]\n");
        return 2;
    }
    // Line by line, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* lpszAddress = argv[1];
    const auto liuCount = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto lInterval = std::chrono::milliseconds(argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 400);

    // 1: a sending interface. Open builds the stack the address names;
    // EnableMDI registers "DMDI" and makes the queues; Start runs the task.
    DRMNetworkInterface lInterface(1, 0);
    if (lInterface.Open(lpszAddress) != SUCCESSFUL) {
        return Fail("cannot open", lpszAddress, lInterface.GetStatus());
    }
    if (lInterface.EnableMDI() != SUCCESSFUL || lInterface.Start() == FAILED) {
        return Fail("cannot start", lpszAddress, lInterface.GetStatus());
    }

    int liResult = 0;
    uint32_t liuQueued = 0;
    bool lbFull = false;
    auto lNext = std::chrono::steady_clock::now();
    for (uint32_t liuNumber = 0; liuNumber < liuCount && !lbFull; ++liuNumber) {
        std::unique_ptr<MDIUnit> lpUnit = MakeUnit(liuNumber);
        if (!lpUnit) {
            std::fprintf(stderr, "unit_sender: unit %u does not fit %u bytes\n", liuNumber, kUnitCapacity);
            liResult = 1;
            break;
        }
        // A full queue would drop the copy: wait for room.
        while (lInterface.cSendFifo->IsFull()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The interface keeps a copy; the unit is ours again at once. Its
        // outcome is always SUCCESSFUL: failures come in the status below.
        static_cast<void>(lInterface.Send(lpUnit.get()));
        ++liuQueued;
        // A failure the task met on the way down, usually with an earlier
        // unit; read once, then it is cleared. A recording that reached its
        // limit says END_OF_FILE.
        const int32_t liStatus = lInterface.GetStatus();
        lbFull = liStatus == END_OF_FILE;
        if (liStatus != 0 && !lbFull) {
            Fail("cannot send to", lpszAddress, liStatus);
            liResult = 1;
            break;
        }
        lNext += lInterval;
        std::this_thread::sleep_until(lNext);
    }

    WaitUntilSent(lInterface);
    const int32_t liStatus = lInterface.GetStatus();
    lbFull = lbFull || liStatus == END_OF_FILE;
    if (liStatus != 0 && liStatus != END_OF_FILE) {
        Fail("cannot send to", lpszAddress, liStatus);
        liResult = 1;
    }
    // Parks the task, then releases the stack (and completes a recording).
    lInterface.Stop();
    if (lbFull) {
        std::printf("the recording %s reached its limit\n", lpszAddress);
    } else {
        std::printf("sent %u units to %s\n", liuQueued, lpszAddress);
    }
    return liResult;
}
