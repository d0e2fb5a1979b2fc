#include "drmutil/CNameResolutionDaemon.h"

#include <atomic>
#include <cstring>

#include "drmutil/ErrorTrace.h"
#include "drmutil/Resolve.h"
#include "host/Clock.h"
#include "host/HostThread.h"
#include "host/InterfaceList.h"
#include "host/NameLookup.h"

std::vector<AddressEntry>* CNameResolutionDaemon::cAddressList = nullptr;
std::mutex* CNameResolutionDaemon::cListLockSemaphore = nullptr;
bool CNameResolutionDaemon::cListChanged = false;
CNameResolutionDaemon* CNameResolutionDaemon::sinDaemon = nullptr;

namespace {
constexpr uint32_t POLL_PERIOD_MS = 1000;
constexpr std::size_t HOST_NAME_SIZE = 201; // at most 200 characters
constexpr std::size_t LOOKUP_NAME_SIZE = 1025;

std::once_flag sgListMade;
std::once_flag sgDaemonMade;

bool DefaultForward(const char* apszName, char* apszResult, std::size_t aiuSize)
{
    return NameLookup::ForwardIPv4(apszName, apszResult, aiuSize);
}

bool DefaultReverse(const char* apszAddress, char* apszResult, std::size_t aiuSize)
{
    return NameLookup::ReverseIPv4(apszAddress, apszResult, aiuSize);
}

std::atomic<CNameResolutionDaemon::ProbeFunction> sgProbe{&Resolve::IsReachable};
std::atomic<uint32_t> sgFailureThreshold{1};
std::atomic<CNameResolutionDaemon::LookupFunction> sgForward{&DefaultForward};
std::atomic<CNameResolutionDaemon::LookupFunction> sgReverse{&DefaultReverse};

// Copies at most aiuSize - 1 characters of the text, up to its first "."
// when aCutAtDot, and terminates.
void CopyCut(char* apszTarget, std::size_t aiuSize, const char* apszSource, bool aCutAtDot)
{
    std::size_t i = 0;
    for (; i + 1 < aiuSize && apszSource[i] != '\0' && !(aCutAtDot && apszSource[i] == '.'); ++i) {
        apszTarget[i] = apszSource[i];
    }
    apszTarget[i] = '\0';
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

bool IsDotted(const char* apszText)
{
    uint32_t liuAddress;
    return ConvertAddress(apszText, liuAddress) && liuAddress != 0xFFFFFFFFu;
}

bool IsMulticast(const char* apszText)
{
    uint32_t liuAddress;
    if (!ConvertAddress(apszText, liuAddress)) {
        return false;
    }
    const uint32_t liuFirst = liuAddress >> 24;
    return liuFirst >= 224 && liuFirst <= 239;
}

bool IsOwnName(const char* apszText)
{
    char lszHost[HOST_NAME_SIZE];
    if (!NameLookup::GetHostName(lszHost, sizeof lszHost)) {
        return false;
    }
    char* lpDot = std::strchr(lszHost, '.');
    if (lpDot != nullptr) {
        *lpDot = '\0';
    }
    const std::size_t liuLength = std::strlen(lszHost);
    // An empty name would make every text local.
    return liuLength > 0 && std::strncmp(apszText, lszHost, liuLength) == 0;
}

bool IsOwnInterfaceAddress(const char* apszText)
{
    if (!IsDotted(apszText)) {
        return false;
    }
    if (std::strcmp(apszText, "127.0.0.1") == 0) {
        return true;
    }
    char lszAddresses[InterfaceList::MAX_INTERFACES][InterfaceList::ADDRESS_SIZE];
    const int liCount = InterfaceList::Read(lszAddresses, InterfaceList::MAX_INTERFACES);
    if (liCount < 0) {
        ReportAssertion("0", errortrace_detail::BaseName(__FILE__), __LINE__);
        return false;
    }
    for (int i = 0; i < liCount; ++i) {
        if (std::strcmp(apszText, lszAddresses[i]) == 0) {
            return true;
        }
    }
    return false;
}

// The list key of a text: the dotted address, or the name up to its first
// ".", cut to the field it is kept in, so a long text finds its own entry.
void MakeEntry(AddressEntry& alEntry, const char* apszText)
{
    alEntry = AddressEntry{};
    alEntry.miStatus = ADDRESS_UNTESTED;
    if (IsDotted(apszText)) {
        CopyCut(alEntry.miAddress, sizeof alEntry.miAddress, apszText, false);
    } else {
        CopyCut(alEntry.miName, sizeof alEntry.miName, apszText, true);
    }
}
} // namespace

CNameResolutionDaemon::CNameResolutionDaemon()
{
    DCP_ASSERT(sinDaemon==0);
    MakeList();
    cPollPeriod = POLL_PERIOD_MS;
    sinDaemon = this;
    StartThread(0);
}

void CNameResolutionDaemon::MakeList()
{
    std::call_once(sgListMade, [] {
        DCP_ASSERT(cListLockSemaphore==0);
        DCP_ASSERT(cAddressList==0);
        cListLockSemaphore = new std::mutex;
        cAddressList = new std::vector<AddressEntry>;
    });
}

void CNameResolutionDaemon::StartNameResolution()
{
    std::call_once(sgDaemonMade, [] {
        // The host's sockets need no start-up, so nothing can fail here.
        new CNameResolutionDaemon; // records itself; lives to the end of the process
        std::lock_guard<std::mutex> lLock(*cListLockSemaphore);
        cListChanged = false;
    });
}

void CNameResolutionDaemon::StartThread(int aiPriority)
{
    // Only the normal level is used; the host threads have no other.
    (void)aiPriority;
    HostThread lThread;
    if (!lThread.Start([](void* apDaemon) { static_cast<CNameResolutionDaemon*>(apDaemon)->Run(); }, this)) {
        ReportAssertion("0", errortrace_detail::BaseName(__FILE__), __LINE__);
        return;
    }
    lThread.Detach();
}

uint32_t CNameResolutionDaemon::GetAddressStatus(const char* apszAddress)
{
    StartNameResolution();
    return GetAddressStatusUnstarted(apszAddress);
}

uint32_t CNameResolutionDaemon::GetAddressStatusUnstarted(const char* apszAddress)
{
    MakeList();
    if (apszAddress == nullptr) {
        apszAddress = "";
    }
    if (IsMulticast(apszAddress) || IsOwnName(apszAddress) || IsOwnInterfaceAddress(apszAddress)) {
        return ADDRESS_USABLE;
    }
    AddressEntry lKey;
    MakeEntry(lKey, apszAddress);
    const bool lDotted = lKey.miAddress[0] != '\0';

    std::lock_guard<std::mutex> lLock(*cListLockSemaphore);
    for (const AddressEntry& lEntry : *cAddressList) {
        if (lDotted ? std::strcmp(lEntry.miAddress, lKey.miAddress) == 0
                    : std::strcmp(lEntry.miName, lKey.miName) == 0) {
            return lEntry.miStatus;
        }
    }
    // Added under the same hold of the lock, so two threads asking about a
    // new text at once make one entry.
    cAddressList->push_back(lKey);
    cListChanged = true;
    return ADDRESS_UNTESTED;
}

void CNameResolutionDaemon::AddAddress(const char* apszAddress)
{
    StartNameResolution();
    AddressEntry lEntry;
    MakeEntry(lEntry, apszAddress != nullptr ? apszAddress : "");
    std::lock_guard<std::mutex> lLock(*cListLockSemaphore);
    cAddressList->push_back(lEntry);
    cListChanged = true;
}

bool CNameResolutionDaemon::IsDottedAddress(const char* apszAddress)
{
    StartNameResolution();
    return IsDotted(apszAddress);
}

bool CNameResolutionDaemon::IsMulticastAddress(const char* apszAddress)
{
    StartNameResolution();
    return IsMulticast(apszAddress);
}

bool CNameResolutionDaemon::IsOwnHostName(const char* apszName)
{
    StartNameResolution();
    return apszName != nullptr && IsOwnName(apszName);
}

bool CNameResolutionDaemon::IsOwnAddress(const char* apszAddress)
{
    StartNameResolution();
    return IsOwnInterfaceAddress(apszAddress);
}

bool CNameResolutionDaemon::IsLocalAddress(const char* apszAddress)
{
    return IsOwnHostName(apszAddress) || IsOwnAddress(apszAddress);
}

std::vector<AddressEntry> CNameResolutionDaemon::GetAddressList()
{
    StartNameResolution();
    std::lock_guard<std::mutex> lLock(*cListLockSemaphore);
    return *cAddressList;
}

void CNameResolutionDaemon::SetProbe(ProbeFunction apfProbe)
{
    sgProbe = apfProbe != nullptr ? apfProbe : &Resolve::IsReachable;
}

void CNameResolutionDaemon::SetNameLookups(LookupFunction apfForward, LookupFunction apfReverse)
{
    sgForward = apfForward != nullptr ? apfForward : &DefaultForward;
    sgReverse = apfReverse != nullptr ? apfReverse : &DefaultReverse;
}

void CNameResolutionDaemon::SetFailureThreshold(uint32_t aiuTests)
{
    sgFailureThreshold = aiuTests > 0 ? aiuTests : 1;
}

uint32_t CNameResolutionDaemon::GetFailureThreshold()
{
    return sgFailureThreshold.load();
}

void CNameResolutionDaemon::TestEntry(AddressEntry& liAddressToTest)
{
    uint32_t liuResult = ADDRESS_FAILED;
    if (!IsDotted(liAddressToTest.miAddress)) {
        DCP_ASSERT(liAddressToTest.miName[0]!='\0');
        char lszDotted[LOOKUP_NAME_SIZE];
        if (liAddressToTest.miName[0] != '\0' && sgForward.load()(liAddressToTest.miName, lszDotted, sizeof lszDotted)
            && IsDotted(lszDotted)) {
            liuResult = ADDRESS_USABLE;
            CopyCut(liAddressToTest.miAddress, sizeof liAddressToTest.miAddress, lszDotted, false);
        }
    } else if (IsMulticast(liAddressToTest.miAddress)) {
        liuResult = ADDRESS_USABLE;
    } else if (liAddressToTest.miAddress[0] != '\0' && sgProbe.load()(liAddressToTest.miAddress)) {
        liuResult = ADDRESS_USABLE;
        char lszName[LOOKUP_NAME_SIZE];
        if (sgReverse.load()(liAddressToTest.miAddress, lszName, sizeof lszName)) {
            CopyCut(liAddressToTest.miName, sizeof liAddressToTest.miName, lszName, true);
        }
    }
    if (liuResult == ADDRESS_USABLE) {
        liAddressToTest.miStatus = ADDRESS_USABLE;
        liAddressToTest.miFailedTests = 0;
        return;
    }
    if (liAddressToTest.miFailedTests < UINT32_MAX) {
        ++liAddressToTest.miFailedTests;
    }
    if (liAddressToTest.miFailedTests >= sgFailureThreshold.load()) {
        liAddressToTest.miStatus = ADDRESS_FAILED;
    }
}

void CNameResolutionDaemon::Run()
{
    for (;;) {
        std::unique_lock<std::mutex> lLock(*cListLockSemaphore);
        cListChanged = false;
        std::size_t liuIndex = 0;
        while (liuIndex < cAddressList->size() && !cListChanged) {
            AddressEntry lEntry = (*cAddressList)[liuIndex];
            lLock.unlock();
            TestEntry(lEntry);
            lLock.lock();
            // A list changed meanwhile drops this result and ends the pass.
            if (!cListChanged) {
                (*cAddressList)[liuIndex] = lEntry;
                ++liuIndex;
            }
        }
        lLock.unlock();
        Clock::SleepMs(cPollPeriod);
    }
}
