#include "media/monitor/MetricsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MetricsRegistryTest, RendersEachTypeInTheTextFormat)
{
    MetricsRegistry lRegistry;
    lRegistry.AddCounter("x_units_total", "Units").Add(3);
    lRegistry.AddCounter("x_dropped_total", "Dropped, by reason", {{"reason", "a"}}).Add(1);
    lRegistry.AddCounter("x_dropped_total", "ignored", {{"reason", "b"}});
    lRegistry.AddGauge("x_since_seconds", "Since").Set(1.5);
    lRegistry.AddCallback("x_sent_total", "Sent", MetricsRegistry::Type::COUNTER, {}, [] { return 7.0; });
    Histogram& lHistogram = lRegistry.AddHistogram("x_dev_seconds", "Deviation", {0.001, 0.01});
    for (double ldValue : {0.0005, 0.001, 0.005, 0.5}) {
        lHistogram.Observe(ldValue);
    }
    lRegistry.SetInfo("x_mode_info", "Mode", {{{"robustness", "B"}}});
    lRegistry.SetInfo("x_mode_info", "Mode", {{{"robustness", "A"}}, {{"robustness", "C"}}});

    EXPECT_EQ(lRegistry.Render(), "# HELP x_units_total Units\n"
                                  "# TYPE x_units_total counter\n"
                                  "x_units_total 3\n"
                                  "# HELP x_dropped_total Dropped, by reason\n"
                                  "# TYPE x_dropped_total counter\n"
                                  "x_dropped_total{reason=\"a\"} 1\n"
                                  "x_dropped_total{reason=\"b\"} 0\n"
                                  "# HELP x_since_seconds Since\n"
                                  "# TYPE x_since_seconds gauge\n"
                                  "x_since_seconds 1.5\n"
                                  "# HELP x_sent_total Sent\n"
                                  "# TYPE x_sent_total counter\n"
                                  "x_sent_total 7\n"
                                  "# HELP x_dev_seconds Deviation\n"
                                  "# TYPE x_dev_seconds histogram\n"
                                  "x_dev_seconds_bucket{le=\"0.001\"} 2\n"
                                  "x_dev_seconds_bucket{le=\"0.01\"} 3\n"
                                  "x_dev_seconds_bucket{le=\"+Inf\"} 4\n"
                                  "x_dev_seconds_sum 0.5065\n"
                                  "x_dev_seconds_count 4\n"
                                  "# HELP x_mode_info Mode\n"
                                  "# TYPE x_mode_info gauge\n"
                                  "x_mode_info{robustness=\"A\"} 1\n"
                                  "x_mode_info{robustness=\"C\"} 1\n");
}

TEST(MetricsRegistryTest, NumbersAndLabelsAreWrittenAsTheFormatReadsThem)
{
    struct Case {
        double mdValue;
        const char* mpszText;
    };
    const Case kCases[] = {
        {0, "0"},
        {400, "400"},
        {0.4001, "0.4001"},
        {1e-05, "1e-05"},
        {123456789012.0, "123456789012"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const Case& lCase : kCases) {
        EXPECT_EQ(MetricsRegistry::FormatNumber(lCase.mdValue), lCase.mpszText);
    }
    EXPECT_EQ(MetricsRegistry::EscapeLabel("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    MetricsRegistry lRegistry;
    lRegistry.SetInfo("x_info", "Line one\nline two", {{{"source", "dcp.udp.pft://any:9998 \"x\""}}});
    EXPECT_EQ(lRegistry.Render(), "# HELP x_info Line one\\nline two\n# TYPE x_info gauge\n"
                                  "x_info{source=\"dcp.udp.pft://any:9998 \\\"x\\\"\"} 1\n");
}

TEST(MetricsRegistryTest, HistogramBucketsHoldTheirBoundAndQuantilesFollowThem)
{
    Histogram lHistogram({0.1, 0.2, 0.4});
    EXPECT_EQ(lHistogram.Quantile(0.99), 0.0); // nothing observed
    for (int i = 0; i < 98; ++i) {
        lHistogram.Observe(0.1); // on the bound: in its bucket
    }
    lHistogram.Observe(0.3);
    lHistogram.Observe(9.0);
    const Histogram::Snapshot lSnapshot = lHistogram.Take();
    EXPECT_EQ(lSnapshot.mCumulative, (std::vector<uint64_t>{98, 98, 99, 100}));
    EXPECT_EQ(lHistogram.Quantile(0.5), 0.1);
    EXPECT_EQ(lHistogram.Quantile(0.99), 0.4);
    EXPECT_EQ(lHistogram.Quantile(1.0), 0.4); // beyond every bound: the last
}
