#include "media/monitor/MonitorServer.h"

#include "media/monitor/MetricsRegistry.h"
#include "media/monitor/StatusPage.h"

#include <cctype>

bool MonitorServer::ParseAddress(const std::string& aText, std::string* apHost, uint16_t* apwPort,
                                 std::string* apError)
{
    std::string lHost = "127.0.0.1";
    std::string lPort = aText;
    if (!aText.empty() && aText[0] == '[') {
        const size_t liClose = aText.find(']');
        if (liClose == std::string::npos || liClose + 1 >= aText.size() || aText[liClose + 1] != ':') {
            *apError = "'" + aText + "' is no [ADDRESS]:PORT";
            return false;
        }
        lHost = aText.substr(1, liClose - 1);
        lPort = aText.substr(liClose + 2);
    } else if (const size_t liColon = aText.rfind(':'); liColon != std::string::npos) {
        if (liColon != 0) {
            lHost = aText.substr(0, liColon);
        }
        lPort = aText.substr(liColon + 1);
        if (lHost.find(':') != std::string::npos) {
            *apError = "'" + aText + "': an IPv6 address goes in brackets, [ADDRESS]:PORT";
            return false;
        }
    }
    if (lHost.empty()) {
        *apError = "'" + aText + "' has no host";
        return false;
    }
    if (lPort.empty() || lPort.size() > 5) {
        *apError = "'" + aText + "' has no port (HOST:PORT, the port 0 to 65535)";
        return false;
    }
    uint32_t liuPort = 0;
    for (char lc : lPort) {
        if (!std::isdigit(static_cast<unsigned char>(lc))) {
            *apError = "'" + aText + "': the port is no number";
            return false;
        }
        liuPort = liuPort * 10 + uint32_t(lc - '0');
    }
    if (liuPort > 65535) {
        *apError = "'" + aText + "': the port is above 65535";
        return false;
    }
    *apHost = lHost;
    *apwPort = static_cast<uint16_t>(liuPort);
    return true;
}

MonitorServer::MonitorServer(Documents aDocuments) : cDocuments(std::move(aDocuments))
{
    cServer.Handle("/metrics", [this] {
        return HttpServer::Response{200, MetricsRegistry::CONTENT_TYPE, cDocuments.mMetrics()};
    });
    cServer.Handle("/status.json", [this] {
        return HttpServer::Response{200, "application/json", cDocuments.mStatusJson() + "\n"};
    });
    const std::string lPage = StatusPage::Html(cDocuments.mTitle);
    cServer.Handle("/", [lPage] { return HttpServer::Response{200, StatusPage::CONTENT_TYPE, lPage}; });
}

bool MonitorServer::Start(const std::string& aAddress, std::string* apError)
{
    uint16_t lwPort = 0;
    if (!ParseAddress(aAddress, &cHost, &lwPort, apError)) {
        return false;
    }
    return cServer.Start(cHost, lwPort, apError);
}

std::string MonitorServer::Url() const
{
    const bool lbV6 = cHost.find(':') != std::string::npos;
    return "http://" + (lbV6 ? "[" + cHost + "]" : cHost) + ":" + std::to_string(cServer.Port()) + "/";
}
