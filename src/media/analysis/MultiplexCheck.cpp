#include "media/analysis/MultiplexCheck.h"

#include "media/analysis/UnitDescription.h"
#include "media/cli/JsonText.h"
#include "media/multiplex/AudioSuperFrame.h"
#include "media/multiplex/FacBlock.h"
#include "media/multiplex/PacketModeStream.h"
#include "media/multiplex/SdcBlock.h"
#include "media/multiplex/SdcCapacity.h"
#include "networking/wire/MDIUnit.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Hex(uint32_t aiuId)
{
    char lszText[16];
    std::snprintf(lszText, sizeof lszText, "%06X", unsigned(aiuId & 0xFFFFFF));
    return lszText;
}

// A label as text for a terminal: what is not printable ASCII shows as '?'.
std::string Printable(const std::string& aText)
{
    std::string lOut;
    for (char lc : aText) {
        const unsigned char luc = static_cast<unsigned char>(lc);
        lOut += (luc >= 0x20 && luc < 0x7F) ? lc : '?';
    }
    return lOut;
}

const char* const kModes = "ABCD";

} // namespace

void MultiplexCheck::Warn(const std::string& aWarning, std::vector<std::string>& aLines)
{
    // Shown on the unit where it is first found; the summary lists it.
    if (std::find(cWarnings.begin(), cWarnings.end(), aWarning) == cWarnings.end()) {
        aLines.push_back("warning: " + aWarning);
        cWarnings.push_back(aWarning);
    }
}

