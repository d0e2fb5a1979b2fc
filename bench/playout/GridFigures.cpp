#include "playout/GridFigures.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
namespace playoutbench {

double Percentile(std::vector<double> aValues, double adFraction)
{
    if (aValues.empty()) {
        return 0;
    }
    std::sort(aValues.begin(), aValues.end());
    size_t liuIndex = static_cast<size_t>(std::ceil(adFraction * static_cast<double>(aValues.size())));
    liuIndex = liuIndex == 0 ? 0 : liuIndex - 1;
    return aValues[std::min(liuIndex, aValues.size() - 1)];
}

Figures Analyse(const std::vector<double>& aArrivals, bool abVerbose, const char* apszName)
{
    Figures lFigures;
    if (aArrivals.size() < 12) {
        return lFigures;
    }
    std::vector<double> lOffsets;
    const double ldFirst = aArrivals[1];
    for (size_t k = 1; k < aArrivals.size(); ++k) {
        lOffsets.push_back(aArrivals[k] - ldFirst - kPeriodMs * static_cast<double>(k - 1));
    }
    const double ldCount = static_cast<double>(lOffsets.size());
    double ldSumX = 0, ldSumY = 0, ldSumXX = 0, ldSumXY = 0;
    for (size_t k = 0; k < lOffsets.size(); ++k) {
        double ldX = static_cast<double>(k);
        ldSumX += ldX;
        ldSumY += lOffsets[k];
        ldSumXX += ldX * ldX;
        ldSumXY += ldX * lOffsets[k];
    }
    const double ldSlope = (ldCount * ldSumXY - ldSumX * ldSumY) / (ldCount * ldSumXX - ldSumX * ldSumX);
    const double ldIntercept = (ldSumY - ldSlope * ldSumX) / ldCount;
    std::vector<double> lResiduals;
    std::vector<double> lPeriods;
    for (size_t k = 0; k < lOffsets.size(); ++k) {
        double ldResidual = std::fabs(lOffsets[k] - (ldIntercept + ldSlope * static_cast<double>(k)));
        lResiduals.push_back(ldResidual);
        lFigures.mdMax = std::max(lFigures.mdMax, ldResidual);
        if (k > 0) {
            lPeriods.push_back(std::fabs(lOffsets[k] - lOffsets[k - 1]));
        }
        if (abVerbose) {
            std::printf("%s unit %4zu offset %+9.4f ms residual %8.4f ms\n", apszName, k + 1, lOffsets[k],
                        ldResidual);
        }
    }
    lFigures.miuUnits = aArrivals.size();
    lFigures.mdP50 = Percentile(lResiduals, 0.50);
    lFigures.mdP99 = Percentile(lResiduals, 0.99);
    lFigures.mdPeriodP99 = Percentile(lPeriods, 0.99);
    lFigures.mdDrift = ldSlope * 1000.0;
    // The median of the pairwise slopes (Theil-Sen): a few late units move
    // it far less than the least squares line, so it shows the grid's own
    // rate where the jitter has outliers.
    std::vector<double> lSlopes;
    for (size_t i = 0; i < lOffsets.size(); ++i) {
        for (size_t j = i + 1; j < lOffsets.size(); ++j) {
            lSlopes.push_back((lOffsets[j] - lOffsets[i]) / static_cast<double>(j - i));
        }
    }
    lFigures.mdRobustDrift = Percentile(lSlopes, 0.50) * 1000.0;
    return lFigures;
}

void PrintRow(const char* apszName, const Figures& aFigures)
{
    char lszCpu[32] = "-";
    if (aFigures.mdCpuPercent >= 0) {
        std::snprintf(lszCpu, sizeof lszCpu, "%.3f", aFigures.mdCpuPercent);
    }
    std::printf("  %-24s %6zu %8.4f %8.4f %8.4f %10.4f %+11.4f %+10.4f %9s\n", apszName, aFigures.miuUnits,
                aFigures.mdP50, aFigures.mdP99, aFigures.mdMax, aFigures.mdPeriodP99, aFigures.mdDrift,
                aFigures.mdRobustDrift, lszCpu);
}

} // namespace playoutbench
