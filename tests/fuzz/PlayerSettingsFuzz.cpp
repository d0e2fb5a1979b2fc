// The player's settings file as the player checks it: the input is
// "VANTREL Ondolix.ini" in the working directory, read once as the player
// finds it and once named by --config in a folder. Settings that pass are
// usable as they are: a recording name, a dotted-decimal destination and a
// port in range; a failure is one message and the failure status.

#include "FuzzSupport.h"

#include "player/KeySource.h"
#include "player/PlayerConsole.h"
#include "player/PlayerSettings.h"

#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

// A console whose input has ended: a wait for a key comes back at once.
class NoKeys : public KeySource {
public:
    bool KeyHit() override { return true; }
    int GetKey() override { return END_OF_INPUT; }
};

const char* const CONFIG_PATH = "conf/player.ini";

void Check(PlayerSettings& aSettings, const std::string& aConfig, bool abHasNul)
{
    NoKeys lKeys;
    std::string lOutput;
    std::string lCauses;
    PlayerConsole lConsole(
        lKeys, [&lOutput](const std::string& aText) { lOutput += aText; },
        [&lCauses](const std::string& aText) { lCauses += aText; });
    const int liResult = aSettings.Load(lConsole, aConfig);
    if (liResult != PlayerConsole::CONTINUE) {
        FuzzCheck(liResult != PlayerConsole::EXIT_OK && liResult == lConsole.GetFailureStatus());
        FuzzCheck(!lOutput.empty() && !lConsole.GetFailure().empty() && !lConsole.GetCause().empty());
        return;
    }
    FuzzCheck(lConsole.GetFailure().empty());
    FuzzCheck(std::memchr(aSettings.cszInputFileName, '\0', sizeof aSettings.cszInputFileName) != nullptr);
    // A value counts by its bytes, a NUL among them too; as a C string a
    // name is then cut short there.
    FuzzCheck(aSettings.cszInputFileName[0] != '\0' || abHasNul);
    FuzzCheck(PlayerSettings::IsDottedDecimalAddress(aSettings.cszDrmOutputAddress));
    FuzzCheck(aSettings.ciDrmOutputPort >= PlayerSettings::MIN_PORT &&
              aSettings.ciDrmOutputPort <= PlayerSettings::MAX_PORT);
    const std::string lInput = aSettings.GetInputPath();
    if (aSettings.cszInputFileName[0] == '/' || aConfig.empty())
        FuzzCheck(lInput == aSettings.cszInputFileName);
    else
        FuzzCheck(lInput == std::string("conf/") + aSettings.cszInputFileName);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    mkdir("conf", 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize > 70000)
        return 0;
    if (!FuzzWriteFile(PlayerSettings::FILE_NAME, apData, aiSize) || !FuzzWriteFile(CONFIG_PATH, apData, aiSize))
        return 0;
    const bool lbHasNul = std::memchr(apData, '\0', aiSize) != nullptr;
    PlayerSettings lSettings;
    Check(lSettings, "", lbHasNul);
    // The same object again, as a second load must not keep the first's
    // folder.
    Check(lSettings, CONFIG_PATH, lbHasNul);
    return 0;
}
