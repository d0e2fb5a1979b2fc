#pragma once

// The programs end through quick_exit, so that no static destructor runs under
// a thread that is still working; that also skips the leak check a
// sanitizer build makes at exit. Ends that way call this first.
class LeakCheck {
public:
    // In an AddressSanitizer build, checks for leaks now, as at a normal
    // exit (a leak ends the process with the sanitizer's status). Does
    // nothing in other builds.
    static void BeforeQuickExit();
};
