#pragma once

// How far a sender's arrivals lie from the 400 ms grid, and the table row that shows it.

#include <cstddef>
#include <vector>

namespace playoutbench {

constexpr double kPeriodMs = 400.0;
constexpr long kPeriodNs = 400000000L;

struct Figures {
    size_t miuUnits = 0;
    double mdP50 = 0, mdP99 = 0, mdMax = 0;
    double mdPeriodP99 = 0;
    double mdDrift = 0;
    double mdRobustDrift = 0;
    double mdCpuPercent = -1; // < 0: not measured
};

double Percentile(std::vector<double> aValues, double adFraction);
// Arrival times in ms; the first one is left out (the player sends its first
// unit before its first pause, the grid starts with the second).
Figures Analyse(const std::vector<double>& aArrivals, bool abVerbose, const char* apszName);
void PrintRow(const char* apszName, const Figures& aFigures);

} // namespace playoutbench
