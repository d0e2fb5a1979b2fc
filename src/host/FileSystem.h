#pragma once

#include <cstdint>
#include <cstdio>

// The few file-system services the player needs at start-up.
class FileSystem {
public:
    // Copies the current working directory into apszBuffer. Answers its
    // length, or 0 when it cannot be had or does not fit with its
    // terminator (the buffer then holds an empty text).
    static uint32_t GetCurrentDirectory(char* apszBuffer, uint32_t aiuSize);

    // True when the name leads to a directory (links followed).
    static bool IsDirectory(const char* apszPath);

    // True when something (a file or a directory) exists under the name.
    static bool Exists(const char* apszPath);

    // True when the name still leads to the file that is open: false once
    // it was renamed, removed or replaced, or the name is relative and the
    // current directory changed.
    static bool NamesOpenFile(const char* apszPath, std::FILE* apFile);
};
