#include "support/FreeUdpPort.h"
#include "support/PlayerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The example programs of this build, or those of another build given by
// EMBEDDING_EXAMPLES_BIN (the ones built against the installed package).
std::string Example(const std::string& aName)
{
    const char* lpszDir = std::getenv("EMBEDDING_EXAMPLES_BIN");
    return std::string(lpszDir != nullptr && *lpszDir != 0 ? lpszDir : TEST_BIN_DIR) + "/" + aName;
}

constexpr int kTimeoutMs = 30000;

struct Finished {
    int miStatus = -1;
    std::string mOutput;
    std::string mErrors;
};

Finished RunToEnd(PlayerProcess& aProcess, const std::string& aName)
{
    Finished lRun;
    lRun.miStatus = aProcess.Wait(kTimeoutMs);
    lRun.mOutput = aProcess.Output();
    lRun.mErrors = aProcess.Errors();
    EXPECT_FALSE(aProcess.SanitizerReported()) << aName << ": " << lRun.mErrors;
    return lRun;
}

Finished RunProgram(const std::string& aName, const std::vector<std::string>& aArguments)
{
    PlayerProcess lProcess;
    if (!lProcess.Start(Example(aName), aArguments)) {
        return {};
    }
    lProcess.CloseInput();
    return RunToEnd(lProcess, aName);
}

// The frame counters and texts of the receiver's unit lines, "dlfc N: B
// bytes, stream 0 'TEXT'", as "N TEXT".
std::vector<std::string> UnitsSeen(const std::string& aOutput)
{
    std::vector<std::string> lUnits;
    std::regex lPattern("^dlfc ([0-9]+): [0-9]+ bytes, stream 0 '([^']*)'$");
    std::istringstream lStream(aOutput);
    std::string lLine;
    while (std::getline(lStream, lLine)) {
        std::smatch lMatch;
        if (std::regex_match(lLine, lMatch, lPattern)) {
            lUnits.push_back(lMatch[1].str() + " " + lMatch[2].str());
        }
    }
    return lUnits;
}

std::vector<std::string> UnitsSent(unsigned auFirst, unsigned auCount)
{
    std::vector<std::string> lUnits;
    for (unsigned i = auFirst; i < auFirst + auCount; ++i) {
        lUnits.push_back(std::to_string(i) + " unit " + std::to_string(i));
    }
    return lUnits;
}

} // namespace

// The two programs of docs/embedding.md, one sending and one receiving on
// loopback: every unit arrives once, in order, with its content.
TEST(EmbeddingExamplesTest, SenderAndReceiverTalkOnLoopback)
{
    struct Case {
        const char* name;
        const char* sender; // scheme, then the port and these options are added
        const char* options;
        const char* receiver;
    };
    const unsigned kUnits = 12;
    for (const Case& lCase : {Case{"PFT fragments", "dcp.udp.pft://", "", "dcp.udp.pft://"},
                              Case{"with FEC", "dcp.udp.pft://", "?fec=1", "dcp.udp.pft://"},
                              Case{"bare AF packets", "dcp.udp://", "", "dcp.udp://"}}) {
        SCOPED_TRACE(lCase.name);
        TempDir lDir;
        const std::string lPort = std::to_string(FreeUdpPort());
        PlayerProcess lReceiver;
        ASSERT_TRUE(lReceiver.Start(Example("unit_receiver"),
                                    {std::string(lCase.receiver) + "127.0.0.1:" + lPort, std::to_string(kUnits)}));
        ASSERT_TRUE(lReceiver.WaitForOutput("listening on", kTimeoutMs)) << lReceiver.Errors();

        Finished lSender = RunProgram("unit_sender", {std::string(lCase.sender) + "127.0.0.1:" + lPort + lCase.options,
                                            std::to_string(kUnits), "20"});
        EXPECT_EQ(lSender.miStatus, 0) << lSender.mErrors;
        EXPECT_NE(lSender.mOutput.find("sent 12 units"), std::string::npos) << lSender.mOutput;

        Finished lReceived = RunToEnd(lReceiver, "unit_receiver");
        EXPECT_EQ(lReceived.miStatus, 0) << lReceived.mOutput << lReceived.mErrors;
        EXPECT_EQ(UnitsSeen(lReceived.mOutput), UnitsSent(0, kUnits)) << lReceived.mOutput;
        EXPECT_NE(lReceived.mOutput.find("received 12 of 12 units"), std::string::npos) << lReceived.mOutput;
    }
}

// A recording made by the sender plays back through the receiver, from its
// start again after its last unit.
TEST(EmbeddingExamplesTest, SenderRecordsAndReceiverPlaysTheRecordingInALoop)
{
    TempDir lDir;
    Finished lSender = RunProgram("unit_sender", {"dcp.file.pft:rec.mdi:4:0", "10", "0"});
    EXPECT_EQ(lSender.miStatus, 0) << lSender.mErrors;
    EXPECT_NE(lSender.mOutput.find("reached its limit"), std::string::npos) << lSender.mOutput;

    Finished lReceived = RunProgram("unit_receiver", {"dcp.file.pft:rec.mdi:0:0", "6"});
    EXPECT_EQ(lReceived.miStatus, 0) << lReceived.mOutput << lReceived.mErrors;
    std::vector<std::string> lExpected = UnitsSent(0, 4);
    for (const std::string& lUnit : UnitsSent(0, 2)) {
        lExpected.push_back(lUnit);
    }
    EXPECT_EQ(UnitsSeen(lReceived.mOutput), lExpected) << lReceived.mOutput;
}

// Nothing sent: the receiver gives up after its time and says how many came.
TEST(EmbeddingExamplesTest, ReceiverEndsWithFailureWhenUnitsAreMissing)
{
    TempDir lDir;
    const std::string lPort = std::to_string(FreeUdpPort());
    Finished lReceived = RunProgram("unit_receiver", {"dcp.udp.pft://127.0.0.1:" + lPort, "1", "1"});
    EXPECT_EQ(lReceived.miStatus, 1);
    EXPECT_NE(lReceived.mOutput.find("received 0 of 1 units"), std::string::npos) << lReceived.mOutput;
}
