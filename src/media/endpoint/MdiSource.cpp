#include "media/endpoint/MdiSource.h"

#include "media/cli/StopSignal.h"
#include "host/Clock.h"
#include "networking/interface/DCPAddress.h"
#include "networking/interface/DCPReceiver.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "host/CaptureFile.h"
#include "media/capture/CaptureReader.h"
#include "media/endpoint/OpenFailure.h"
#include "media/recording/RecordingReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <typeinfo>
#include <sys/stat.h>

MdiSource::MdiSource(DiagnosticsSink& aSink) : cDiagnostics(&aSink), cFailure(std::make_unique<OpenFailure>(aSink)) {}
MdiSource::MdiSource() : MdiSource(StandardDiagnostics()) {}

MdiSource::~MdiSource()
{
    Close();
}

bool MdiSource::Check(const std::string& aSource, std::string* apError)
{
    if (aSource.rfind("dcp.", 0) != 0) {
        return true;
    }
    DCPAddress lAddress;
    if (lAddress.Parse(aSource.c_str()) == SUCCESSFUL) {
        return true;
    }
    if (lAddress.mbBadHost) {
        *apError = OpenFailure::WithCause(
            "the host of '" + aSource + "' is not an IPv4 address in dotted-decimal form nor \"any\"", aSource, 0);
    } else {
        *apError = OpenFailure::WithCause("'" + aSource + "' is not a usable DCP address (status " +
                                              std::to_string(lAddress.miStatus) + ", " +
                                              StatusCodeName(lAddress.miStatus) + ")",
                                          aSource, 0);
    }
    return false;
}

bool MdiSource::Open(const std::string& aSource, uint32_t aiuInterfaceIndex, std::string* apError)
{
    cSourceName = aSource;
    // A FIFO blocks the open until its other end is there.
    StopSignal::BlockingCall lBlocking;
    const bool lbAddress = aSource.rfind("dcp.", 0) == 0;
    std::string lPath = aSource;
    bool lbPft = true;
    bool lbCrc = true;
    if (lbAddress) {
        if (!Check(aSource, apError)) {
            return false;
        }
        DCPAddress lAddress;
        static_cast<void>(lAddress.Parse(aSource.c_str()));
        if (lAddress.miTransport == DCP_TRANSPORT_UDP) {
            if (ciuCapturePort != 0) {
                *apError = "--port applies to captures only, not to '" + aSource + "'";
                return false;
            }
            // The interface's task is not used: Next pulls each unit up the
            // stack in the caller's thread, with its own wait.
            cFailure->Reset();
            cLive = std::make_unique<DRMNetworkInterface>(0, DRMNetworkInterface::MIN_NETWORK_DELAY_MS, *cFailure);
            const char* lpszStep = nullptr;
            if (cLive->Open(aSource.c_str(), aiuInterfaceIndex) != SUCCESSFUL) {
                lpszStep = "open";
            } else if (cLive->EnableMDI() != SUCCESSFUL) {
                lpszStep = "enable MDI on";
            }
            // Not started: Next pulls the units up the stack itself.
            if (lpszStep != nullptr) {
                int32_t liStatus = cLive->GetStatus();
                *apError = OpenFailure::WithCause(std::string("unable to ") + lpszStep + " '" + aSource +
                                                      "' (status " + std::to_string(liStatus) + ", " +
                                                      StatusCodeName(liStatus) + ")",
                                                  aSource, cFailure->SystemError());
                cLive->Stop();
                cLive.reset();
                return false;
            }
            ceKind = Kind::LIVE;
            return true;
        }
        lPath = lAddress.mszName;
        lbPft = lAddress.mbPft;
        lbCrc = lAddress.mbCrc;
    }
    if (CaptureFile::IsCapture(lPath)) {
        cCapture = std::make_unique<CaptureReader>(*cDiagnostics);
        std::string lWhy;
        if (!cCapture->Open(lPath, ciuCapturePort, lbPft, lbCrc, &lWhy)) {
            *apError = "unable to read the capture '" + lPath + "': " + lWhy;
            cCapture.reset();
            return false;
        }
        ceKind = Kind::CAPTURE;
        cwCapturePort = cCapture->Port();
        ciuSurveyed = cCapture->SurveyedDatagrams();
        ciuSurveyedCut = cCapture->SurveyedCut();
        return true;
    }
    if (ciuCapturePort != 0) {
        *apError = "--port applies to captures only; '" + lPath + "' is none";
        return false;
    }
    cRecording = std::make_unique<RecordingReader>(*cDiagnostics);
    std::string lWhy;
    if (!cRecording->Open(lPath, lbPft, lbCrc, &lWhy)) {
        int32_t liStatus = cRecording->Status();
        *apError = "unable to load the recording '" + lPath + "': " + lWhy + " (status " + std::to_string(liStatus) +
                   ", " + StatusCodeName(liStatus) + ")";
        cRecording.reset();
        return false;
    }
    ceKind = Kind::RECORDING;
    return true;
}

