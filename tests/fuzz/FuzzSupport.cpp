#include "FuzzSupport.h"

#include "networking/layers/PFTLayer.h"
#include "networking/wire/MDIUnit.h"
#include "networking/interface/PacketCopy.h"
#include "networking/layers/PacketQueue.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string sDirectory;

// Files the targets may leave in the working directory.
void RemoveDirectory()
{
    for (const char* lszName : {"ERR_SYS.tra", "recording.mdi", "capture.pcap", "settings.ini",
                                "VANTREL Ondolix.ini", "conf/player.ini"})
        unlink((sDirectory + "/" + lszName).c_str());
    rmdir((sDirectory + "/conf").c_str());
    rmdir(sDirectory.c_str());
}

void MakePathsAbsolute(int* apiArgc, char*** appArgv)
{
    if (apiArgc == nullptr || appArgv == nullptr || *appArgv == nullptr)
        return;
    char lszCwd[4096];
    if (getcwd(lszCwd, sizeof lszCwd) == nullptr)
        return;
    static std::vector<std::string> sArguments;
    sArguments.reserve(size_t(*apiArgc));
    auto lAbsolute = [&](const std::string& aPath) {
        return aPath.empty() || aPath[0] == '/' ? aPath : std::string(lszCwd) + "/" + aPath;
    };
    for (int i = 1; i < *apiArgc; ++i) {
        std::string lArgument = (*appArgv)[i];
        if (lArgument.empty())
            continue;
        if (lArgument[0] != '-') {
            sArguments.push_back(lAbsolute(lArgument));
        }
        else {
            bool lbChanged = false;
            for (const char* lszFlag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                        "-merge_control_file=", "-features_dir=", "-seed_inputs="}) {
                const std::string lFlag = lszFlag;
                if (lArgument.compare(0, lFlag.size(), lFlag) == 0 && lArgument.size() > lFlag.size()) {
                    sArguments.push_back(lFlag + lAbsolute(lArgument.substr(lFlag.size())));
                    lbChanged = true;
                    break;
                }
            }
            if (!lbChanged)
                continue;
        }
        (*appArgv)[i] = sArguments.back().data();
    }
}

} // namespace

void FuzzSetUpEnvironment(int* apiArgc, char*** appArgv)
{
    static bool sbDone = false;
    if (sbDone)
        return;
    sbDone = true;
    MakePathsAbsolute(apiArgc, appArgv);

    char lszTemplate[] = "/tmp/dcpfuzz-XXXXXX";
    const char* lszDir = mkdtemp(lszTemplate);
    if (lszDir == nullptr || chdir(lszDir) != 0) {
        std::perror("fuzz working directory");
        std::abort();
    }
    // The trace is opened for appending once per line; a link to /dev/null
    // keeps it from growing for hours.
    if (symlink("/dev/null", "ERR_SYS.tra") != 0) {
        std::perror("fuzz error trace");
        std::abort();
    }
    sDirectory = lszDir;
    std::atexit(&RemoveDirectory);
    setenv("DRM_SETTINGS_FILE", (std::string(lszDir) + "/no-settings.conf").c_str(), 1);

    // libFuzzer reports on standard error; standard output only carries the
    // layers' messages.
    std::fflush(stdout);
    int liNull = open("/dev/null", O_WRONLY);
    if (liNull >= 0) {
        dup2(liNull, STDOUT_FILENO);
        close(liNull);
    }
}

uint32_t FuzzTouch(const uint8_t* apBytes, size_t aiLength)
{
    uint32_t liuSum = 0;
    if (apBytes == nullptr)
        return 0;
    for (size_t i = 0; i < aiLength; ++i)
        liuSum += apBytes[i];
    // Keeps the loop from being optimised away.
    asm volatile("" : : "r"(liuSum) : "memory");
    return liuSum;
}

void FuzzResetReceiver(PFTLayer& aLayer)
{
    aLayer.ResetReceiver();
}

void FuzzDeliverUnit(TAGPacket& aPacket)
{
    if (aPacket.Parse() != SUCCESSFUL)
        return;
    PacketCopy lcCopy(aPacket);
    MDIUnit lcUnit(0, 0, 0);
    lcUnit.ShareFrom(&lcCopy);
    if (lcUnit.Parse() != SUCCESSFUL)
        return;
    uint8_t lcFac[MDIUnit::FAC_SIZE];
    uint8_t liuMode = 0;
    static_cast<void>(lcUnit.SetDLFC(7, true));
    static_cast<void>(lcUnit.GetFAC(lcFac));
    static_cast<void>(lcUnit.GetRobustnessMode(&liuMode));
}

bool FuzzWriteFile(const char* apszName, const uint8_t* apData, size_t aiSize)
{
    std::FILE* lpFile = std::fopen(apszName, "wb");
    if (lpFile == nullptr)
        return false;
    const bool lbOk = aiSize == 0 || std::fwrite(apData, 1, aiSize, lpFile) == aiSize;
    return std::fclose(lpFile) == 0 && lbOk;
}

void FuzzSilenceStandardError()
{
    // libFuzzer keeps the stream it was given at start-up and the
    // sanitizers write to descriptor 2: only the program's stderr moves.
    std::FILE* lpNull = std::fopen("/dev/null", "w");
    if (lpNull != nullptr)
        stderr = lpNull;
}

std::vector<std::string> FuzzWords(const uint8_t* apData, size_t aiSize, size_t aiMaxWords)
{
    std::vector<std::string> lWords(1);
    for (size_t i = 0; i < aiSize; ++i) {
        const char c = char(apData[i]);
        if ((c == '\0' || c == '\n') && lWords.size() < aiMaxWords)
            lWords.emplace_back();
        else
            lWords.back() += c;
    }
    return lWords;
}
