/*
 * Runs generated MDI units through the player and dcpcopy, has tshark print one '|'-separated line
 * per datagram, and groups those lines by PFT sequence number into Packet records, which are
 * judged once the last line is read. The first test captures live loopback traffic, so its order
 * matters: capture first, then receivers, then senders, and decoding only after the capture has
 * ended. The second test needs no live capture, since dcpcopy writes the capture files itself. The
 * field order in each tshark command must match the column indexes used in the loop after it.
 */
#include "ToolTestHelpers.h"

#include "support/PlayerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tooltest;

// Checks the wire format against a DCP decoder this project did not write:
// Wireshark's dissector, through tshark, on a capture of the player's output
// and of dcpcopy's FEC output on loopback.
namespace {

// The shell's own lookup decides: it exits with 0 when the name resolves on the PATH. The
// redirection keeps the path it found out of the test output.
bool TsharkInstalled()
{
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

// tshark prints the bytes of a TAG item as lower-case hex, so names have to be compared in that
// form: "*ptr" becomes "2a707472". Exactly four characters are read, so the name must have at
// least four.
std::string HexName(const char* apszName)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string lHex;
    for (int i = 0; i < 4; ++i) {
        // The cast matters where char is signed: a byte above 127 would otherwise shift to a
        // negative index into the digits.
        lHex += kDigits[static_cast<unsigned char>(apszName[i]) >> 4];
        lHex += kDigits[static_cast<unsigned char>(apszName[i]) & 15];
    }
    return lHex;
}

// A boolean field may be printed in either form. Everything else counts as false, including the
// empty field of a layer that was not shown.
bool True(const std::string& aField)
{
    return aField == "1" || aField == "True";
}

// Empty parts are kept, so that a column keeps its index even when the columns before it are
// empty. An empty text gives no parts at all.
std::vector<std::string> Split(const std::string& aText, char acSeparator)
{
    std::vector<std::string> lParts;
    std::string lPart;
    std::istringstream lStream(aText);
    while (std::getline(lStream, lPart, acSeparator)) {
        lParts.push_back(lPart);
    }
    // getline yields nothing after a final separator, so the last empty part is added by hand:
    // "a||" gives "a" and "" from the loop and a third part here.
    if (!aText.empty() && aText.back() == acSeparator) {
        lParts.push_back("");
    }
    return lParts;
}

// One AF packet as tshark saw it, rebuilt from its fragments.
struct Packet {
    unsigned muFragments = 0;
    unsigned muFcount = 0;
    // Starts true because each fragment's result is ANDed into it; one bad header keeps it false
    // whatever follows.
    bool mbHeaderCrcsOk = true;
    bool mbFec = false;
    int miAfCrcOk = -1; // -1: no AF layer shown
    // As above, -1 means that no result was shown, so a comparison with 1 fails for an absent
    // check as well as for a failed one.
    int miRsOk = -1;
    // The first eight hex digits of each TAG item, which is its four-character name. Being a set,
    // it shows presence, not repetition.
    std::set<std::string> mTags;
};

} // namespace

