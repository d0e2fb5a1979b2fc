#pragma once

#include <cstdint>
#include <string>

class UnitDescription;

// mdiinfo's --json-lines: one JSON object per unit, on one line, for
// scripts that follow a feed unit by unit (jq, a log shipper). The fields
// are those of the text line, as numbers and lists instead of words:
//   {"index":0,"dlfc":12,"fac_identity":0,"size":2512,"streams":[1200,1200],
//    "sdc_bytes":null,"sdci":[[0,1200],[0,1200]],"data_hash":"1a2b3c4d",
//    "items":["*ptr","dlfc",...],"sdci_mismatch":null,"t":0.4}
// "streams" holds the bytes of the streams present, "sdci" is null when
// the item is no multiplex description, "t" is left out for a unit without
// a time. A unit with a "tist" item has "tist" (its time, as the text line
// gives it, or null) and, where its arrival is known, "tist_offset_ms".
class UnitJsonLine {
public:
    static std::string Unit(uint64_t aiuIndex, const UnitDescription& aUnit, bool abTimed, double adSeconds);
    // A unit dropped as malformed: {"index":3,"malformed":true,"error":7,
    // "error_name":"..."}, error null for a TAG packet that is no MDI unit.
    static std::string Malformed(uint64_t aiuIndex, int32_t aiError, const char* apszErrorName);
};