std::vector<std::string> MultiplexCheck::AddUnit(MDIUnit& aUnit, const UnitDescription& aDescription)
{
    std::vector<std::string> lLines;
    ++ciuUnits;
    const uint8_t* lpFac = aDescription.mcFac;
    if (!FacBlock::CrcValid(lpFac)) {
        ++ciuFacCrcFailures;
        lLines.push_back("warning: FAC CRC-8 fails");
    } else {
        const FacBlock lFac = FacBlock::Decode(lpFac);
        if (lFac.miuServices != ciuServicesField) {
            ciuServicesField = lFac.miuServices;
            lLines.push_back("fac: services " + FacBlock::ServicesText(lFac.miuServices));
        }
        Service& lService = cServices[lFac.miuShortId];
        // What was shown for this service is what the fields kept say: the
        // same fields, the same text, not to be built again for every unit.
        const bool lbSame = lService.mbFac && lService.miuId == lFac.miuServiceId &&
                            lService.mbData == lFac.mbData && lService.miuFacLanguage == lFac.miuLanguage;
        if (!lbSame) {
            const std::string lText = "service " + std::to_string(lFac.miuShortId) + " ID " + Hex(lFac.miuServiceId) +
                                      (lFac.mbData ? " data" : " audio") + ", " +
                                      FacBlock::LanguageName(lFac.miuLanguage);
            std::string& lShown = cShown["fac" + std::to_string(lFac.miuShortId)];
            if (lShown != lText) {
                if (lService.mbFac && lService.miuId != lFac.miuServiceId) {
                    Warn("the FAC's service " + std::to_string(lFac.miuShortId) + " changes its ID from " +
                             Hex(lService.miuId) + " to " + Hex(lFac.miuServiceId),
                         lLines);
                }
                lShown = lText;
                lLines.push_back("fac: " + lText);
            }
        }
        lService.mbFac = true;
        lService.miuId = lFac.miuServiceId;
        lService.mbData = lFac.mbData;
        lService.miuFacLanguage = lFac.miuLanguage;
        if (lFac.miuReconfiguration != 0) {
            Warn("the FAC announces a reconfiguration (index " + std::to_string(lFac.miuReconfiguration) + ")",
                 lLines);
        }
    }

    if (aUnit.cItemPresent[MDIUnit::ITEM_SDC]) {
        const TagItem& lRecord = aUnit.cItemRecord[MDIUnit::ITEM_SDC];
        std::vector<uint8_t> lBytes(lRecord.miuSize + 1);
        uint32_t liuBits = 0;
        static_cast<void>(aUnit.GetSDC(&liuBits, lBytes.data(), static_cast<uint32_t>(lBytes.size())));
        lBytes.resize(lRecord.miuSize);
        ++ciuSdcBlocks;
        const uint8_t liuOccupancy = uint8_t((lpFac[0] >> 1) & 15);
        const bool lb4Qam = (lpFac[1] & 0x20) != 0;
        const uint32_t liuExpected = SdcCapacity::ItemBytes(aDescription.miuRobustness, liuOccupancy, lb4Qam);
        if (lBytes.size() != liuExpected) {
            ++ciuSdcLengthMismatches;
            std::string lMode = std::string("robustness mode ") + kModes[aDescription.miuRobustness & 3] +
                                ", occupancy " + std::to_string(liuOccupancy) + ", SDC " +
                                (lb4Qam ? "4-QAM" : "16-QAM");
            Warn("the sdc_ item has " + std::to_string(lBytes.size()) + " bytes; " + lMode +
                     (liuExpected == 0 ? " has no SDC" : " give " + std::to_string(liuExpected)),
                 lLines);
        }
        const SdcBlock::Parsed lSdc = SdcBlock::Parse(lBytes.data(), uint32_t(lBytes.size()));
        if (!lSdc.mbCrcValid) {
            ++ciuSdcCrcFailures;
            lLines.push_back("warning: SDC CRC-16 fails");
        }
        if (lSdc.mbTruncated) {
            Warn("an SDC entity runs past the end of the data field", lLines);
        }
        for (const SdcEntity& lEntity : lSdc.mEntities) {
            const std::string lText = lEntity.Text();
            std::string lKey = "sdc" + std::to_string(lEntity.miuType);
            if (lEntity.miuType != SdcEntity::MULTIPLEX && lEntity.miuType != SdcEntity::TIME_AND_DATE) {
                lKey += "/" + std::to_string(lEntity.miuShortId);
            }
            std::string& lShown = cShown[lKey];
            if (lShown != lText || lEntity.miuType == SdcEntity::TIME_AND_DATE) {
                lShown = lText;
                lLines.push_back("sdc: " + Printable(lText));
            }
            switch (lEntity.miuType) {
            case SdcEntity::MULTIPLEX:
                cbMultiplex = true;
                cMultiplex = lEntity.mMultiplex;
                break;
            case SdcEntity::LABEL:
                cServices[lEntity.miuShortId].mLabel = lEntity.mLabel;
                cServices[lEntity.miuShortId].mbLabel = true;
                break;
            case SdcEntity::AUDIO:
                cServices[lEntity.miuShortId].mbSdcKind = true;
                cServices[lEntity.miuShortId].mbSdcData = false;
                cServices[lEntity.miuShortId].miStream = lEntity.miuStreamId;
                cAudioStreams[lEntity.miuStreamId] = lEntity;
                break;
            case SdcEntity::APPLICATION:
                cServices[lEntity.miuShortId].mbSdcKind = true;
                cServices[lEntity.miuShortId].mbSdcData = true;
                cServices[lEntity.miuShortId].miStream = lEntity.miuStreamId;
                if (lEntity.mbPacketMode) {
                    cPacketStreams[lEntity.miuStreamId] = lEntity.miuPacketLength;
                }
                break;
            case SdcEntity::LANGUAGE_AND_COUNTRY:
                cServices[lEntity.miuShortId].mLanguage = lEntity.mLanguage;
                cServices[lEntity.miuShortId].mCountry = lEntity.mCountry;
                break;
            default:
                break;
            }
        }
    }
    CheckAgreement(aDescription, lLines);
    CheckStreams(aUnit, aDescription, lLines);
    return lLines;
}

void MultiplexCheck::CheckAgreement(const UnitDescription& aDescription, std::vector<std::string>& aLines)
{
    if (cbMultiplex && aDescription.mbSdciValid &&
        (cMultiplex.mStreams != aDescription.mSdci.mStreams ||
         cMultiplex.miuProtectionA != aDescription.mSdci.miuProtectionA ||
         cMultiplex.miuProtectionB != aDescription.mSdci.miuProtectionB)) {
        Warn("the SDC's multiplex description disagrees with the sdci item", aLines);
    }
    uint32_t liuAudio = 0;
    uint32_t liuData = 0;
    if (ciuServicesField != 0xFF && FacBlock::ServiceCounts(ciuServicesField, &liuAudio, &liuData)) {
        for (const auto& [liuShortId, lService] : cServices) {
            if (liuShortId >= liuAudio + liuData && (lService.mbFac || lService.mbSdcKind)) {
                Warn("service " + std::to_string(liuShortId) + " is beyond the FAC's " +
                         FacBlock::ServicesText(ciuServicesField),
                     aLines);
            }
            if (lService.mbFac && lService.mbSdcKind && lService.mbData != lService.mbSdcData) {
                Warn("service " + std::to_string(liuShortId) + " is " + (lService.mbData ? "data" : "audio") +
                         " in the FAC but " + (lService.mbSdcData ? "data" : "audio") + " in the SDC",
                     aLines);
            }
            if (lService.miStream >= 0 && aDescription.mbSdciValid &&
                size_t(lService.miStream) >= aDescription.mSdci.mStreams.size()) {
                Warn("service " + std::to_string(liuShortId) + " is on stream " +
                         std::to_string(lService.miStream) + ", which the sdci item does not describe",
                     aLines);
            }
        }
    }
}

