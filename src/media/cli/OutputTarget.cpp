#include "media/cli/OutputTarget.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the kernel allows.
constexpr int kMaxLinks = 40;

} // namespace

bool OutputTarget::Resolve(const std::string& aPath, std::string* apError)
{
    cPath = aPath;
    ceKind = Kind::ABSENT;
    cbDevice = false;
    for (int liLinks = 0;; ++liLinks) {
        struct stat lInfo {};
        if (lstat(cPath.c_str(), &lInfo) != 0) {
            if (errno == ENOENT) {
                return true; // a new file, or a dangling link's target
            }
            *apError = "cannot look at '" + cPath + "': " + std::strerror(errno);
            return false;
        }
        if (!S_ISLNK(lInfo.st_mode)) {
            ceKind = S_ISREG(lInfo.st_mode) ? Kind::REGULAR : S_ISDIR(lInfo.st_mode) ? Kind::DIRECTORY : Kind::OTHER;
            ciMode = lInfo.st_mode & 07777;
            cbDevice = S_ISCHR(lInfo.st_mode) || S_ISBLK(lInfo.st_mode);
            ciDevice = lInfo.st_dev;
            ciInode = lInfo.st_ino;
            return true;
        }
        if (liLinks == kMaxLinks) {
            *apError = "too many levels of symbolic links in '" + aPath + "'";
            return false;
        }
        char lszTarget[PATH_MAX];
        const ssize_t liLength = readlink(cPath.c_str(), lszTarget, sizeof lszTarget - 1);
        if (liLength < 0) {
            *apError = "cannot read the link '" + cPath + "': " + std::strerror(errno);
            return false;
        }
        const std::string lTarget(lszTarget, static_cast<size_t>(liLength));
        // A relative target is relative to the link's own directory.
        const size_t liuSlash = cPath.rfind('/');
        if ((!lTarget.empty() && lTarget.front() == '/') || liuSlash == std::string::npos) {
            cPath = lTarget;
        } else {
            cPath = cPath.substr(0, liuSlash + 1) + lTarget;
        }
    }
}

bool OutputTarget::IsSameFileAs(const std::string& aOther) const
{
    if (ceKind == Kind::ABSENT) {
        return false;
    }
    struct stat lInfo {};
    return stat(aOther.c_str(), &lInfo) == 0 && lInfo.st_dev == ciDevice && lInfo.st_ino == ciInode;
}
