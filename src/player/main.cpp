#include "host/Console.h"
#include "player/PlayerApplication.h"
#include "player/PlayerCommandLine.h"
#include "player/PlayerOptions.h"

int main(int argc, char* argv[])
{
    // First, before any thread exists, so every thread inherits the mask.
    Console::EndOnSignals(0);
    // Output piped into a logger that restarts must not stop the playout.
    Console::IgnoreBrokenPipe();
    PlayerOptions lOptions;
    int liStatus = 0;
    if (!PlayerCommandLine::Parse(argc, argv, &lOptions, &liStatus)) {
        Console::Exit(liStatus);
    }
    Console::Begin();
    PlayerApplication lApplication(lOptions);
    // Leaves without static destructors: the interface tasks are still
    // running and must not see their objects torn down.
    Console::Exit(lApplication.Run());
}
