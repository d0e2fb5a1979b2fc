#pragma once

#include <cstdint>
#include <string>

// The value of an MDI unit's "tist" item, 64 bits, most significant first:
//
//   rfu (6) | utco (8) | seconds since 2000-01-01T00:00:00 (40) | ms (10)
//
// The time at which the unit is to leave the transmitter. utco is the
// offset of the seconds from UTC; this system writes UTC seconds and 0.
class MdiTimestamp {
public:
    static constexpr uint32_t SIZE = 8;
    static constexpr uint32_t RFU_BITS = 6;
    static constexpr uint32_t UTCO_BITS = 8;
    static constexpr uint32_t SECONDS_BITS = 40;
    static constexpr uint32_t MS_BITS = 10;
    // 2000-01-01T00:00:00Z in seconds since 1970.
    static constexpr uint64_t EPOCH_UNIX_SECONDS = 946684800;

    MdiTimestamp() = default;
    MdiTimestamp(uint32_t aiuUtco, uint64_t aiuSeconds, uint32_t aiuMilliseconds)
        : ciuUtco(aiuUtco), ciuSeconds(aiuSeconds), ciuMilliseconds(aiuMilliseconds)
    {
    }
    // A time in milliseconds since 1970 (UTC), at or after the epoch of
    // 2000; earlier times are held to it. utco 0.
    static MdiTimestamp FromUnixMillis(uint64_t aiuMillis);

    // False for a value whose milliseconds are 1000 or more, or whose
    // reserved bits are not 0: no writer of the layout gives one.
    static bool Read(const uint8_t* apcBytes, MdiTimestamp* apOut);
    void Write(uint8_t* apcBytes) const;

    // Milliseconds since 1970 the fields name, the UTC offset taken off.
    int64_t UnixMillis() const;
    // "2027-01-04T21:50:38.400Z".
    std::string Text() const;

    uint32_t Utco() const { return ciuUtco; }
    uint64_t Seconds() const { return ciuSeconds; }
    uint32_t Milliseconds() const { return ciuMilliseconds; }

private:
    uint32_t ciuUtco = 0;
    uint64_t ciuSeconds = 0;
    uint32_t ciuMilliseconds = 0;
};
