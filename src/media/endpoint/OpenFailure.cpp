#include "media/endpoint/OpenFailure.h"

#include "media/capture/CaptureAddress.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// HOST and PORT of a "dcp.udp[.pft]://HOST:PORT[?OPTIONS]" address; false
// for any other text.
bool UdpParts(const std::string& aAddress, std::string* apHost, std::string* apPort)
{
    size_t liAt = 0;
    if (aAddress.rfind("dcp.udp.pft://", 0) == 0)
        liAt = 14;
    else if (aAddress.rfind("dcp.udp://", 0) == 0)
        liAt = 10;
    else
        return false;
    std::string lRest = aAddress.substr(liAt, aAddress.find('?', liAt) - liAt);
    const size_t liColon = lRest.rfind(':');
    *apHost = lRest.substr(0, liColon);
    *apPort = liColon == std::string::npos ? std::string() : lRest.substr(liColon + 1);
    return true;
}

bool IsName(const std::string& aHost)
{
    uint32_t liuAddress = 0;
    if (aHost.empty() || aHost == "any" || CaptureAddress::ParseDottedQuad(aHost, &liuAddress))
        return false;
    // Hex, octal or short forms of an address (0x7f000001) are no names.
    if (std::isdigit(static_cast<unsigned char>(aHost[0])) &&
        aHost.find_first_not_of("0123456789abcdefABCDEFxX.") == std::string::npos)
        return false;
    // Something with a letter in it that is no address: a name.
    for (char c : aHost) {
        if (std::isalpha(static_cast<unsigned char>(c)))
            return true;
    }
    return false;
}

} // namespace

void OpenFailure::Console(const char* apszText, bool abFlush)
{
    const char* lpszError = std::strstr(apszText, "Error: ");
    if (lpszError != nullptr) {
        const int liNumber = std::atoi(lpszError + 7);
        if (liNumber > 0)
            ciSystemError.store(liNumber);
    }
    cNext->Console(apszText, abFlush);
}

std::string OpenFailure::Cause(const std::string& aAddress, int aiSystemError)
{
    std::string lHost;
    std::string lPort;
    const bool lbUdp = UdpParts(aAddress, &lHost, &lPort);
    if (lbUdp && IsName(lHost))
        return "host names are not resolved, give a dotted address (such as 127.0.0.1) instead of '" + lHost + "'";
    switch (aiSystemError) {
    case 0:
        return std::string();
    case EADDRINUSE:
        return "address in use: another program already receives on UDP port " + lPort;
    case EADDRNOTAVAIL:
        return "address not available: " + lHost + " is no address of this machine";
    case ENETUNREACH:
        return "network unreachable: no route to " + lHost;
    case EACCES:
        return "permission denied (a broadcast address, or a port the system keeps)";
    default: {
        std::string lText = std::strerror(aiSystemError);
        if (!lText.empty())
            lText[0] = char(std::tolower(static_cast<unsigned char>(lText[0])));
        return lText;
    }
    }
}

std::string OpenFailure::WithCause(const std::string& aMessage, const std::string& aAddress, int aiSystemError)
{
    const std::string lCause = Cause(aAddress, aiSystemError);
    return lCause.empty() ? aMessage : aMessage + ": " + lCause;
}
