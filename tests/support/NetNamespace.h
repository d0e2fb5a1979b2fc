#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs test code in a child process inside a private network namespace of
// its own, with the loopback interface up: traffic there reaches nothing
// outside it (not even the host's name servers). Needs root; without it the
// result says why it was skipped.
struct NetNamespaceOptions {
    bool mEchoIgnored = false;   // net.ipv4.icmp_echo_ignore_all = 1 inside
    std::string mPingGroupRange; // net.ipv4.ping_group_range inside; empty keeps "1 0" (nobody)
    bool mDropNetRaw = false;    // the child loses CAP_NET_RAW (no raw sockets)
    std::vector<std::string> mExtraAddresses; // IPv4 addresses put on loopback as "lo:1", "lo:2", ...
};

struct NetNamespaceResult {
    bool mSkipped = false;
    std::string mSkipReason;
    int miExitCode = -1; // the body's answer, or 128 + signal number
    std::string mStdout;
    std::string mStderr;
    std::string mReport; // what the body wrote into its report
};

// Forks; the child enters the namespace and runs aBody, whose answer is its
// exit code. For test programs without other threads: the child continues
// with whatever the parent had.
NetNamespaceResult RunInNetNamespace(const NetNamespaceOptions& aOptions,
                                     const std::function<int(std::string& alReport)>& aBody);

// The child runs this test program again inside the namespace, with only
// the tests aFilter names (disabled ones included): a fresh process, for
// code with process-wide state of its own. Inner tests check
// InsideNetNamespace() and skip otherwise.
NetNamespaceResult RunTestInNetNamespace(const NetNamespaceOptions& aOptions, const std::string& aFilter);

// True in a test program started by RunTestInNetNamespace.
bool InsideNetNamespace();

// Sets a sysctl below /proc/sys/net (e.g. "ipv4/icmp_echo_ignore_all") in
// the caller's network namespace; false on failure.
bool SetNetSysctl(const char* apszName, const char* apszValue);
