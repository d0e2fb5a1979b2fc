#include "player/PassLength.h"

#include "host/CaptureFile.h"
#include "media/recording/RecordingReader.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/wire/MDIUnit.h"
#include "player/CapturePlayback.h"

#include <memory>

uint64_t PassLength::UnitsIn(const std::string& aPath)
{
    if (CaptureFile::IsCapture(aPath)) {
        return CapturePlayback::CountUnits(aPath, TraceOnlyDiagnostics());
    }
    RecordingReader lReader(TraceOnlyDiagnostics());
    if (!lReader.Open(aPath)) {
        return 0;
    }
    uint64_t liuUnits = 0;
    std::unique_ptr<MDIUnit> lpUnit;
    RecordingReader::Result leResult;
    while ((leResult = lReader.Next(lpUnit)) != RecordingReader::Result::END) {
        if (leResult == RecordingReader::Result::UNIT) {
            ++liuUnits;
        }
    }
    return liuUnits;
}
