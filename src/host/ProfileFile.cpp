/*
 * Answers profile-style string and integer queries on top of IniFile, with defaults and limits
 * applied here. The static calls build a temporary object, load the file and ask once; for many
 * keys, one Load followed by String and Int saves the repeated reading.
 */
#include "host/ProfileFile.h"

#include <cstring>
#include <limits>

uint32_t ProfileFile::GetString(const char* apszSection, const char* apszKey, const char* apszDefault,
                                char* apszBuffer, uint32_t aiuSize, const char* apszFileName)
{
    ProfileFile lFile;
    std::string lReason;
    // The result can be ignored: a failed load leaves the text empty, so the lookup finds nothing
    // and the default is used.
    lFile.Load(apszFileName, &lReason);
    return lFile.String(apszSection, apszKey, apszDefault, apszBuffer, aiuSize);
}

int32_t ProfileFile::GetInt(const char* apszSection, const char* apszKey, int32_t aiDefault,
                            const char* apszFileName)
{
    ProfileFile lFile;
    std::string lReason;
    lFile.Load(apszFileName, &lReason);
    return lFile.Int(apszSection, apszKey, aiDefault);
}

IniFile::LoadResult ProfileFile::Load(const char* apszFileName, std::string* apReason)
{
    return cFile.Load(apszFileName, apReason);
}

uint32_t ProfileFile::String(const char* apszSection, const char* apszKey, const char* apszDefault,
                             char* apszBuffer, uint32_t aiuSize) const
{
    if (apszBuffer == nullptr || aiuSize == 0) {
        return 0;
    }
    std::string lValue;
    if (!cFile.Find(apszSection, apszKey, &lValue)) {
        lValue = apszDefault != nullptr ? apszDefault : "";
    }
    // aiuSize is at least 1 here, so the subtraction cannot wrap. "hello" into 4 bytes gives "hel"
    // and the answer 3, the length after cutting.
    size_t liuCopied = lValue.size() < aiuSize - 1 ? lValue.size() : aiuSize - 1;
    std::memcpy(apszBuffer, lValue.data(), liuCopied);
    apszBuffer[liuCopied] = '\0';
    return static_cast<uint32_t>(liuCopied);
}

int32_t ProfileFile::Int(const char* apszSection, const char* apszKey, int32_t aiDefault) const
{
    std::string lValue;
    // An empty value counts as absent here, unlike in String, which returns it as an empty text.
    if (!cFile.Find(apszSection, apszKey, &lValue) || lValue.empty()) {
        return aiDefault;
    }
    size_t liuPos = 0;
    bool lbNegative = false;
    if (lValue[0] == '-' || lValue[0] == '+') {
        lbNegative = lValue[0] == '-';
        liuPos = 1;
    }
    // Kept within 32 bits so an absurd value stays absurd instead of
    // wrapping into an acceptable one.
    const int64_t kLimit = lbNegative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                      : std::numeric_limits<int32_t>::max();
    // The magnitude is at most 2147483648 before each step, so ten times that plus a digit fits in
    // 64 bits. "-5000000000" is held at that limit and gives -2147483648; "12abc" stops at the "a"
    // and gives 12.
    int64_t liMagnitude = 0;
    for (; liuPos < lValue.size() && lValue[liuPos] >= '0' && lValue[liuPos] <= '9'; ++liuPos) {
        liMagnitude = liMagnitude * 10 + (lValue[liuPos] - '0');
        if (liMagnitude > kLimit) {
            liMagnitude = kLimit;
        }
    }
    // Negated while still 64 bits wide, since 2147483648 itself does not fit in int32_t.
    return static_cast<int32_t>(lbNegative ? -liMagnitude : liMagnitude);
}
