/*
 * Lists the host's IPv4 addresses as text by walking the system's interface list. Read does the
 * work; the other two call it with a full-size local table, so each call sees the interfaces as
 * they are at that moment and an index may mean another address later.
 */
#include "host/InterfaceList.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

int InterfaceList::Read(char (*apszAddresses)[ADDRESS_SIZE], int aiMax, int* apiError)
{
    ifaddrs* lpList = nullptr;
    if (getifaddrs(&lpList) != 0) {
        if (apiError != nullptr) {
            *apiError = errno;
        }
        return -1;
    }
    int liExamined = 0;
    int liCount = 0;
    for (ifaddrs* lpEntry = lpList; lpEntry != nullptr && liExamined < MAX_INTERFACES; lpEntry = lpEntry->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family.
        if (lpEntry->ifa_addr == nullptr || lpEntry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        ++liExamined;
        char lszText[ADDRESS_SIZE];
        const auto* lpAddress = reinterpret_cast<const sockaddr_in*>(lpEntry->ifa_addr);
        if (inet_ntop(AF_INET, &lpAddress->sin_addr, lszText, sizeof lszText) == nullptr) {
            continue;
        }
        if (std::strcmp(lszText, "127.0.0.1") == 0) {
            continue;
        }
        if (liCount < aiMax) {
            std::memcpy(apszAddresses[liCount], lszText, sizeof lszText);
            ++liCount;
        }
    }
    freeifaddrs(lpList);
    return liCount;
}

bool InterfaceList::GetAddress(uint32_t aiuIndex, char* apszAddress)
{
    char lszAddresses[MAX_INTERFACES][ADDRESS_SIZE];
    int liCount = Read(lszAddresses, MAX_INTERFACES);
    // The negative test must come first: a count of -1 cast to unsigned would let every index but
    // the largest pass.
    if (liCount < 0 || aiuIndex >= static_cast<uint32_t>(liCount)) {
        return false;
    }
    std::memcpy(apszAddress, lszAddresses[aiuIndex], ADDRESS_SIZE);
    return true;
}

// Compares text, so the argument must be in the form inet_ntop writes. When the list cannot be
// read, the count of -1 skips the loop and the answer is false.
bool InterfaceList::Contains(const char* apszAddress)
{
    char lszAddresses[MAX_INTERFACES][ADDRESS_SIZE];
    int liCount = Read(lszAddresses, MAX_INTERFACES);
    for (int i = 0; i < liCount; ++i) {
        if (std::strcmp(lszAddresses[i], apszAddress) == 0) {
            return true;
        }
    }
    return false;
}
