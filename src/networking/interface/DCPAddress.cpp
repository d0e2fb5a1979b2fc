#include "networking/interface/DCPAddress.h"

#include <cstring>
#include <string>
#include <string_view>

#include "networking/wire/StatusCodes.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits at blanks, keeping at most aiuMax words; later words are ignored.
// Returns the number of words kept.
uint32_t ReadWords(std::string_view aText, std::string_view* apWords, uint32_t aiuMax)
{
    uint32_t liuCount = 0;
    size_t p = 0;
    while (liuCount < aiuMax) {
        while (p < aText.size() && IsBlank(aText[p])) {
            ++p;
        }
        if (p == aText.size()) {
            break;
        }
        size_t lStart = p;
        while (p < aText.size() && !IsBlank(aText[p])) {
            ++p;
        }
        apWords[liuCount++] = aText.substr(lStart, p - lStart);
    }
    return liuCount;
}

// A small scanner with the matching rules of the C library's scanf family:
// a word skips leading blanks and runs to the next blank, a number skips
// leading blanks and takes an optional sign and at least one digit.
class Scanner {
public:
    explicit Scanner(std::string_view aText) : cText(aText) {}

    bool Literal(std::string_view aLiteral)
    {
        if (cText.substr(cPos, aLiteral.size()) != aLiteral) {
            return false;
        }
        cPos += aLiteral.size();
        return true;
    }

    void SkipBlanks()
    {
        while (cPos < cText.size() && IsBlank(cText[cPos])) {
            ++cPos;
        }
    }

    bool Word(std::string_view* apWord)
    {
        SkipBlanks();
        size_t lStart = cPos;
        while (cPos < cText.size() && !IsBlank(cText[cPos])) {
            ++cPos;
        }
        *apWord = cText.substr(lStart, cPos - lStart);
        return cPos > lStart;
    }

    // Fails on a number outside the 32-bit range as well: there is no
    // sensible value to give it.
    bool Number(int32_t* apiValue)
    {
        SkipBlanks();
        size_t p = cPos;
        bool lbNegative = false;
        if (p < cText.size() && (cText[p] == '+' || cText[p] == '-')) {
            lbNegative = cText[p] == '-';
            ++p;
        }
        size_t lDigits = p;
        int64_t llValue = 0;
        while (p < cText.size() && cText[p] >= '0' && cText[p] <= '9') {
            llValue = llValue * 10 + (cText[p] - '0');
            if (llValue > int64_t{INT32_MAX} + 1) {
                return false;
            }
            ++p;
        }
        if (p == lDigits) {
            return false;
        }
        if (lbNegative) {
            llValue = -llValue;
        }
        if (llValue > INT32_MAX || llValue < INT32_MIN) {
            return false;
        }
        *apiValue = static_cast<int32_t>(llValue);
        cPos = p;
        return true;
    }

    // True when a number follows whose value is not 0; never overflows.
    bool NonZeroNumber()
    {
        SkipBlanks();
        size_t p = cPos;
        if (p < cText.size() && (cText[p] == '+' || cText[p] == '-')) {
            ++p;
        }
        bool lbDigits = false;
        bool lbNonZero = false;
        while (p < cText.size() && cText[p] >= '0' && cText[p] <= '9') {
            lbDigits = true;
            lbNonZero = lbNonZero || cText[p] != '0';
            ++p;
        }
        return lbDigits && lbNonZero;
    }

private:
    std::string_view cText;
    size_t cPos = 0;
};

void ReplaceFirst(std::string& aText, char aFrom, char aTo)
{
    size_t p = aText.find(aFrom);
    if (p != std::string::npos) {
        aText[p] = aTo;
    }
}

void ReplaceAll(std::string& aText, char aFrom, char aTo)
{
    for (char& c : aText) {
        if (c == aFrom) {
            c = aTo;
        }
    }
}

} // namespace

bool DCPAddress::IsHostForm(const char* apszHost, size_t aiuLength)
{
    const std::string_view lHost(apszHost, aiuLength);
    if (lHost == "any") {
        return true;
    }
    size_t p = 0;
    for (int liPart = 0; liPart < 4; ++liPart) {
        if (liPart > 0) {
            if (p == lHost.size() || lHost[p] != '.') {
                return false;
            }
            ++p;
        }
        const size_t liuStart = p;
        int liValue = 0;
        while (p < lHost.size() && p - liuStart < 3 && lHost[p] >= '0' && lHost[p] <= '9') {
            liValue = liValue * 10 + (lHost[p] - '0');
            ++p;
        }
        const size_t liuDigits = p - liuStart;
        if (liuDigits == 0 || liValue > 255 || (liuDigits > 1 && lHost[liuStart] == '0')) {
            return false;
        }
    }
    return p == lHost.size();
}

