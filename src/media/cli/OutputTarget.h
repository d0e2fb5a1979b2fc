#pragma once

#include <string>

#include <sys/types.h>

// The file a tool is about to write, looked at before anything is written.
// Symbolic links are followed to the file they name (which need not exist
// yet), so that the tool writes that file and leaves the links alone.
class OutputTarget {
public:
    enum class Kind { ABSENT, REGULAR, DIRECTORY, OTHER };

    // False with a message when the links cannot be followed (a loop, a
    // link that cannot be read) or the file cannot be looked at.
    bool Resolve(const std::string& aPath, std::string* apError);

    // The file the links lead to.
    const std::string& Path() const { return cPath; }
    Kind GetKind() const { return ceKind; }
    // Permission bits of an existing file.
    mode_t Mode() const { return ciMode; }
    // An existing character or block device (one kind of OTHER).
    bool IsDevice() const { return cbDevice; }

    // True when aOther names the same existing file, by device and inode,
    // also through links (symbolic or hard).
    bool IsSameFileAs(const std::string& aOther) const;

private:
    std::string cPath;
    Kind ceKind = Kind::ABSENT;
    mode_t ciMode = 0;
    bool cbDevice = false;
    dev_t ciDevice = 0;
    ino_t ciInode = 0;
};
