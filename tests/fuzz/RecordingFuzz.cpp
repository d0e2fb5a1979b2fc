// A recording as the tools read it: the input is the file (after a first
// byte that chooses the PFT and CRC modes), read once through the media
// library's streamed reader, each unit described as mdiinfo describes it.
// The pass ends, takes at least one record per packet handed out, and a
// unit's description tells the same sizes and items whether or not its
// data is hashed.

#include "FuzzSupport.h"

#include "media/analysis/UnitDescription.h"
#include "media/recording/RecordingReader.h"
#include "networking/transport/FileRecordScanner.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const FILE_NAME = "recording.mdi";

// Records with a packet, however long: the reader takes any length.
uint64_t CountRecords(const uint8_t* apData, size_t aiSize)
{
    uint64_t liuRecords = 0;
    uint64_t liuOffset = 0;
    FileRecordScanner::Found lFound;
    for (;;) {
        const FileRecordScanner::Step leStep =
            FileRecordScanner::Next(apData, aiSize, liuOffset, true, UINT32_MAX, &lFound);
        if (leStep == FileRecordScanner::Step::END || leStep == FileRecordScanner::Step::MORE ||
            lFound.mNext <= liuOffset)
            break;
        if (leStep == FileRecordScanner::Step::PACKET)
            ++liuRecords;
        liuOffset = lFound.mNext;
    }
    return liuRecords;
}

void Describe(MDIUnit& aUnit)
{
    const UnitDescription lFull = UnitDescription::FromUnit(aUnit, true);
    const UnitDescription lPlain = UnitDescription::FromUnit(aUnit, false);
    FuzzCheck(lPlain.miuDataHash == 0);
    FuzzCheck(lFull.miuDlfc == lPlain.miuDlfc && lFull.miuSize == lPlain.miuSize &&
              lFull.miuIdentity == lPlain.miuIdentity && lFull.miuRobustness == lPlain.miuRobustness &&
              lFull.mItems == lPlain.mItems && lFull.miSdcBytes == lPlain.miSdcBytes &&
              lFull.mbSdciValid == lPlain.mbSdciValid && lFull.miuSdciBytes == lPlain.miuSdciBytes &&
              lFull.mSdci.mStreams == lPlain.mSdci.mStreams &&
              std::memcmp(lFull.mcFac, lPlain.mcFac, sizeof lFull.mcFac) == 0 &&
              std::memcmp(lFull.miStreamBytes, lPlain.miStreamBytes, sizeof lFull.miStreamBytes) == 0);
    FuzzCheck(lFull.miuSize == aUnit.GetSize() && lFull.miuIdentity < 4);
    for (int32_t liBytes : lFull.miStreamBytes)
        FuzzCheck(liBytes >= -1 && (liBytes < 0 || uint32_t(liBytes) <= lFull.miuSize));
    FuzzCheck(lFull.mItems.rfind("*ptr,dlfc,fac_", 0) == 0);
    const std::string lLine = lFull.Line();
    FuzzCheck(lLine.rfind("dlfc=" + std::to_string(lFull.miuDlfc) + " ", 0) == 0);
    FuzzCheck(lLine.size() >= lFull.mItems.size() &&
              lLine.compare(lLine.size() - lFull.mItems.size(), std::string::npos, lFull.mItems) == 0);
    const std::string lMismatch = lFull.SdciMismatch();
    FuzzCheck(lMismatch.empty() || lMismatch.rfind("the sdci item ", 0) == 0);
    FuzzCheck(!lFull.ModeText().empty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize == 0 || aiSize > (1u << 20))
        return 0;
    const bool lbPft = (apData[0] & 1) == 0;
    const bool lbCrc = (apData[0] & 2) == 0;
    ++apData;
    --aiSize;
    if (!FuzzWriteFile(FILE_NAME, apData, aiSize))
        return 0;
    RecordingReader lReader;
    std::string lError;
    if (!lReader.Open(FILE_NAME, lbPft, lbCrc, &lError)) {
        FuzzCheck(!lError.empty());
        return 0;
    }
    const uint64_t liuRecords = CountRecords(apData, aiSize);
    uint64_t liuResults = 0;
    std::unique_ptr<MDIUnit> lpUnit;
    for (;;) {
        const RecordingReader::Result leResult = lReader.Next(lpUnit);
        if (leResult == RecordingReader::Result::END)
            break;
        // Once through: every packet took a record of its own.
        FuzzCheck(++liuResults <= liuRecords);
        if (leResult != RecordingReader::Result::UNIT)
            continue;
        FuzzCheck(lpUnit != nullptr);
        FuzzTouch(lpUnit->View().Data(), lpUnit->GetSize());
        uint64_t liuMicros = 0;
        static_cast<void>(lReader.UnitTime(&liuMicros));
        if (lpUnit->Parse() == SUCCESSFUL)
            Describe(*lpUnit);
    }
    FuzzCheck(lReader.Packets() <= liuRecords);
    return 0;
}
