#include "drmutil/AddressText.h"

#include <cstring>
#include <mutex>

#include "drmutil/ErrorTrace.h"
#include "host/Clock.h"
#include "host/InterfaceList.h"
#include "host/NameLookup.h"

namespace {
constexpr std::size_t HOST_NAME_SIZE = 201; // at most 200 characters

// The host's short name and interface addresses are asked for before every
// datagram of every output, and reading the addresses takes a round of
// system calls; both change seldom, so what was read is used for up to
// this long. A read that fails is not kept: the next question asks again.
constexpr uint64_t OWN_IDENTITY_LIFETIME_US = 1000000;

struct OwnIdentity {
    std::mutex mLock;
    bool mbName = false;
    uint64_t miuNameAt = 0;
    char mszName[HOST_NAME_SIZE] = {};
    bool mbAddresses = false;
    uint64_t miuAddressesAt = 0;
    int miAddresses = 0;
    char mszAddresses[InterfaceList::MAX_INTERFACES][InterfaceList::ADDRESS_SIZE] = {};
};

// Never destroyed: the daemon's thread may ask while the process exits.
OwnIdentity& Own()
{
    static OwnIdentity* sOwn = new OwnIdentity;
    return *sOwn;
}

bool Fresh(bool abRead, uint64_t aiuReadAt, uint64_t aiuNow)
{
    return abRead && aiuNow - aiuReadAt < OWN_IDENTITY_LIFETIME_US;
}

// One number of the classic form: decimal, octal after a leading 0, or hex
// after 0x. At least one digit; stops at the first character that is not.
bool ParseNumber(const char*& apszText, uint64_t& aliuValue)
{
    unsigned liBase = 10;
    const char* p = apszText;
    if (*p == '0') {
        liBase = 8;
        ++p;
        if (*p == 'x' || *p == 'X') {
            liBase = 16;
            ++p;
        }
    }
    const char* lpDigits = p;
    uint64_t liuValue = 0;
    for (;; ++p) {
        unsigned liDigit;
        if (*p >= '0' && *p <= '9') {
            liDigit = static_cast<unsigned>(*p - '0');
        } else if (liBase == 16 && *p >= 'a' && *p <= 'f') {
            liDigit = static_cast<unsigned>(*p - 'a' + 10);
        } else if (liBase == 16 && *p >= 'A' && *p <= 'F') {
            liDigit = static_cast<unsigned>(*p - 'A' + 10);
        } else {
            break;
        }
        if (liDigit >= liBase) {
            return false; // 8 or 9 in an octal number
        }
        liuValue = liuValue * liBase + liDigit;
        if (liuValue > 0xFFFFFFFFu) {
            return false;
        }
    }
    // "0" alone is an octal zero; "0x" needs a digit after it.
    if (p == lpDigits && liBase != 8) {
        return false;
    }
    aliuValue = liuValue;
    apszText = p;
    return true;
}

// The classic text-to-address conversion: a, a.b (8.24 bits), a.b.c
// (8.8.16) or a.b.c.d, each number decimal, octal or hex. The whole text
// must be used.
bool ConvertAddress(const char* apszText, uint32_t& aliuAddress)
{
    if (apszText == nullptr || *apszText == '\0') {
        return false;
    }
    uint64_t liuParts[4];
    int liCount = 0;
    const char* p = apszText;
    for (;;) {
        if (liCount == 4 || !ParseNumber(p, liuParts[liCount])) {
            return false;
        }
        ++liCount;
        if (*p == '\0') {
            break;
        }
        if (*p != '.') {
            return false;
        }
        ++p;
    }
    for (int i = 0; i < liCount - 1; ++i) {
        if (liuParts[i] > 0xFF) {
            return false;
        }
    }
    const uint64_t liuLast = liuParts[liCount - 1];
    const uint64_t liuLastLimit = liCount == 1 ? 0xFFFFFFFFu : liCount == 2 ? 0xFFFFFFu : liCount == 3 ? 0xFFFFu : 0xFFu;
    if (liuLast > liuLastLimit) {
        return false;
    }
    uint32_t liuAddress = 0;
    for (int i = 0; i < liCount - 1; ++i) {
        liuAddress |= static_cast<uint32_t>(liuParts[i]) << (24 - 8 * i);
    }
    aliuAddress = liuAddress | static_cast<uint32_t>(liuLast);
    return true;
}

} // namespace

// Copies at most aiuSize - 1 characters of the text, up to its first "."
// when aCutAtDot, and terminates.
void AddressText::CopyCut(char* apszTarget, std::size_t aiuSize, const char* apszSource, bool aCutAtDot)
{
    std::size_t i = 0;
    for (; i + 1 < aiuSize && apszSource[i] != '\0' && !(aCutAtDot && apszSource[i] == '.'); ++i) {
        apszTarget[i] = apszSource[i];
    }
    apszTarget[i] = '\0';
}

bool AddressText::IsDotted(const char* apszText)
{
    uint32_t liuAddress;
    return ConvertAddress(apszText, liuAddress) && liuAddress != 0xFFFFFFFFu;
}

bool AddressText::IsMulticast(const char* apszText)
{
    uint32_t liuAddress;
    if (!ConvertAddress(apszText, liuAddress)) {
        return false;
    }
    const uint32_t liuFirst = liuAddress >> 24;
    return liuFirst >= 224 && liuFirst <= 239;
}

bool AddressText::IsOwnName(const char* apszText)
{
    OwnIdentity& lOwn = Own();
    std::lock_guard<std::mutex> lLock(lOwn.mLock);
    const uint64_t liuNow = Clock::MonotonicMicros();
    if (!Fresh(lOwn.mbName, lOwn.miuNameAt, liuNow)) {
        lOwn.mbName = NameLookup::GetHostName(lOwn.mszName, sizeof lOwn.mszName);
        if (!lOwn.mbName) {
            return false;
        }
        lOwn.miuNameAt = liuNow;
        char* lpDot = std::strchr(lOwn.mszName, '.');
        if (lpDot != nullptr) {
            *lpDot = '\0';
        }
    }
    const char* lszHost = lOwn.mszName;
    const std::size_t liuLength = std::strlen(lszHost);
    // An empty name would make every text local.
    return liuLength > 0 && std::strncmp(apszText, lszHost, liuLength) == 0;
}

bool AddressText::IsOwnInterfaceAddress(const char* apszText)
{
    if (!IsDotted(apszText)) {
        return false;
    }
    if (std::strcmp(apszText, "127.0.0.1") == 0) {
        return true;
    }
    OwnIdentity& lOwn = Own();
    std::lock_guard<std::mutex> lLock(lOwn.mLock);
    const uint64_t liuNow = Clock::MonotonicMicros();
    if (!Fresh(lOwn.mbAddresses, lOwn.miuAddressesAt, liuNow)) {
        lOwn.miAddresses = InterfaceList::Read(lOwn.mszAddresses, InterfaceList::MAX_INTERFACES);
        lOwn.mbAddresses = lOwn.miAddresses >= 0;
        if (!lOwn.mbAddresses) {
            // Named in the trace as the daemon it serves.
            ReportAssertion("0", "CNameResolutionDaemon.cpp", __LINE__);
            return false;
        }
        lOwn.miuAddressesAt = liuNow;
    }
    for (int i = 0; i < lOwn.miAddresses; ++i) {
        if (std::strcmp(apszText, lOwn.mszAddresses[i]) == 0) {
            return true;
        }
    }
    return false;
}

