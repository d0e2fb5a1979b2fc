// mdigen: writes a synthetic recording through the framework's recording
// path, a sending DRMNetworkInterface on a file address.

#include "media/cli/GenerateCommand.h"

int main(int argc, char* argv[])
{
    GenerateCommand lCommand;
    const int liStatus = lCommand.Parse(argc, argv);
    if (liStatus >= 0) {
        return liStatus;
    }
    return lCommand.Run();
}
