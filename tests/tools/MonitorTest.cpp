// mdiinfo --serve as a network operations centre uses it: Prometheus
// scrapes it, a browser shows its status page, alarms go to standard error.

#include "ToolTestHelpers.h"

#include "support/HttpGet.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

using namespace tooltest;

namespace {

bool HasProgram(const char* apszName)
{
    return std::system((std::string("command -v ") + apszName + " >/dev/null 2>&1").c_str()) == 0;
}

// The port mdiinfo names in its "serving" line, 0 until it has.
int ServedPort(PlayerProcess& aProcess, int aiTimeoutMs = kTimeoutMs)
{
    int liPort = 0;
    WaitFor(
        [&] {
            aProcess.Running();
            std::smatch lMatch;
            static const std::regex kServing("serving http://127\\.0\\.0\\.1:([0-9]+)/");
            if (std::regex_search(aProcess.Errors(), lMatch, kServing)) {
                liPort = std::stoi(lMatch[1]);
            }
            return liPort != 0;
        },
        std::chrono::milliseconds(aiTimeoutMs));
    return liPort;
}

nlohmann::json StatusOf(int aiPort)
{
    const HttpAnswer lAnswer = HttpGet(aiPort, "/status.json");
    return lAnswer.miStatus == 200 ? nlohmann::json::parse(lAnswer.mBody, nullptr, false) : nlohmann::json();
}

long long UnitsOf(int aiPort)
{
    const nlohmann::json lStatus = StatusOf(aiPort);
    return lStatus.is_object() ? lStatus["units"].get<long long>() : -1;
}

// A live feed watched by mdiinfo --serve, fed by dcpcopy --pace.
struct WatchedFeed {
    PlayerProcess mInfo;
    PlayerProcess mCopy;
    int miHttpPort = 0;

