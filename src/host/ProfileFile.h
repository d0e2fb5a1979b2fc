#pragma once

#include <cstdint>
#include <string>

#include "host/IniFile.h"

// Reads settings from an INI-style text file the way the Windows profile
// calls do:
//   [Section]
//   Key = value
// Section and key names match without regard to case; blanks around names
// and values are trimmed; a value in matching single or double quotes loses
// them; the first matching key in file order counts; lines starting with
// ';' are comments (a ';' elsewhere is part of the value). Only a regular
// file of at most IniFile::MAX_FILE_SIZE bytes is read; anything else
// counts as absent here, and Load tells why.
class ProfileFile {
public:
    static constexpr IniFile::Rules RULES{IniFile::Comments::LINE_START_SEMICOLON, false, true};

    // Copies the key's value (or apszDefault when the file, the section or
    // the key is absent) into apszBuffer, cut to aiuSize - 1 characters and
    // always terminated. Answers the number of characters copied; a key
    // present with an empty value gives 0, as does aiuSize 0. The file is
    // read anew on every call.
    static uint32_t GetString(const char* apszSection, const char* apszKey, const char* apszDefault,
                              char* apszBuffer, uint32_t aiuSize, const char* apszFileName);

    // The key's value as an integer: an optional sign and the leading
    // decimal digits (clamped to the 32-bit range); a value without digits
    // gives 0; an absent key or an empty value gives aiDefault.
    static int32_t GetInt(const char* apszSection, const char* apszKey, int32_t aiDefault,
                          const char* apszFileName);

    // The same on a file read once: Load it, then ask for keys.
    IniFile::LoadResult Load(const char* apszFileName, std::string* apReason);
    uint32_t String(const char* apszSection, const char* apszKey, const char* apszDefault, char* apszBuffer,
                    uint32_t aiuSize) const;
    int32_t Int(const char* apszSection, const char* apszKey, int32_t aiDefault) const;

private:
    IniFile cFile{RULES};
};
