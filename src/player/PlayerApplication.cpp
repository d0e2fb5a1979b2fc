#include "player/PlayerApplication.h"

#include "player/PlayerConsole.h"
#include "player/PlayoutLoop.h"

int PlayerApplication::Run()
{
    PlayerConsole::Print("******************************************\n");
    PlayerConsole::Print("** Starting MDI File Player application **\n");
    PlayerConsole::Print("******************************************\n\n");

    int liStatus = cSettings.Load();
    if (liStatus != PlayerConsole::CONTINUE) {
        return liStatus;
    }
    // BSD sockets need no library start-up, so that step cannot fail here.
    liStatus = cInterfaces.Open(cSettings);
    if (liStatus != PlayerConsole::CONTINUE) {
        return liStatus;
    }
    PlayerConsole::Print("\nStarting DRM player application. PRESS 'q' to quit.\n");
    PlayoutLoop lLoop(cInterfaces, cSettings.cszInputFileName);
    return lLoop.Run();
}
