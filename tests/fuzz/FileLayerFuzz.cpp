// A recording as the reading file layer sees it: the input is the file.
// The layer alone is read twice round, then the player's receiving stack
// (AF over PFT over the file) is read over the same image, a few times
// round: the work per input follows the records it holds.

#include "FuzzSupport.h"

#include "networking/layers/AFLayer.h"
#include "networking/transport/FileLayer.h"
#include "networking/transport/FileRecordScanner.h"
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

// Records with a packet in the image, as the file layer finds them.
uint32_t CountRecords(const uint8_t* apData, size_t aiSize)
{
    uint32_t liuRecords = 0;
    uint64_t liuOffset = 0;
    FileRecordScanner::Found lFound;
    for (;;) {
        const FileRecordScanner::Step leStep = FileRecordScanner::Next(apData, aiSize, liuOffset, true,
                                                                        FileLayer::MAX_PACKET_SIZE, &lFound);
        if (leStep == FileRecordScanner::Step::END || leStep == FileRecordScanner::Step::MORE ||
            lFound.mNext <= liuOffset)
            break;
        if (leStep == FileRecordScanner::Step::PACKET)
            ++liuRecords;
        liuOffset = lFound.mNext;
    }
    return liuRecords;
}

uint32_t suRecords = 0;

void ReadLayerAlone()
{
    FileLayer lcLayer;
    static_cast<void>(lcLayer.RegisterTag("AF"));
    static_cast<void>(lcLayer.RegisterTag("PF"));
    if (lcLayer.OpenFile(FILE_NAME, 0, 0) != SUCCESSFUL)
        return;
    Packet lcView(0);
    for (uint32_t i = 0; i < 2 * suRecords + 8; ++i) {
        uint32_t liuTimeout = 0;
        Outcome liuResult = lcLayer.Receive(&lcView, &liuTimeout, 0);
        Check(liuResult == SUCCESSFUL || liuResult == FAILED || liuResult == TIME_OUT);
        Check(lcLayer.cReadOffset >= 0 && lcLayer.cReadOffset <= lcLayer.cFileSize);
        if (liuResult != SUCCESSFUL)
            continue;
        Check(lcView.GetSize() >= 2 && lcView.GetSize() <= FileLayer::MAX_PACKET_SIZE &&
              lcView.GetSize() <= lcView.GetCapacity());
        Check(std::memcmp(lcView.View().Data(), "AF", 2) == 0 || std::memcmp(lcView.View().Data(), "PF", 2) == 0);
        FuzzTouch(lcView.View().Data(), lcView.GetSize());
    }
}

// Between the file and the PFT layer: counts the units taken and, once a
// run has used its budget, answers TIME_OUT, so a layer above that would
// read for ever comes back.
class BudgetLayer : public Layer {
public:
    // The most units one call from the top may take: the AF layer gives up
    // after its idle packets, each of which the PFT layer may have read
    // its own idle units for (on a recording only a packet handed up is
    // progress). A call that takes more spins.
    static constexpr uint32_t SPIN_LIMIT = (AFLayer::MAX_IDLE_PACKETS + 1) * PFTLayer::MAX_IDLE_UNITS;

    BudgetLayer(Layer& aLower, uint32_t aiuBudget)
        : cBudget(aiuBudget)
        , cLower(aLower)
    {
        cMaxPacketSize = aLower.cMaxPacketSize;
    }
    Outcome Send(Packet* apPacket) override { return cLower.Send(apPacket); }
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override
    {
        if (cUsed >= cBudget)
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
    bool Exhausted() const { return cUsed >= cBudget; }

private:
    uint32_t cBudget;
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
    // A few times round the recording; with the trap on, enough for one
    // call to pass the bound.
    uint32_t liuBudget = 4 * suRecords + 64;
    if (sbTrapOnSpin && liuBudget <= BudgetLayer::SPIN_LIMIT)
        liuBudget = BudgetLayer::SPIN_LIMIT + 1;
    BudgetLayer lcBudget(lcFile, liuBudget);
    static PFTLayer sPft;
    PFTLayer& lcPft = sPft;
    FuzzResetReceiver(lcPft);
    lcPft.SetLowerLayer(&lcBudget);
    lcPft.SetAddressing(1);
    lcPft.SetMode(PFTLayer::PFT_FRAGMENTATION);
    // As the player's stack for a file.
    lcPft.SetSequentialSource(true);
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
            Check(lcBudget.CallUnits() <= BudgetLayer::SPIN_LIMIT);
        if (liuResult != SUCCESSFUL)
            continue;
        FuzzTouch(lcTag.View().Data(), lcTag.GetSize() < lcTag.GetCapacity() ? lcTag.GetSize() : lcTag.GetCapacity());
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
    suRecords = CountRecords(apData, aiSize);
    ReadLayerAlone();
    ReadThroughStack();
    return 0;
}
