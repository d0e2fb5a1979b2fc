#include "networking/interface/AddressOptions.h"

#include <charconv>

namespace {

bool ReadNumber(std::string_view aText, uint32_t aiuLow, uint32_t aiuHigh, uint32_t* apiuValue)
{
    uint32_t liuValue = 0;
    const char* lpEnd = aText.data() + aText.size();
    const auto [lpStop, leError] = std::from_chars(aText.data(), lpEnd, liuValue);
    if (aText.empty() || leError != std::errc() || lpStop != lpEnd || liuValue < aiuLow || liuValue > aiuHigh) {
        return false;
    }
    *apiuValue = liuValue;
    return true;
}

} // namespace

bool AddressOptions::Parse(std::string_view aWord, std::string* apError)
{
    bool lbAllRead = true;
    auto lRefuse = [&](const std::string& aWhy) {
        if (lbAllRead && apError != nullptr) {
            *apError = aWhy;
        }
        lbAllRead = false;
    };
    size_t liuStart = 0;
    while (liuStart <= aWord.size()) {
        size_t liuEnd = aWord.find('&', liuStart);
        if (liuEnd == std::string_view::npos) {
            liuEnd = aWord.size();
        }
        const std::string_view lOption = aWord.substr(liuStart, liuEnd - liuStart);
        liuStart = liuEnd + 1;
        if (lOption.empty()) {
            continue;
        }
        const size_t liuEqual = lOption.find('=');
        const std::string_view lKey = lOption.substr(0, liuEqual);
        const std::string_view lValue =
            liuEqual == std::string_view::npos ? std::string_view() : lOption.substr(liuEqual + 1);
        uint32_t liuValue = 0;
        const std::string lText(lOption);
        if (lKey == "fec") {
            if (ReadNumber(lValue, 0, MAX_FEC, &liuValue)) {
                miFec = static_cast<int32_t>(liuValue);
            } else {
                lRefuse("'" + lText + "': the FEC strength is 0 to 7");
            }
        } else if (lKey == "crc") {
            if (ReadNumber(lValue, 0, 1, &liuValue)) {
                mbCrcOff = liuValue == 0;
            } else {
                lRefuse("'" + lText + "': crc is 0 or 1");
            }
        } else if (lKey == "spread") {
            if (ReadNumber(lValue, 0, MAX_SPREAD_MS, &liuValue)) {
                miSpreadMs = static_cast<int32_t>(liuValue);
            } else {
                lRefuse("'" + lText + "': the spread is 0 to 400 ms");
            }
        } else if (lKey == "interleave") {
            if (ReadNumber(lValue, 1, MAX_INTERLEAVE, &liuValue)) {
                miuInterleave = liuValue;
            } else {
                lRefuse("'" + lText + "': the interleaving depth is 1 to 8 packets (1: none)");
            }
        } else if (lKey == "mtu") {
            if (ReadNumber(lValue, MIN_MTU, MAX_MTU, &liuValue)) {
                miuMtu = liuValue;
            } else {
                lRefuse("'" + lText + "': the largest datagram is 576 to 1472 bytes");
            }
        } else if (lKey == "ttl") {
            if (ReadNumber(lValue, 1, MAX_TTL, &liuValue)) {
                miuTtl = liuValue;
            } else {
                lRefuse("'" + lText + "': the multicast TTL is 1 to 255");
            }
        } else {
            lRefuse("'" + lText + "' is no option (fec, crc, spread, interleave, mtu, ttl)");
        }
    }
    return lbAllRead;
}