std::string MdiSource::RecordingPath(const std::string& aSource)
{
    if (aSource.rfind("dcp.", 0) != 0) {
        return aSource;
    }
    DCPAddress lAddress;
    if (lAddress.Parse(aSource.c_str()) != SUCCESSFUL || lAddress.miTransport == DCP_TRANSPORT_UDP) {
        return std::string();
    }
    return lAddress.mszName;
}

std::string MdiSource::NoUnitReason(const std::string& aSource, uint64_t aiuMalformed) const
{
    if (aiuMalformed == 0 && ceKind == Kind::CAPTURE) {
        std::string lText = "'" + aSource + "' holds no MDI unit on UDP port " + std::to_string(CapturePort());
        const uint64_t liuCut = CaptureCounters().miuCut;
        if (liuCut != 0) {
            lText += ": " + std::to_string(liuCut) +
                     " of its datagrams there are cut short by the capture's snap length (capture them whole, "
                     "for example with tcpdump -s 0)";
        }
        return lText;
    }
    if (aiuMalformed == 0) {
        return "'" + aSource + "' holds no MDI unit: it is not a recording";
    }
    return "'" + aSource + "' holds no valid MDI unit (" + std::to_string(aiuMalformed) + " malformed dropped)";
}

std::string MdiSource::NoArrivalReason(const std::string& aSource, uint64_t aiuMicros, uint64_t aiuMalformed)
{
    // To a tenth of a second, whole seconds as "2 s".
    const uint64_t liuTenths = (aiuMicros + 50000) / 100000;
    char lszTime[32];
    if (liuTenths % 10 == 0)
        std::snprintf(lszTime, sizeof lszTime, "%llu", static_cast<unsigned long long>(liuTenths / 10));
    else
        std::snprintf(lszTime, sizeof lszTime, "%llu.%llu", static_cast<unsigned long long>(liuTenths / 10),
                      static_cast<unsigned long long>(liuTenths % 10));
    std::string lText = "no unit arrived at " + aSource + " in " + lszTime + " s";
    if (aiuMalformed != 0)
        lText += " (" + std::to_string(aiuMalformed) + " malformed dropped)";
    return lText;
}

bool MdiSource::First(std::unique_ptr<MDIUnit>& aUnit, uint64_t aiuStart, uint64_t aiuDeadline, bool (*apStopped)(),
                      uint64_t* apiuMalformed, std::string* apError)
{
    // How long one wait lasts before the deadline and a stop request are
    // looked at again.
    constexpr uint32_t kPollMs = 100;
    const std::string lName = cSourceName;
    for (;;) {
        if (IsLive() && ((apStopped != nullptr && apStopped()) ||
                         (aiuDeadline != 0 && Clock::MonotonicMicros() >= aiuDeadline))) {
            *apError = NoArrivalReason(lName, Clock::MonotonicMicros() - aiuStart, *apiuMalformed);
            return false;
        }
        int32_t liError = 0;
        const Result lResult = Next(aUnit, kPollMs, &liError);
        if (lResult == Result::UNIT) {
            return true;
        }
        if (lResult == Result::END) {
            *apError = NoUnitReason(lName, *apiuMalformed);
            return false;
        }
        if (lResult == Result::MALFORMED) {
            ++*apiuMalformed;
        }
    }
}

