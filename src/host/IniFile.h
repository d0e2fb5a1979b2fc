#pragma once

#include <cstdint>
#include <string>

// INI-style settings text, read whole from a small file:
//   [Section]
//   Name = value
// Section and value names match without regard to case; blanks around
// names and values are trimmed; CR LF line ends and a UTF-8 byte order mark
// are accepted; a "[" line without "]" ends the section it was in. The two
// readers of the system differ only in the rules below.
class IniFile {
public:
    // Only a regular file of at most this size is read: a settings file
    // that is a device, a FIFO or a link to one must not hang or flood the
    // program.
    static constexpr uint32_t MAX_FILE_SIZE = 64 * 1024;

    enum class Comments {
        // The profile rule: a line whose first character is ';' is a
        // comment; elsewhere ';' and '#' are text ("a ; b" is a value).
        LINE_START_SEMICOLON,
        // '#' or ';' starts a comment at the start of a line or after a
        // blank, also after a value ("4 ; three" is 4).
        HASH_OR_SEMICOLON_AFTER_BLANK,
    };

    struct Rules {
        Comments meComments = Comments::LINE_START_SEMICOLON;
        // When a name appears twice in its section: the first counts, or the
        // last (a file edited by appending).
        bool mbLastCounts = false;
        // A value in matching single or double quotes loses them.
        bool mbUnquote = false;
    };

    enum class LoadResult { LOADED, ABSENT, REFUSED };

    explicit IniFile(const Rules& aRules) : cRules(aRules) {}

    // Reads the file. ABSENT when there is nothing under the name; REFUSED,
    // with the reason in *apReason, when it is not a regular file, is larger
    // than MAX_FILE_SIZE or cannot be read. Either leaves the text empty.
    LoadResult Load(const char* apszPath, std::string* apReason);

    // The value of a name in a section; false when absent.
    bool Find(const char* apszSection, const char* apszName, std::string* apValue) const;

private:
    Rules cRules;
    std::string cText;
};
