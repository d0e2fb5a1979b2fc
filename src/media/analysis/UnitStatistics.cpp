#include "media/analysis/UnitStatistics.h"

#include "media/cli/JsonText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void UnitStatistics::AddUnit(const UnitDescription& aUnit, uint64_t aiuArrivalMicros, bool abHasTime)
{
    bool lbContinues = false;
    bool lbRestart = false;
    uint64_t liuStep = 1;
    if (ciuUnits == 0) {
        cFirst = aUnit;
    } else {
        uint32_t liuDifference = aUnit.miuDlfc - ciuLastDlfc;
        if (liuDifference == 1) {
            lbContinues = true;
        } else {
            ++ciuGaps;
            if (liuDifference >= 2 && liuDifference <= MAX_LOSS_RUN) {
                ciuLost += liuDifference - 1;
                liuStep = liuDifference;
            } else {
                lbRestart = true;
            }
        }
    }

    // Super-frames: a first frame (identity 0 or 3), then 1, then 2, each
    // following the one before without a gap.
    switch (aUnit.miuIdentity) {
    case 0:
    case 3:
        ciSuperFramePosition = 1;
        break;
    case 1:
        ciSuperFramePosition = (lbContinues && ciSuperFramePosition == 1) ? 2 : 0;
        break;
    default:
        if (lbContinues && ciSuperFramePosition == 2) {
            ++ciuSuperFrames;
        }
        ciSuperFramePosition = 0;
        break;
    }

    if (IsTimed() && !abHasTime) {
        cbNewSegment = true;
    } else if (IsTimed()) {
        if (!cbTimedBefore) {
            ciuFirstMicros = aiuArrivalMicros;
            ciuSegmentStartMicros = aiuArrivalMicros;
            cbTimedBefore = true;
        } else if (lbRestart || cbNewSegment || aiuArrivalMicros < ciuLastMicros) {
            // Times that go back (a capture put together from several) fit
            // no grid with those before them.
            Fold(cSegment, cDeviations, &cdDeviationMax);
            cSegment.Clear();
            ciuFrame = 0;
            ciuSegmentStartMicros = aiuArrivalMicros;
        } else {
            ciuFrame += liuStep;
            ciuPeriodFrames += liuStep;
            cdPeriodMs += double(aiuArrivalMicros - ciuLastMicros) / 1000.0;
        }
        cbNewSegment = false;
        AddOffset(double(aiuArrivalMicros - ciuSegmentStartMicros) / 1000.0 - double(ciuFrame) * FRAME_PERIOD_MS);
        ciuLastMicros = aiuArrivalMicros;
    }
    if (!aUnit.SdciMismatch().empty()) {
        ++ciuSdciMismatches;
    }
    ciuLastDlfc = aUnit.miuDlfc;
    ++ciuUnits;
}

double UnitStatistics::ElapsedSeconds(uint64_t aiuArrivalMicros) const
{
    if (!cbTimedBefore || aiuArrivalMicros < ciuFirstMicros) {
        return 0.0;
    }
    return double(aiuArrivalMicros - ciuFirstMicros) / 1e6;
}

double UnitStatistics::MeanPeriodMs() const
{
    return ciuPeriodFrames > 0 ? cdPeriodMs / double(ciuPeriodFrames) : 0.0;
}

void UnitStatistics::AddOffset(double adOffsetMs)
{
    if (cSegment.miuCount == 0) {
        cSegment.mdMin = cSegment.mdMax = adOffsetMs;
    }
    cSegment.mdMin = std::min(cSegment.mdMin, adOffsetMs);
    cSegment.mdMax = std::max(cSegment.mdMax, adOffsetMs);
    cSegment.mdSum += adOffsetMs;
    if (cSegment.miuCount < Segment::FEW) {
        cSegment.mdFew[cSegment.miuCount++] = adOffsetMs;
        return;
    }
    if (cSegment.miuCount == Segment::FEW) {
        for (double ldOffset : cSegment.mdFew)
            cSegment.mOffsets.Add(ldOffset);
    }
    ++cSegment.miuCount;
    cSegment.mOffsets.Add(adOffsetMs);
}

void UnitStatistics::Fold(const Segment& aSegment, DeviationHistogram& aInto, double* apdMax)
{
    if (aSegment.miuCount == 0) {
        return;
    }
    const double ldMean = aSegment.mdSum / double(aSegment.miuCount);
    *apdMax = std::max({*apdMax, aSegment.mdMax - ldMean, ldMean - aSegment.mdMin});
    if (aSegment.miuCount <= Segment::FEW) {
        for (uint64_t i = 0; i < aSegment.miuCount; ++i)
            aInto.Add(std::fabs(aSegment.mdFew[i] - ldMean));
        return;
    }
    aSegment.mOffsets.ForEach(
        [&](double adOffsetMs, uint64_t aiuCount) { aInto.Add(std::fabs(adOffsetMs - ldMean), aiuCount); });
}