MdiSource::Result MdiSource::Next(std::unique_ptr<MDIUnit>& aUnit, uint32_t aiuTimeoutMs, int32_t* apiError)
{
    *apiError = 0;
    if (cCapture) {
        CaptureReader::Result lResult = cCapture->Next(aUnit);
        if (lResult == CaptureReader::Result::END) {
            return Result::END;
        }
        if (lResult == CaptureReader::Result::OTHER) {
            aUnit.reset();
            return Result::MALFORMED;
        }
    } else if (cRecording) {
        RecordingReader::Result lResult = cRecording->Next(aUnit);
        if (lResult == RecordingReader::Result::END) {
            return Result::END;
        }
        if (lResult == RecordingReader::Result::OTHER) {
            aUnit.reset();
            return Result::MALFORMED;
        }
    } else if (cLive) {
        // The caller's unit from the last call is made anew in its own
        // place: a live feed allocates nothing per unit.
        std::unique_ptr<MDIUnit> lpUnit;
        if (aUnit && typeid(*aUnit) == typeid(MDIUnit)) {
            MDIUnit* lpOld = aUnit.release();
            lpOld->~MDIUnit();
            lpUnit.reset(new (lpOld) MDIUnit(0, 0, 0));
        } else {
            aUnit.reset();
            lpUnit = std::make_unique<MDIUnit>(0, 0, 0);
        }
        // The interface's own wait would be its maximum network delay; a
        // short one keeps the caller responsive to a stop request. 0 would
        // wait without limit.
        uint32_t liuTimeout = aiuTimeoutMs != 0 ? aiuTimeoutMs : 1;
        const Outcome lResult = cLive->cReceiver.ReceiveHere(lpUnit.get(), &liuTimeout, cLive->cMDIIndex);
        if (lResult != SUCCESSFUL) {
            if (lResult != TIME_OUT) {
                cLive->GetStatus();
            }
            // Empty, for the next call to fill.
            aUnit = std::move(lpUnit);
            return Result::TIMEOUT;
        }
        aUnit = std::move(lpUnit);
    } else {
        return Result::END;
    }
    if (aUnit->Parse() != SUCCESSFUL) {
        *apiError = aUnit->GetError();
        aUnit.reset();
        return Result::MALFORMED;
    }
    return Result::UNIT;
}

void MdiSource::Close()
{
    if (cLive) {
        cLive->Stop();
        cClosedCounters = cLive->GetReceiveCounters();
        cLive.reset();
    }
    if (cRecording) {
        cClosedCounters = cRecording->Counters();
        cRecording.reset();
    }
    if (cCapture) {
        cClosedCounters = cCapture->Counters();
        cClosedCaptureCounters = cCapture->CaptureCounters();
        cClosedBroken = cCapture->Broken();
        cCapture.reset();
    }
}

bool MdiSource::UnitTime(uint64_t* apiuMicros) const
{
    if (cCapture) {
        *apiuMicros = cCapture->UnitMicros();
        return true;
    }
    return cRecording && cRecording->UnitTime(apiuMicros);
}

uint16_t MdiSource::CapturePort() const
{
    return cwCapturePort;
}

uint64_t MdiSource::SurveyedDatagrams() const
{
    return ciuSurveyed;
}

std::string MdiSource::CaptureBroken() const
{
    return cCapture ? cCapture->Broken() : cClosedBroken;
}

CaptureLayer::Counters MdiSource::CaptureCounters() const
{
    return cCapture ? cCapture->CaptureCounters() : cClosedCaptureCounters;
}

ReceiveCounters MdiSource::Counters() const
{
    if (cLive) {
        return cLive->GetReceiveCounters();
    }
    if (cRecording) {
        return cRecording->Counters();
    }
    if (cCapture) {
        return cCapture->Counters();
    }
    return cClosedCounters;
}
