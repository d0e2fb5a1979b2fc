#pragma once

#include <string>

// Makes a fresh temporary directory and makes it the current directory for
// the object's lifetime; on destruction the old current directory is
// restored and the temporary directory removed with all it holds. The error
// trace is flushed and closed on the way in and out, so each directory gets
// a trace of its own.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Absolute path of the temporary directory.
    const std::string& Path() const { return cPath; }
    // Absolute path of a file inside it.
    std::string File(const std::string& aName) const { return cPath + "/" + aName; }
    // Whole content of a file in it, empty when it does not exist. The error
    // trace is flushed first.
    std::string ReadFile(const std::string& aName) const;
    bool Exists(const std::string& aName) const;

private:
    std::string cPath;
    std::string cOldCwd;
};

