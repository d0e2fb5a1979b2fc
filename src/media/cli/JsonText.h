#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The one way the programs write JSON (mdiinfo's summary, the player's
// report): a document built as an nlohmann::ordered_json, so keys keep the
// order they were set in, written on one line. Strings are escaped by the
// library, bytes that are no UTF-8 replaced so the line always parses.
// Every number with a fraction is a measured figure (seconds,
// milliseconds) and is written with three decimals, "0.000", where the
// library would write the shortest form.
class JsonText {
public:
    using Document = nlohmann::ordered_json;

    static std::string Write(const Document& aDocument);
    // A string value, or null when empty.
    static Document StringOrNull(const std::string& aText);
};
