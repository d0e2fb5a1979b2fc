#include "host/ProfileFile.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

bool IsBlank(char acChar)
{
    return acChar == ' ' || acChar == '\t' || acChar == '\r' || acChar == '\n' || acChar == '\v' ||
           acChar == '\f';
}

std::string_view Trim(std::string_view aText)
{
    while (!aText.empty() && IsBlank(aText.front())) {
        aText.remove_prefix(1);
    }
    while (!aText.empty() && IsBlank(aText.back())) {
        aText.remove_suffix(1);
    }
    return aText;
}

bool EqualNoCase(std::string_view aLeft, std::string_view aRight)
{
    if (aLeft.size() != aRight.size()) {
        return false;
    }
    for (size_t i = 0; i < aLeft.size(); ++i) {
        unsigned char lcLeft = static_cast<unsigned char>(aLeft[i]);
        unsigned char lcRight = static_cast<unsigned char>(aRight[i]);
        if (lcLeft >= 'A' && lcLeft <= 'Z') lcLeft = static_cast<unsigned char>(lcLeft - 'A' + 'a');
        if (lcRight >= 'A' && lcRight <= 'Z') lcRight = static_cast<unsigned char>(lcRight - 'A' + 'a');
        if (lcLeft != lcRight) {
            return false;
        }
    }
    return true;
}

bool ReadWholeFile(const char* apszFileName, std::string* apText)
{
    if (apszFileName == nullptr) {
        return false;
    }
    FILE* lpFile = std::fopen(apszFileName, "rb");
    if (lpFile == nullptr) {
        return false;
    }
    char lcChunk[4096];
    size_t liuRead = 0;
    while ((liuRead = std::fread(lcChunk, 1, sizeof lcChunk, lpFile)) > 0) {
        apText->append(lcChunk, liuRead);
    }
    std::fclose(lpFile);
    return true;
}

// Finds the first key of the section in file order; the value is trimmed
// and loses one pair of matching quotes.
bool FindValue(const char* apszSection, const char* apszKey, const char* apszFileName, std::string* apValue)
{
    if (apszSection == nullptr || apszKey == nullptr) {
        return false;
    }
    std::string lText;
    if (!ReadWholeFile(apszFileName, &lText)) {
        return false;
    }
    std::string_view lRest(lText);
    if (lRest.substr(0, 3) == "\xEF\xBB\xBF") {
        lRest.remove_prefix(3);
    }
    const std::string_view lSection = Trim(apszSection);
    const std::string_view lKey = Trim(apszKey);
    bool lbInSection = false;
    while (!lRest.empty()) {
        size_t liuEnd = lRest.find('\n');
        std::string_view lLine = Trim(lRest.substr(0, liuEnd));
        lRest.remove_prefix(liuEnd == std::string_view::npos ? lRest.size() : liuEnd + 1);
        if (lLine.empty() || lLine.front() == ';') {
            continue;
        }
        if (lLine.front() == '[') {
            size_t liuClose = lLine.rfind(']');
            if (liuClose != std::string_view::npos) {
                lbInSection = EqualNoCase(Trim(lLine.substr(1, liuClose - 1)), lSection);
            }
            continue;
        }
        size_t liuEqual = lLine.find('=');
        if (!lbInSection || liuEqual == std::string_view::npos ||
            !EqualNoCase(Trim(lLine.substr(0, liuEqual)), lKey)) {
            continue;
        }
        std::string_view lValue = Trim(lLine.substr(liuEqual + 1));
        if (lValue.size() >= 2 && (lValue.front() == '"' || lValue.front() == '\'') &&
            lValue.back() == lValue.front()) {
            lValue = lValue.substr(1, lValue.size() - 2);
        }
        apValue->assign(lValue);
        return true;
    }
    return false;
}

} // namespace

uint32_t ProfileFile::GetString(const char* apszSection, const char* apszKey, const char* apszDefault,
                                char* apszBuffer, uint32_t aiuSize, const char* apszFileName)
{
    if (apszBuffer == nullptr || aiuSize == 0) {
        return 0;
    }
    std::string lValue;
    if (!FindValue(apszSection, apszKey, apszFileName, &lValue)) {
        lValue = apszDefault != nullptr ? apszDefault : "";
    }
    size_t liuCopied = lValue.size() < aiuSize - 1 ? lValue.size() : aiuSize - 1;
    std::memcpy(apszBuffer, lValue.data(), liuCopied);
    apszBuffer[liuCopied] = '\0';
    return static_cast<uint32_t>(liuCopied);
}

int32_t ProfileFile::GetInt(const char* apszSection, const char* apszKey, int32_t aiDefault,
                            const char* apszFileName)
{
    std::string lValue;
    if (!FindValue(apszSection, apszKey, apszFileName, &lValue) || lValue.empty()) {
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
    int64_t liMagnitude = 0;
    for (; liuPos < lValue.size() && lValue[liuPos] >= '0' && lValue[liuPos] <= '9'; ++liuPos) {
        liMagnitude = liMagnitude * 10 + (lValue[liuPos] - '0');
        if (liMagnitude > kLimit) {
            liMagnitude = kLimit;
        }
    }
    return static_cast<int32_t>(lbNegative ? -liMagnitude : liMagnitude);
}
