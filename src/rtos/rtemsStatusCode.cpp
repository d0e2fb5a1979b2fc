#include "rtos/rtemsStatusCode.h"

#include <atomic>

bool rtemsStatusCode::successful() const
{
    return std::atomic_ref<rtems_status_code>(const_cast<rtems_status_code&>(cLastStatus)).load(std::memory_order_relaxed) == RTEMS_SUCCESSFUL;
}

rtems_status_code rtemsStatusCode::Store(rtems_status_code aStatus)
{
    std::atomic_ref<rtems_status_code>(cLastStatus).store(aStatus, std::memory_order_relaxed);
    return aStatus;
}

rtems_interval rtemsStatusCode::MicrosecondsToTicks(uint32_t aiuMicroseconds)
{
    if (aiuMicroseconds >= 1 && aiuMicroseconds <= 999) {
        aiuMicroseconds = 1000;
    }
    return aiuMicroseconds / 1000;
}

rtems_name rtemsStatusCode::MakeName(const char* apText, char aNameText[5])
{
    for (int i = 0; i < 4; ++i) {
        aNameText[i] = ' ';
    }
    aNameText[4] = '\0';
    if (apText != nullptr) {
        for (int i = 0; i < 4 && apText[i] != '\0'; ++i) {
            aNameText[i] = apText[i];
        }
    }
    rtems_name lWord = 0;
    for (int i = 0; i < 4; ++i) {
        lWord = (lWord << 8) | static_cast<uint8_t>(aNameText[i]);
    }
    return lWord;
}
