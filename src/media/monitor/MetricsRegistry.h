#pragma once

#include "media/monitor/Counter.h"
#include "media/monitor/Gauge.h"
#include "media/monitor/Histogram.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The metrics of one program and their rendering in the Prometheus text
// exposition format (version 0.0.4). Metrics are made once and then updated
// through their own lock-free objects; the registry's lock guards only its
// lists (making metrics, replacing info series, rendering), so whoever
// updates a metric never waits for a scrape.
class MetricsRegistry {
public:
    using Labels = std::vector<std::pair<std::string, std::string>>;
    enum class Type { COUNTER, GAUGE, HISTOGRAM };

    // The same name with other labels adds a series to the family; the
    // help and type of its first series hold. References stay valid for the
    // registry's life.
    Counter& AddCounter(const std::string& aName, const std::string& aHelp, const Labels& aLabels = {});
    Gauge& AddGauge(const std::string& aName, const std::string& aHelp, const Labels& aLabels = {});
    Histogram& AddHistogram(const std::string& aName, const std::string& aHelp, std::vector<double> aBounds,
                            const Labels& aLabels = {});
    // A value read when rendered (a count another object keeps). Runs
    // under the registry's lock, on the scraping thread.
    void AddCallback(const std::string& aName, const std::string& aHelp, Type aeType, const Labels& aLabels,
                     std::function<double()> aValue);
    // An info family: one series of value 1 per label set, all replaced at
    // once (the DRM mode that changed, the services seen).
    void SetInfo(const std::string& aName, const std::string& aHelp, const std::vector<Labels>& aSeries);

    std::string Render() const;

    static constexpr const char* CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";
    // A number as the format writes it: "+Inf", "NaN", the shortest
    // decimal that reads back the same.
    static std::string FormatNumber(double adValue);
    static std::string EscapeLabel(const std::string& aValue);

private:
    struct Series {
        Labels mLabels;
        std::unique_ptr<Counter> mCounter;
        std::unique_ptr<Gauge> mGauge;
        std::unique_ptr<Histogram> mHistogram;
        std::function<double()> mCallback;
    };
    struct Family {
        std::string mName;
        std::string mHelp;
        Type meType;
        std::vector<Series> mSeries;
    };
    Family& FamilyFor(const std::string& aName, const std::string& aHelp, Type aeType);

    mutable std::mutex cLock;
    std::vector<std::unique_ptr<Family>> cFamilies;
};
