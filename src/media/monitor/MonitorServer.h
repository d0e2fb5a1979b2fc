#pragma once

#include "host/HttpServer.h"

#include <cstdint>
#include <functional>
#include <string>

// The monitoring endpoints of a program over HTTP: /metrics (Prometheus
// text), /status.json and / (the status page). The documents are made by
// the callbacks, on the server's threads.
class MonitorServer {
public:
    struct Documents {
        std::function<std::string()> mMetrics;
        std::function<std::string()> mStatusJson;
        std::string mTitle;
    };

    // "HOST:PORT", "[V6]:PORT", ":PORT" or "PORT" (the host is then
    // 127.0.0.1); PORT 0 lets the kernel choose. False with the reason.
    static bool ParseAddress(const std::string& aText, std::string* apHost, uint16_t* apwPort, std::string* apError);

    explicit MonitorServer(Documents aDocuments);
    // False with the reason in *apError.
    bool Start(const std::string& aAddress, std::string* apError);
    // "http://127.0.0.1:9100/", with the port bound.
    std::string Url() const;
    uint16_t Port() const { return cServer.Port(); }
    void Stop() { cServer.Stop(); }

private:
    Documents cDocuments;
    HttpServer cServer;
    std::string cHost;
};
