#include "support/UnitReceiver.h"

#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port of aHost the kernel picked a moment ago; 0 when none.
int FreePortOf(const std::string& aHost)
{
    const int liSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    socklen_t liLength = sizeof lAddress;
    int liPort = 0;
    if (liSocket >= 0 && inet_pton(AF_INET, aHost.c_str(), &lAddress.sin_addr) == 1 &&
        bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
        getsockname(liSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) == 0) {
        liPort = ntohs(lAddress.sin_port);
    }
    if (liSocket >= 0) {
        close(liSocket);
    }
    return liPort;
}

} // namespace

UnitReceiver::UnitReceiver() = default;

UnitReceiver::~UnitReceiver()
{
    cbEnding = true;
    if (cThread.joinable()) {
        cThread.join();
    }
    if (cInterface) {
        cInterface->Stop();
    }
}

bool UnitReceiver::Open(const std::string& aScheme, const std::string& aHost, const std::string& aOptions)
{
    for (int liTry = 0; liTry < 10 && !cInterface; ++liTry) {
        const int liPort = FreePortOf(aHost);
        if (liPort < 1025) {
            continue;
        }
        auto lpInterface = std::make_unique<DRMNetworkInterface>(0, 6000, cSink);
        const std::string lAddress =
            aScheme + "://" + aHost + ":" + std::to_string(liPort) + (aOptions.empty() ? "" : "?" + aOptions);
        if (lpInterface->Open(lAddress.c_str(), 0) == SUCCESSFUL && lpInterface->EnableMDI() == SUCCESSFUL &&
            lpInterface->Start() == SUCCESSFUL) {
            lpInterface->SetMaxNetworkDelay(50);
            cInterface = std::move(lpInterface);
            ciPort = liPort;
            cThread = std::thread([this] { Take(); });
        }
    }
    return cInterface != nullptr;
}

void UnitReceiver::Take()
{
    while (!cbEnding) {
        MDIUnit lUnit(0, 0, 0);
        if (cInterface->ReceiveMDI(&lUnit) != SUCCESSFUL) {
            continue;
        }
        uint32_t liuDlfc = 0;
        uint8_t lFac[9] = {};
        if (lUnit.Parse() == SUCCESSFUL && lUnit.GetDLFC(&liuDlfc) == SUCCESSFUL) {
            const bool lbFac = lUnit.GetFAC(lFac) == SUCCESSFUL;
            std::lock_guard<std::mutex> lGuard(cLock);
            cCounters.push_back(liuDlfc);
            cIdentities.push_back(lbFac ? static_cast<uint8_t>((lFac[0] >> 5) & 3) : 0xFF);
            cCame.notify_all();
        }
    }
}

std::vector<uint32_t> UnitReceiver::Drain(size_t aiuExpected, uint32_t aiuSettleMs)
{
    std::unique_lock<std::mutex> lLock(cLock);
    cCame.wait_for(lLock, std::chrono::seconds(6), [&] { return cCounters.size() >= aiuExpected; });
    for (size_t liuSeen = cCounters.size();;) {
        cCame.wait_for(lLock, std::chrono::milliseconds(aiuSettleMs), [&] { return cCounters.size() > liuSeen; });
        if (cCounters.size() == liuSeen) {
            break;
        }
        liuSeen = cCounters.size();
    }
    return cCounters;
}

std::vector<uint8_t> UnitReceiver::Identities()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cIdentities;
}
