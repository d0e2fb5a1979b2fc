#include "player/PlayerProgram.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/MdiTimestamp.h"
#include "support/PlayerProcess.h"
#include "support/LoopbackDatagrams.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// --tist-delay through the program: what a transmitter of a single-frequency
// network receives.
namespace {

using playertest::kPlayer;
using playertest::kTimeoutMs;

constexpr size_t kUnits = 6;

using Bytes = std::vector<uint8_t>;

// The unit bytes of every AF packet a dcp.udp output sends to a loopback
// port, with the kernel's arrival time on the calendar clock.
class UnitReader {
public:
    struct Arrival {
        Bytes mUnit;
        double mdWallMs = 0;
    };

    int Port() const { return cSocket.Port(); }

    // Until nothing comes for 1 s. An AF packet: "AF", LEN (4), SEQ, AR,
    // PT, LEN payload bytes, CRC.
    std::vector<Arrival> Drain()
    {
        std::vector<Arrival> lArrivals;
        std::vector<uint8_t> lBuffer;
        double ldArrivalMs = 0;
        while (cSocket.Receive(lBuffer, 1000, &ldArrivalMs)) {
            const size_t liuSize = lBuffer.size();
            Arrival lArrival;
            lArrival.mdWallMs = ldArrivalMs;
            if (liuSize < 12 || lBuffer[0] != 'A' || lBuffer[1] != 'F') {
                continue;
            }
            const size_t liuLength = size_t(lBuffer[2]) << 24 | size_t(lBuffer[3]) << 16 | size_t(lBuffer[4]) << 8 |
                                     size_t(lBuffer[5]);
            if (10 + liuLength + 2 != liuSize) {
                continue;
            }
            lArrival.mUnit.assign(lBuffer.begin() + 10, lBuffer.begin() + 10 + ptrdiff_t(liuLength));
            lArrivals.push_back(std::move(lArrival));
        }
        return lArrivals;
    }

private:
    LoopbackDatagrams cSocket{true};
};

// A "tist" item (then an "info" one after it, so that it is not last).
Bytes WithTist(Bytes aUnit)
{
    const uint8_t kItems[] = {'t', 'i', 's', 't', 0, 0, 0, 64, 1, 2, 3, 4, 5, 6, 7, 8,
                              'i', 'n', 'f', 'o', 0, 0, 0, 16, 'h', 'i'};
    aUnit.insert(aUnit.end(), std::begin(kItems), std::end(kItems));
    return aUnit;
}

struct Stamp {
    bool mbFound = false;
    size_t miuValueAt = 0; // where the value lies in the unit
    MdiTimestamp mTime;
};

Stamp TistOf(const Bytes& aUnit)
{
    Stamp lStamp;
    MDIUnit lUnit(uint32_t(aUnit.size()));
    if (lUnit.Replace(uint32_t(aUnit.size()), aUnit.data()) != SUCCESSFUL || lUnit.Parse() != SUCCESSFUL) {
        return lStamp;
    }
    uint8_t lcValue[MDIUnit::TIMESTAMP_SIZE];
    if (lUnit.GetTimestamp(lcValue) != SUCCESSFUL || !MdiTimestamp::Read(lcValue, &lStamp.mTime)) {
        return lStamp;
    }
    lStamp.mbFound = true;
    lStamp.miuValueAt = size_t(lUnit.cItemRecord[MDIUnit::ITEM_TIST].mpcValue - lUnit.View().Data());
    return lStamp;
}

class PlayerTistTest : public ::testing::Test {
protected:
    // Plays the units once to one dcp.udp output and others; what arrived
    // at the first (and, in *apSecond, at a second dcp.udp output).
    std::vector<UnitReader::Arrival> Play(const std::vector<Bytes>& aUnits, const std::vector<std::string>& aExtra,
                                          std::vector<UnitReader::Arrival>* apSecond = nullptr)
    {
        UnitReader lReader;
        EXPECT_GT(lReader.Port(), 0);
        std::ofstream(cDir.File("VANTREL Ondolix.ini"), std::ios::binary)
            << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" << lReader.Port()
            << "\n";
        EXPECT_TRUE(WriteRecording(cDir.File("rec.mdi"), aUnits));
        // Outputs beside the one read, one with FEC and interleaving: the
        // stamp is made once for all.
        UnitReader lSecond;
        UnitReader lOther;
        std::vector<std::string> lArguments = {"--loops", "1", "-q", "--no-settings-output", "--output",
                                               "dcp.udp://127.0.0.1:" + std::to_string(lReader.Port()),
                                               "--output",
                                               "dcp.udp://127.0.0.1:" + std::to_string(lSecond.Port()),
                                               "--output",
                                               "dcp.udp.pft://127.0.0.1:" + std::to_string(lOther.Port()) +
                                                   "?fec=3&interleave=2"};
        lArguments.insert(lArguments.end(), aExtra.begin(), aExtra.end());
        PlayerProcess lPlayer;
        EXPECT_TRUE(lPlayer.Start(kPlayer, lArguments));
        EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
        EXPECT_FALSE(lPlayer.SanitizerReported()) << lPlayer.Errors();
        std::vector<UnitReader::Arrival> lArrivals = lReader.Drain();
        if (apSecond != nullptr) {
            *apSecond = lSecond.Drain();
        }
        return lArrivals;
    }

