#pragma once

#include <string>

// The status page a person reads at a glance: state, DRM mode, services,
// counts, alarms, and charts of the last minutes (units per second, grid
// deviation, losses). One self-contained HTML document: its script asks
// for /status.json every second and redraws, with nothing fetched from
// anywhere else.
class StatusPage {
public:
    static constexpr const char* CONTENT_TYPE = "text/html; charset=utf-8";
    // aTitle: the program and what it watches, escaped here.
    static std::string Html(const std::string& aTitle);
};
