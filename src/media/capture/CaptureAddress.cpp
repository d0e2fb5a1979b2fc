#include "media/capture/CaptureAddress.h"

#include "networking/interface/DCPAddress.h"
#include "networking/wire/StatusCodes.h"
#include "media/cli/ToolOptions.h"

namespace {

bool EndsWith(const std::string& aText, const std::string& aEnd)
{
    return aText.size() > aEnd.size() && aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

} // namespace

bool CaptureAddress::Names(const std::string& aText)
{
    if (aText.rfind("dcp.pcap:", 0) == 0 || aText.rfind("dcp.pcap.pft:", 0) == 0)
        return true;
    return aText.rfind("dcp.", 0) != 0 && EndsWith(aText, ".pcap");
}

bool CaptureAddress::ParseDottedQuad(const std::string& aText, uint32_t* apiuAddress)
{
    uint32_t liuAddress = 0;
    size_t liAt = 0;
    for (int liPart = 0; liPart < 4; ++liPart) {
        if (liPart > 0) {
            if (liAt >= aText.size() || aText[liAt] != '.')
                return false;
            ++liAt;
        }
        const size_t liStart = liAt;
        uint32_t liuValue = 0;
        while (liAt < aText.size() && aText[liAt] >= '0' && aText[liAt] <= '9' && liAt - liStart < 3) {
            liuValue = liuValue * 10 + uint32_t(aText[liAt] - '0');
            ++liAt;
        }
        const size_t liDigits = liAt - liStart;
        if (liDigits == 0 || liuValue > 255 || (liDigits > 1 && aText[liStart] == '0'))
            return false;
        liuAddress = (liuAddress << 8) | liuValue;
    }
    if (liAt != aText.size())
        return false;
    *apiuAddress = liuAddress;
    return true;
}

bool CaptureAddress::Parse(const std::string& aText, std::string* apError)
{
    if (!Names(aText)) {
        *apError = "'" + aText + "' is no capture destination";
        return false;
    }
    std::string lOptions;
    if (aText.rfind("dcp.", 0) != 0) {
        mPath = aText;
        mHost = DEFAULT_HOST;
        mwPort = DEFAULT_PORT;
        mbPft = true;
    } else {
        mbPft = aText.rfind("dcp.pcap.pft:", 0) == 0;
        std::string lRest = aText.substr(aText.find(':') + 1);
        const size_t liColon2 = lRest.rfind(':');
        const size_t liQuestion = lRest.rfind('?');
        if (liQuestion != std::string::npos && liColon2 != std::string::npos && liQuestion > liColon2) {
            lOptions = lRest.substr(liQuestion + 1);
            lRest.resize(liQuestion);
        }
        const size_t liPortColon = lRest.rfind(':');
        const size_t liHostColon = liPortColon == std::string::npos || liPortColon == 0
                                       ? std::string::npos
                                       : lRest.rfind(':', liPortColon - 1);
        if (liHostColon == std::string::npos || liHostColon == 0) {
            *apError = "'" + aText + "' is not of the form dcp.pcap.pft:FILE:HOST:PORT";
            return false;
        }
        mPath = lRest.substr(0, liHostColon);
        mHost = lRest.substr(liHostColon + 1, liPortColon - liHostColon - 1);
        uint64_t liuPort = 0;
        // Ports below 1024 are refused as the UDP layer refuses them.
        if (!ToolOptions::ParseUnsigned(lRest.substr(liPortColon + 1).c_str(), 1024, 65535, &liuPort)) {
            *apError = "the port of '" + aText + "' is not a number from 1024 to 65535";
            return false;
        }
        mwPort = uint16_t(liuPort);
    }
    if (!ParseDottedQuad(mHost, &miuHost)) {
        *apError = "the host of '" + aText + "' is not an IPv4 address in dotted-decimal form";
        return false;
    }
    // The options mean what they mean for the UDP address the capture
    // stands for.
    DCPAddress lUdp;
    const std::string lUdpText = std::string(mbPft ? "dcp.udp.pft://" : "dcp.udp://") + mHost + ":" +
                                 std::to_string(mwPort) + (lOptions.empty() ? "" : "?" + lOptions);
    if (lUdp.Parse(lUdpText.c_str()) != SUCCESSFUL) {
        *apError = "the options of '" + aText + "' are not usable (status " + std::to_string(lUdp.miStatus) + ", " +
                   StatusCodeName(lUdp.miStatus) + ")";
        return false;
    }
    mbFec = lUdp.mbFec;
    mbCrc = lUdp.mbCrc;
    mUdpAddress = lUdpText;
    return true;
}
