#pragma once

#include <string>

// Writes a small file whole, so that a reader never sees half of it.
//
// A regular file, or one that does not exist yet, is written under a
// temporary name in its own directory, flushed to the disk and renamed over
// the old one (whose permissions it keeps); a symbolic link is followed and
// stays a link. Anything else, a FIFO, a terminal or a path under /dev or
// /proc such as /dev/stdout, is written directly: renaming over it would
// replace it with a plain file. "-" is standard output.
class SafeFileWriter {
public:
    // Checks, before any work that ends in the write, that the path can
    // take the file: it names no directory, the directory it lies in exists,
    // and a direct target exists. False with the reason.
    static bool CheckTarget(const std::string& aPath, std::string* apError);

    // False with the reason; an old file is then left as it was.
    static bool Write(const std::string& aPath, const std::string& aText, std::string* apError);
};
