// mdiinfo: shows what a recording or a live DCP feed holds, unit by unit,
// and sums it up.

#include "media/cli/InfoCommand.h"

int main(int argc, char* argv[])
{
    InfoCommand lCommand;
    const int liStatus = lCommand.Parse(argc, argv);
    if (liStatus >= 0) {
        return liStatus;
    }
    lCommand.Run();
}
