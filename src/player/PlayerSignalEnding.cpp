#include "player/PlayerSignalEnding.h"

#include "host/Clock.h"
#include "host/Console.h"
#include "player/PlayerReport.h"
#include "player/SendGate.h"

std::atomic<PlayerSignalEnding*> PlayerSignalEnding::sinEnding{nullptr};

PlayerSignalEnding::PlayerSignalEnding(PlayerReport& aReport, SendGate& aGate) : cReport(aReport), cGate(aGate)
{
    if (cReport.IsEnabled()) {
        sinEnding = this;
        Console::SetSignalEnding(&PlayerSignalEnding::OnSignal);
    }
}

PlayerSignalEnding::~PlayerSignalEnding()
{
    PlayerSignalEnding* lpThis = this;
    if (sinEnding.compare_exchange_strong(lpThis, nullptr)) {
        Console::SetSignalEnding(nullptr);
    }
}

int PlayerSignalEnding::OnSignal(int aiSignal, int aiStatus)
{
    PlayerSignalEnding* lpEnding = sinEnding.load();
    return lpEnding != nullptr ? lpEnding->End(aiSignal, aiStatus) : aiStatus;
}

int PlayerSignalEnding::End(int aiSignal, int aiStatus)
{
    cGate.Close();
    const uint64_t liuStart = Clock::MonotonicMicros();
    while (cReport.UnitsSent() < cGate.HandedOver() &&
           Clock::MonotonicMicros() - liuStart < LONGEST_SEND_WAIT_MICROS) {
        Clock::SleepMs(2);
    }
    return cReport.FinishBySignal(aiSignal, aiStatus);
}
