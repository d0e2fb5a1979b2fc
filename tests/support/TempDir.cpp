#include "support/TempDir.h"

#include "drmutil/ErrorTrace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

TempDir::TempDir()
{
    std::error_code lError;
    cOldCwd = std::filesystem::current_path(lError).string();
    std::string lTemplate = (std::filesystem::temp_directory_path(lError) / "dcptest.XXXXXX").string();
    if (::mkdtemp(lTemplate.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    cPath = lTemplate;
    // The error trace starts afresh here: no file of an earlier directory,
    // no repeat count of an earlier test.
    FlushErrorTrace();
    if (::chdir(cPath.c_str()) != 0) {
        throw std::runtime_error("chdir into temporary directory failed");
    }
}

TempDir::~TempDir()
{
    FlushErrorTrace();
    std::error_code lError;
    if (!cOldCwd.empty()) {
        (void)::chdir(cOldCwd.c_str());
    }
    // A test may have made the directory read-only; give the rights back so
    // it can be removed.
    std::filesystem::permissions(cPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 lError);
    std::filesystem::remove_all(cPath, lError);
}

std::string TempDir::ReadFile(const std::string& aName) const
{
    // A repeated trace line may still wait for its count.
    FlushErrorTrace();
    std::ifstream lIn(File(aName), std::ios::binary);
    std::ostringstream lOut;
    lOut << lIn.rdbuf();
    return lOut.str();
}

bool TempDir::Exists(const std::string& aName) const
{
    std::error_code lError;
    return std::filesystem::exists(File(aName), lError);
}
