#include "networking/wire/MdiTimestamp.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr uint64_t Mask(uint32_t aiuBits)
{
    return (uint64_t(1) << aiuBits) - 1;
}

} // namespace

MdiTimestamp MdiTimestamp::FromUnixMillis(uint64_t aiuMillis)
{
    const uint64_t liuEpochMillis = EPOCH_UNIX_SECONDS * 1000;
    const uint64_t liuSince = aiuMillis > liuEpochMillis ? aiuMillis - liuEpochMillis : 0;
    return MdiTimestamp(0, (liuSince / 1000) & Mask(SECONDS_BITS), uint32_t(liuSince % 1000));
}

bool MdiTimestamp::Read(const uint8_t* apcBytes, MdiTimestamp* apOut)
{
    uint64_t liuValue = 0;
    for (uint32_t i = 0; i < SIZE; ++i) {
        liuValue = (liuValue << 8) | apcBytes[i];
    }
    const uint32_t liuMs = uint32_t(liuValue & Mask(MS_BITS));
    const uint64_t liuSeconds = (liuValue >> MS_BITS) & Mask(SECONDS_BITS);
    const uint32_t liuUtco = uint32_t((liuValue >> (MS_BITS + SECONDS_BITS)) & Mask(UTCO_BITS));
    const uint64_t liuRfu = liuValue >> (MS_BITS + SECONDS_BITS + UTCO_BITS);
    if (liuMs >= 1000 || liuRfu != 0) {
        return false;
    }
    *apOut = MdiTimestamp(liuUtco, liuSeconds, liuMs);
    return true;
}

void MdiTimestamp::Write(uint8_t* apcBytes) const
{
    const uint64_t liuValue = (uint64_t(ciuUtco) & Mask(UTCO_BITS)) << (MS_BITS + SECONDS_BITS) |
                              (ciuSeconds & Mask(SECONDS_BITS)) << MS_BITS | (uint64_t(ciuMilliseconds) & Mask(MS_BITS));
    for (uint32_t i = 0; i < SIZE; ++i) {
        apcBytes[i] = uint8_t(liuValue >> (8 * (SIZE - 1 - i)));
    }
}

int64_t MdiTimestamp::UnixMillis() const
{
    return (int64_t(EPOCH_UNIX_SECONDS) + int64_t(ciuSeconds) - int64_t(ciuUtco)) * 1000 + int64_t(ciuMilliseconds);
}

std::string MdiTimestamp::Text() const
{
    const int64_t liMillis = UnixMillis();
    const std::time_t lSeconds = std::time_t(liMillis / 1000);
    std::tm lUtc{};
    if (gmtime_r(&lSeconds, &lUtc) == nullptr) {
        return "?";
    }
    char lszText[48];
    std::snprintf(lszText, sizeof lszText, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", lUtc.tm_year + 1900,
                  lUtc.tm_mon + 1, lUtc.tm_mday, lUtc.tm_hour, lUtc.tm_min, lUtc.tm_sec, int(liMillis % 1000));
    return lszText;
}
