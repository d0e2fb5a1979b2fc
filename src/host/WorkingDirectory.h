#pragma once

#include <string>

// Makes another directory the current one for a while; the destructor goes
// back to the directory that was current before, even when that one can no
// longer be named by a path.
class WorkingDirectory {
public:
    WorkingDirectory() = default;
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    // False, with the reason in *apError, when the directory cannot be
    // entered; the current directory is then unchanged. Once per object.
    bool Enter(const std::string& aDirectory, std::string* apError);

private:
    int ciPrevious = -1;
};
