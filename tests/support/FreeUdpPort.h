#pragma once

// A UDP port on 127.0.0.1 that was free a moment ago (the kernel's pick),
// or 0 when none could be had.
int FreeUdpPort();
