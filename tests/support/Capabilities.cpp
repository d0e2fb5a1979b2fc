#include "support/Capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

bool DropCapability(int aiCapability)
{
    __user_cap_header_struct lHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct lData[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &lHeader, lData) != 0) {
        return false;
    }
    const unsigned liWord = static_cast<unsigned>(aiCapability) / 32;
    const unsigned liBit = 1u << (aiCapability % 32);
    lData[liWord].effective &= ~liBit;
    lData[liWord].permitted &= ~liBit;
    return syscall(SYS_capset, &lHeader, lData) == 0;
}