void MultiplexCheck::CheckStreams(MDIUnit& aUnit, const UnitDescription& aDescription, std::vector<std::string>& aLines)
{
    const bool lbHierarchical = ((aDescription.mcFac[1] >> 6) & 3) == 1 || ((aDescription.mcFac[1] >> 6) & 3) == 2;
    for (uint8_t s = 0; s < MDIUnit::STREAM_COUNT; ++s) {
        const bool lbAudio = cAudioStreams.count(s) != 0;
        const bool lbPackets = cPacketStreams.count(s) != 0;
        if ((!lbAudio && !lbPackets) || !aUnit.cItemPresent[MDIUnit::ITEM_STR0 + s]) {
            continue;
        }
        const TagItem& lRecord = aUnit.cItemRecord[MDIUnit::ITEM_STR0 + s];
        std::vector<uint8_t> lBytes(lRecord.miuSize + 1);
        uint32_t liuBits = 0;
        static_cast<void>(aUnit.GetStream(s, &liuBits, lBytes.data(), static_cast<uint32_t>(lBytes.size())));
        lBytes.resize(lRecord.miuSize);
        if (lbAudio) {
            const SdcEntity& lAudio = cAudioStreams[s];
            const uint32_t liuFrames = AudioSuperFrame::Frames(lAudio.miuSamplingRate);
            // AAC only; parametric stereo has a mono core.
            if (liuFrames == 0 || lAudio.miuCoding != 0) {
                continue;
            }
            uint32_t liuPartA = 0;
            if (aDescription.mbSdciValid && s < aDescription.mSdci.mStreams.size() && !(lbHierarchical && s == 0)) {
                liuPartA = aDescription.mSdci.mStreams[s].miuPartA;
            }
            const AudioSuperFrame::Check lCheck =
                AudioSuperFrame::Verify(lBytes.data(), uint32_t(lBytes.size()), liuPartA, liuFrames,
                                        lAudio.miuAudioMode == 2);
            if (!lCheck.mbHeaderValid) {
                ++ciuAudioHeaderFailures;
                aLines.push_back("warning: stream " + std::to_string(s) + ": the audio super-frame's frame borders make no sense");
                continue;
            }
            ciuAudioFrames += lCheck.miuFrames;
            ciuAudioCrcFailures += lCheck.miuCrcFailures;
            ciuAudioUnchecked += lCheck.miuUnchecked;
            if (lCheck.miuCrcFailures != 0) {
                aLines.push_back("warning: stream " + std::to_string(s) + ": " + std::to_string(lCheck.miuCrcFailures) +
                                 " of " + std::to_string(lCheck.miuFrames) + " audio frames fail their CRC");
            }
        } else {
            const PacketModeStream::Check lCheck =
                PacketModeStream::Verify(lBytes.data(), uint32_t(lBytes.size()), cPacketStreams[s]);
            ciuPackets += lCheck.miuPackets;
            ciuPacketCrcFailures += lCheck.miuCrcFailures;
            if (lCheck.miuCrcFailures != 0) {
                aLines.push_back("warning: stream " + std::to_string(s) + ": " + std::to_string(lCheck.miuCrcFailures) +
                                 " of " + std::to_string(lCheck.miuPackets) + " packets fail their CRC");
            }
        }
    }
}

