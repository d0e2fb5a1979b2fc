#include "drmutil/CNameResolutionDaemon.h"

#include <atomic>
#include <mutex>

#include "drmutil/AddressText.h"
#include "drmutil/Resolve.h"
#include "host/NameLookup.h"
#include "rtos/MonotonicClock.h"

namespace {

bool DefaultForward(const char* apszName, char* apszResult, std::size_t aiuSize)
{
    return NameLookup::ForwardIPv4(apszName, apszResult, aiuSize);
}

bool DefaultReverse(const char* apszAddress, char* apszResult, std::size_t aiuSize)
{
    return NameLookup::ReverseIPv4(apszAddress, apszResult, aiuSize);
}

std::atomic<CNameResolutionDaemon::ProbeFunction> sgProbe{&Resolve::IsReachable};
std::atomic<CNameResolutionDaemon::LookupFunction> sgForward{&DefaultForward};
std::atomic<CNameResolutionDaemon::LookupFunction> sgReverse{&DefaultReverse};

std::once_flag sgDaemonMade;
// Lives to the end of the process on purpose: its thread may still use it
// while static objects are being destroyed.
NameResolver* sgDaemon = nullptr;

NameResolver& Daemon(MonotonicClock* apClock = nullptr, bool* apbMade = nullptr)
{
    std::call_once(sgDaemonMade, [apClock, apbMade] {
        NameServices lServices;
        lServices.mProbe = [](const char* apszAddress) { return sgProbe.load()(apszAddress); };
        lServices.mForward = [](const char* apszText, char* apszResult, std::size_t aiuSize) {
            return sgForward.load()(apszText, apszResult, aiuSize);
        };
        lServices.mReverse = [](const char* apszText, char* apszResult, std::size_t aiuSize) {
            return sgReverse.load()(apszText, apszResult, aiuSize);
        };
        sgDaemon = new NameResolver(apClock != nullptr ? *apClock : MonotonicClock::Host(), std::move(lServices));
        if (apbMade != nullptr)
            *apbMade = true;
    });
    return *sgDaemon;
}

} // namespace

bool CNameResolutionDaemon::MakeDaemon(MonotonicClock& aClock)
{
    bool lbMade = false;
    Daemon(&aClock, &lbMade);
    return lbMade;
}

void CNameResolutionDaemon::StartNameResolution()
{
    Daemon().Start(true);
}

uint32_t CNameResolutionDaemon::GetAddressStatus(const char* apszAddress)
{
    StartNameResolution();
    return GetAddressStatusUnstarted(apszAddress);
}

uint32_t CNameResolutionDaemon::GetAddressStatusUnstarted(const char* apszAddress)
{
    return Daemon().GetAddressStatus(apszAddress);
}

void CNameResolutionDaemon::AddAddress(const char* apszAddress)
{
    StartNameResolution();
    Daemon().AddAddress(apszAddress);
}

bool CNameResolutionDaemon::IsDottedAddress(const char* apszAddress)
{
    StartNameResolution();
    return AddressText::IsDotted(apszAddress);
}

bool CNameResolutionDaemon::IsMulticastAddress(const char* apszAddress)
{
    StartNameResolution();
    return AddressText::IsMulticast(apszAddress);
}

bool CNameResolutionDaemon::IsOwnHostName(const char* apszName)
{
    StartNameResolution();
    return apszName != nullptr && AddressText::IsOwnName(apszName);
}

bool CNameResolutionDaemon::IsOwnAddress(const char* apszAddress)
{
    StartNameResolution();
    return AddressText::IsOwnInterfaceAddress(apszAddress);
}

bool CNameResolutionDaemon::IsLocalAddress(const char* apszAddress)
{
    return IsOwnHostName(apszAddress) || IsOwnAddress(apszAddress);
}

std::vector<AddressEntry> CNameResolutionDaemon::GetAddressList()
{
    StartNameResolution();
    return Daemon().GetAddressList();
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
    Daemon().SetFailureThreshold(aiuTests);
}

uint32_t CNameResolutionDaemon::GetFailureThreshold()
{
    return Daemon().GetFailureThreshold();
}