Outcome DCPAddress::Parse(const char* apszAddress)
{
    miStatus = 0;
    mbBadHost = false;
    auto lFail = [this](int32_t aiStatus) {
        miStatus = aiStatus;
        return FAILED;
    };
    if (apszAddress == nullptr) {
        return lFail(BAD_ADDRESS);
    }

    std::string lCopy(apszAddress);
    ReplaceFirst(lCopy, ':', ' ');
    ReplaceFirst(lCopy, '?', ' ');

    std::string_view lWords[3];
    uint32_t liuWords = ReadWords(lCopy, lWords, 3);
    if (liuWords < 2) {
        return lFail(BAD_ADDRESS);
    }
    if (lWords[0].size() > SCHEME_SIZE || lWords[1].size() > REST_SIZE
        || (liuWords == 3 && lWords[2].size() > OPTIONS_SIZE)) {
        return lFail(BAD_ADDRESS);
    }

    bool lbFec = false;
    bool lbCrc = true;
    std::string_view lOptionsWord;
    if (liuWords == 3) {
        lOptionsWord = lWords[2];
        Scanner lOptions(lWords[2]);
        lbFec = lOptions.Literal("fec=") && lOptions.NonZeroNumber();
        lbCrc = lWords[2].find("crc=0") == std::string_view::npos;
    }

    std::string lScheme(lWords[0]);
    ReplaceAll(lScheme, '.', ' ');
    std::string_view lSchemeWords[3];
    uint32_t liuSchemeWords = ReadWords(lScheme, lSchemeWords, 3);
    if (liuSchemeWords < 2) {
        return lFail(BAD_ADDRESS);
    }
    // The scheme words are only compared with names that fit their fields
    // (7, 11 and 3 characters), so a longer word fails as an unknown one.
    if (lSchemeWords[0] != "dcp") {
        return lFail(BAD_ADDRESS);
    }

    uint32_t liuTransport;
    if (lSchemeWords[1] == "udp") {
        liuTransport = DCP_TRANSPORT_UDP;
    } else if (lSchemeWords[1] == "file") {
        liuTransport = DCP_TRANSPORT_FILE;
    } else if (lSchemeWords[1] == "tcp") {
        liuTransport = DCP_TRANSPORT_TCP;
    } else if (lSchemeWords[1] == "ser") {
        liuTransport = DCP_TRANSPORT_SER;
    } else {
        return lFail(BAD_ADDRESS);
    }
    // Known from here on, even when a later part of the address is bad.
    miTransport = liuTransport;

    bool lbPft = false;
    if (liuSchemeWords == 3) {
        if (lSchemeWords[2] != "pft") {
            return lFail(BAD_ADDRESS);
        }
        lbPft = true;
    }

    std::string lRest(lWords[1]);
    ReplaceAll(lRest, ':', ' ');

    std::string_view lName;
    int32_t liNumber = 0;
    int32_t liSpare = 0;
    switch (liuTransport) {
    case DCP_TRANSPORT_UDP: {
        Scanner lScan(lRest);
        if (!lScan.Literal("//") || !lScan.Word(&lName) || !lScan.Number(&liNumber)) {
            return lFail(BAD_ADDRESS);
        }
        if (lName.size() <= HOST_SIZE && !IsHostForm(lName.data(), lName.size())) {
            mbBadHost = true;
            return lFail(BAD_ADDRESS);
        }
        break;
    }
    case DCP_TRANSPORT_FILE: {
        Scanner lScan(lRest);
        if (!lScan.Word(&lName) || !lScan.Number(&liNumber) || !lScan.Number(&liSpare)) {
            return lFail(BAD_ADDRESS);
        }
        break;
    }
    default:
        return lFail(UNSUPPORTED_TRANSPORT);
    }
    if (lName.size() > NAME_SIZE) {
        return lFail(BAD_ADDRESS);
    }

    mbPft = lbPft;
    mbFec = lbFec;
    mbCrc = lbCrc;
    // An empty view may have no data pointer, which memcpy must not get.
    if (!lName.empty()) {
        std::memcpy(mszName, lName.data(), lName.size());
    }
    mszName[lName.size()] = '\0';
    miNumber = liNumber;
    miSpare = liSpare;
    if (!lOptionsWord.empty()) {
        std::memcpy(mszOptions, lOptionsWord.data(), lOptionsWord.size());
    }
    mszOptions[lOptionsWord.size()] = '\0';
    return SUCCESSFUL;
}
