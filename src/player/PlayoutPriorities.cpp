#include "player/PlayoutPriorities.h"

#include "host/RealTime.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "player/PlayerInterfaces.h"
#include "rtos/TaskDirectives.h"

bool PlayoutPriorities::Apply(PlayerInterfaces& aInterfaces)
{
    DRMNetworkInterface* lpReceiver = aInterfaces.GetReceiver();
    const std::vector<DRMNetworkInterface*> lSenders = aInterfaces.GetSenders();
    // A capture is read in the pacing thread: no receiving task then.
    if (lSenders.empty()) {
        return false;
    }
    // Three distinct priorities keep the order sender > pacer > receiver.
    if (!RealTime::Enable(3)) {
        return false;
    }
    const int liPacer = rtems_task_real_time_priority(PACER_PRIORITY, RealTime::MaxPriority());
    if (!RealTime::SetCurrentThread(liPacer)) {
        return false;
    }
    if (lpReceiver != nullptr) {
        lpReceiver->SetTaskPriority(RECEIVER_PRIORITY);
    }
    for (DRMNetworkInterface* lpSender : lSenders) {
        lpSender->SetTaskPriority(SENDER_PRIORITY);
    }
    const int liCpu = RealTime::PinCurrentThread();
    if (liCpu >= 0) {
        cpu_set_t lCpus;
        CPU_ZERO(&lCpus);
        CPU_SET(liCpu, &lCpus);
        for (DRMNetworkInterface* lpSender : lSenders) {
            rtems_task_set_affinity(lpSender->GetTask().cId, sizeof lCpus, &lCpus);
        }
    }
    return true;
}

void PlayoutPriorities::LockMemory()
{
    if (RealTime::Active()) {
        RealTime::LockMemory();
    }
}
