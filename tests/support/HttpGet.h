#pragma once

#include <string>

// One HTTP/1.0 request to 127.0.0.1:aiPort, read to the end of the answer;
// miStatus -1 when no answer came.
struct HttpAnswer {
    int miStatus = -1;
    std::string mHeaders;
    std::string mBody;
};
HttpAnswer HttpRequest(int aiPort, const std::string& aMethod, const std::string& aPath);
inline HttpAnswer HttpGet(int aiPort, const std::string& aPath)
{
    return HttpRequest(aiPort, "GET", aPath);
}

// A TCP port on 127.0.0.1 that was free a moment ago, or 0.
int FreeTcpPort();
