#include "player/CapturePlayback.h"

#include "media/capture/CaptureReader.h"
#include "networking/wire/MDIUnit.h"

CapturePlayback::CapturePlayback(DiagnosticsSink& aSink) : cSink(aSink) {}

CapturePlayback::~CapturePlayback() = default;

bool CapturePlayback::Open(const std::string& aPath, std::string* apError)
{
    cPath = aPath;
    if (!Restart(apError)) {
        return false;
    }
    cwPort = cReader->Port();
    if (!ReadUnit()) {
        const CaptureLayer::Counters lCut = cReader->CaptureCounters();
        *apError = "the capture \"" + aPath + "\" holds no MDI unit on UDP port " + std::to_string(cwPort);
        if (lCut.miuCut > 0) {
            *apError += " (" + std::to_string(lCut.miuCut) + " of its datagrams cut by the capture's snap length)";
        }
        cReader.reset();
        return false;
    }
    cbHeld = true;
    return true;
}

bool CapturePlayback::Restart(std::string* apError)
{
    // One reader at a time: a reader sets the clock of the process's PFT
    // layers while it lives.
    cUnit.reset();
    cReader.reset();
    auto lpReader = std::make_unique<CaptureReader>(cSink);
    std::string lWhy;
    // The port the first pass chose, each pass again.
    if (!lpReader->Open(cPath, cwPort, true, true, &lWhy)) {
        *apError = "the capture \"" + cPath + "\" cannot be played: " + lWhy;
        return false;
    }
    cReader = std::move(lpReader);
    return true;
}

bool CapturePlayback::ReadUnit()
{
    CaptureReader::Result leResult;
    while ((leResult = cReader->Next(cUnit)) != CaptureReader::Result::END) {
        if (leResult == CaptureReader::Result::UNIT) {
            return true;
        }
    }
    cUnit.reset();
    return false;
}

Outcome CapturePlayback::Next(MDIUnit* apUnit)
{
    if (!cReader) {
        return FAILED;
    }
    if (cbHeld) {
        cbHeld = false;
    } else if (!ReadUnit()) {
        // The first pass had a unit, so every pass has one unless the file
        // changed meanwhile.
        if (!Restart(&cError) || !ReadUnit()) {
            if (cError.empty()) {
                cError = "the capture \"" + cPath + "\" holds no MDI unit any more";
            }
            cReader.reset();
            return FAILED;
        }
    }
    apUnit->ShareFrom(cUnit.get());
    return SUCCESSFUL;
}

uint64_t CapturePlayback::CountUnits(const std::string& aPath, DiagnosticsSink& aSink)
{
    CaptureReader lReader(aSink);
    std::string lWhy;
    if (!lReader.Open(aPath, 0, true, true, &lWhy)) {
        return 0;
    }
    uint64_t liuUnits = 0;
    std::unique_ptr<MDIUnit> lpUnit;
    CaptureReader::Result leResult;
    while ((leResult = lReader.Next(lpUnit)) != CaptureReader::Result::END) {
        if (leResult == CaptureReader::Result::UNIT) {
            ++liuUnits;
        }
    }
    return liuUnits;
}
