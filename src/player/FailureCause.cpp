#include "player/FailureCause.h"

#include "networking/interface/DCPAddress.h"
#include "networking/wire/StatusCodes.h"
#include "rtos/SemaphoreDirectives.h"
#include "rtos/TaskDirectives.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

std::string Quoted(const std::string& aText)
{
    return "\"" + aText + "\"";
}

std::string StatusWords(int32_t aiStatus)
{
    const char* lpszName = StatusCodeName(aiStatus);
    return "status " + std::to_string(aiStatus) + (lpszName != nullptr ? std::string(", ") + lpszName : "");
}

} // namespace

std::string FailureCause::FileReason(const std::string& aPath)
{
    std::FILE* lpFile = std::fopen(aPath.c_str(), "rb");
    if (lpFile == nullptr) {
        const int liError = errno;
        return std::strerror(liError);
    }
    // A folder opens for reading, but is no recording.
    struct stat lInfo {};
    const bool lbFolder = fstat(fileno(lpFile), &lInfo) == 0 && S_ISDIR(lInfo.st_mode);
    std::fclose(lpFile);
    return lbFolder ? std::strerror(EISDIR) : "";
}

std::string FailureCause::ErrorNumberReason(const std::string& aMessage)
{
    static const std::string kMarker = "Error: ";
    const size_t liuAt = aMessage.rfind(kMarker);
    if (liuAt == std::string::npos) {
        return "";
    }
    const std::string lNumber = aMessage.substr(liuAt + kMarker.size());
    if (lNumber.empty() || lNumber.size() > 5) {
        return "";
    }
    for (char lc : lNumber) {
        if (!std::isdigit(static_cast<unsigned char>(lc))) {
            return "";
        }
    }
    const int liError = std::stoi(lNumber);
    return std::string(std::strerror(liError)) + " (" + lNumber + ")";
}

std::string FailureCause::TableFull(int32_t aiStatus)
{
    if (aiStatus == TASK_TABLE_FULL) {
        return "no task could be made for its interface: all " + std::to_string(rtems_task_maximum()) +
               " slots of the process's task table are taken";
    }
    if (aiStatus == SEMAPHORE_TABLE_FULL) {
        return "no semaphore could be made for its interface: all " + std::to_string(rtems_semaphore_maximum()) +
               " entries of the process's semaphore table are taken";
    }
    return "";
}

std::string FailureCause::RecordingOpen(const std::string& aName, const std::string& aPath, int32_t aiStatus,
                                        const std::string& aLastMessage)
{
    const std::string lWhat = "the recording " + Quoted(aName);
    const std::string lFull = TableFull(aiStatus);
    if (!lFull.empty()) {
        return lWhat + " cannot be played: " + lFull;
    }
    if (aiStatus == BAD_ADDRESS) {
        if (aName.find_first_of(" \t:") != std::string::npos) {
            return lWhat + " holds a blank or a colon, which a DCP file address cannot take";
        }
        if (aName.size() > DCPAddress::NAME_SIZE) {
            return lWhat + " has " + std::to_string(aName.size()) + " characters, a DCP file address takes at most " +
                   std::to_string(DCPAddress::NAME_SIZE) +
                   " (use a shorter name: with --config, a relative name is found beside the settings)";
        }
        return lWhat + " makes no DCP file address";
    }
    const std::string lReason = FileReason(aPath);
    if (!lReason.empty()) {
        return lWhat + " cannot be opened (" + aPath + "): " + lReason;
    }
    if (!aLastMessage.empty()) {
        return lWhat + " cannot be played: " + aLastMessage;
    }
    return lWhat + " cannot be played: " + StatusWords(aiStatus);
}

std::string FailureCause::DestinationOpen(const std::string& aDestination, int32_t aiStatus,
                                          const std::string& aLastMessage)
{
    std::string lReason = TableFull(aiStatus);
    if (lReason.empty()) {
        lReason = ErrorNumberReason(aLastMessage);
    }
    if (lReason.empty()) {
        lReason = StatusWords(aiStatus);
    }
    return "the destination " + aDestination + " cannot be used: " + lReason;
}

std::string FailureCause::LiveOpen(const std::string& aAddress, int32_t aiStatus, const std::string& aLastMessage)
{
    const std::string lReason = ErrorNumberReason(aLastMessage);
    if (lReason == ErrorNumberReason("Error: " + std::to_string(EADDRINUSE))) {
        const size_t liuColon = aAddress.rfind(':');
        return "the live feed " + aAddress + " cannot be received: address in use: another program already receives on UDP port " +
               aAddress.substr(liuColon + 1);
    }
    return "the live feed " + aAddress + " cannot be received: " + (lReason.empty() ? StatusWords(aiStatus) : lReason);
}

std::string FailureCause::SendFailure(const std::string& aDestination, int32_t aiStatus, bool abProbeFailed,
                                      uint32_t aiuUnanswered, const std::string& aProbeOutcome,
                                      const std::string& aLastMessage)
{
    if (abProbeFailed) {
        return "the destination " + aDestination + " does not answer the reachability probe: " +
               std::to_string(aiuUnanswered) + (aiuUnanswered == 1 ? " probe" : " probes") +
               " in a row went unanswered, the last: " + (aProbeOutcome.empty() ? "no answer" : aProbeOutcome);
    }
    const std::string lReason = ErrorNumberReason(aLastMessage);
    if (!lReason.empty()) {
        return "sending to " + aDestination + " failed: " + lReason;
    }
    return "sending to " + aDestination + " failed: " + StatusWords(aiStatus);
}

std::string FailureCause::NotDotted(const std::string& aAddress)
{
    // A name begins with a letter; "0x7f.0.0.1" is a malformed number.
    if (!aAddress.empty() && std::isalpha(static_cast<unsigned char>(aAddress.front()))) {
        return "DrmOutputAddress=" + aAddress + ": host names are not resolved, give a dotted address";
    }
    return "DrmOutputAddress=" + aAddress + " is not four numbers of 0 to 255 joined by dots";
}