    bool Start(int aiUnits, const std::vector<std::string>& aExtra = {})
    {
        if (RunProgram("mdigen", {"gen.mdi", "-n", std::to_string(aiUnits)}).miStatus != 0) {
            return false;
        }
        const int liPort = FreeUdpPort();
        std::vector<std::string> lArguments = {"-s", "--serve", "127.0.0.1:0"};
        lArguments.insert(lArguments.end(), aExtra.begin(), aExtra.end());
        lArguments.push_back("dcp.udp.pft://127.0.0.1:" + std::to_string(liPort));
        if (!mInfo.Start(Program("mdiinfo"), lArguments)) {
            return false;
        }
        miHttpPort = ServedPort(mInfo);
        return miHttpPort != 0 &&
               mCopy.Start(Program("dcpcopy"), {"--pace", "gen.mdi", "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort)});
    }
};

} // namespace

// The three documents of a watched feed, and the counts in them: those
// the feed sent; /metrics passes Prometheus's linter.
TEST(MonitorTest, LiveFeedIsServedAsMetricsStatusAndPage)
{
    TempDir lDir;
    WatchedFeed lFeed;
    ASSERT_TRUE(lFeed.Start(6)) << lFeed.mInfo.Errors();
    EXPECT_EQ(StatusOf(lFeed.miHttpPort)["state"], "never_received");
    ASSERT_EQ(lFeed.mCopy.Wait(kTimeoutMs), 0) << lFeed.mCopy.Errors();
    ASSERT_TRUE(WaitFor([&] { return UnitsOf(lFeed.miHttpPort) == 6; }, std::chrono::milliseconds(kTimeoutMs)));

    const nlohmann::json lStatus = StatusOf(lFeed.miHttpPort);
    EXPECT_EQ(lStatus["superframes"], 2);
    EXPECT_EQ(lStatus["units_lost"], 0);
    EXPECT_EQ(lStatus["kind"], "live");
    EXPECT_TRUE(lStatus["mode"].is_string());
    EXPECT_GT(lStatus["mean_period_ms"].get<double>(), 350.0);

    const HttpAnswer lMetrics = HttpGet(lFeed.miHttpPort, "/metrics");
    ASSERT_EQ(lMetrics.miStatus, 200);
    EXPECT_NE(lMetrics.mBody.find("\nmdiinfo_units_received_total 6\n"), std::string::npos) << lMetrics.mBody;
    EXPECT_NE(lMetrics.mBody.find("\nmdiinfo_superframes_total 2\n"), std::string::npos);
    EXPECT_NE(lMetrics.mBody.find("\nmdiinfo_grid_deviation_seconds_count 5\n"), std::string::npos);
    EXPECT_NE(lMetrics.mBody.find("mdiinfo_drm_mode_info{"), std::string::npos);
    EXPECT_NE(lMetrics.mBody.find("mdiinfo_service_info{"), std::string::npos);
    // The multiplex's own checks, as the summary counts them.
    for (const char* lpszCheck : {"af", "pft_header", "fac", "sdc", "audio", "packet"}) {
        EXPECT_NE(lMetrics.mBody.find("\nmdiinfo_crc_failures_total{check=\"" + std::string(lpszCheck) + "\"} 0\n"),
                  std::string::npos)
            << lpszCheck;
        EXPECT_EQ(lStatus["crc_failures"][lpszCheck], 0) << lpszCheck;
    }
    if (HasProgram("promtool")) {
        std::ofstream("metrics.txt") << lMetrics.mBody;
        EXPECT_EQ(std::system("promtool check metrics < metrics.txt > lint.txt 2>&1"), 0) << lDir.ReadFile("lint.txt");
    }
    const HttpAnswer lPage = HttpGet(lFeed.miHttpPort, "/");
    EXPECT_EQ(lPage.miStatus, 200);
    EXPECT_NE(lPage.mHeaders.find("text/html"), std::string::npos);
    EXPECT_NE(lPage.mBody.find("status.json"), std::string::npos);
    // Nothing from elsewhere: no address of another host in the page.
    EXPECT_EQ(lPage.mBody.find("http://"), std::string::npos);
    EXPECT_EQ(lPage.mBody.find("https://"), std::string::npos);

    lFeed.mInfo.Signal(SIGTERM);
    EXPECT_EQ(lFeed.mInfo.Wait(kTimeoutMs), 0) << lFeed.mInfo.Errors();
    EXPECT_EQ(SummaryValue(lFeed.mInfo.Output(), "units"), 6);
}

// A recording is read at once; its final figures stay up until a signal.
TEST(MonitorTest, RecordingStaysServedWithItsFinalFiguresUntilASignal)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"rec.mdi", "-n", "9"}).miStatus, 0);
    PlayerProcess lInfo;
    ASSERT_TRUE(lInfo.Start(Program("mdiinfo"), {"-s", "--serve", ":0", "rec.mdi"}));
    const int liPort = ServedPort(lInfo);
    ASSERT_NE(liPort, 0) << lInfo.Errors();
    ASSERT_TRUE(lInfo.WaitForOutput("Summary", kTimeoutMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(lInfo.Running());
    const nlohmann::json lStatus = StatusOf(liPort);
    EXPECT_EQ(lStatus["state"], "ended");
    EXPECT_EQ(lStatus["units"], 9);
    EXPECT_EQ(lStatus["superframes"], 3);
    lInfo.Signal(SIGINT);
    EXPECT_EQ(lInfo.Wait(kTimeoutMs), 0);
    EXPECT_EQ(HttpGet(liPort, "/status.json").miStatus, -1);
}

TEST(MonitorTest, WrongServeAddressesAreUsageErrors)
{
    TempDir lDir;
    struct Case {
        const char* mpszAddress;
        const char* mpszMessage;
    };
    const Case kCases[] = {
        {"127.0.0.1", "has no port"},
        {"127.0.0.1:70000", "above 65535"},
        {"127.0.0.1:x", "no number"},
        {"::1:9100", "in brackets"},
        {"[::1", "no [ADDRESS]:PORT"},
    };
    for (const Case& lCase : kCases) {
        const ProgramRun lRun = RunProgram("mdiinfo", {"--serve", lCase.mpszAddress, "rec.mdi"});
        EXPECT_EQ(lRun.miStatus, 2) << lCase.mpszAddress;
        EXPECT_NE(lRun.mErrors.find(lCase.mpszMessage), std::string::npos) << lRun.mErrors;
    }
    // A port in use: a run-time failure with the reason.
    PlayerProcess lFirst;
    ASSERT_TRUE(lFirst.Start(Program("mdiinfo"), {"--serve", ":0", "dcp.udp.pft://127.0.0.1:" + std::to_string(FreeUdpPort())}));
    const int liPort = ServedPort(lFirst);
    ASSERT_NE(liPort, 0);
    const ProgramRun lSecond =
        RunProgram("mdiinfo", {"--serve", "127.0.0.1:" + std::to_string(liPort), "dcp.udp.pft://127.0.0.1:" + std::to_string(FreeUdpPort())});
    EXPECT_EQ(lSecond.miStatus, 1);
    EXPECT_NE(lSecond.mErrors.find("cannot listen on 127.0.0.1:" + std::to_string(liPort)), std::string::npos)
        << lSecond.mErrors;
}

// The silence alarm: raised while nothing comes, cleared by the first
// unit, one line each; both in the documents too.
TEST(MonitorTest, SilenceAlarmIsRaisedAndClearedWithOneLineEach)
{
    TempDir lDir;
    WatchedFeed lFeed;
    // The feed starts at once; hold it back by starting the watcher first.
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "3"}).miStatus, 0);
    const int liPort = FreeUdpPort();
    PlayerProcess& lInfo = lFeed.mInfo;
    ASSERT_TRUE(lInfo.Start(Program("mdiinfo"), {"-s", "--serve", ":0", "--alarm-silence", "1",
                                                 "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort)}));
    const int liHttp = ServedPort(lInfo);
    ASSERT_NE(liHttp, 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            lInfo.Running();
            return lInfo.Errors().find("alarm raised: silence") != std::string::npos;
        },
        std::chrono::milliseconds(kTimeoutMs)));
    EXPECT_NE(lInfo.Errors().find("mdiinfo: alarm raised: silence: no unit yet after "), std::string::npos)
        << lInfo.Errors();
    EXPECT_NE(HttpGet(liHttp, "/metrics").mBody.find("\nmdiinfo_alarm{alarm=\"silence\"} 1\n"), std::string::npos);
    EXPECT_EQ(StatusOf(liHttp)["alarms"][0]["raised"], true);

    ASSERT_EQ(RunProgram("dcpcopy", {"--pace", "gen.mdi", "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort)}).miStatus, 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            lInfo.Running();
            return lInfo.Errors().find("alarm cleared: silence") != std::string::npos;
        },
        std::chrono::milliseconds(kTimeoutMs)));
    EXPECT_EQ(StatusOf(liHttp)["alarms"][0]["raised"], false);
    // After the feed stops, it is raised again: once.
    ASSERT_TRUE(WaitFor(
        [&] {
            lInfo.Running();
            return std::regex_search(lInfo.Errors(), std::regex("cleared: silence\n(.|\n)*raised: silence: no unit for"));
        },
        std::chrono::milliseconds(kTimeoutMs)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lInfo.Signal(SIGTERM);
    EXPECT_EQ(lInfo.Wait(kTimeoutMs), 0);
    const std::string& lErrors = lInfo.Errors();
    size_t liRaised = 0;
    for (size_t liAt = lErrors.find("alarm raised"); liAt != std::string::npos; liAt = lErrors.find("alarm raised", liAt + 1)) {
        ++liRaised;
    }
    EXPECT_EQ(liRaised, 2u) << lErrors;
}

// A real Prometheus server on loopback scrapes the monitor and answers a
// query for the units counter with the count the feed sent.
TEST(MonitorTest, PrometheusScrapesTheUnitsTheFeedSent)
{
    if (!HasProgram("prometheus")) {
        GTEST_SKIP() << "prometheus is not installed (Debian package prometheus)";
    }
    TempDir lDir;
    WatchedFeed lFeed;
    ASSERT_TRUE(lFeed.Start(5)) << lFeed.mInfo.Errors();
    const int liPrometheusPort = FreeTcpPort();
    ASSERT_NE(liPrometheusPort, 0);
    std::ofstream("prometheus.yml") << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                       "scrape_configs:\n  - job_name: mdiinfo\n    static_configs:\n"
                                       "      - targets: ['127.0.0.1:"
                                    << lFeed.miHttpPort << "']\n        labels:\n          site: test\n";
    PlayerProcess lPrometheus;
    ASSERT_TRUE(lPrometheus.Start("/usr/bin/prometheus",
                                  {"--config.file=" + lDir.File("prometheus.yml"), "--storage.tsdb.path=" + lDir.File("data"),
                                   "--web.listen-address=127.0.0.1:" + std::to_string(liPrometheusPort),
                                   "--log.level=warn"}));
    ASSERT_EQ(lFeed.mCopy.Wait(kTimeoutMs), 0);
    std::string lLast;
    const bool lbAnswered = WaitFor(
        [&] {
            lPrometheus.Running();
            const HttpAnswer lAnswer =
                HttpGet(liPrometheusPort, "/api/v1/query?query=mdiinfo_units_received_total%7Bsite%3D%22test%22%7D");
            lLast = lAnswer.mBody;
            const nlohmann::json lJson = nlohmann::json::parse(lAnswer.mBody, nullptr, false);
            return lJson.is_object() && lJson.value("status", "") == "success" &&
                   !lJson["data"]["result"].empty() && lJson["data"]["result"][0]["value"][1] == "5";
        },
        std::chrono::milliseconds(60000));
    EXPECT_TRUE(lbAnswered) << lLast << "\n" << lPrometheus.Errors();
    // And Prometheus saw the target up, its scrapes all parsed.
    const HttpAnswer lUp = HttpGet(liPrometheusPort, "/api/v1/query?query=up%7Bjob%3D%22mdiinfo%22%7D");
    EXPECT_NE(lUp.mBody.find("\"1\"]"), std::string::npos) << lUp.mBody;
    lPrometheus.Signal(SIGTERM);
    lPrometheus.Wait(kTimeoutMs);
}

// Headless Chromium loads the status page of a running monitor twice; the
// live count it shows grows, with no reload (the page's script does it).
TEST(MonitorTest, StatusPageInABrowserShowsTheCountGrowing)
{
    if (!HasProgram("/usr/bin/chromium")) {
        GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    }
    TempDir lDir;
    WatchedFeed lFeed;
    // Long enough that the feed still runs after two slow browser starts on
    // a loaded machine; the test ends it.
    ASSERT_TRUE(lFeed.Start(300)) << lFeed.mInfo.Errors();
    auto lDump = [&](const std::string& aProfile) {
        std::vector<std::string> lArguments = {"--headless", "--disable-gpu", "--no-first-run",
                                               "--disable-background-networking", "--disable-component-update",
                                               "--disable-sync", "--user-data-dir=" + lDir.File(aProfile),
                                               "--virtual-time-budget=3000", "--dump-dom"};
        if (geteuid() == 0) {
            lArguments.push_back("--no-sandbox");
        }
        lArguments.push_back("http://127.0.0.1:" + std::to_string(lFeed.miHttpPort) + "/");
        PlayerProcess lBrowser;
        if (!lBrowser.Start("/usr/bin/chromium", lArguments)) {
            return -1LL;
        }
        lBrowser.CloseInput();
        lBrowser.Wait(60000);
        std::smatch lMatch;
        if (!std::regex_search(lBrowser.Output(), lMatch, std::regex("<span id=\"units\" class=\"big\">([0-9]+)</span>"))) {
            ADD_FAILURE() << "no count in the page: " << lBrowser.Output().substr(0, 2000) << lBrowser.Errors();
            return -1LL;
        }
        return std::stoll(lMatch[1]);
    };
    ASSERT_TRUE(WaitFor([&] { return UnitsOf(lFeed.miHttpPort) >= 2; }, std::chrono::milliseconds(kTimeoutMs)));
    const long long liFirst = lDump("profile1");
    const long long liServedThen = UnitsOf(lFeed.miHttpPort);
    ASSERT_TRUE(WaitFor([&] { return UnitsOf(lFeed.miHttpPort) >= liServedThen + 3; },
                        std::chrono::milliseconds(kTimeoutMs)));
    const long long liSecond = lDump("profile2");
    EXPECT_GE(liFirst, 2);
    EXPECT_GT(liSecond, liFirst);
    lFeed.mCopy.Signal(SIGTERM);
}

// Under systemd (JOURNAL_STREAM naming its standard error) a failure's line
// carries the error priority; elsewhere it is as it always was.
TEST(MonitorTest, FailuresCarryTheErrorPriorityForTheJournal)
{
    TempDir lDir;
    // The stream's device and inode are known once it is open: a script
    // opens it, names it and runs the program on it.
    std::ofstream("journal.sh") << "exec 2>err.txt\nJOURNAL_STREAM=$(stat -L -c %d:%i err.txt) exec \"$1\" missing.mdi\n";
    std::ofstream("plain.sh") << "exec 2>err.txt\nJOURNAL_STREAM=1:1 exec \"$1\" missing.mdi\n";
    EXPECT_NE(std::system(("sh journal.sh '" + Program("mdiinfo") + "'").c_str()), 0);
    EXPECT_EQ(lDir.ReadFile("err.txt").rfind("<3>mdiinfo: ", 0), 0u) << lDir.ReadFile("err.txt");
    EXPECT_NE(std::system(("sh plain.sh '" + Program("mdiinfo") + "'").c_str()), 0);
    EXPECT_EQ(lDir.ReadFile("err.txt").rfind("mdiinfo: ", 0), 0u) << lDir.ReadFile("err.txt");
}
