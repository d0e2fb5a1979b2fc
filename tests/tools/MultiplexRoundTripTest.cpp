// mdigen's multiplex as mdiinfo reads it back: the services, labels and IDs
// chosen, every FAC and SDC CRC holding, and recordings of random FAC and
// SDC bytes read and counted rather than refused.

#include "ToolTestHelpers.h"

#include "support/DrmReference.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace tooltest;

namespace {

struct RoundTrip {
    const char* name;
    std::vector<std::string> options;
    // Services as mdiinfo -j lists them: kind, stream, label, ID.
    std::vector<std::vector<std::string>> services;
    const char* language = "eng";
    const char* country = "gb";
};

const std::vector<RoundTrip> kRoundTrips = {
    {"defaults", {}, {{"audio", "0", "MDIGEN TEST", "D00001"}}},
    {"audio and data, labels and IDs",
     {"--services", "audio,data", "--labels", "Radio One,Slides", "--service-ids", "1A2B3C,00fe01"},
     {{"audio", "0", "Radio One", "1A2B3C"}, {"data", "1", "Slides", "00FE01"}}},
    {"four services in mode A, 4.5 kHz, 4-QAM: the SDC spread over several blocks",
     {"-r", "A", "-o", "0", "--sdc-mode", "4qam", "-s", "4", "-b", "300", "--services", "data,audio,audio,data",
      "--labels", "D1,A2,A3,D4"},
     {{"data", "0", "D1", "D00001"}, {"audio", "1", "A2", "D00002"}, {"audio", "2", "A3", "D00003"},
      {"data", "3", "D4", "D00004"}}},
    {"mode D, 20 kHz, hierarchical MSC, short interleaving, French",
     {"-r", "D", "-o", "5", "--msc-mode", "hier-i", "-i", "short", "-s", "2", "-b", "2000", "--language", "FRA",
      "--country", "FR", "--first-identity", "1", "--service-ids", "0xF2A001"},
     {{"audio", "0", "MDIGEN TEST", "F2A001"}},
     "fra",
     "fr"},
    {"mode C, bare AF packets, small audio stream",
     {"-r", "C", "-o", "3", "--no-pft", "-s", "1", "-b", "36", "--tist", "--info"},
     {{"audio", "0", "MDIGEN TEST", "D00001"}}},
    {"FEC and a data service only", {"--fec", "-s", "1", "--services", "data"}, {{"data", "0", "MDIGEN TEST", "D00001"}}},
};

} // namespace

TEST(MultiplexRoundTripTest, MdiinfoReadsBackEveryOptionCombination)
{
    TempDir lDir;
    for (const RoundTrip& lCase : kRoundTrips) {
        SCOPED_TRACE(lCase.name);
        std::vector<std::string> lArguments = {"gen.mdi", "--force", "-n", "30"};
        lArguments.insert(lArguments.end(), lCase.options.begin(), lCase.options.end());
        ProgramRun lGen = RunProgram("mdigen", lArguments);
        ASSERT_EQ(lGen.miStatus, 0) << lGen.mErrors;
        ProgramRun lInfo = RunProgram("mdiinfo", {"-j", "gen.mdi"});
        ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
        const nlohmann::json lJson = nlohmann::json::parse(lInfo.mOutput);
        const nlohmann::json& lMultiplex = lJson.at("multiplex");
        EXPECT_EQ(lMultiplex.at("fac_crc_failures"), 0);
        EXPECT_EQ(lMultiplex.at("sdc_crc_failures"), 0);
        EXPECT_EQ(lMultiplex.at("sdc_length_mismatches"), 0);
        EXPECT_GE(lMultiplex.at("sdc_blocks").get<int>(), 9);
        EXPECT_EQ(lMultiplex.at("audio_crc_failures"), 0);
        EXPECT_EQ(lMultiplex.at("packet_crc_failures"), 0);
        EXPECT_EQ(lMultiplex.at("warnings").size(), 0u) << lMultiplex.at("warnings").dump();
        const nlohmann::json& lServices = lMultiplex.at("services");
        ASSERT_EQ(lServices.size(), lCase.services.size()) << lServices.dump();
        for (size_t i = 0; i < lServices.size(); ++i) {
            EXPECT_EQ(lServices[i].at("short_id"), i);
            EXPECT_EQ(lServices[i].at("kind"), lCase.services[i][0]);
            EXPECT_EQ(std::to_string(lServices[i].at("stream").get<int>()), lCase.services[i][1]);
            EXPECT_EQ(lServices[i].at("label"), lCase.services[i][2]);
            EXPECT_EQ(lServices[i].at("id"), lCase.services[i][3]);
            EXPECT_EQ(lServices[i].at("language"), lCase.language);
            EXPECT_EQ(lServices[i].at("country"), lCase.country);
        }
        bool lbAudio = false;
        bool lbData = false;
        for (const std::vector<std::string>& lService : lCase.services) {
            lbAudio = lbAudio || lService[0] == "audio";
            lbData = lbData || lService[0] == "data";
        }
        EXPECT_EQ(lMultiplex.at("audio_frames").get<int>() > 0, lbAudio);
        EXPECT_EQ(lMultiplex.at("packets").get<int>() > 0, lbData);
    }
    // The text summary lists the services with their bit rates.
    ASSERT_EQ(RunProgram("mdigen", {"text.mdi", "-n", "6", "--labels", "Test Radio"}).miStatus, 0);
    ProgramRun lText = RunProgram("mdiinfo", {"text.mdi"});
    EXPECT_NE(lText.mOutput.find("    0  ID D00001  audio  stream 0  24000 bit/s  'Test Radio'  eng gb\n"),
              std::string::npos)
        << lText.mOutput;
    EXPECT_NE(lText.mOutput.find("     0  sdc: label 0 'Test Radio'\n"), std::string::npos) << lText.mOutput;
    EXPECT_EQ(SummaryValue(lText.mOutput, "FAC CRC failures"), 0);
    EXPECT_EQ(SummaryValue(lText.mOutput, "SDC blocks"), 2);
}

