#include "drmutil/Resolve.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "drmutil/ErrorTrace.h"
#include "host/Clock.h"
#include "host/IcmpSocket.h"

namespace {
// Probe settings kept from one call to the next: the family found by the
// last lookup is the hint for the next one.
int sgFamily = NameLookup::FAMILY_UNSPECIFIED;
int sgProtocol = 1;
uint8_t sgReceiveBuffer[65535];

constexpr int ICMP_PROTOCOL_IPV4 = 1;
constexpr int ICMP_PROTOCOL_IPV6 = 58;
constexpr uint8_t ECHO_REQUEST_IPV4 = 8;
constexpr uint8_t ECHO_REQUEST_IPV6 = 128;
constexpr uint8_t DATA_BYTE = 0x45;

constexpr std::size_t HOST_TEXT_SIZE = 1025;
constexpr std::size_t SERVICE_TEXT_SIZE = 32;

const char* const sgModuleFile = errortrace_detail::BaseName(__FILE__);

std::atomic<bool> sgQuiet{false};
// Where the progress lines go once a program has said so; standard output
// until then.
std::atomic<bool> sgProgressGiven{false};
std::atomic<std::FILE*> sgProgress{nullptr};

// What the last probe got, in words, for a program to name its cause.
std::mutex sgOutcomeLock;
std::string sgLastOutcome;

void Note(const std::string& aOutcome)
{
    std::lock_guard<std::mutex> lGuard(sgOutcomeLock);
    sgLastOutcome = aOutcome;
}

std::string SystemError(const char* apszStep, int aiError)
{
    return std::string(apszStep) + " failed: " + std::strerror(aiError) + " (" + std::to_string(aiError) + ")";
}

std::FILE* Progress()
{
    return sgProgressGiven.load() ? sgProgress.load() : stdout;
}

// The probe's lines: progress on Progress(), errors on standard error. A
// null stream drops the line.
__attribute__((format(printf, 2, 3))) void Say(std::FILE* apStream, const char* apszFormat, ...)
{
    if (sgQuiet.load() || apStream == nullptr) {
        return;
    }
    va_list lArguments;
    va_start(lArguments, apszFormat);
    std::vfprintf(apStream, apszFormat, lArguments);
    va_end(lArguments);
}

// The numeric host and service texts; false (with the error line printed)
// when they cannot be made.
bool NumericName(const sockaddr* apAddress, uint32_t aiuLength, char (&aszHost)[HOST_TEXT_SIZE],
                 char (&aszService)[SERVICE_TEXT_SIZE])
{
    int liError = apAddress == nullptr ? -1
                                       : NameLookup::GetNumericName(apAddress, aiuLength, aszHost, sizeof aszHost,
                                                                    aszService, sizeof aszService);
    if (liError != 0) {
        Say(stderr, "%s: getnameinfo failed: %d\n", sgModuleFile, liError);
        return false;
    }
    return true;
}

int Ping(const char* apszAddress, uint32_t aiuWaitMs)
{
    // The host's sockets need no start-up, so there is no library to fail.
    SocketAddressList lDestination = Resolve::LookupSocketAddress(apszAddress, "0", sgFamily, 0, 0);
    if (!lDestination) {
        Say(Progress(), "bad name %s\n", apszAddress);
        Note("the address could not be looked up");
        return -1;
    }
    uint32_t liuDestinationLength = 0;
    const sockaddr* lpDestination = NameLookup::Address(lDestination.get(), &liuDestinationLength);
    sgFamily = NameLookup::Family(lDestination.get());
    sgProtocol = sgFamily == NameLookup::FAMILY_IPV6 ? ICMP_PROTOCOL_IPV6 : ICMP_PROTOCOL_IPV4;

    SocketAddressList lLocal = Resolve::LookupSocketAddress(nullptr, "0", sgFamily, 0, 0);
    if (!lLocal) {
        Say(Progress(), "Unable to obtain the bind address!\n");
        Note("no local address to send from");
        return -1;
    }
    uint32_t liuLocalLength = 0;
    const sockaddr* lpLocal = NameLookup::Address(lLocal.get(), &liuLocalLength);

    IcmpSocket lSocket;
    int liError = lSocket.Open(sgFamily, sgProtocol);
    if (liError != 0) {
        Say(Progress(), "socket failed: %d\n", liError);
        Note(SystemError("its ICMP socket", liError) +
             (liError == EPERM || liError == EACCES ? ", the probe needs CAP_NET_RAW or a ping_group_range that holds "
                                                      "the user's group"
                                                    : ""));
        return -1;
    }
    liError = lSocket.SetTtl(Resolve::PING_TTL);
    if (liError != 0) {
        Say(stderr, "SetTtl: setsockopt failed: %d\n", liError);
    }

    const uint16_t liuIdentifier = IcmpSocket::ProcessIdentifier();
    uint8_t lRequest[Resolve::ECHO_REQUEST_SIZE] = {};
    liError = lSocket.Bind(lpLocal, liuLocalLength, liuIdentifier);
    if (liError != 0) {
        Say(stderr, "bind failed: %d\n", liError);
        Note(SystemError("bind", liError));
        return -1;
    }

    Say(Progress(), "\nPinging ");
    Resolve::PrintNumericAddress(lpDestination, liuDestinationLength);
    Say(Progress(), " with %d bytes of data\n\n", static_cast<int>(Resolve::PING_DATA_SIZE));

    Resolve::BuildEchoRequest(lRequest, liuIdentifier, static_cast<uint16_t>(Clock::TickCount() & 0xFFFF));
    if (sgFamily == NameLookup::FAMILY_IPV6) {
        // The host fills in the ICMPv6 checksum, which covers a pseudo header.
        lRequest[0] = ECHO_REQUEST_IPV6;
        lRequest[2] = 0;
        lRequest[3] = 0;
    }
    const uint32_t liuSentAt = Clock::TickCount();
    liError = lSocket.SendTo(lRequest, sizeof lRequest, lpDestination, liuDestinationLength);
    if (liError != 0) {
        Say(stderr, "sendto failed: %d\n", liError);
        Note(SystemError("sending the echo request", liError));
        return -1;
    }

    for (int liAttempt = 1; liAttempt <= Resolve::PING_RECEIVE_ATTEMPTS; ++liAttempt) {
        int liReady = lSocket.Wait(aiuWaitMs, &liError);
        if (liReady < 0) {
            Say(stderr, "WaitForSingleObject failed: %d\n", liError);
            Note(SystemError("waiting for the reply", liError));
            return -1;
        }
        if (liReady == 0) {
            Say(Progress(), "Request timed out.\n");
            Note("no reply within " + std::to_string(aiuWaitMs) + " ms");
            return 0;
        }
        SocketAddress lSender;
        if (lSocket.ReceiveFrom(sgReceiveBuffer, sizeof sgReceiveBuffer, lSender, &liError) < 0) {
            // Nothing came in, so there is no sender to show or to match.
            Say(stderr, "WSAGetOverlappedResult failed: %d\n", liError);
            continue;
        }
        const uint32_t liuTime = Clock::TickCount() - liuSentAt;
        Say(Progress(), "Reply from ");
        Resolve::PrintNumericAddress(lSender.Get(), lSender.miLength);
        if (liuTime == 0) {
            Say(Progress(), ": bytes=%d time<1ms TTL=%d\n", static_cast<int>(Resolve::PING_DATA_SIZE),
                Resolve::PING_TTL);
        } else {
            Say(Progress(), ": bytes=%d time=%dms TTL=%d\n", static_cast<int>(Resolve::PING_DATA_SIZE),
                static_cast<int>(liuTime), Resolve::PING_TTL);
        }
        if (Resolve::AddressMatchesText(lSender.Get(), lSender.miLength, apszAddress)) {
            Note("a reply");
            return 1;
        }
    }
    Note("replies from other addresses only");
    return 0;
}
} // namespace

