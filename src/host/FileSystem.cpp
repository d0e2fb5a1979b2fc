/*
 * Answers questions about paths through getcwd, stat and fstat, keeping no state; a failed call
 * gives 0 or false without its reason.
 */
#include "host/FileSystem.h"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

uint32_t FileSystem::GetCurrentDirectory(char* apszBuffer, uint32_t aiuSize)
{
    if (apszBuffer == nullptr || aiuSize == 0) {
        return 0;
    }
    if (getcwd(apszBuffer, aiuSize) == nullptr) {
        apszBuffer[0] = '\0';
        return 0;
    }
    // The length leaves out the terminator: "/tmp" answers 4 but needs 5 bytes.
    return static_cast<uint32_t>(std::strlen(apszBuffer));
}

bool FileSystem::IsDirectory(const char* apszPath)
{
    struct stat lStat;
    return apszPath != nullptr && stat(apszPath, &lStat) == 0 && S_ISDIR(lStat.st_mode);
}

bool FileSystem::Exists(const char* apszPath)
{
    struct stat lStat;
    return apszPath != nullptr && stat(apszPath, &lStat) == 0;
}

bool FileSystem::NamesOpenFile(const char* apszPath, std::FILE* apFile)
{
    struct stat lByName;
    struct stat lOpen;
    if (apszPath == nullptr || apFile == nullptr || stat(apszPath, &lByName) != 0 ||
        fstat(fileno(apFile), &lOpen) != 0) {
        return false;
    }
    // Inode numbers are unique only within one device, so both must match; another hard link to
    // the file matches too.
    return lByName.st_dev == lOpen.st_dev && lByName.st_ino == lOpen.st_ino;
}
