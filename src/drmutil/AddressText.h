#pragma once

#include <cstddef>
#include <cstdint>

// How the name-resolution daemon reads a destination's text. None of these
// starts the daemon.
class AddressText {
public:
    // Copies at most aiuSize - 1 characters of the text, up to its first "."
    // when aCutAtDot, and terminates.
    static void CopyCut(char* apszTarget, std::size_t aiuSize, const char* apszSource, bool aCutAtDot);
    // Classic inet_addr text: one to four numbers, decimal, octal or hex;
    // the all-ones value (255.255.255.255) does not count.
    static bool IsDotted(const char* apszText);
    // First byte of the converted address is 224 to 239.
    static bool IsMulticast(const char* apszText);
    // The text begins with the local host's name cut at its first ".".
    // The name is read again once it is a second old.
    static bool IsOwnName(const char* apszText);
    // "127.0.0.1" or the dotted address of one of the host's IPv4
    // interfaces. The list is read again once it is a second old.
    static bool IsOwnInterfaceAddress(const char* apszText);
};