    TempDir cDir;
};

// Every unit carries the time it left plus the delay: the values step by
// the grid's 400 ms, and each lies the delay after the unit's arrival, less
// the way from its grid point to the receiver (never more: a unit does not
// arrive before its grid point). A recorded "tist" is overwritten where it
// lies, a missing one added after the other items; nothing else changes.
TEST_F(PlayerTistTest, UnitsCarryTheirSendTimePlusTheDelay)
{
    // Units of other sizes, one after another, as a recording with an SDC
    // block every third frame has them.
    std::vector<Bytes> lPlain;
    for (size_t n = 0; n < kUnits; ++n) {
        lPlain.push_back(MakeMdiUnit(uint32_t(n), uint8_t(n % 3), {}, 1, n % 3 == 0 ? 400 : 300));
    }
    for (bool lbRecorded : {false, true}) {
        SCOPED_TRACE(lbRecorded ? "recording with tist items" : "recording without");
        std::vector<Bytes> lUnits = lPlain;
        if (lbRecorded) {
            for (Bytes& lUnit : lUnits) {
                lUnit = WithTist(lUnit);
            }
        }
        constexpr uint32_t kDelayMs = 2500;
        std::vector<UnitReader::Arrival> lSecond;
        const std::vector<UnitReader::Arrival> lArrivals =
            Play(lUnits, {"--tist-delay", std::to_string(kDelayMs)}, &lSecond);
        ASSERT_EQ(lArrivals.size(), kUnits);
        ASSERT_EQ(lSecond.size(), kUnits);
        int64_t liPrevious = 0;
        for (size_t n = 0; n < kUnits; ++n) {
            SCOPED_TRACE("unit " + std::to_string(n));
            const Stamp lStamp = TistOf(lArrivals[n].mUnit);
            ASSERT_TRUE(lStamp.mbFound);
            const int64_t liTist = lStamp.mTime.UnixMillis();
            if (n > 0) {
                EXPECT_EQ(liTist - liPrevious, 400);
            }
            liPrevious = liTist;
            const double ldOffset = double(liTist) - lArrivals[n].mdWallMs;
            EXPECT_LE(ldOffset, kDelayMs + 1.0);
            EXPECT_GE(ldOffset, kDelayMs - 150.0);
            // The unit as recorded, but for the 8 bytes of the value.
            Bytes lExpected = lUnits[n];
            if (lbRecorded) {
                ASSERT_EQ(lArrivals[n].mUnit.size(), lExpected.size());
                EXPECT_EQ(lStamp.miuValueAt, lExpected.size() - 18);
            } else {
                ASSERT_EQ(lArrivals[n].mUnit.size(), lExpected.size() + 16);
                const uint8_t kHeader[] = {'t', 'i', 's', 't', 0, 0, 0, 64};
                lExpected.insert(lExpected.end(), std::begin(kHeader), std::end(kHeader));
                lExpected.resize(lExpected.size() + 8);
                EXPECT_EQ(lStamp.miuValueAt, lExpected.size() - 8);
            }
            std::memcpy(lExpected.data() + lStamp.miuValueAt, lArrivals[n].mUnit.data() + lStamp.miuValueAt, 8);
            EXPECT_EQ(lArrivals[n].mUnit, lExpected);
            // Every output carries the same value.
            EXPECT_EQ(lSecond[n].mUnit, lArrivals[n].mUnit);
        }
    }
}

// Without the option a recorded "tist" goes out byte for byte.
TEST_F(PlayerTistTest, WithoutTheOptionUnitsGoOutAsRecorded)
{
    std::vector<Bytes> lUnits = MakeMdiUnits(kUnits, 0, 0, {}, 1, 300);
    for (Bytes& lUnit : lUnits) {
        lUnit = WithTist(lUnit);
    }
    const std::vector<UnitReader::Arrival> lArrivals = Play(lUnits, {});
    ASSERT_EQ(lArrivals.size(), kUnits);
    for (size_t n = 0; n < kUnits; ++n) {
        EXPECT_EQ(lArrivals[n].mUnit, lUnits[n]) << "unit " << n;
    }
}

} // namespace
