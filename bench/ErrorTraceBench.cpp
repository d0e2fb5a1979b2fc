// The cost of the error trace when something writes to it at a high rate,
// as a check failing on every datagram of a flood would: one text again and
// again, two texts taking turns, and texts that all differ. Prints the time
// per call and the size the file reached.
//
//   bench_ErrorTraceBench [--calls N]
//
// Goal: a repeated line costs well under 500 ns a call (5% of a core at
// 100000 calls a second), and the file stays small.

#include "drmutil/ErrorTrace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

long FileSize(const char* apszName)
{
    struct stat lInfo {};
    return stat(apszName, &lInfo) == 0 ? long(lInfo.st_size) : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    long llCalls = 1000000;
    if (argc == 3 && std::strcmp(argv[1], "--calls") == 0) {
        llCalls = std::atol(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--calls N]\n", argv[0]);
        return 2;
    }
    char lszDir[] = "/tmp/dcptracebench.XXXXXX";
    if (mkdtemp(lszDir) == nullptr || chdir(lszDir) != 0) {
        std::perror("temporary directory");
        return 1;
    }
    struct Case {
        const char* mName;
        int miTexts; // 0: every call its own text
    } kCases[] = {{"one text repeated", 1}, {"two texts in turn", 2}, {"every text new", 0}};
    std::printf("%ld calls of ReportAssertion each\n", llCalls);
    std::printf("%-20s %12s %14s\n", "case", "ns per call", "file bytes");
    for (const Case& lCase : kCases) {
        std::remove("ERR_SYS.tra");
        std::remove("ERR_SYS.tra.1");
        const long llCount = lCase.miTexts == 0 ? llCalls / 10 : llCalls;
        const auto lStart = std::chrono::steady_clock::now();
        for (long i = 0; i < llCount; ++i) {
            if (lCase.miTexts == 0) {
                const std::string lText = "0 /* " + std::to_string(i) + " */";
                ReportAssertion(lText.c_str(), "PFTLayer.cpp", 123);
            } else {
                ReportAssertion("0", "PFTLayer.cpp", 123 + int(i % lCase.miTexts));
            }
        }
        const double ldNs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - lStart).count() /
            double(llCount);
        FlushErrorTrace();
        std::printf("%-20s %12.0f %14ld\n", lCase.mName, ldNs, FileSize("ERR_SYS.tra") + FileSize("ERR_SYS.tra.1"));
    }
    (void)!chdir("/");
    std::error_code lError;
    std::filesystem::remove_all(lszDir, lError);
    return 0;
}
