#include "player/PlayerProgram.h"
#include "support/PlayerProcess.h"
#include "support/LoopbackDatagrams.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Many outputs through the program: the RTOS tables grow with them, and
// every output still gets every unit.
namespace {

using playertest::kPlayer;
using playertest::kSettingsName;
using playertest::kTimeoutMs;

void WriteSettings(const TempDir& aDir, const std::string& aAddress, int aiPort)
{
    std::ofstream(aDir.File(kSettingsName), std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=" << aAddress << "\nDrmOutputPort=" << aiPort << "\n";
}

 
// A socket on a loopback port that keeps the frame counter ("dlfc" item)
// of every datagram one output sends; the units are small enough for one
// datagram each, with PFT or without.
class CounterReader {
public:
    int Port() const { return cSocket.Port(); }

    // What has arrived; the datagrams wait in the socket until then.
    std::vector<uint32_t> Counters()
    {
        std::vector<uint32_t> lCounters;
        std::vector<uint8_t> lBuffer;
        while (cSocket.Receive(lBuffer, 0)) {
            const ptrdiff_t liSize = ptrdiff_t(lBuffer.size());
            const uint8_t* lpBegin = lBuffer.data();
            const uint8_t* lpEnd = lpBegin + liSize;
            static const uint8_t kTag[] = {'d', 'l', 'f', 'c', 0, 0, 0, 32};
            const uint8_t* lpAt = std::search(lpBegin, lpEnd, std::begin(kTag), std::end(kTag));
            if (lpEnd - lpAt >= 12) {
                lCounters.push_back(static_cast<uint32_t>(lpAt[8] << 24 | lpAt[9] << 16 | lpAt[10] << 8 | lpAt[11]));
            }
        }
        return lCounters;
    }

private:
    LoopbackDatagrams cSocket;
};

class PlayerManyOutputsTest : public ::testing::Test {
protected:
    TempDir cDir;
};

} // namespace

 
// A hundred outputs, with PFT and without: each gets every unit once, in
// order, and the summary counts every unit of each.
TEST_F(PlayerManyOutputsTest, AHundredOutputsEachGetEveryUnit)
{
    constexpr size_t kOutputs = 100;
    std::vector<std::unique_ptr<CounterReader>> lReaders;
    std::vector<std::string> lArguments = {"--loops", "1", "-q", "-j", "summary.json"};
    for (size_t i = 0; i < kOutputs; ++i) {
        lReaders.push_back(std::make_unique<CounterReader>());
        ASSERT_GT(lReaders.back()->Port(), 0);
        if (i == 0) {
            WriteSettings(cDir, "127.0.0.1", lReaders.back()->Port());
            continue;
        }
        lArguments.push_back("--output");
        lArguments.push_back(std::string(i % 2 == 0 ? "dcp.udp.pft" : "dcp.udp") + "://127.0.0.1:" +
                             std::to_string(lReaders.back()->Port()));
    }
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(6, 0, 30)));
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, lArguments));
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
    // The player numbers the units it sends from 0.
    const std::vector<uint32_t> lExpected = {0, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < kOutputs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lReaders[i]->Counters(), lExpected);
    }
    const nlohmann::json lJson = nlohmann::json::parse(cDir.ReadFile("summary.json"));
    ASSERT_EQ(lJson["outputs"].size(), kOutputs);
    for (const nlohmann::json& lOutput : lJson["outputs"]) {
        EXPECT_EQ(lOutput["units_sent"], 6) << lOutput.dump();
        EXPECT_EQ(lOutput["failed_sends"], 0) << lOutput.dump();
    }
    EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
}
