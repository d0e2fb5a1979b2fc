/*
 * Reads a small settings file into memory and answers lookups by scanning that text again each
 * time, with no parsed table in between. Load replaces the held text, so it comes before Find;
 * after an absent or refused file the text is empty and every lookup fails. Find takes the text
 * line by line, cuts comments as the rules say, trims, follows section headers and compares names.
 * The helpers at the top work on views into the text and copy nothing.
 */
#include "host/IniFile.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Folds only the ASCII letters, whatever the locale: "Port" equals "PORT", while bytes above 127,
// such as UTF-8 letters, must match exactly.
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

// The line without its comment, by the second rule.
std::string_view CutComment(std::string_view aLine)
{
    for (size_t i = 0; i < aLine.size(); ++i) {
        // The blank before the mark is what makes it a comment: "4 ; three" gives "4 ", but "a;b"
        // stays whole.
        if ((aLine[i] == '#' || aLine[i] == ';') && (i == 0 || IsBlank(aLine[i - 1]))) {
            return aLine.substr(0, i);
        }
    }
    return aLine;
}

} // namespace

IniFile::LoadResult IniFile::Load(const char* apszPath, std::string* apReason)
{
    // Cleared before anything can fail, so a failed reload does not leave the settings of an
    // earlier file behind.
    cText.clear();
    if (apszPath == nullptr) {
        return LoadResult::ABSENT;
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer; the
    // checks below are made on what was opened, not on the name.
    const int liFd = open(apszPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (liFd < 0) {
        // Only a missing name counts as absent. Other errors, such as a denied permission, are
        // refusals with a reason; *apReason is not written for ABSENT.
        if (errno == ENOENT) {
            return LoadResult::ABSENT;
        }
        *apReason = std::strerror(errno);
        return LoadResult::REFUSED;
    }
    struct stat lInfo {};
    LoadResult leResult = LoadResult::LOADED;
    if (fstat(liFd, &lInfo) != 0) {
        *apReason = std::strerror(errno);
        leResult = LoadResult::REFUSED;
    } else if (!S_ISREG(lInfo.st_mode)) {
        *apReason = "not a regular file";
        leResult = LoadResult::REFUSED;
    } else if (lInfo.st_size > static_cast<off_t>(MAX_FILE_SIZE)) {
        *apReason = "larger than " + std::to_string(MAX_FILE_SIZE) + " bytes";
        leResult = LoadResult::REFUSED;
    } else {
        // One byte more than the file had tells a file that grew meanwhile;
        // only then is room made for one byte more than allowed. Clearing
        // that much up front cost more than all the rest of the reading.
        std::string lText(static_cast<size_t>(lInfo.st_size) + 1, '\0');
        size_t liuHave = 0;
        // A file of 100 bytes gets a buffer of 101: the first read usually brings 100, the next
        // returns 0 and ends the loop. If byte 101 arrives, the file has grown and the buffer goes
        // to MAX_FILE_SIZE + 1 at once.
        while (liuHave < lText.size()) {
            const ssize_t liRead = read(liFd, lText.data() + liuHave, lText.size() - liuHave);
            // A signal arriving before any data was read is no failure; the read is simply made
            // again.
            if (liRead < 0 && errno == EINTR) {
                continue;
            }
            if (liRead < 0) {
                *apReason = std::strerror(errno);
                leResult = LoadResult::REFUSED;
                break;
            }
            if (liRead == 0) {
                break;
            }
            liuHave += static_cast<size_t>(liRead);
            if (liuHave == lText.size() && lText.size() < MAX_FILE_SIZE + 1) {
                lText.resize(MAX_FILE_SIZE + 1);
            }
        }
        // Checked again on the bytes really read, because the size from fstat may be out of date
        // by now.
        if (leResult == LoadResult::LOADED && liuHave > MAX_FILE_SIZE) {
            *apReason = "larger than " + std::to_string(MAX_FILE_SIZE) + " bytes";
            leResult = LoadResult::REFUSED;
        }
        if (leResult == LoadResult::LOADED) {
            // Drops the unused zero bytes at the end, which would otherwise become part of the
            // last line.
            lText.resize(liuHave);
            cText = std::move(lText);
        }
    }
    // Every path after a successful open ends here, so the descriptor is closed exactly once. A
    // new early return above would leak it.
    close(liFd);
    return leResult;
}

// *apValue is written only on a match, so a caller's earlier content survives a failed lookup.
bool IniFile::Find(const char* apszSection, const char* apszName, std::string* apValue) const
{
    if (apszSection == nullptr || apszName == nullptr) {
        return false;
    }
    std::string_view lRest(cText);
    // Left in place, the mark would precede the "[" of a first-line header, and that section would
    // not be recognised.
    if (lRest.substr(0, 3) == "\xEF\xBB\xBF") {
        lRest.remove_prefix(3);
    }
    const std::string_view lSection = Trim(apszSection);
    const std::string_view lName = Trim(apszName);
    bool lbInSection = false;
    bool lbFound = false;
    while (!lRest.empty()) {
        const size_t liuEnd = lRest.find('\n');
        std::string_view lLine = lRest.substr(0, liuEnd);
        // Removes the line and its newline before the line is looked at, so each continue below
        // still moves forward. A last line without a newline uses up the rest.
        lRest.remove_prefix(liuEnd == std::string_view::npos ? lRest.size() : liuEnd + 1);
        if (cRules.meComments == Comments::HASH_OR_SEMICOLON_AFTER_BLANK) {
            lLine = CutComment(lLine);
        }
        lLine = Trim(lLine);
        if (lLine.empty() || lLine.front() == ';') {
            continue;
        }
        // Each header sets the state anew, so a section that appears twice is searched in both
        // places. The last "]" of the line closes the name and text after it is ignored: "[Net] x"
        // opens "Net".
        if (lLine.front() == '[') {
            const size_t liuClose = lLine.rfind(']');
            lbInSection = liuClose != std::string_view::npos && EqualNoCase(Trim(lLine.substr(1, liuClose - 1)), lSection);
            continue;
        }
        // The first "=" divides name from value, so "Path = a=b" has the value "a=b".
        const size_t liuEqual = lLine.find('=');
        if (!lbInSection || liuEqual == std::string_view::npos || !EqualNoCase(Trim(lLine.substr(0, liuEqual)), lName)) {
            continue;
        }
        std::string_view lValue = Trim(lLine.substr(liuEqual + 1));
        // The length test keeps a value that is a single quote character as it is; one character
        // cannot be both opening and closing quote.
        if (cRules.mbUnquote && lValue.size() >= 2 && (lValue.front() == '"' || lValue.front() == '\'') &&
            lValue.back() == lValue.front()) {
            lValue = lValue.substr(1, lValue.size() - 2);
        }
        apValue->assign(lValue);
        lbFound = true;
        // Where the last one counts, the scan goes on and a later match overwrites *apValue.
        if (!cRules.mbLastCounts) {
            return true;
        }
    }
    return lbFound;
}