int Resolve::PingAddress(const char* apszAddress)
{
    return PingAddress(apszAddress, PING_WAIT_MS);
}

int Resolve::PingAddress(const char* apszAddress, uint32_t aiuWaitMs)
{
    int liAnswer = Ping(apszAddress, aiuWaitMs);
    // The daemon's lines interleave with the player's console output.
    if (std::FILE* lpProgress = Progress()) {
        std::fflush(lpProgress);
    }
    return liAnswer;
}

std::string Resolve::LastOutcome()
{
    std::lock_guard<std::mutex> lGuard(sgOutcomeLock);
    return sgLastOutcome;
}

bool Resolve::IsReachable(const char* apszAddress)
{
    return PingAddress(apszAddress) == 1;
}

SocketAddressList Resolve::LookupSocketAddress(const char* apszAddress, const char* apszService, int aiFamily,
                                               int aiSocketType, int aiProtocol)
{
    SocketAddressList lList;
    int liError = NameLookup::GetAddressInfo(apszAddress, apszService, aiFamily, aiSocketType, aiProtocol, lList);
    if (liError != 0) {
        Say(stderr, "Invalid address %s, getaddrinfo failed: %d\n", apszAddress != nullptr ? apszAddress : "",
                     liError);
    }
    return lList;
}

