#include "player/PlayerConsole.h"

#include "host/JournalStream.h"
#include "player/KeySource.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {

std::string Format(const char* apszFormat, va_list aArguments)
{
    va_list lCopy;
    va_copy(lCopy, aArguments);
    char lszText[512];
    int liLength = std::vsnprintf(lszText, sizeof lszText, apszFormat, aArguments);
    std::string lText;
    if (liLength < 0) {
        lText.clear();
    } else if (static_cast<size_t>(liLength) < sizeof lszText) {
        lText.assign(lszText, static_cast<size_t>(liLength));
    } else {
        lText.resize(static_cast<size_t>(liLength) + 1);
        std::vsnprintf(lText.data(), lText.size(), apszFormat, lCopy);
        lText.resize(static_cast<size_t>(liLength));
    }
    va_end(lCopy);
    return lText;
}

void WriteToStandardOutput(const std::string& aText)
{
    std::fwrite(aText.data(), 1, aText.size(), stdout);
    std::fflush(stdout);
}

void WriteToStandardError(const std::string& aText)
{
    // Under systemd the journal keeps a cause line as an error.
    const std::string lText = JournalStream::Mark(2, JournalStream::ERR, aText);
    std::fwrite(lText.data(), 1, lText.size(), stderr);
    std::fflush(stderr);
}

// The message as one line: breaks and tabs become single blanks.
std::string OneLine(const std::string& aText)
{
    std::string lLine;
    bool lbGap = false;
    for (char lc : aText) {
        if (lc == '\n' || lc == '\r' || lc == '\t' || lc == ' ') {
            lbGap = !lLine.empty();
            continue;
        }
        if (lbGap) {
            lLine += ' ';
            lbGap = false;
        }
        lLine += lc;
    }
    return lLine;
}

} // namespace

PlayerConsole::PlayerConsole(KeySource& aKeys) : PlayerConsole(aKeys, WriteToStandardOutput)
{
    cbStandardOutput = true;
}

PlayerConsole::PlayerConsole(KeySource& aKeys, Writer aWriter, Writer aCauseWriter)
    : cKeys(aKeys)
    , cWriter(std::move(aWriter))
    , cCauseWriter(aCauseWriter ? std::move(aCauseWriter) : Writer(WriteToStandardError))
{
}

void PlayerConsole::Write(const std::string& aText)
{
    cWriter(aText);
    cbLineOpen = aText.back() != '\n';
}

void PlayerConsole::Put(const std::string& aText)
{
    std::lock_guard<std::mutex> lGuard(cOutputLock);
    if (!cbClosed && !aText.empty()) {
        Write(aText);
    }
}

void PlayerConsole::SetCause(Blame aeBlame, const std::string& aCause)
{
    std::lock_guard<std::mutex> lGuard(cFailureLock);
    ceBlame = aeBlame;
    cPendingCause = aCause;
}

std::string PlayerConsole::Marked(const std::string& aText) const
{
    // The failure's own message too, where standard output is the journal.
    return cbStandardOutput ? JournalStream::Mark(1, JournalStream::ERR, aText) : aText;
}

void PlayerConsole::WriteCauseLine(const std::string& aText)
{
    cCauseWriter("mdiplayer: " + aText + "\n");
}

int PlayerConsole::RecordFailure(const std::string& aText)
{
    const std::string lLine = OneLine(aText);
    std::string lCause;
    int liStatus = EXIT_FAILURE_STATUS;
    {
        std::lock_guard<std::mutex> lGuard(cFailureLock);
        cFailure = lLine;
        cCause = cPendingCause.empty() ? lLine : cPendingCause;
        lCause = cCause;
        if (ceBlame == Blame::SETUP) {
            liStatus = EXIT_SETUP_STATUS;
        }
        ciFailureStatus = liStatus;
        cPendingCause.clear();
        ceBlame = Blame::RUN;
    }
    WriteCauseLine(lCause);
    return liStatus;
}

void PlayerConsole::Print(const char* apszFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, apszFormat);
    Put(Format(apszFormat, lArguments));
    va_end(lArguments);
}

void PlayerConsole::WaitForKey()
{
    // The layers print straight to standard output.
    std::fflush(stdout);
    cKeys.GetKey();
}

int PlayerConsole::FailWithKey(const char* apszFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, apszFormat);
    const std::string lText = Format(apszFormat, lArguments);
    va_end(lArguments);
    const int liStatus = RecordFailure(lText);
    Put(Marked(lText));
    WaitForKey();
    return liStatus;
}

int PlayerConsole::Fail(const char* apszFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, apszFormat);
    const std::string lText = Format(apszFormat, lArguments);
    va_end(lArguments);
    const int liStatus = RecordFailure(lText);
    Put(Marked(lText));
    return liStatus;
}

void PlayerConsole::PrintLast(const std::string& aLine)
{
    std::lock_guard<std::mutex> lGuard(cOutputLock);
    if (!cbClosed) {
        Write((cbLineOpen ? "\n" : "") + aLine + "\n");
        cbClosed = true;
    }
}

std::string PlayerConsole::GetFailure()
{
    std::lock_guard<std::mutex> lGuard(cFailureLock);
    return cFailure;
}

std::string PlayerConsole::GetCause()
{
    std::lock_guard<std::mutex> lGuard(cFailureLock);
    return cCause;
}

int PlayerConsole::GetFailureStatus()
{
    std::lock_guard<std::mutex> lGuard(cFailureLock);
    return ciFailureStatus;
}

bool PlayerConsole::IsLineOpen()
{
    std::lock_guard<std::mutex> lGuard(cOutputLock);
    return cbLineOpen;
}
