#include "support/Recording.h"

#include "support/DrmReference.h"

#include <climits>
#include <cstring>

#include "networking/layers/AFLayer.h"
#include "networking/transport/FileLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"

#include <gtest/gtest.h>

namespace {

void PutBE32(std::vector<uint8_t>& aOut, uint32_t aiuValue)
{
    aOut.push_back(static_cast<uint8_t>(aiuValue >> 24));
    aOut.push_back(static_cast<uint8_t>(aiuValue >> 16));
    aOut.push_back(static_cast<uint8_t>(aiuValue >> 8));
    aOut.push_back(static_cast<uint8_t>(aiuValue));
}

void PutItem(std::vector<uint8_t>& aOut, const char* apszName, const std::vector<uint8_t>& aValue)
{
    aOut.insert(aOut.end(), apszName, apszName + 4);
    PutBE32(aOut, static_cast<uint32_t>(aValue.size() * 8));
    aOut.insert(aOut.end(), aValue.begin(), aValue.end());
}

} // namespace

std::vector<uint8_t> MakeFac(uint8_t identity, const FacParams& params)
{
    std::vector<uint8_t> lFac(9, 0);
    lFac[0] = static_cast<uint8_t>(((identity & 3) << 5) | ((params.spectrumOccupancy & 15) << 1)
                                   | (params.shortInterleaving ? 1 : 0));
    lFac[1] = static_cast<uint8_t>(((params.mscMode & 3) << 6) | (params.sdc4Qam ? 0x20 : 0));
    // A FAC that holds its CRC, as a transmitter's would.
    lFac[8] = static_cast<uint8_t>(DrmReference::Crc(std::vector<uint8_t>(lFac.begin(), lFac.begin() + 8), 8, 0x1D));
    return lFac;
}

std::vector<uint8_t> MakeMdiUnit(uint32_t dlfc, uint8_t identity, const FacParams& params, uint8_t robustnessMode,
                                 size_t streamBytes)
{
    std::vector<uint8_t> lUnit;
    PutItem(lUnit, "*ptr", {'D', 'M', 'D', 'I', 0, 0, 0, 0});
    std::vector<uint8_t> lDlfc;
    PutBE32(lDlfc, dlfc);
    PutItem(lUnit, "dlfc", lDlfc);
    PutItem(lUnit, "fac_", MakeFac(identity, params));
    // The one stream described: part A takes what part B's 12 bits cannot.
    const uint32_t luPartB = streamBytes < 4095 ? uint32_t(streamBytes) : 4095;
    const uint32_t luPartA = uint32_t(streamBytes) - luPartB;
    PutItem(lUnit, "sdci",
            {0x00, uint8_t(luPartA >> 4), uint8_t(((luPartA & 15) << 4) | (luPartB >> 8)), uint8_t(luPartB)});
    PutItem(lUnit, "robm", {robustnessMode});
    std::vector<uint8_t> lStream(streamBytes);
    for (size_t i = 0; i < streamBytes; ++i) {
        lStream[i] = static_cast<uint8_t>(dlfc * 7 + i);
    }
    PutItem(lUnit, "str0", lStream);
    return lUnit;
}

std::vector<std::vector<uint8_t>> MakeMdiUnits(size_t count, uint8_t firstIdentity, uint32_t firstDlfc,
                                               const FacParams& params, uint8_t robustnessMode, size_t streamBytes)
{
    std::vector<std::vector<uint8_t>> lUnits;
    for (size_t i = 0; i < count; ++i) {
        lUnits.push_back(MakeMdiUnit(firstDlfc + static_cast<uint32_t>(i),
                                     static_cast<uint8_t>((firstIdentity + i) % 3), params, robustnessMode,
                                     streamBytes));
    }
    return lUnits;
}

bool WriteRecording(const std::string& path, const std::vector<std::vector<uint8_t>>& mdiUnits, bool pft)
{
    // The stack a sending "dcp.file[.pft]" address builds, used without the
    // interface's task so the file is complete when this returns. The file
    // layer takes a name of any length; the address grammar would not.
    FileLayer lFile;
    if (lFile.OpenFile(path.c_str(), 1, INT32_MAX) == FAILED) {
        return false;
    }
    EXPECT_EQ(lFile.RegisterTag("AF"), SUCCESSFUL);
    EXPECT_EQ(lFile.RegisterTag("PF"), SUCCESSFUL);
    PFTLayer lPft;
    lPft.SetLowerLayer(&lFile);
    lPft.SetAddressing(1);
    lPft.SetAddresses(0, 0);
    lPft.SetMode(pft ? PFTLayer::PFT_FRAGMENTATION : PFTLayer::PFT_NONE);
    EXPECT_EQ(lPft.RegisterTag("AF"), SUCCESSFUL);
    AFLayer lAf;
    lAf.cCrcFlag = 1;
    lAf.SetLowerLayer(&lPft);
    EXPECT_EQ(lAf.RegisterTag("T"), SUCCESSFUL);

    bool lbOk = true;
    for (const std::vector<uint8_t>& lUnit : mdiUnits) {
        TAGPacket lPacket(static_cast<uint32_t>(lUnit.size()));
        EXPECT_EQ(lPacket.Append(static_cast<uint32_t>(lUnit.size()), lUnit.data()), SUCCESSFUL);
        lPacket.SetPayloadProtocol("DMDI");
        if (lAf.Send(&lPacket) != SUCCESSFUL) {
            lbOk = false;
            break;
        }
    }
    lFile.CloseFile();
    return lbOk;
}
