// A recording as the reading file layer sees it: the input is the file.
// The layer alone is read 200 times, then the player's receiving stack
// (AF over PFT over the file) is read over the same image.

#include "FuzzSupport.h"

#include "networking/layers/AFLayer.h"
#include "networking/transport/FileLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const FILE_NAME = "recording.mdi";

bool WriteImage(const uint8_t* apData, size_t aiSize)
{
    std::FILE* lpFile = std::fopen(FILE_NAME, "wb");
    if (lpFile == nullptr)
        return false;
    bool lbOk = aiSize == 0 || std::fwrite(apData, 1, aiSize, lpFile) == aiSize;
    return std::fclose(lpFile) == 0 && lbOk;
}

void Check(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}

void ReadLayerAlone()
{
    FileLayer lcLayer;
    static_cast<void>(lcLayer.RegisterTag("AF"));
    static_cast<void>(lcLayer.RegisterTag("PF"));
    if (lcLayer.OpenFile(FILE_NAME, 0, 0) != SUCCESSFUL)
        return;
    Packet lcView(0);
    for (int i = 0; i < 200; ++i) {
        uint32_t liuTimeout = 0;
        Outcome liuResult = lcLayer.Receive(&lcView, &liuTimeout, 0);
        Check(liuResult == SUCCESSFUL || liuResult == FAILED || liuResult == TIME_OUT);
        Check(lcLayer.cReadOffset >= 0 && lcLayer.cReadOffset <= lcLayer.cFileSize);
        if (liuResult != SUCCESSFUL)
            continue;
        Check(lcView.cSize >= 2 && lcView.cSize <= FileLayer::MAX_PACKET_SIZE && lcView.cSize <= lcView.cCapacity);
        Check(std::memcmp(lcView.cBuffer, "AF", 2) == 0 || std::memcmp(lcView.cBuffer, "PF", 2) == 0);
        FuzzTouch(lcView.cBuffer, lcView.cSize);
    }
}

// Between the file and the PFT layer: counts the units taken and, once a
// run has used its budget, answers TIME_OUT, so a layer above that would
// read for ever comes back.
class BudgetLayer : public Layer {
public:
    static constexpr uint32_t BUDGET = 1500;
    // Units one call from the top may take before it counts as spinning:
    // far more than a packet of 80 fragments with 20 queued ever needs.
    static constexpr uint32_t SPIN_LIMIT = 1000;

    explicit BudgetLayer(Layer& aLower)
        : cLower(aLower)
    {
        cMaxPacketSize = aLower.cMaxPacketSize;
    }
    Outcome Send(Packet* apPacket) override { return cLower.Send(apPacket); }
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override
    {
        if (cUsed >= BUDGET)
            return TIME_OUT;
        ++cUsed;
        ++cCallUnits;
        Outcome liuResult = cLower.Receive(apPacket, apiuTimeout, aiuIndex);
        if (liuResult == FAILED)
            cStatus = cLower.GetStatus();
        return liuResult;
    }
    void StartCall() { cCallUnits = 0; }
    uint32_t CallUnits() const { return cCallUnits; }
    bool Exhausted() const { return cUsed >= BUDGET; }

private:
    Layer& cLower;
    uint32_t cUsed = 0;
    uint32_t cCallUnits = 0;
};

// FUZZ_TRAP_ON_SPIN=1 reports a call that reads without end as a fault;
// by default such calls are only cut short, so other faults are found.
bool sbTrapOnSpin = false;

void ReadThroughStack()
{
    FileLayer lcFile;
    static_cast<void>(lcFile.RegisterTag("AF"));
    static_cast<void>(lcFile.RegisterTag("PF"));
    if (lcFile.OpenFile(FILE_NAME, 0, 0) != SUCCESSFUL)
        return;
    BudgetLayer lcBudget(lcFile);
    static PFTLayer sPft;
    PFTLayer& lcPft = sPft;
    FuzzResetReceiver(lcPft);
    lcPft.SetLowerLayer(&lcBudget);
    lcPft.SetAddressing(1);
    lcPft.SetMode(PFTLayer::PFT_FRAGMENTATION);
    if (!lcPft.IsThisTagRegistered("AF"))
        static_cast<void>(lcPft.RegisterTag("AF"));
    AFLayer lcAf;
    lcAf.cCrcFlag = 1;
    lcAf.SetIgnoreSequence(1);
    lcAf.SetLowerLayer(&lcPft);
    static_cast<void>(lcAf.RegisterTag("T"));

    TAGPacket lcTag(0);
    for (int i = 0; i < 60 && !lcBudget.Exhausted(); ++i) {
        uint32_t liuTimeout = 0;
        lcBudget.StartCall();
        Outcome liuResult = lcAf.Receive(&lcTag, &liuTimeout, 0);
        Check(liuResult == SUCCESSFUL || liuResult == FAILED || liuResult == TIME_OUT);
        // A file plays in a loop, so a layer that keeps reading until it
        // likes a unit never returns on a recording it never likes.
        if (sbTrapOnSpin)
            Check(lcBudget.CallUnits() < BudgetLayer::SPIN_LIMIT);
        if (liuResult != SUCCESSFUL)
            continue;
        FuzzTouch(lcTag.cBuffer, lcTag.cSize < lcTag.cCapacity ? lcTag.cSize : lcTag.cCapacity);
        FuzzDeliverUnit(lcTag);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    const char* lszSpin = std::getenv("FUZZ_TRAP_ON_SPIN");
    sbTrapOnSpin = lszSpin != nullptr && lszSpin[0] == '1';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    // A little past the limit still exercises the refusal of large files.
    if (aiSize > FileLayer::MAX_FILE_SIZE + 64)
        return 0;
    if (!WriteImage(apData, aiSize))
        return 0;
    ReadLayerAlone();
    ReadThroughStack();
    return 0;
}
