#include "player/PlayerOutputs.h"

#include "networking/interface/DCPInterface.h"
#include "player/PlayerConsole.h"
#include "rtos/SemaphoreDirectives.h"
#include "rtos/TaskDirectives.h"

#include <algorithm>

void PlayerOutputs::Add(const std::string& aAddress, const std::string& aHost, const std::string& aDestination)
{
    cOutputs.push_back(std::make_unique<PlayerOutput>(aAddress, aHost, aDestination));
}

int PlayerOutputs::Open(PlayerConsole& aConsole, PlayerDiagnostics& aDiagnostics)
{
    // The default tables hold the recording's interface and a few outputs;
    // beyond that each output brings room for its own task and semaphores.
    // Raising never fails within the outputs the command line takes; if it
    // did, the output that finds no room says so.
    if (cOutputs.size() > 1) {
        const auto liuOutputs = static_cast<uint32_t>(cOutputs.size());
        const uint32_t liuTasks = RTEMS_TASK_SLOTS + liuOutputs * DCPInterface::TASKS_TAKEN;
        const uint32_t liuSemaphores = RTEMS_SEMAPHORE_SLOTS + liuOutputs * DCPInterface::SEMAPHORES_TAKEN;
        if (rtems_task_maximum() < liuTasks) {
            static_cast<void>(rtems_task_set_maximum(liuTasks));
        }
        if (rtems_semaphore_maximum() < liuSemaphores) {
            static_cast<void>(rtems_semaphore_set_maximum(liuSemaphores));
        }
    }
    for (const auto& lpOutput : cOutputs) {
        if (cpClock != nullptr) {
            lpOutput->SetClock(*cpClock);
        }
        const int liStatus = lpOutput->Open(aConsole, aDiagnostics);
        if (liStatus != PlayerConsole::CONTINUE) {
            return liStatus;
        }
    }
    return PlayerConsole::CONTINUE;
}

bool PlayerOutputs::Send(MDIUnit* apUnit)
{
    bool lbFirst = false;
    for (const auto& lpOutput : cOutputs) {
        lbFirst = lpOutput->Send(apUnit) || lbFirst;
    }
    return lbFirst;
}

int32_t PlayerOutputs::ReadStatus()
{
    if (cOutputs.size() == 1) {
        return cOutputs.front()->ReadStatus();
    }
    int32_t liFirst = 0;
    bool lbAllFailed = !cOutputs.empty();
    for (const auto& lpOutput : cOutputs) {
        const int32_t liStatus = lpOutput->ReadStatus();
        if (liStatus == 0) {
            lbAllFailed = false;
        } else if (liFirst == 0) {
            liFirst = liStatus;
        }
    }
    return lbAllFailed ? liFirst : 0;
}

uint64_t PlayerOutputs::SentCount() const
{
    uint64_t liuMost = 0;
    for (const auto& lpOutput : cOutputs) {
        liuMost = std::max(liuMost, lpOutput->SentCount());
    }
    return liuMost;
}

PlayerOutput::Figures PlayerOutputs::TotalFigures() const
{
    PlayerOutput::Figures lTotal;
    for (const auto& lpOutput : cOutputs) {
        const PlayerOutput::Figures lFigures = lpOutput->GetFigures();
        lTotal.miuUnits += lFigures.miuUnits;
        lTotal.miuDatagrams += lFigures.miuDatagrams;
        lTotal.miuBytes += lFigures.miuBytes;
        lTotal.miuFailed += lFigures.miuFailed;
        lTotal.miuLate += lFigures.miuLate;
    }
    return lTotal;
}

void PlayerOutputs::Stop()
{
    for (const auto& lpOutput : cOutputs) {
        lpOutput->Stop();
    }
}

std::vector<DRMNetworkInterface*> PlayerOutputs::Interfaces() const
{
    std::vector<DRMNetworkInterface*> lInterfaces;
    for (const auto& lpOutput : cOutputs) {
        if (lpOutput->GetInterface() != nullptr) {
            lInterfaces.push_back(lpOutput->GetInterface());
        }
    }
    return lInterfaces;
}

std::string PlayerOutputs::Text() const
{
    std::string lText;
    for (const auto& lpOutput : cOutputs) {
        const PlayerOutput::Figures lFigures = lpOutput->GetFigures();
        lText += "; output " + lpOutput->Address() + ": " + std::to_string(lFigures.miuUnits) + " units, " +
                 std::to_string(lFigures.miuDatagrams) + " datagrams, " + std::to_string(lFigures.miuBytes) +
                 " bytes, " + std::to_string(lFigures.miuFailed) + " failed sends, probe " +
                 lpOutput->ProbeState() + ", " + std::to_string(lFigures.miuLate) + " late";
    }
    return lText;
}

JsonText::Document PlayerOutputs::Json() const
{
    JsonText::Document lList = JsonText::Document::array();
    for (const auto& lpOutput : cOutputs) {
        const PlayerOutput::Figures lFigures = lpOutput->GetFigures();
        JsonText::Document lOutput;
        lOutput["address"] = lpOutput->Address();
        lOutput["units_sent"] = lFigures.miuUnits;
        lOutput["datagrams"] = lFigures.miuDatagrams;
        lOutput["bytes"] = lFigures.miuBytes;
        lOutput["failed_sends"] = lFigures.miuFailed;
        lOutput["probe"] = lpOutput->ProbeState();
        lOutput["late_units"] = lFigures.miuLate;
        lList.push_back(lOutput);
    }
    return lList;
}
