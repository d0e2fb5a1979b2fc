#include "player/OutputAddress.h"

#include "networking/interface/AddressOptions.h"
#include "networking/interface/DCPAddress.h"
#include "networking/wire/StatusCodes.h"

#include <string_view>

bool OutputAddress::Check(const std::string& aAddress, std::string* apError)
{
    DCPAddress lParsed;
    const bool lbParsed = lParsed.Parse(aAddress.c_str()) == SUCCESSFUL;
    if ((lbParsed && lParsed.miTransport != DCP_TRANSPORT_UDP) || lParsed.miStatus == UNSUPPORTED_TRANSPORT) {
        *apError = "'" + aAddress + "': the player sends over UDP only (dcp.udp.pft:// or dcp.udp://)";
        return false;
    }
    if (!lbParsed) {
        *apError = "'" + aAddress + "' is no DCP address (dcp.udp.pft://HOST:PORT or dcp.udp://HOST:PORT)";
        return false;
    }
    if (lParsed.mszName[0] == '\0') {
        *apError = "'" + aAddress + "' names no host";
        return false;
    }
    if (lParsed.miNumber < 1 || lParsed.miNumber > 65535) {
        *apError = "'" + aAddress + "': the port must be 1 to 65535";
        return false;
    }
    AddressOptions lOptions;
    std::string lWhy;
    if (!lOptions.Parse(lParsed.mszOptions, &lWhy)) {
        *apError = "'" + aAddress + "': " + lWhy;
        return false;
    }
    // FEC is on only where its option opens the word.
    const std::string_view lWord(lParsed.mszOptions);
    if (lOptions.miFec > 0 && lWord.rfind("fec=", 0) != 0) {
        *apError = "'" + aAddress + "': fec=N must open the options";
        return false;
    }
    if (lOptions.miFec > 0 && !lParsed.mbPft) {
        *apError = "'" + aAddress + "': FEC needs PFT (dcp.udp.pft://)";
        return false;
    }
    return true;
}