// A unit of random SDC bytes, as recordings made before carry, and a FAC of
// the wrong services: read, reported with their bad CRCs and the
// disagreement, never refused.
TEST(MultiplexRoundTripTest, RandomFacAndSdcAreReportedNotRefused)
{
    TempDir lDir;
    std::vector<std::vector<uint8_t>> lUnits;
    for (uint32_t n = 0; n < 6; ++n) {
        std::vector<uint8_t> lUnit = MakeMdiUnit(n, uint8_t(n % 3), FacParams{}, 1, 100);
        if (n % 3 == 0) {
            std::vector<uint8_t> lSdc(113);
            for (size_t i = 0; i < lSdc.size(); ++i) {
                lSdc[i] = uint8_t(n * 31 + i * 7);
            }
            lUnit.insert(lUnit.end(), {'s', 'd', 'c', '_', 0, 0, 0x03, 0x88});
            lUnit.insert(lUnit.end(), lSdc.begin(), lSdc.end());
        }
        if (n == 4) {
            // A FAC whose CRC is broken.
            const std::vector<uint8_t> lFac = MakeFac(1);
            for (size_t i = 0; i + 9 <= lUnit.size(); ++i) {
                if (std::equal(lFac.begin(), lFac.end(), lUnit.begin() + long(i))) {
                    lUnit[i + 8] ^= 0xFF;
                    break;
                }
            }
        }
        lUnits.push_back(lUnit);
    }
    ASSERT_TRUE(WriteRecording(lDir.File("old.mdi"), lUnits));
    ProgramRun lInfo = RunProgram("mdiinfo", {"old.mdi"});
    ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "units"), 6);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "FAC CRC failures"), 1);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "SDC blocks"), 2);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "SDC CRC failures"), 2);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "SDC length mismatches"), 2);
    EXPECT_NE(lInfo.mOutput.find("     4  warning: FAC CRC-8 fails\n"), std::string::npos) << lInfo.mOutput;
    EXPECT_NE(lInfo.mOutput.find("     0  warning: SDC CRC-16 fails\n"), std::string::npos) << lInfo.mOutput;
    EXPECT_NE(lInfo.mOutput.find("  warning: the sdc_ item has 113 bytes; robustness mode B, occupancy 3, SDC "
                                 "16-QAM give 79\n"),
              std::string::npos)
        << lInfo.mOutput;
    // The player plays it all the same.
    ProgramRun lJson = RunProgram("mdiinfo", {"-j", "old.mdi"});
    const nlohmann::json lParsed = nlohmann::json::parse(lJson.mOutput);
    EXPECT_EQ(lParsed.at("multiplex").at("sdc_crc_failures"), 2);
}

// Every robustness mode, spectrum occupancy and SDC mode mdigen takes, with
// an audio and a data service (labels short enough for the smallest SDC): mdiinfo finds every FAC and SDC CRC holding
// and every SDC block of the mode's size; the combinations a mode lacks
// are refused at the command line.
TEST(MultiplexRoundTripTest, EveryModeAndOccupancyPassesInMdiinfo)
{
    TempDir lDir;
    const char* const kModes[] = {"A", "B", "C", "D"};
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned o = 0; o < 6; ++o) {
            for (const char* lpszSdc : {"16qam", "4qam"}) {
                SCOPED_TRACE(std::string(kModes[r]) + " " + std::to_string(o) + " " + lpszSdc);
                ProgramRun lGen = RunProgram("mdigen", {"mode.mdi", "--force", "-n", "12", "-r", kModes[r], "-o",
                                                        std::to_string(o), "--sdc-mode", lpszSdc, "--services",
                                                        "audio,data", "--labels", "AUDIO,DATA", "-b", "500"});
                if (DrmReference::SdcDataFieldBytes(r, o, std::string(lpszSdc) == "4qam") == 0) {
                    EXPECT_EQ(lGen.miStatus, 2);
                    EXPECT_NE(lGen.mErrors.find("has no spectrum occupancy"), std::string::npos) << lGen.mErrors;
                    continue;
                }
                ASSERT_EQ(lGen.miStatus, 0) << lGen.mErrors;
                ProgramRun lInfo = RunProgram("mdiinfo", {"-j", "mode.mdi"});
                ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
                const nlohmann::json lMultiplex = nlohmann::json::parse(lInfo.mOutput).at("multiplex");
                EXPECT_EQ(lMultiplex.at("fac_crc_failures"), 0);
                EXPECT_EQ(lMultiplex.at("sdc_blocks"), 4);
                EXPECT_EQ(lMultiplex.at("sdc_crc_failures"), 0);
                EXPECT_EQ(lMultiplex.at("sdc_length_mismatches"), 0);
                EXPECT_EQ(lMultiplex.at("audio_crc_failures"), 0);
                EXPECT_EQ(lMultiplex.at("packet_crc_failures"), 0);
                EXPECT_EQ(lMultiplex.at("warnings").size(), 0u) << lMultiplex.at("warnings").dump();
            }
        }
    }
}
