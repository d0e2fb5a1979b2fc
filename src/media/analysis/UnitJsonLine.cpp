#include "media/analysis/UnitJsonLine.h"

#include "media/analysis/UnitDescription.h"

#include <nlohmann/json.hpp>

#include <cstdio>

std::string UnitJsonLine::Unit(uint64_t aiuIndex, const UnitDescription& aUnit, bool abTimed, double adSeconds)
{
    nlohmann::ordered_json lLine;
    lLine["index"] = aiuIndex;
    lLine["dlfc"] = aUnit.miuDlfc;
    lLine["fac_identity"] = aUnit.miuIdentity;
    lLine["size"] = aUnit.miuSize;
    // The bytes of the streams present, in stream order, as the text line.
    nlohmann::ordered_json lStreams = nlohmann::ordered_json::array();
    for (int32_t liBytes : aUnit.miStreamBytes) {
        if (liBytes >= 0)
            lStreams.push_back(liBytes);
    }
    lLine["streams"] = lStreams;
    lLine["sdc_bytes"] = aUnit.miSdcBytes >= 0 ? nlohmann::ordered_json(aUnit.miSdcBytes) : nullptr;
    if (aUnit.mbSdciValid) {
        nlohmann::ordered_json lSdci = nlohmann::ordered_json::array();
        for (const SdciLayout::Stream& lStream : aUnit.mSdci.mStreams)
            lSdci.push_back({lStream.miuPartA, lStream.miuPartB});
        lLine["sdci"] = lSdci;
    } else {
        lLine["sdci"] = nullptr;
    }
    char lszHash[9];
    std::snprintf(lszHash, sizeof lszHash, "%08x", aUnit.miuDataHash);
    lLine["data_hash"] = lszHash;
    nlohmann::ordered_json lItems = nlohmann::ordered_json::array();
    size_t liAt = 0;
    while (liAt < aUnit.mItems.size()) {
        size_t liComma = aUnit.mItems.find(',', liAt);
        if (liComma == std::string::npos)
            liComma = aUnit.mItems.size();
        lItems.push_back(aUnit.mItems.substr(liAt, liComma - liAt));
        liAt = liComma + 1;
    }
    lLine["items"] = lItems;
    const std::string lMismatch = aUnit.SdciMismatch();
    lLine["sdci_mismatch"] = lMismatch.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(lMismatch);
    // A unit without a "tist" item has neither field; one that does not
    // read as a timestamp has null.
    if (aUnit.mbTist) {
        lLine["tist"] = aUnit.mbTistRead ? nlohmann::ordered_json(aUnit.mTist.Text()) : nullptr;
        if (aUnit.mbTistRead && aUnit.mbTistOffset)
            lLine["tist_offset_ms"] = double(int64_t(aUnit.mdTistOffsetMs * 1e3 + (aUnit.mdTistOffsetMs >= 0 ? 0.5 : -0.5))) / 1e3;
    }
    if (abTimed)
        lLine["t"] = double(int64_t(adSeconds * 1e6 + (adSeconds >= 0 ? 0.5 : -0.5))) / 1e6;
    // Item names are the unit's own bytes: never let one break the line.
    return lLine.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string UnitJsonLine::Malformed(uint64_t aiuIndex, int32_t aiError, const char* apszErrorName)
{
    nlohmann::ordered_json lLine;
    lLine["index"] = aiuIndex;
    lLine["malformed"] = true;
    if (aiError != 0) {
        lLine["error"] = aiError;
        lLine["error_name"] = apszErrorName;
    } else {
        lLine["error"] = nullptr;
        lLine["error_name"] = nullptr;
    }
    return lLine.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
