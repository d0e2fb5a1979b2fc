#include "host/LeakCheck.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAKCHECK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LEAKCHECK_ASAN 1
#endif

#if defined(LEAKCHECK_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

void LeakCheck::BeforeQuickExit()
{
#if defined(LEAKCHECK_ASAN)
    // Honours detect_leaks; runs once per process however often it is called.
    __lsan_do_leak_check();
#endif
}
