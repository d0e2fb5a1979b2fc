#pragma once

#include <string>

// Whether an output goes to systemd's journal: JOURNAL_STREAM names the
// device and inode of the stream the service manager connected, and the
// descriptor is that stream. Lines written there may then begin with a
// priority prefix ("<3>" for an error) that the journal takes off and keeps
// as the line's priority, so `journalctl -p err` finds failures.
class JournalStream {
public:
    // The sd-daemon priorities used here.
    static constexpr int ERR = 3;
    static constexpr int WARNING = 4;
    static constexpr int NOTICE = 5;
    static constexpr int INFO = 6;

    static bool IsJournal(int aiDescriptor);
    // "<N>" when the descriptor goes to the journal, else empty.
    static std::string Prefix(int aiDescriptor, int aiPriority);
    // aText with the prefix put at the start of each of its lines (after
    // the line breaks it begins with), when the descriptor goes to the
    // journal; else aText as it is.
    static std::string Mark(int aiDescriptor, int aiPriority, const std::string& aText);
};
