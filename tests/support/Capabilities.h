#pragma once

// Takes a capability out of the calling thread's effective and permitted
// sets, so a test runs as an unprivileged process would; threads made
// afterwards inherit that. Answers false when the host refuses.
bool DropCapability(int aiCapability);
