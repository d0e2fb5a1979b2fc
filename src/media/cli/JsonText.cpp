#include "media/cli/JsonText.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Dump(const JsonText::Document& aValue)
{
    return aValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Append(const JsonText::Document& aValue, std::string* apOut)
{
    if (aValue.is_object()) {
        *apOut += '{';
        bool lbFirst = true;
        for (const auto& lItem : aValue.items()) {
            if (!lbFirst) {
                *apOut += ',';
            }
            lbFirst = false;
            *apOut += Dump(JsonText::Document(lItem.key()));
            *apOut += ':';
            Append(lItem.value(), apOut);
        }
        *apOut += '}';
    } else if (aValue.is_array()) {
        *apOut += '[';
        for (size_t i = 0; i < aValue.size(); ++i) {
            if (i > 0) {
                *apOut += ',';
            }
            Append(aValue[i], apOut);
        }
        *apOut += ']';
    } else if (aValue.is_number_float() && std::isfinite(aValue.get<double>())) {
        const double ldValue = aValue.get<double>();
        std::string lText(static_cast<size_t>(std::snprintf(nullptr, 0, "%.3f", ldValue)), '\0');
        std::snprintf(lText.data(), lText.size() + 1, "%.3f", ldValue);
        *apOut += lText;
    } else {
        *apOut += Dump(aValue);
    }
}

} // namespace

std::string JsonText::Write(const Document& aDocument)
{
    std::string lOut;
    Append(aDocument, &lOut);
    return lOut;
}

JsonText::Document JsonText::StringOrNull(const std::string& aText)
{
    return aText.empty() ? Document(nullptr) : Document(aText);
}
