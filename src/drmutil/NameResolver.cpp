#include "drmutil/NameResolver.h"

#include <cstring>

#include "drmutil/AddressText.h"
#include "drmutil/ErrorTrace.h"
#include "drmutil/Resolve.h"
#include "host/NameLookup.h"
#include "rtos/MonotonicClock.h"

namespace {
constexpr std::size_t LOOKUP_NAME_SIZE = 1025;
// The daemon's trace lines have always named its own file.
constexpr const char* TRACE_FILE = "CNameResolutionDaemon.cpp";
} // namespace

NameServices NameServices::Host()
{
    NameServices lServices;
    lServices.mProbe = &Resolve::IsReachable;
    lServices.mForward = [](const char* apszName, char* apszResult, std::size_t aiuSize) {
        return NameLookup::ForwardIPv4(apszName, apszResult, aiuSize);
    };
    lServices.mReverse = [](const char* apszAddress, char* apszResult, std::size_t aiuSize) {
        return NameLookup::ReverseIPv4(apszAddress, apszResult, aiuSize);
    };
    return lServices;
}

NameResolver::NameResolver(MonotonicClock& aClock, NameServices aServices)
    : cClock(aClock), cServices(std::move(aServices))
{
}

NameResolver::~NameResolver()
{
    cbEnding = true;
    if (cThread.Joinable())
        cThread.Join();
}

// The list key of a text: the dotted address, or the name up to its first
// ".", cut to the field it is kept in, so a long text finds its own entry.
void NameResolver::MakeEntry(AddressEntry& alEntry, const char* apszText)
{
    alEntry = AddressEntry{};
    alEntry.miStatus = ADDRESS_UNTESTED;
    if (AddressText::IsDotted(apszText)) {
        AddressText::CopyCut(alEntry.miAddress, sizeof alEntry.miAddress, apszText, false);
    } else {
        AddressText::CopyCut(alEntry.miName, sizeof alEntry.miName, apszText, true);
    }
}

uint32_t NameResolver::GetAddressStatus(const char* apszAddress)
{
    if (apszAddress == nullptr) {
        apszAddress = "";
    }
    if (AddressText::IsMulticast(apszAddress) || AddressText::IsOwnName(apszAddress) ||
        AddressText::IsOwnInterfaceAddress(apszAddress)) {
        return ADDRESS_USABLE;
    }
    AddressEntry lKey;
    MakeEntry(lKey, apszAddress);
    const bool lDotted = lKey.miAddress[0] != '\0';

    std::lock_guard<std::mutex> lLock(cListLock);
    for (const AddressEntry& lEntry : cAddressList) {
        if (lDotted ? std::strcmp(lEntry.miAddress, lKey.miAddress) == 0
                    : std::strcmp(lEntry.miName, lKey.miName) == 0) {
            return lEntry.miStatus;
        }
    }
    // Added under the same hold of the lock, so two threads asking about a
    // new text at once make one entry.
    cAddressList.push_back(lKey);
    cListChanged = true;
    return ADDRESS_UNTESTED;
}

void NameResolver::AddAddress(const char* apszAddress)
{
    AddressEntry lEntry;
    MakeEntry(lEntry, apszAddress != nullptr ? apszAddress : "");
    std::lock_guard<std::mutex> lLock(cListLock);
    cAddressList.push_back(lEntry);
    cListChanged = true;
}

std::vector<AddressEntry> NameResolver::GetAddressList()
{
    std::lock_guard<std::mutex> lLock(cListLock);
    return cAddressList;
}

void NameResolver::SetFailureThreshold(uint32_t aiuTests)
{
    ciuFailureThreshold = aiuTests > 0 ? aiuTests : 1;
}

uint32_t NameResolver::GetFailureThreshold() const
{
    return ciuFailureThreshold.load();
}

void NameResolver::Start(bool abDetached)
{
    std::call_once(cStarted, [this, abDetached] {
        {
            // What was asked before the thread existed is no change to it.
            std::lock_guard<std::mutex> lLock(cListLock);
            cListChanged = false;
        }
        if (!cThread.Start([](void* apResolver) { static_cast<NameResolver*>(apResolver)->Run(); }, this)) {
            ReportAssertion("0", TRACE_FILE, __LINE__);
            return;
        }
        if (abDetached)
            cThread.Detach();
    });
}

void NameResolver::TestEntry(AddressEntry& liAddressToTest)
{
    uint32_t liuResult = ADDRESS_FAILED;
    if (!AddressText::IsDotted(liAddressToTest.miAddress)) {
        if (liAddressToTest.miName[0] == '\0') {
            ReportAssertion("liAddressToTest.miName[0]!='\\0'", TRACE_FILE, __LINE__);
        }
        char lszDotted[LOOKUP_NAME_SIZE];
        if (liAddressToTest.miName[0] != '\0' && cServices.mForward(liAddressToTest.miName, lszDotted, sizeof lszDotted)
            && AddressText::IsDotted(lszDotted)) {
            liuResult = ADDRESS_USABLE;
            AddressText::CopyCut(liAddressToTest.miAddress, sizeof liAddressToTest.miAddress, lszDotted, false);
        }
    } else if (AddressText::IsMulticast(liAddressToTest.miAddress)) {
        liuResult = ADDRESS_USABLE;
    } else if (liAddressToTest.miAddress[0] != '\0' && cServices.mProbe(liAddressToTest.miAddress)) {
        liuResult = ADDRESS_USABLE;
        char lszName[LOOKUP_NAME_SIZE];
        if (cServices.mReverse(liAddressToTest.miAddress, lszName, sizeof lszName)) {
            AddressText::CopyCut(liAddressToTest.miName, sizeof liAddressToTest.miName, lszName, true);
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
    if (liAddressToTest.miFailedTests >= ciuFailureThreshold.load()) {
        liAddressToTest.miStatus = ADDRESS_FAILED;
    }
}

void NameResolver::Run()
{
    while (!cbEnding) {
        std::unique_lock<std::mutex> lLock(cListLock);
        cListChanged = false;
        std::size_t liuIndex = 0;
        while (liuIndex < cAddressList.size() && !cListChanged) {
            AddressEntry lEntry = cAddressList[liuIndex];
            lLock.unlock();
            TestEntry(lEntry);
            lLock.lock();
            // A list changed meanwhile drops this result and ends the pass.
            if (!cListChanged) {
                cAddressList[liuIndex] = lEntry;
                ++liuIndex;
            }
        }
        lLock.unlock();
        // Only a stopped fake clock ends a sleep with false.
        if (!cClock.SleepForMs(POLL_PERIOD_MS) && cbEnding) {
            return;
        }
    }
}
