#include "player/PlayerDiagnostics.h"

#include <cstring>

void PlayerDiagnostics::Console(const char* apszText, bool abFlush)
{
    if (cbMuteTimeOut.load() && std::strcmp(apszText, TIME_OUT_LINE) == 0) {
        return;
    }
    StandardDiagnostics().Console(apszText, abFlush);
    Keep(apszText);
}

void PlayerDiagnostics::Keep(const char* apszText)
{
    // The wait's own line says nothing of why nothing came.
    if (std::strcmp(apszText, TIME_OUT_LINE) == 0) {
        return;
    }
    std::string lLine;
    for (const char* lp = apszText; *lp != '\0'; ++lp) {
        const bool lbBreak = *lp == '\n' || *lp == '\r' || *lp == '\t';
        if (lbBreak && (lLine.empty() || lLine.back() == ' ')) {
            continue;
        }
        lLine += lbBreak ? ' ' : *lp;
    }
    while (!lLine.empty() && lLine.back() == ' ') {
        lLine.pop_back();
    }
    if (lLine.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lGuard(cLock);
    cLast = lLine;
}

void PlayerDiagnostics::Trace(const char* apszText)
{
    StandardDiagnostics().Trace(apszText);
    Keep(apszText);
}

void PlayerDiagnostics::Forget()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cLast.clear();
}

std::string PlayerDiagnostics::LastMessage()
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cLast;
}
