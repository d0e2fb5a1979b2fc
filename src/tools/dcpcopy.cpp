// dcpcopy: moves MDI units from one DCP address (or recording) to another.

#include "media/cli/CopyCommand.h"

int main(int argc, char* argv[])
{
    CopyCommand lCommand;
    const int liStatus = lCommand.Parse(argc, argv);
    if (liStatus >= 0) {
        return liStatus;
    }
    return lCommand.Run();
}
