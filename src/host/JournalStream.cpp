#include "host/JournalStream.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

bool JournalStream::IsJournal(int aiDescriptor)
{
    const char* lpszStream = std::getenv("JOURNAL_STREAM");
    if (lpszStream == nullptr) {
        return false;
    }
    uintmax_t liuDevice = 0;
    uintmax_t liuInode = 0;
    if (std::sscanf(lpszStream, "%" SCNuMAX ":%" SCNuMAX, &liuDevice, &liuInode) != 2) {
        return false;
    }
    struct stat lStat {};
    if (fstat(aiDescriptor, &lStat) != 0) {
        return false;
    }
    return uintmax_t(lStat.st_dev) == liuDevice && uintmax_t(lStat.st_ino) == liuInode;
}

std::string JournalStream::Prefix(int aiDescriptor, int aiPriority)
{
    return IsJournal(aiDescriptor) ? "<" + std::to_string(aiPriority) + ">" : std::string();
}

std::string JournalStream::Mark(int aiDescriptor, int aiPriority, const std::string& aText)
{
    const std::string lPrefix = Prefix(aiDescriptor, aiPriority);
    if (lPrefix.empty()) {
        return aText;
    }
    std::string lOut;
    bool lbLineStart = true;
    for (char lc : aText) {
        if (lbLineStart && lc != '\n') {
            lOut += lPrefix;
            lbLineStart = false;
        }
        lOut += lc;
        if (lc == '\n') {
            lbLineStart = true;
        }
    }
    return lOut;
}