void Resolve::PrintNumericAddress(const sockaddr* apAddress, uint32_t aiuLength)
{
    char lszHost[HOST_TEXT_SIZE];
    char lszService[SERVICE_TEXT_SIZE];
    if (!NumericName(apAddress, aiuLength, lszHost, lszService)) {
        return;
    }
    if (std::strcmp(lszService, "0") == 0) {
        Say(Progress(), "%s", lszHost);
    } else {
        Say(Progress(), "%s:%s", lszHost, lszService);
    }
}

bool Resolve::AddressMatchesText(const sockaddr* apAddress, uint32_t aiuLength, const char* apszText)
{
    char lszHost[HOST_TEXT_SIZE];
    char lszService[SERVICE_TEXT_SIZE];
    if (!NumericName(apAddress, aiuLength, lszHost, lszService)) {
        return true;
    }
    return apszText != nullptr && std::strcmp(lszHost, apszText) == 0;
}

uint16_t Resolve::InternetChecksum(const uint8_t* apData, std::size_t aiuSize)
{
    uint32_t liuSum = 0;
    std::size_t i = 0;
    for (; i + 1 < aiuSize; i += 2) {
        liuSum += static_cast<uint32_t>(apData[i] << 8 | apData[i + 1]);
    }
    if (i < aiuSize) {
        liuSum += static_cast<uint32_t>(apData[i] << 8);
    }
    while ((liuSum >> 16) != 0) {
        liuSum = (liuSum & 0xFFFF) + (liuSum >> 16);
    }
    return static_cast<uint16_t>(~liuSum & 0xFFFF);
}

void Resolve::BuildEchoRequest(uint8_t (&apRequest)[ECHO_REQUEST_SIZE], uint16_t aiuIdentifier, uint16_t aiuSequence)
{
    std::memset(apRequest, 0, sizeof apRequest);
    apRequest[0] = ECHO_REQUEST_IPV4;
    apRequest[1] = 0;
    apRequest[4] = static_cast<uint8_t>(aiuIdentifier & 0xFF);
    apRequest[5] = static_cast<uint8_t>(aiuIdentifier >> 8);
    apRequest[6] = static_cast<uint8_t>(aiuSequence & 0xFF);
    apRequest[7] = static_cast<uint8_t>(aiuSequence >> 8);
    std::memset(apRequest + 8, DATA_BYTE, PING_DATA_SIZE);
    const uint16_t liuChecksum = InternetChecksum(apRequest, sizeof apRequest);
    apRequest[2] = static_cast<uint8_t>(liuChecksum >> 8);
    apRequest[3] = static_cast<uint8_t>(liuChecksum & 0xFF);
}

void Resolve::SetQuiet(bool abQuiet)
{
    sgQuiet.store(abQuiet);
}

void Resolve::SetProgressStream(std::FILE* apStream)
{
    sgProgress.store(apStream);
    sgProgressGiven.store(true);
}
