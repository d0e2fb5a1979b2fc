#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A protocol name held by value: at most four characters and a terminator.
// Parse writes the names it finds into the packet's own copy, so no caller
// has to lend a text buffer and a string literal is as good as any other.
class ProtocolName {
public:
    static constexpr uint32_t MAX_LENGTH = 4;

    ProtocolName() = default;
    // A constant name, as in SetProtocol("AF"). Any other text goes through
    // Of or Assign, so no one mistakes the copy for a pointer that follows
    // later changes of their array.
    template <std::size_t N>
    ProtocolName(const char (&apszText)[N])
    {
        Assign(apszText);
    }
    template <std::size_t N>
    ProtocolName(char (&apszText)[N]) = delete;
    static ProtocolName Of(const char* apszText)
    {
        ProtocolName lName;
        lName.Assign(apszText);
        return lName;
    }
    static ProtocolName Of(const void* apBytes, uint32_t aiuLength)
    {
        ProtocolName lName;
        lName.Assign(apBytes, aiuLength);
        return lName;
    }
    // The same for assignment.
    template <std::size_t N>
    ProtocolName& operator=(const char (&apszText)[N])
    {
        Assign(apszText);
        return *this;
    }
    template <std::size_t N>
    ProtocolName& operator=(char (&apszText)[N]) = delete;

    // Up to four characters of the text; no text leaves the name empty.
    void Assign(const char* apszText)
    {
        Clear();
        for (uint32_t i = 0; apszText != nullptr && i < MAX_LENGTH && apszText[i] != '\0'; ++i)
            cszText[i] = apszText[i];
    }
    // Up to four bytes as they lie on the wire; a zero among them ends the
    // text there, as it always did.
    void Assign(const void* apBytes, uint32_t aiuLength)
    {
        Clear();
        if (apBytes != nullptr)
            std::memcpy(cszText, apBytes, aiuLength < MAX_LENGTH ? aiuLength : MAX_LENGTH);
    }
    void Clear() { std::memset(cszText, 0, sizeof cszText); }

    // Valid while this name lives and is not assigned again.
    const char* Text() const { return cszText; }
    bool Empty() const { return cszText[0] == '\0'; }

    bool operator==(const ProtocolName& aOther) const { return std::strcmp(cszText, aOther.cszText) == 0; }
    bool operator==(const char* apszText) const { return apszText != nullptr && std::strcmp(cszText, apszText) == 0; }
    // A name is never null; Empty() asks what a null pointer used to mean.
    bool operator==(std::nullptr_t) const = delete;

private:
    char cszText[MAX_LENGTH + 1] = {};
};
