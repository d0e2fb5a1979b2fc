#include "player/PlayerConsole.h"

#include "host/Console.h"

#include <cstdarg>
#include <cstdio>

namespace {

void PrintList(const char* apszFormat, va_list aArguments)
{
    std::vprintf(apszFormat, aArguments);
    std::fflush(stdout);
}

} // namespace

void PlayerConsole::Print(const char* apszFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, apszFormat);
    PrintList(apszFormat, lArguments);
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
    PrintList(apszFormat, lArguments);
    va_end(lArguments);
    WaitForKey();
    return EXIT_FAILURE_STATUS;
}

int PlayerConsole::Fail(const char* apszFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, apszFormat);
    PrintList(apszFormat, lArguments);
    va_end(lArguments);
    return EXIT_FAILURE_STATUS;
}
