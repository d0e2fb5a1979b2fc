#include "media/monitor/MetricsRegistry.h"

#include <charconv>
#include <cmath>

namespace {

std::string LabelText(const MetricsRegistry::Labels& aLabels, const std::string& aExtraName = "",
                      const std::string& aExtraValue = "")
{
    if (aLabels.empty() && aExtraName.empty()) {
        return "";
    }
    std::string lText = "{";
    bool lbFirst = true;
    for (const auto& [lName, lValue] : aLabels) {
        lText += (lbFirst ? "" : ",") + lName + "=\"" + MetricsRegistry::EscapeLabel(lValue) + "\"";
        lbFirst = false;
    }
    if (!aExtraName.empty()) {
        lText += (lbFirst ? "" : ",") + aExtraName + "=\"" + aExtraValue + "\"";
    }
    return lText + "}";
}

std::string EscapeHelp(const std::string& aHelp)
{
    std::string lOut;
    for (char lc : aHelp) {
        if (lc == '\\') {
            lOut += "\\\\";
        } else if (lc == '\n') {
            lOut += "\\n";
        } else {
            lOut += lc;
        }
    }
    return lOut;
}

const char* TypeWord(MetricsRegistry::Type aeType)
{
    switch (aeType) {
    case MetricsRegistry::Type::COUNTER:
        return "counter";
    case MetricsRegistry::Type::HISTOGRAM:
        return "histogram";
    case MetricsRegistry::Type::GAUGE:
        break;
    }
    return "gauge";
}

} // namespace

std::string MetricsRegistry::FormatNumber(double adValue)
{
    if (std::isnan(adValue)) {
        return "NaN";
    }
    if (std::isinf(adValue)) {
        return adValue > 0 ? "+Inf" : "-Inf";
    }
    char lszText[32];
    const auto lResult = std::to_chars(lszText, lszText + sizeof lszText, adValue);
    return std::string(lszText, lResult.ptr);
}

std::string MetricsRegistry::EscapeLabel(const std::string& aValue)
{
    std::string lOut;
    for (char lc : aValue) {
        if (lc == '\\') {
            lOut += "\\\\";
        } else if (lc == '"') {
            lOut += "\\\"";
        } else if (lc == '\n') {
            lOut += "\\n";
        } else {
            lOut += lc;
        }
    }
    return lOut;
}

MetricsRegistry::Family& MetricsRegistry::FamilyFor(const std::string& aName, const std::string& aHelp,
                                                    Type aeType)
{
    for (auto& lpFamily : cFamilies) {
        if (lpFamily->mName == aName) {
            return *lpFamily;
        }
    }
    cFamilies.push_back(std::make_unique<Family>(Family{aName, aHelp, aeType, {}}));
    return *cFamilies.back();
}

Counter& MetricsRegistry::AddCounter(const std::string& aName, const std::string& aHelp, const Labels& aLabels)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    Family& lFamily = FamilyFor(aName, aHelp, Type::COUNTER);
    lFamily.mSeries.push_back(Series{aLabels, std::make_unique<Counter>(), nullptr, nullptr, nullptr});
    return *lFamily.mSeries.back().mCounter;
}

Gauge& MetricsRegistry::AddGauge(const std::string& aName, const std::string& aHelp, const Labels& aLabels)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    Family& lFamily = FamilyFor(aName, aHelp, Type::GAUGE);
    lFamily.mSeries.push_back(Series{aLabels, nullptr, std::make_unique<Gauge>(), nullptr, nullptr});
    return *lFamily.mSeries.back().mGauge;
}

Histogram& MetricsRegistry::AddHistogram(const std::string& aName, const std::string& aHelp,
                                         std::vector<double> aBounds, const Labels& aLabels)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    Family& lFamily = FamilyFor(aName, aHelp, Type::HISTOGRAM);
    lFamily.mSeries.push_back(
        Series{aLabels, nullptr, nullptr, std::make_unique<Histogram>(std::move(aBounds)), nullptr});
    return *lFamily.mSeries.back().mHistogram;
}

void MetricsRegistry::AddCallback(const std::string& aName, const std::string& aHelp, Type aeType,
                                  const Labels& aLabels, std::function<double()> aValue)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    Family& lFamily = FamilyFor(aName, aHelp, aeType);
    lFamily.mSeries.push_back(Series{aLabels, nullptr, nullptr, nullptr, std::move(aValue)});
}

void MetricsRegistry::SetInfo(const std::string& aName, const std::string& aHelp, const std::vector<Labels>& aSeries)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    Family& lFamily = FamilyFor(aName, aHelp, Type::GAUGE);
    lFamily.mSeries.clear();
    for (const Labels& lLabels : aSeries) {
        lFamily.mSeries.push_back(Series{lLabels, nullptr, nullptr, nullptr, [] { return 1.0; }});
    }
}

std::string MetricsRegistry::Render() const
{
    std::lock_guard<std::mutex> lGuard(cLock);
    std::string lText;
    for (const auto& lpFamily : cFamilies) {
        const Family& lFamily = *lpFamily;
        lText += "# HELP " + lFamily.mName + " " + EscapeHelp(lFamily.mHelp) + "\n";
        lText += "# TYPE " + lFamily.mName + " " + TypeWord(lFamily.meType) + "\n";
        for (const Series& lSeries : lFamily.mSeries) {
            if (lSeries.mHistogram) {
                const Histogram::Snapshot lSnapshot = lSeries.mHistogram->Take();
                for (size_t i = 0; i < lSnapshot.mCumulative.size(); ++i) {
                    const std::string lBound =
                        i < lSnapshot.mBounds.size() ? FormatNumber(lSnapshot.mBounds[i]) : std::string("+Inf");
                    lText += lFamily.mName + "_bucket" + LabelText(lSeries.mLabels, "le", lBound) + " " +
                             std::to_string(lSnapshot.mCumulative[i]) + "\n";
                }
                lText += lFamily.mName + "_sum" + LabelText(lSeries.mLabels) + " " + FormatNumber(lSnapshot.mdSum) +
                         "\n";
                lText += lFamily.mName + "_count" + LabelText(lSeries.mLabels) + " " +
                         std::to_string(lSnapshot.mCumulative.back()) + "\n";
                continue;
            }
            std::string lValue;
            if (lSeries.mCounter) {
                lValue = std::to_string(lSeries.mCounter->Value());
            } else if (lSeries.mGauge) {
                lValue = FormatNumber(lSeries.mGauge->Value());
            } else {
                lValue = FormatNumber(lSeries.mCallback());
            }
            lText += lFamily.mName + LabelText(lSeries.mLabels) + " " + lValue + "\n";
        }
    }
    return lText;
}
