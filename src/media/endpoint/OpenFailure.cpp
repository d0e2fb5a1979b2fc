#include "media/endpoint/OpenFailure.h"

#include "media/capture/CaptureAddress.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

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
    if (lbUdp && !lPort.empty() && lPort.size() <= 9 &&
        lPort.find_first_not_of("0123456789") == std::string::npos) {
        const long liPort = std::atol(lPort.c_str());
        if (liPort < 1024 || liPort > 65535)
            return "port " + lPort + " is outside 1024 to 65535, the ports a DCP address takes";
    }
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

std::string OpenFailure::FileCause(const std::string& aPath)
{
    const size_t liuSlash = aPath.rfind('/');
    const std::string lFolder =
        liuSlash == std::string::npos ? std::string(".") : liuSlash == 0 ? std::string("/") : aPath.substr(0, liuSlash);
    // Only looked at: a file is made only by the open that failed.
    struct stat lInfo {};
    if (stat(aPath.c_str(), &lInfo) == 0) {
        if (S_ISDIR(lInfo.st_mode))
            return "'" + aPath + "' is a directory";
        if (access(aPath.c_str(), W_OK) != 0)
            return "'" + aPath + "' cannot be written: " + std::strerror(errno);
        return std::string();
    }
    if (stat(lFolder.c_str(), &lInfo) != 0)
        return "the folder '" + lFolder + "' cannot be used: " + std::strerror(errno);
    if (!S_ISDIR(lInfo.st_mode))
        return "'" + lFolder + "' is no folder";
    if (access(lFolder.c_str(), W_OK | X_OK) != 0)
        return "no file can be made in the folder '" + lFolder + "': " + std::strerror(errno);
    return std::string();
}

std::string OpenFailure::WithCause(const std::string& aMessage, const std::string& aAddress, int aiSystemError)
{
    const std::string lCause = Cause(aAddress, aiSystemError);
    return lCause.empty() ? aMessage : aMessage + ": " + lCause;
}
