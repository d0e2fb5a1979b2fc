#include "player/PlayerConsole.h"

#include "host/Console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<bool> sgLineOpen{false};

// Every message is written whole under this lock, and none after the last.
std::mutex& OutputLock()
{
    static std::mutex* const spLock = new std::mutex;
    return *spLock;
}
bool sgClosed = false;

// Written by the main thread, read by the one that ends the program on a
// signal.
std::mutex& FailureLock()
{
    static std::mutex* const spLock = new std::mutex;
    return *spLock;
}

std::string& Failure()
{
    static std::string* const spFailure = new std::string;
    return *spFailure;
}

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

// Under the output lock.
void Write(const std::string& aText)
{
    std::fwrite(aText.data(), 1, aText.size(), stdout);
    std::fflush(stdout);
    sgLineOpen.store(aText.back() != '\n');
}

void Put(const std::string& aText)
{
    std::lock_guard<std::mutex> lGuard(OutputLock());
    if (!sgClosed && !aText.empty()) {
        Write(aText);
    }
}

// The message as one line: breaks and tabs become single blanks.
void RecordFailure(const std::string& aText)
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
    std::lock_guard<std::mutex> lGuard(FailureLock());
    Failure() = lLine;
}

} // namespace

void PlayerConsole::Print(const char* apszFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, apszFormat);
    Put(Format(apszFormat, lArguments));
    va_end(lArguments);
}

void PlayerConsole::WaitForKey()
{
    std::fflush(stdout);
    Console::GetKey();
}

int PlayerConsole::FailWithKey(const char* apszFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, apszFormat);
    const std::string lText = Format(apszFormat, lArguments);
    va_end(lArguments);
    RecordFailure(lText);
    Put(lText);
    WaitForKey();
    return EXIT_FAILURE_STATUS;
}

int PlayerConsole::Fail(const char* apszFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, apszFormat);
    const std::string lText = Format(apszFormat, lArguments);
    va_end(lArguments);
    RecordFailure(lText);
    Put(lText);
    return EXIT_FAILURE_STATUS;
}

void PlayerConsole::PrintLast(const std::string& aLine)
{
    std::lock_guard<std::mutex> lGuard(OutputLock());
    if (!sgClosed) {
        Write((sgLineOpen.load() ? "\n" : "") + aLine + "\n");
        sgClosed = true;
    }
}

std::string PlayerConsole::GetFailure()
{
    std::lock_guard<std::mutex> lGuard(FailureLock());
    return Failure();
}

bool PlayerConsole::IsLineOpen()
{
    return sgLineOpen.load();
}
