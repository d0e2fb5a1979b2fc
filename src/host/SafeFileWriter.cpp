/*
 * Writes a text either straight into its target or through a temporary file that is renamed into
 * place. The path's text is tested first, then what stat finds there: regular files and new names
 * take the temporary route, while devices and FIFOs are written directly. CheckTarget creates and
 * changes nothing, so its answer can be outdated by the time Write runs, and Write makes its own
 * tests. Both report failure as false with a text in *apError, which must not be null and is left
 * alone on success.
 */
#include "host/SafeFileWriter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps temporary names apart between threads of one process; the process id in the name does so
// between processes.
std::atomic<unsigned> sgTemporaryNumber{0};

bool IsDirectPath(const std::string& aPath)
{
    return aPath == "-" || aPath.rfind("/dev/", 0) == 0 || aPath.rfind("/proc/", 0) == 0;
}

std::string Reason(const std::string& aWhat, int aiError)
{
    return aWhat + ": " + std::strerror(aiError);
}

// Works on the text alone: "a.txt" gives ".", "/a.txt" gives "/", and "/tmp/a.txt" gives "/tmp".
std::string DirectoryOf(const std::string& aPath)
{
    const size_t liuSlash = aPath.rfind('/');
    if (liuSlash == std::string::npos) {
        return ".";
    }
    return liuSlash == 0 ? "/" : aPath.substr(0, liuSlash);
}

bool WriteAll(int aiFd, const std::string& aText)
{
    const char* lpAt = aText.data();
    size_t liuLeft = aText.size();
    while (liuLeft > 0) {
        ssize_t liWritten = write(aiFd, lpAt, liuLeft);
        if (liWritten < 0) {
            // A signal came before any byte was taken, so the same piece is tried again. A short
            // write is no error either: if 10 of 30 bytes go out, the next turn offers the other
            // 20.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        lpAt += liWritten;
        liuLeft -= static_cast<size_t>(liWritten);
    }
    return true;
}

bool WriteDirect(const std::string& aPath, const std::string& aText, std::string* apError)
{
    if (aPath == "-") {
        if (!WriteAll(STDOUT_FILENO, aText)) {
            *apError = Reason("standard output", errno);
            return false;
        }
        return true;
    }
    // Not blocking: a FIFO that nobody reads must not hold the program.
    int liFd = open(aPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (liFd < 0) {
        *apError = Reason(aPath, errno);
        return false;
    }
    int liFlags = fcntl(liFd, F_GETFL);
    // Only the open should not wait. With the flag left on, a full pipe would fail the write with
    // EAGAIN instead of holding it until the reader catches up.
    if (liFlags >= 0) {
        fcntl(liFd, F_SETFL, liFlags & ~O_NONBLOCK);
    }
    bool lbWritten = WriteAll(liFd, aText);
    // Saved before close, which may overwrite errno. A failing close is reported only if the
    // writing itself went well, so the first error is the one the caller hears of.
    int liError = errno;
    if (close(liFd) != 0 && lbWritten) {
        lbWritten = false;
        liError = errno;
    }
    if (!lbWritten) {
        *apError = Reason(aPath, liError);
    }
    return lbWritten;
}

} // namespace

bool SafeFileWriter::CheckTarget(const std::string& aPath, std::string* apError)
{
    if (aPath.empty()) {
        *apError = "no file name";
        return false;
    }
    struct stat lInfo {};
    if (IsDirectPath(aPath)) {
        if (aPath != "-" && stat(aPath.c_str(), &lInfo) != 0) {
            *apError = Reason(aPath, errno);
            return false;
        }
        return true;
    }
    if (aPath.back() == '/') {
        *apError = aPath + ": names a directory, not a file";
        return false;
    }
    if (stat(aPath.c_str(), &lInfo) == 0 && S_ISDIR(lInfo.st_mode)) {
        *apError = aPath + ": is a directory";
        return false;
    }
    const std::string lDirectory = DirectoryOf(aPath);
    if (stat(lDirectory.c_str(), &lInfo) != 0) {
        *apError = Reason(lDirectory, errno);
        return false;
    }
    if (!S_ISDIR(lInfo.st_mode)) {
        *apError = lDirectory + ": not a directory";
        return false;
    }
    return true;
}

bool SafeFileWriter::Write(const std::string& aPath, const std::string& aText, std::string* apError)
{
    if (IsDirectPath(aPath)) {
        return WriteDirect(aPath, aText, apError);
    }
    std::string lTarget = aPath;
    struct stat lInfo {};
    // stat follows links, so lInfo describes the file at the end of the link, and its mode is the
    // one copied below.
    const bool lbExists = stat(aPath.c_str(), &lInfo) == 0;
    if (lbExists && !S_ISREG(lInfo.st_mode)) {
        if (S_ISDIR(lInfo.st_mode)) {
            *apError = aPath + ": is a directory";
            return false;
        }
        return WriteDirect(aPath, aText, apError);
    }
    if (lbExists) {
        // The file a link leads to is replaced; the link stays.
        char lszReal[PATH_MAX];
        if (realpath(aPath.c_str(), lszReal) == nullptr) {
            *apError = Reason(aPath, errno);
            return false;
        }
        lTarget = lszReal;
    } else {
        struct stat lLink {};
        if (lstat(aPath.c_str(), &lLink) == 0) {
            // A link to nothing yet: writing through it makes its target.
            return WriteDirect(aPath, aText, apError);
        }
    }

    const std::string lDirectory = DirectoryOf(lTarget);
    // The temporary file lies beside the target because rename cannot cross file systems. For
    // "out/a.txt", process 412 and the first write, it is "out/.a.txt.412-1.tmp". For a name
    // without a slash, npos + 1 wraps to 0 and the whole name is taken.
    const std::string lTemporary = lDirectory + "/." + lTarget.substr(lTarget.rfind('/') + 1) + "." +
                                   std::to_string(getpid()) + "-" + std::to_string(++sgTemporaryNumber) + ".tmp";
    // O_EXCL makes a name that is already taken, even by a link, fail rather than be overwritten.
    // A new file gets 0666 less the umask.
    int liFd = open(lTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (liFd < 0) {
        *apError = Reason(aPath, errno);
        return false;
    }
    // The steps stop at the first failure, which leaves its errno for the next line. fsync has to
    // come before the rename: otherwise a crash could leave the final name on a file whose data
    // never reached the disk.
    bool lbDone = (!lbExists || fchmod(liFd, lInfo.st_mode & 07777) == 0) && WriteAll(liFd, aText) &&
                  fsync(liFd) == 0;
    int liError = errno;
    if (close(liFd) != 0 && lbDone) {
        lbDone = false;
        liError = errno;
    }
    if (lbDone && rename(lTemporary.c_str(), lTarget.c_str()) != 0) {
        lbDone = false;
        liError = errno;
    }
    if (!lbDone) {
        // Whatever step failed, the target has not been touched yet; only the temporary file has
        // to go. The message uses liError because unlink may change errno.
        unlink(lTemporary.c_str());
        *apError = Reason(aPath, liError);
    }
    return lbDone;
}
