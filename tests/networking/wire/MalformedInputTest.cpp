// Inputs that once crashed, overran a buffer or never returned, kept as
// small fixtures so the ordinary suite holds them fixed. Recordings and
// datagrams come from people who did not make them: every call below must
// come back, inside its buffers, with a failure at worst.

#include "networking/layers/AFLayer.h"
#include "networking/transport/FileLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "support/PftFragments.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using pfttest::Bytes;

namespace {

// One "fio_" record as the recorder writes it: "time" item, then "afpf".
Bytes Record(const Bytes& aPacket)
{
    auto lBe32 = [](Bytes& aOut, uint32_t aiuValue) {
        for (int i = 3; i >= 0; --i)
            aOut.push_back(uint8_t(aiuValue >> (8 * i)));
    };
    Bytes lOut = {'f', 'i', 'o', '_'};
    lBe32(lOut, uint32_t(8 * (24 + aPacket.size())));
    lOut.insert(lOut.end(), {'t', 'i', 'm', 'e'});
    lBe32(lOut, 64);
    lBe32(lOut, 0);
    lBe32(lOut, 0);
    lOut.insert(lOut.end(), {'a', 'f', 'p', 'f'});
    lBe32(lOut, uint32_t(8 * aPacket.size()));
    lOut.insert(lOut.end(), aPacket.begin(), aPacket.end());
    return lOut;
}

Bytes Join(const std::vector<Bytes>& aParts)
{
    Bytes lOut;
    for (const Bytes& lPart : aParts)
        lOut.insert(lOut.end(), lPart.begin(), lPart.end());
    return lOut;
}

// A fragment with transport addressing, as the recorder's PFT layer writes.
Bytes AddressedFragment(uint16_t awPseq, uint32_t aiuFindex, uint32_t aiuFcount, const Bytes& aPayload)
{
    pfttest::FragmentFields lFields;
    lFields.pseq = awPseq;
    lFields.findex = aiuFindex;
    lFields.fcount = aiuFcount;
    lFields.addr = true;
    return pfttest::Fragment(lFields, aPayload);
}

// An AF packet with PT aType and a correct CRC.
Bytes AfWithType(char aType, const Bytes& aPayload)
{
    Bytes lAf = pfttest::AfPacket(0, aPayload);
    lAf[9] = uint8_t(aType);
    uint16_t liuCrc = pfttest::Crc16(lAf.data(), lAf.size() - 2);
    lAf[lAf.size() - 2] = uint8_t(liuCrc >> 8);
    lAf[lAf.size() - 1] = uint8_t(liuCrc);
    return lAf;
}

// Runs aBody in a child process and answers whether it came back within
// aiSeconds. A call that never returns cannot be stopped inside this
// process, so it is given a process of its own to be killed with.
bool ReturnsWithin(const std::function<void()>& aBody, unsigned aiSeconds)
{
    std::fflush(nullptr);
    pid_t liChild = fork();
    if (liChild < 0)
        return false;
    if (liChild == 0) {
        alarm(aiSeconds);
        // A spinning layer writes a trace line per turn; in the child the
        // trace goes nowhere rather than filling the disk for seconds.
        unlink("ERR_SYS.tra");
        if (symlink("/dev/null", "ERR_SYS.tra") != 0)
            _exit(3);
        aBody();
        _exit(0);
    }
    int liStatus = 0;
    if (waitpid(liChild, &liStatus, 0) != liChild)
        return false;
    return WIFEXITED(liStatus) && WEXITSTATUS(liStatus) == 0;
}

class MalformedInputTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("DRM_SETTINGS_FILE", cDir.File("no-settings.conf").c_str(), 1); }
    void TearDown() override { unsetenv("DRM_SETTINGS_FILE"); }

    std::string WriteFile(const Bytes& aBytes)
    {
        std::string lPath = cDir.File("input.mdi");
        std::FILE* lpFile = std::fopen(lPath.c_str(), "wb");
        EXPECT_NE(lpFile, nullptr);
        if (lpFile != nullptr) {
            if (!aBytes.empty())
                std::fwrite(aBytes.data(), 1, aBytes.size(), lpFile);
            std::fclose(lpFile);
        }
        return lPath;
    }

    TempDir cDir;
};

// The receiving stack of a "dcp.file.pft" address, as the interface builds
// it: AF (CRC, sequence ignored) over PFT (addressing, a recording read in
// order) over the file.
struct FileStack {
    FileLayer mFile;
    PFTLayer mPft;
    AFLayer mAf;

    bool Open(const std::string& aPath)
    {
        if (mFile.OpenFile(aPath.c_str(), 0, 0) != SUCCESSFUL)
            return false;
        EXPECT_EQ(mFile.RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(mFile.RegisterTag("PF"), SUCCESSFUL);
        mPft.SetLowerLayer(&mFile);
        mPft.SetAddressing(1);
        mPft.SetMode(PFTLayer::PFT_FRAGMENTATION);
        mPft.SetSequentialSource(true);
        mAf.cCrcFlag = 1;
        mAf.SetIgnoreSequence(1);
        mAf.SetLowerLayer(&mPft);
        EXPECT_EQ(mPft.RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(mAf.RegisterTag("T"), SUCCESSFUL);
        return true;
    }
};

// A recording plays in a loop, so a layer that reads on until it finds a
// unit it likes never returns on a recording that holds none. Every case
// below made one Receive at the top of the stack spin for ever (and write
// an error trace line per turn). The receiving task must get control back:
// any result will do, as long as it comes.
//
// Until the PFT and AF layers bound their reading, the first four cases
// fail (the child is killed after 5 s).
TEST_F(MalformedInputTest, EveryReceiveOnALoopingRecordingComesBack)
{
    struct Case {
        const char* mName;
        Bytes mFile;
    };
    const std::vector<Case> lCases = {
        // A "PF" unit that fails to parse (Fcount 0): dropped, next unit...
        {"fragment that never parses", Record(Bytes{'P', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        // Waiting for a first fragment that the file does not hold.
        {"no fragment with Findex 0", Record(AddressedFragment(0, 1, 2, {1, 2, 3, 4}))},
        // Fragment 1 of 3 is missing and, without FEC, never given up.
        {"middle fragment missing, no FEC",
         Join({Record(AddressedFragment(0, 0, 3, {1, 2})), Record(AddressedFragment(0, 2, 3, {5, 6}))})},
        // Two packets that never complete, each starting anew as the
        // recording comes round.
        {"two packets cut short in turn",
         Join({Record(AddressedFragment(0, 0, 2, {1, 2})), Record(AddressedFragment(1, 0, 2, {5, 6}))})},
        // A whole AF packet whose PT ('X') no layer above registered.
        {"AF packet of an unknown type", Record(AfWithType('X', {}))},
        // No record holds an AF packet or a fragment at all: the file layer
        // itself gives up after a pass (this one already returns).
        {"no AF or PF packet", Record(Bytes{'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.mName);
        const std::string lPath = WriteFile(lCase.mFile);
        EXPECT_TRUE(ReturnsWithin(
            [&] {
                FileStack lStack;
                if (!lStack.Open(lPath))
                    _exit(2);
                Packet lcOut(0);
                uint32_t liuTimeout = 0;
                // Any outcome will do: the case is that it comes back.
                static_cast<void>(lStack.mAf.Receive(&lcOut, &liuTimeout, 0));
            },
            5))
            << "Receive did not return";
    }
}

} // namespace
