#include "host/WorkingDirectory.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

WorkingDirectory::~WorkingDirectory()
{
    if (ciPrevious >= 0) {
        (void)!fchdir(ciPrevious);
        close(ciPrevious);
    }
}

bool WorkingDirectory::Enter(const std::string& aDirectory, std::string* apError)
{
    if (ciPrevious >= 0) {
        *apError = "already entered another directory";
        return false;
    }
    // A handle rather than a path: the way back needs no permission to read
    // the directory and survives its renaming.
    int liPrevious = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (liPrevious < 0) {
        *apError = std::strerror(errno);
        return false;
    }
    if (chdir(aDirectory.c_str()) != 0) {
        *apError = std::strerror(errno);
        close(liPrevious);
        return false;
    }
    ciPrevious = liPrevious;
    return true;
}
