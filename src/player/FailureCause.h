#pragma once

#include <cstdint>
#include <string>

// The causes of the player's failures in words, from what the failing
// step left behind: its status code, the framework's last message, the
// system's reason and the reachability probe's state.
class FailureCause {
public:
    // The system's reason why the file cannot be read; empty when it can.
    static std::string FileReason(const std::string& aPath);
    // "... Error: 101" as the framework prints a system error number: the
    // system's words for it, "Network is unreachable (101)"; empty when the
    // message ends in no such number.
    static std::string ErrorNumberReason(const std::string& aMessage);

    // The limit a TASK_TABLE_FULL or SEMAPHORE_TABLE_FULL status ran into,
    // in words with the table's size; empty for any other status.
    static std::string TableFull(int32_t aiStatus);

    // The recording aName (aPath as seen from here) could not be opened:
    // aiStatus from the receiving interface, aLastMessage the framework's.
    static std::string RecordingOpen(const std::string& aName, const std::string& aPath, int32_t aiStatus,
                                     const std::string& aLastMessage);
    // The destination could not be opened.
    static std::string DestinationOpen(const std::string& aDestination, int32_t aiStatus,
                                       const std::string& aLastMessage);
    // The sending side failed with aiStatus. aiuUnanswered probes in a row
    // went unanswered, aProbeOutcome the last one's result, when the probe
    // has failed the destination (abProbeFailed).
    static std::string SendFailure(const std::string& aDestination, int32_t aiStatus, bool abProbeFailed,
                                   uint32_t aiuUnanswered, const std::string& aProbeOutcome,
                                   const std::string& aLastMessage);
    // The destination setting is not a dotted address.
    // The live feed at aAddress could not be received: a port another
    // program holds in the tools' words, else the system's or the status.
    static std::string LiveOpen(const std::string& aAddress, int32_t aiStatus, const std::string& aLastMessage);
    static std::string NotDotted(const std::string& aAddress);
};