TEST(TsharkInteropTest, DissectorAcceptsPlayerAndFecOutput)
{
    if (!TsharkInstalled()) {
        GTEST_SKIP() << "tshark is not installed (Debian package tshark; the CI script installs it), so the wire "
                        "format cannot be checked against Wireshark's DCP dissector";
    }
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "12", "--sdc", "--tist", "--info"}).miStatus, 0);
    const int liPlayerPort = FreeUdpPort();
    const int liFecPort = FreeUdpPort();
    // The two streams are told apart by port alone, in the capture, in the packet map and in
    // mdiinfo's --port. Equal ports would mix them.
    ASSERT_NE(liPlayerPort, liFecPort);
    WritePlayerSettings("gen.mdi", liPlayerPort);

    PlayerProcess lCapture;
    // Limited to the two test ports, because every captured datagram must later decode as a PFT
    // fragment; other loopback traffic would fail the test.
    const std::string lFilter =
        "udp port " + std::to_string(liPlayerPort) + " or udp port " + std::to_string(liFecPort);
    // exec replaces the shell, so the signals sent below reach tshark itself and Wait returns its
    // exit status. tshark announces the capture on stderr, hence the redirection to the output
    // that WaitForOutput reads.
    ASSERT_TRUE(lCapture.Start("/bin/sh", {"-c", "exec tshark -i lo -f '" + lFilter + "' -w capture.pcapng 2>&1"}));
    if (!lCapture.WaitForOutput("Capturing on", 20000)) {
        lCapture.Signal(SIGTERM);
        lCapture.Wait(5000);
        GTEST_SKIP() << "tshark cannot capture on the loopback interface here (it needs root or the capture "
                        "capability): "
                     << lCapture.Output();
    }
    // dumpcap announces the interface just before it starts reading it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Receivers on both ports, so the destinations exist.
    PlayerProcess lPlayerWatch;
    // This receiver ends by itself after six units, which tells the test when the player has sent
    // enough.
    ASSERT_TRUE(lPlayerWatch.Start(Program("mdiinfo"), {"-n", "6", "-t", "60", "dcp.udp.pft://127.0.0.1:" +
                                                                              std::to_string(liPlayerPort)}));
    PlayerProcess lFecWatch;
    ASSERT_TRUE(lFecWatch.Start(Program("mdiinfo"), {"-t", "60", "dcp.udp.pft://127.0.0.1:" +
                                                                  std::to_string(liFecPort)}));
    // Nothing may be sent before both receivers report that they are watching, or early units
    // could pass them by.
    ASSERT_TRUE(lPlayerWatch.WaitForOutput("Watching", kTimeoutMs));
    ASSERT_TRUE(lFecWatch.WaitForOutput("Watching", kTimeoutMs));

    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(Program("mdiplayer")));
    EXPECT_EQ(lPlayerWatch.Wait(kTimeoutMs), 0) << "six units reach the player's receiver";
    // The player does not stop after six units but is told to quit, so it may send some more in
    // the meantime. That is why its packets are checked with "at least" below, while dcpcopy's -n
    // 6 allows an exact count.
    lPlayer.Send("q");
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output();

    ProgramRun lCopy = RunProgram("dcpcopy", {"-n", "6", "gen.mdi",
                                              "dcp.udp.pft://127.0.0.1:" + std::to_string(liFecPort) + "?fec=1"});
    EXPECT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
    // Gives the last datagrams time to reach the capture before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // An interrupt is tshark's normal way to end a capture, with the file completed and status 0.
    // The file is read only after the Wait.
    lCapture.Signal(SIGINT);
    EXPECT_EQ(lCapture.Wait(kTimeoutMs), 0) << lCapture.Output();
    // Started without a unit limit, so this receiver has to be interrupted, and must still end
    // with status 0.
    lFecWatch.Signal(SIGINT);
    EXPECT_EQ(lFecWatch.Wait(kTimeoutMs), 0);

    PlayerProcess lDecode;
    // The ports differ from run to run, so -d binds the DCP dissector to them explicitly. Warnings
    // on stderr are dropped.
    ASSERT_TRUE(lDecode.Start(
        "/bin/sh", {"-c", "exec tshark -r capture.pcapng -d udp.port==" + std::to_string(liPlayerPort) +
                              ",dcp-etsi -d udp.port==" + std::to_string(liFecPort) +
                              ",dcp-etsi -T fields -E separator='|' -e udp.dstport -e dcp-pft.seq "
                              "-e dcp-pft.fcount -e dcp-pft.crc_ok -e dcp-pft.fec -e dcp-af.crc_ok -e dcp-pft.rs_ok "
                              "-e dcp-tpl.tlv 2>/dev/null"}));
    ASSERT_EQ(lDecode.Wait(kTimeoutMs), 0);

    // Packets by (port, Pseq).
    std::map<std::pair<int, unsigned>, Packet> lPackets;
    std::istringstream lLines(lDecode.Output());
    std::string lLine;
    while (std::getline(lLines, lLine)) {
        std::vector<std::string> lFields = Split(lLine, '|');
        // Holds for incomplete packets only because Split keeps empty parts:
        // "5000|3|4|True|False|||" still gives eight fields, the last three empty.
        ASSERT_EQ(lFields.size(), 8u) << lLine;
        ASSERT_FALSE(lFields[1].empty()) << "every datagram is dissected as a PFT fragment: " << lLine;
        // The port belongs in the key because both senders number their own packets and the same
        // Pseq can occur in each stream. The first fragment creates the entry.
        Packet& lPacket = lPackets[{std::stoi(lFields[0]), unsigned(std::stoul(lFields[1]))}];
        ++lPacket.muFragments;
        lPacket.muFcount = unsigned(std::stoul(lFields[2]));
        lPacket.mbHeaderCrcsOk = lPacket.mbHeaderCrcsOk && True(lFields[3]);
        lPacket.mbFec = True(lFields[4]);
        // The AF and Reed-Solomon results belong to the reassembled packet, so rows without them
        // are expected and must not overwrite a result already stored.
        if (!lFields[5].empty()) {
            lPacket.miAfCrcOk = True(lFields[5]) ? 1 : 0;
        }
        if (!lFields[6].empty()) {
            lPacket.miRsOk = True(lFields[6]) ? 1 : 0;
        }
        // Several TAG items share one field, separated by commas. Pieces too short to hold a whole
        // name are ignored.
        for (const std::string& lTag : Split(lFields[7], ',')) {
            if (lTag.size() >= 8) {
                lPacket.mTags.insert(lTag.substr(0, 8));
            }
        }
    }

    unsigned luPlayerPackets = 0;
    unsigned luFecPackets = 0;
    for (const auto& [lKey, lPacket] : lPackets) {
        const bool lbFecPort = lKey.first == liFecPort;
        SCOPED_TRACE((lbFecPort ? "dcpcopy FEC output, Pseq " : "player output, Pseq ") +
                     std::to_string(lKey.second));
        (lbFecPort ? luFecPackets : luPlayerPackets)++;
        // A lost fragment leaves the count below Fcount, and a datagram captured twice raises it
        // above.
        EXPECT_EQ(lPacket.muFragments, lPacket.muFcount) << "every fragment captured";
        EXPECT_TRUE(lPacket.mbHeaderCrcsOk) << "PFT header CRC";
        EXPECT_EQ(lPacket.miAfCrcOk, 1) << "AF CRC";
        EXPECT_EQ(lPacket.mbFec, lbFecPort);
        if (lbFecPort) {
            EXPECT_EQ(lPacket.miRsOk, 1) << "Reed-Solomon decoding";
        }
        for (const char* lpszName : {"*ptr", "dlfc", "fac_", "sdci", "robm", "str0", "str1", "tist", "info"}) {
            EXPECT_EQ(lPacket.mTags.count(HexName(lpszName)), 1u) << "TAG item " << lpszName;
        }
    }
    EXPECT_GE(luPlayerPackets, 6u);
    EXPECT_EQ(luFecPackets, 6u);

    // The capture dumpcap wrote (pcapng) read back by mdiinfo: the units of
    // each port, the FEC ones rebuilt through the live receive stack.
    ProgramRun lGenerated = RunProgram("mdiinfo", {"-n", "6", "gen.mdi"});
    ProgramRun lFecInfo = RunProgram("mdiinfo", {"--port", std::to_string(liFecPort), "capture.pcapng"});
    ASSERT_EQ(lFecInfo.miStatus, 0) << lFecInfo.mErrors;
    std::vector<UnitLine> lWanted = UnitLines(lGenerated.mOutput);
    std::vector<UnitLine> lRead = UnitLines(lFecInfo.mOutput);
    ASSERT_EQ(lRead.size(), 6u) << lFecInfo.mOutput;
    for (size_t i = 0; i < lRead.size(); ++i) {
        // Only the text after the dlfc field is compared, so neither the frame counter nor the
        // arrival time takes part.
        EXPECT_EQ(lRead[i].mRest, lWanted[i].mRest) << "unit " << i;
    }
    ProgramRun lPlayerInfo = RunProgram("mdiinfo", {"-s", "--port", std::to_string(liPlayerPort), "capture.pcapng"});
    ASSERT_EQ(lPlayerInfo.miStatus, 0) << lPlayerInfo.mErrors;
    // SummaryValue returns -1 for a missing label, so a summary without these lines fails both
    // checks instead of passing unnoticed.
    EXPECT_GE(SummaryValue(lPlayerInfo.mOutput, "units"), 6);
    EXPECT_EQ(SummaryValue(lPlayerInfo.mOutput, "given up"), 0);
}

