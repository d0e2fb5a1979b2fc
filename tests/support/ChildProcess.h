#pragma once

#include <functional>

// Runs aBody in a forked child process, for a case that changes something
// process-wide (scheduling mode, limits, capabilities). Answers the child's
// exit status: what aBody returned, or 128 + the signal that ended it.
int RunInChild(const std::function<int()>& aBody);