std::string MultiplexCheck::Text() const
{
    if (ciuUnits == 0) {
        return std::string();
    }
    std::string lText;
    lText += "  FAC CRC failures:      " + std::to_string(ciuFacCrcFailures) + "\n";
    lText += "  SDC blocks:            " + std::to_string(ciuSdcBlocks) + "\n";
    lText += "  SDC CRC failures:      " + std::to_string(ciuSdcCrcFailures) + "\n";
    lText += "  SDC length mismatches: " + std::to_string(ciuSdcLengthMismatches) + "\n";
    lText += "  audio frames:          " + std::to_string(ciuAudioFrames) + "\n";
    lText += "  audio CRC failures:    " + std::to_string(ciuAudioCrcFailures) + "\n";
    lText += "  audio CRCs unchecked:  " + std::to_string(ciuAudioUnchecked) + "\n";
    lText += "  audio header failures: " + std::to_string(ciuAudioHeaderFailures) + "\n";
    lText += "  data packets:          " + std::to_string(ciuPackets) + "\n";
    lText += "  packet CRC failures:   " + std::to_string(ciuPacketCrcFailures) + "\n";
    lText += "  services:              " + std::to_string(cServices.size()) + "\n";
    for (const auto& [liuShortId, lService] : cServices) {
        char lszLine[160];
        const bool lbData = lService.mbFac ? lService.mbData : lService.mbSdcData;
        std::string lStream = "-";
        std::string lRate = "-";
        if (lService.miStream >= 0) {
            lStream = std::to_string(lService.miStream);
            if (size_t(lService.miStream) < cMultiplex.mStreams.size()) {
                // Bytes every 400 ms.
                lRate = std::to_string(cMultiplex.mStreams[size_t(lService.miStream)].Bytes() * 20) + " bit/s";
            }
        }
        std::snprintf(lszLine, sizeof lszLine, "    %u  ID %s  %s  stream %s  %s  '%s'", unsigned(liuShortId),
                      lService.mbFac ? Hex(lService.miuId).c_str() : "-", lbData ? "data" : "audio", lStream.c_str(),
                      lRate.c_str(), Printable(lService.mLabel).c_str());
        lText += lszLine;
        if (!lService.mLanguage.empty()) {
            lText += "  " + Printable(lService.mLanguage) + " " + Printable(lService.mCountry);
        }
        lText += "\n";
    }
    for (const std::string& lWarning : cWarnings) {
        lText += "  warning: " + lWarning + "\n";
    }
    return lText;
}

JsonText::Document MultiplexCheck::JsonDocument() const
{
    JsonText::Document lJson;
    lJson["fac_crc_failures"] = ciuFacCrcFailures;
    lJson["sdc_blocks"] = ciuSdcBlocks;
    lJson["sdc_crc_failures"] = ciuSdcCrcFailures;
    lJson["sdc_length_mismatches"] = ciuSdcLengthMismatches;
    lJson["audio_frames"] = ciuAudioFrames;
    lJson["audio_crc_failures"] = ciuAudioCrcFailures;
    lJson["audio_crcs_unchecked"] = ciuAudioUnchecked;
    lJson["audio_header_failures"] = ciuAudioHeaderFailures;
    lJson["packets"] = ciuPackets;
    lJson["packet_crc_failures"] = ciuPacketCrcFailures;
    lJson["services"] = JsonText::Document::array();
    for (const auto& [liuShortId, lService] : cServices) {
        JsonText::Document lEntry;
        const bool lbData = lService.mbFac ? lService.mbData : lService.mbSdcData;
        lEntry["short_id"] = liuShortId;
        lEntry["id"] = lService.mbFac ? JsonText::Document(Hex(lService.miuId)) : JsonText::Document(nullptr);
        lEntry["kind"] = lbData ? "data" : "audio";
        lEntry["stream"] = lService.miStream >= 0 ? JsonText::Document(lService.miStream) : JsonText::Document(nullptr);
        if (lService.miStream >= 0 && size_t(lService.miStream) < cMultiplex.mStreams.size()) {
            lEntry["bit_rate"] = cMultiplex.mStreams[size_t(lService.miStream)].Bytes() * 20;
        } else {
            lEntry["bit_rate"] = nullptr;
        }
        lEntry["label"] = lService.mbLabel ? JsonText::Document(lService.mLabel) : JsonText::Document(nullptr);
        lEntry["language"] = JsonText::StringOrNull(lService.mLanguage);
        lEntry["country"] = JsonText::StringOrNull(lService.mCountry);
        lJson["services"].push_back(lEntry);
    }
    lJson["warnings"] = JsonText::Document::array();
    for (const std::string& lWarning : cWarnings) {
        lJson["warnings"].push_back(lWarning);
    }
    return lJson;
}

std::string MultiplexCheck::Json() const
{
    return JsonText::Write(JsonDocument());
}
