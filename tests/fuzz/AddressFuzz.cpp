// Address strings as the programs take them: DCP addresses (the
// framework's grammar), capture destinations, the player's destination
// and the tools' checks of a destination. The first byte may put a scheme
// in front, so the fuzzer starts inside each grammar.

#include "FuzzSupport.h"

#include "media/capture/CaptureAddress.h"
#include "media/endpoint/MdiSink.h"
#include "media/endpoint/MdiSource.h"
#include "networking/interface/DCPAddress.h"
#include "networking/wire/StatusCodes.h"
#include "player/PlayerSettings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const PREFIXES[] = {"", "dcp.udp.pft://", "dcp.udp://", "dcp.file.pft:", "dcp.file:", "dcp.pcap.pft:",
                                "dcp.pcap:"};

bool HasBlankOrColon(const char* apszText)
{
    for (const char* p = apszText; *p != '\0'; ++p) {
        if (*p == ':' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
            return true;
    }
    return false;
}

std::string Quad(uint32_t aiuAddress)
{
    char lszText[16];
    std::snprintf(lszText, sizeof lszText, "%u.%u.%u.%u", aiuAddress >> 24, (aiuAddress >> 16) & 255,
                  (aiuAddress >> 8) & 255, aiuAddress & 255);
    return lszText;
}

void CheckDcpAddress(const std::string& aText)
{
    // The fields other than the transport change only on success.
    DCPAddress lAddress;
    lAddress.mbPft = true;
    lAddress.mbFec = true;
    lAddress.mbCrc = false;
    std::memset(lAddress.mszName, '#', DCPAddress::NAME_SIZE);
    lAddress.miNumber = -12345;
    lAddress.miSpare = -54321;
    const Outcome lResult = lAddress.Parse(aText.c_str());
    if (lResult != SUCCESSFUL) {
        FuzzCheck(lAddress.miStatus == BAD_ADDRESS || lAddress.miStatus == UNSUPPORTED_TRANSPORT);
        FuzzCheck(lAddress.mbPft && lAddress.mbFec && !lAddress.mbCrc && lAddress.miNumber == -12345 &&
                  lAddress.miSpare == -54321 && lAddress.mszName[0] == '#');
        return;
    }
    FuzzCheck(lAddress.miStatus == 0);
    FuzzCheck(lAddress.miTransport == DCP_TRANSPORT_UDP || lAddress.miTransport == DCP_TRANSPORT_FILE);
    FuzzCheck(std::memchr(lAddress.mszName, '\0', sizeof lAddress.mszName) != nullptr);
    FuzzCheck(lAddress.mszName[0] != '\0' && !HasBlankOrColon(lAddress.mszName));
    FuzzCheck(!lAddress.mbFec || aText.find("fec=") != std::string::npos);
    FuzzCheck(lAddress.mbCrc || aText.find("crc=0") != std::string::npos);
    // What a recording source makes of it.
    const std::string lPath = MdiSource::RecordingPath(aText);
    if (aText.rfind("dcp.", 0) != 0)
        FuzzCheck(lPath == aText);
    else
        FuzzCheck(lAddress.miTransport == DCP_TRANSPORT_UDP ? lPath.empty() : lPath == lAddress.mszName);
}

void CheckCaptureAddress(const std::string& aText)
{
    CaptureAddress lCapture;
    std::string lError;
    const bool lbNames = CaptureAddress::Names(aText);
    const bool lbParsed = lCapture.Parse(aText, &lError);
    FuzzCheck(lbParsed || !lError.empty());
    if (!lbParsed)
        return;
    FuzzCheck(lbNames && !lCapture.mPath.empty() && lCapture.mwPort >= 1024);
    FuzzCheck(Quad(lCapture.miuHost) == lCapture.mHost);
    // Written out again without options, it names the same capture.
    CaptureAddress lAgain;
    const std::string lText = std::string(lCapture.mbPft ? "dcp.pcap.pft:" : "dcp.pcap:") + lCapture.mPath + ":" +
                              lCapture.mHost + ":" + std::to_string(lCapture.mwPort);
    FuzzCheck(lAgain.Parse(lText, &lError));
    FuzzCheck(lAgain.mPath == lCapture.mPath && lAgain.miuHost == lCapture.miuHost &&
              lAgain.mwPort == lCapture.mwPort && lAgain.mbPft == lCapture.mbPft);
    FuzzCheck(MdiSink::OutputPath(aText) == lCapture.mPath);
}

void CheckDottedQuad(const std::string& aText)
{
    // The capture's and the player's readings of a destination agree, and
    // what they take is the one written form of its number.
    uint32_t liuAddress = 0;
    const bool lbQuad = CaptureAddress::ParseDottedQuad(aText, &liuAddress);
    if (aText.find('\0') == std::string::npos)
        FuzzCheck(lbQuad == PlayerSettings::IsDottedDecimalAddress(aText.c_str()));
    if (lbQuad)
        FuzzCheck(Quad(liuAddress) == aText);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize == 0 || aiSize > 1024)
        return 0;
    const std::string lRaw(reinterpret_cast<const char*>(apData) + 1, aiSize - 1);
    const std::string lText = PREFIXES[apData[0] % (sizeof PREFIXES / sizeof PREFIXES[0])] + lRaw;
    // A C string ends at its first NUL; the checks of std::string take all.
    const std::string lCText = lText.substr(0, lText.find('\0'));
    CheckDcpAddress(lCText);
    CheckCaptureAddress(lText);
    CheckDottedQuad(lRaw);
    std::string lError;
    const bool lbChecked = MdiSink::Check(lCText, &lError, (apData[0] & 0x80) != 0);
    FuzzCheck(lbChecked || !lError.empty());
    if (lbChecked && !CaptureAddress::Names(lCText)) {
        DCPAddress lAddress;
        FuzzCheck(lAddress.Parse(lCText.c_str()) == SUCCESSFUL);
    }
    return 0;
}