double UnitStatistics::DeviationP99Ms() const
{
    DeviationHistogram lDeviations = cDeviations;
    double ldMax = cdDeviationMax;
    Fold(cSegment, lDeviations, &ldMax);
    const uint64_t liuCount = lDeviations.Count();
    if (liuCount < 2) {
        return 0.0;
    }
    // Nearest rank; the last is the maximum, known exactly.
    const uint64_t liuRank = std::max<uint64_t>(uint64_t(std::ceil(0.99 * double(liuCount))), 1);
    if (liuRank >= liuCount) {
        return ldMax;
    }
    return std::min(lDeviations.ValueAtRank(liuRank), ldMax);
}

double UnitStatistics::DeviationMaxMs() const
{
    uint64_t liuCount = cDeviations.Count() + cSegment.miuCount;
    if (liuCount < 2) {
        return 0.0;
    }
    double ldMax = cdDeviationMax;
    if (cSegment.miuCount > 0) {
        const double ldMean = cSegment.mdSum / double(cSegment.miuCount);
        ldMax = std::max({ldMax, cSegment.mdMax - ldMean, ldMean - cSegment.mdMin});
    }
    return ldMax;
}

namespace {

std::string Format(const char* apszFormat, double adValue)
{
    char lszText[64];
    std::snprintf(lszText, sizeof lszText, apszFormat, adValue);
    return lszText;
}

// A range of RS fields as "207" or "180 to 207".
std::string Range(uint8_t acMin, uint8_t acMax)
{
    return acMin == acMax ? std::to_string(acMin) : std::to_string(acMin) + " to " + std::to_string(acMax);
}

std::string FecText(const ReceiveCounters& aCounters)
{
    if (aCounters.miuFragments == 0) {
        return "- (no PFT fragments)";
    }
    if (aCounters.miuFecFragments == 0) {
        return "none";
    }
    std::string lText = "RSk " + Range(aCounters.mcRSkMin, aCounters.mcRSkMax) + ", RSz " +
                        Range(aCounters.mcRSzMin, aCounters.mcRSzMax);
    if (aCounters.miuFecFragments != aCounters.miuFragments) {
        lText += " (" + std::to_string(aCounters.miuFecFragments) + " of " + std::to_string(aCounters.miuFragments) +
                 " fragments)";
    }
    return lText;
}

} // namespace

std::string UnitStatistics::Text() const
{
    std::string lText = "Summary\n";
    if (cbCapture) {
        lText += "  UDP port:              " + std::to_string(cwCapturePort) + "\n";
    }
    lText += "  units:                 " + std::to_string(ciuUnits) + "\n";
    lText += "  complete super-frames: " + std::to_string(ciuSuperFrames) + "\n";
    lText += "  DRM mode:              " + (HasMode() ? cFirst.ModeText() : std::string("-")) + "\n";
    if (HasMode()) {
        lText += "  dlfc:                  " + std::to_string(cFirst.miuDlfc) + " to " + std::to_string(ciuLastDlfc) +
                 "\n";
    }
    lText += "  dlfc gaps:             " + std::to_string(ciuGaps) + "\n";
    lText += "  sdci mismatches:       " + std::to_string(ciuSdciMismatches) + "\n";
    lText += "  dropped as malformed:  " + std::to_string(ciuMalformed) + "\n";
    lText += "  not DCP:               " + std::to_string(cReceived.miuNotDcp) + "\n";
    lText += "  bad PFT header CRC:    " + std::to_string(cReceived.miuBadHeaderCrc) + "\n";
    lText += "  bad PFT header:        " + std::to_string(cReceived.miuBadHeader) + "\n";
    lText += "  duplicate fragments:   " + std::to_string(cReceived.miuDuplicates) + "\n";
    lText += "  FEC failed:            " + std::to_string(cReceived.miuFecFailed) + "\n";
    lText += "  given up:              " + std::to_string(cReceived.miuGivenUp) + "\n";
    lText += "  bad AF CRC:            " + std::to_string(cReceived.miuBadAfCrc) + "\n";
    lText += "  bad AF packet:         " + std::to_string(cReceived.miuBadAf) + "\n";
    lText += "  late AF packets:       " + std::to_string(cReceived.miuAfLate) + "\n";
    lText += "  AF packets missed:     " + std::to_string(cReceived.miuAfMissing) + "\n";
    if (cbCapture) {
        lText += "  cut in the capture:    " + std::to_string(ciuCaptureCut) + "\n";
        lText += "  IP fragments:          " + std::to_string(ciuCaptureFragments) + "\n";
    }
    if (ceTiming == Timing::RECORD) {
        lText += "  timing from:           record time items\n";
    } else if (ceTiming == Timing::CAPTURE) {
        lText += "  timing from:           capture timestamps\n";
    }
    if (IsTimed()) {
        lText += "  mean period:           " + Format("%.3f ms", MeanPeriodMs()) + "\n";
        lText += "  deviation from grid:   " + Format("p99 %.3f ms", DeviationP99Ms()) +
                 Format(", max %.3f ms", DeviationMaxMs()) + "\n";
        lText += "  lost units:            " + std::to_string(ciuLost) + "\n";
    }
    lText += "  PFT FEC:               " + FecText(cReceived) + "\n";
    if (ciuTistUnits != 0) {
        lText += "  tist items:            " + std::to_string(ciuTistUnits) + "\n";
        if (cTistOffsets.Count() != 0) {
            lText += "  tist after arrival:    " + Format("min %.1f ms", cTistOffsets.MinMs()) +
                     Format(", median %.1f ms", cTistOffsets.MedianMs()) +
                     Format(", max %.1f ms", cTistOffsets.MaxMs()) + "\n";
        }
    }
    lText += cMultiplex.Text();
    return lText;
}