// The captures dcpcopy writes, read by the same dissector: every datagram a
// PFT fragment with its IP and UDP checksums right, every packet whole, and
// a paced copy's units 400 ms apart, their fragments spread as a UDP
// destination spreads them.
TEST(TsharkInteropTest, DissectorReadsTheCapturesDcpcopyWrites)
{
    if (!TsharkInstalled()) {
        GTEST_SKIP() << "tshark is not installed (Debian package tshark; the CI script installs it), so the "
                        "captures cannot be checked against Wireshark's DCP dissector";
    }
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "6", "--sdc", "--tist", "--info"}).miStatus, 0);
    struct Case {
        const char* destination;
        const char* file;
        int port;
        bool fec;
    };
    // The second destination spells out its file, address, port and FEC strength. The first is
    // just a file name, and its packets are expected on port 9998.
    const std::vector<Case> lCases = {
        {"plain.pcap", "plain.pcap", 9998, false},
        {"dcp.pcap.pft:fec.pcap:239.1.2.3:9999?fec=1", "fec.pcap", 9999, true},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.destination);
        ProgramRun lCopy = RunProgram("dcpcopy", {"-q", "--pace", "gen.mdi", lCase.destination});
        ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
        PlayerProcess lDecode;
        // Checksum verification is switched on explicitly, since it is a preference in Wireshark
        // and an unverified checksum would not give the status 1 expected below.
        ASSERT_TRUE(lDecode.Start(
            "/bin/sh", {"-c", std::string("exec tshark -r ") + lCase.file +
                                  " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -d udp.port==" +
                                  std::to_string(lCase.port) +
                                  ",dcp-etsi -T fields -E separator='|' -e frame.time_relative "
                                  "-e ip.checksum.status -e udp.checksum.status -e dcp-pft.seq "
                                  "-e dcp-pft.fcount -e dcp-pft.crc_ok -e dcp-pft.fec -e dcp-af.crc_ok "
                                  "-e dcp-pft.rs_ok -e dcp-tpl.tlv 2>/dev/null"}));
        ASSERT_EQ(lDecode.Wait(kTimeoutMs), 0);
        std::map<unsigned, Packet> lPackets;
        std::map<unsigned, std::vector<double>> lTimes;
        std::istringstream lLines(lDecode.Output());
        std::string lLine;
        while (std::getline(lLines, lLine)) {
            std::vector<std::string> lFields = Split(lLine, '|');
            ASSERT_EQ(lFields.size(), 10u) << lLine;
            EXPECT_EQ(lFields[1], "1") << "IP header checksum: " << lLine;
            EXPECT_EQ(lFields[2], "1") << "UDP checksum: " << lLine;
            ASSERT_FALSE(lFields[3].empty()) << "every datagram is a PFT fragment: " << lLine;
            const unsigned luPseq = unsigned(std::stoul(lFields[3]));
            // The sequence number is key enough here, as each file holds a single stream.
            Packet& lPacket = lPackets[luPseq];
            ++lPacket.muFragments;
            lPacket.muFcount = unsigned(std::stoul(lFields[4]));
            lPacket.mbHeaderCrcsOk = lPacket.mbHeaderCrcsOk && True(lFields[5]);
            lPacket.mbFec = True(lFields[6]);
            if (!lFields[7].empty()) {
                lPacket.miAfCrcOk = True(lFields[7]) ? 1 : 0;
            }
            if (!lFields[8].empty()) {
                lPacket.miRsOk = True(lFields[8]) ? 1 : 0;
            }
            for (const std::string& lTag : Split(lFields[9], ',')) {
                if (lTag.size() >= 8) {
                    lPacket.mTags.insert(lTag.substr(0, 8));
                }
            }
            // Kept in file order, so the first entry is the packet's first fragment and neighbours
            // can be subtracted.
            lTimes[luPseq].push_back(std::stod(lFields[0]));
        }
        ASSERT_EQ(lPackets.size(), 6u);
        for (const auto& [luPseq, lPacket] : lPackets) {
            SCOPED_TRACE("Pseq " + std::to_string(luPseq));
            EXPECT_EQ(lPacket.muFragments, lPacket.muFcount);
            EXPECT_TRUE(lPacket.mbHeaderCrcsOk);
            EXPECT_EQ(lPacket.miAfCrcOk, 1);
            EXPECT_EQ(lPacket.mbFec, lCase.fec);
            if (lCase.fec) {
                EXPECT_EQ(lPacket.miRsOk, 1);
            }
            for (const char* lpszName : {"*ptr", "dlfc", "fac_", "sdci", "robm", "str0", "str1", "tist", "info"}) {
                EXPECT_EQ(lPacket.mTags.count(HexName(lpszName)), 1u) << "TAG item " << lpszName;
            }
            // The clock of the capture is the copy's own: exact.
            const std::vector<double>& lAt = lTimes[luPseq];
            // Times count from the first datagram and Pseq from 0, so packet 3 has to begin at 1.2
            // s.
            EXPECT_NEAR(lAt.front(), 0.4 * luPseq, 1e-6);
            // The division is deliberately in whole milliseconds: three fragments give 200 / 3 =
            // 66, a step of 0.066 s. A packet with one fragment has no step to check.
            const double ldStep = 0.001 * (200 / lPacket.muFcount);
            for (size_t i = 1; i < lAt.size(); ++i) {
                EXPECT_NEAR(lAt[i] - lAt[i - 1], ldStep, 1e-6) << "fragment " << i;
            }
        }
    }
}