std::string UnitStatistics::Json() const
{
    JsonText::Document lJson;
    lJson["live"] = cbLive;
    lJson["units"] = ciuUnits;
    lJson["superframes"] = ciuSuperFrames;
    if (HasMode()) {
        JsonText::Document& lMode = lJson["mode"];
        lMode["robustness"] = UnitDescription::RobustnessMode(cFirst.miuRobustness);
        lMode["spectrum_occupancy"] = UnitDescription::SpectrumOccupancy(cFirst.mcFac[0]);
        lMode["sdc_mode"] = UnitDescription::SdcMode(cFirst.mcFac[1]);
        lMode["msc_mode"] = UnitDescription::MscMode(cFirst.mcFac[1]);
        lMode["interleaving"] = UnitDescription::Interleaving(cFirst.mcFac[0]);
        lJson["first_dlfc"] = cFirst.miuDlfc;
        lJson["last_dlfc"] = ciuLastDlfc;
    } else {
        lJson["mode"] = nullptr;
    }
    lJson["dlfc_gaps"] = ciuGaps;
    lJson["sdci_mismatches"] = ciuSdciMismatches;
    lJson["malformed"] = ciuMalformed;
    lJson["dropped"] = {
        {"not_dcp", cReceived.miuNotDcp},
        {"bad_pft_header_crc", cReceived.miuBadHeaderCrc},
        {"bad_pft_header", cReceived.miuBadHeader},
        {"duplicate_fragments", cReceived.miuDuplicates},
        {"fec_failed", cReceived.miuFecFailed},
        {"given_up", cReceived.miuGivenUp},
        {"bad_af_crc", cReceived.miuBadAfCrc},
        {"bad_af", cReceived.miuBadAf},
        {"late_af", cReceived.miuAfLate},
        {"missed_af", cReceived.miuAfMissing},
    };
    JsonText::Document& lPft = lJson["pft"];
    lPft["fragments"] = cReceived.miuFragments;
    lPft["fec_fragments"] = cReceived.miuFecFragments;
    lPft["fec"] = cReceived.miuFecFragments != 0;
    if (cReceived.miuFecFragments != 0) {
        lPft["rsk"] = {{"min", cReceived.mcRSkMin}, {"max", cReceived.mcRSkMax}};
        lPft["rsz"] = {{"min", cReceived.mcRSzMin}, {"max", cReceived.mcRSzMax}};
    }
    if (cbCapture) {
        lJson["capture"] = {
            {"udp_port", cwCapturePort},
            {"cut", ciuCaptureCut},
            {"ip_fragments", ciuCaptureFragments},
        };
    }
    if (ciuTistUnits != 0) {
        JsonText::Document& lTist = lJson["tist"];
        lTist["units"] = ciuTistUnits;
        if (cTistOffsets.Count() != 0) {
            lTist["offset_ms"] = {{"min", cTistOffsets.MinMs()},
                                  {"median", cTistOffsets.MedianMs()},
                                  {"max", cTistOffsets.MaxMs()}};
        }
    }
    if (cMultiplex.Units() != 0) {
        lJson["multiplex"] = cMultiplex.JsonDocument();
    }
    if (IsTimed()) {
        static const char* const kTimings[] = {"", "arrival", "record", "capture"};
        lJson["timing"] = kTimings[static_cast<int>(ceTiming)];
        lJson["mean_period_ms"] = MeanPeriodMs();
        lJson["deviation_p99_ms"] = DeviationP99Ms();
        lJson["deviation_max_ms"] = DeviationMaxMs();
        lJson["lost_units"] = ciuLost;
    }
    return JsonText::Write(lJson);
}
