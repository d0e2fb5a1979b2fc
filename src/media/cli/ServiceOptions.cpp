#include "media/cli/ServiceOptions.h"

#include "media/cli/ToolOptions.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& aText)
{
    std::vector<std::string> lParts;
    size_t liStart = 0;
    while (true) {
        const size_t liComma = aText.find(',', liStart);
        lParts.push_back(aText.substr(liStart, liComma == std::string::npos ? std::string::npos : liComma - liStart));
        if (liComma == std::string::npos) {
            return lParts;
        }
        liStart = liComma + 1;
    }
}

// The codes are lower case in the SDC; either case is taken.
bool Letters(const std::string& aText, size_t aiLength, std::string* apLower)
{
    if (aText.size() != aiLength) {
        return false;
    }
    apLower->clear();
    for (char lc : aText) {
        if (std::isalpha(static_cast<unsigned char>(lc)) == 0) {
            return false;
        }
        *apLower += char(std::tolower(static_cast<unsigned char>(lc)));
    }
    return true;
}

} // namespace

uint8_t ServiceOptions::FacLanguage(const std::string& aLanguage)
{
    struct Code {
        const char* mpszLanguage;
        uint8_t miuCode;
    };
    static const Code kCodes[] = {{"ara", 1}, {"ben", 2}, {"zho", 3}, {"chi", 3}, {"nld", 4}, {"dut", 4},
                                  {"eng", 5}, {"fra", 6}, {"fre", 6}, {"deu", 7}, {"ger", 7}, {"hin", 8},
                                  {"jpn", 9}, {"jav", 10}, {"kor", 11}, {"por", 12}, {"rus", 13}, {"spa", 14}};
    for (const Code& lCode : kCodes) {
        if (aLanguage == lCode.mpszLanguage) {
            return lCode.miuCode;
        }
    }
    return 15;
}

bool ServiceOptions::Build(const char* apszProgram, ServiceDescription* apServices) const
{
    ServiceDescription lServices;
    const std::vector<std::string> lKinds = Split(mKinds);
    if (lKinds.size() > ServiceDescription::MAX_SERVICES) {
        ToolOptions::UsageError(apszProgram, "--services: at most 4 services, one per stream");
        return false;
    }
    std::string lLanguage;
    std::string lCountry;
    if (!Letters(mLanguage, 3, &lLanguage)) {
        ToolOptions::UsageError(apszProgram, "--language: '" + mLanguage + "' is not three letters (ISO 639-2)");
        return false;
    }
    if (!Letters(mCountry, 2, &lCountry)) {
        ToolOptions::UsageError(apszProgram, "--country: '" + mCountry + "' is not two letters (ISO 3166)");
        return false;
    }
    for (size_t i = 0; i < lKinds.size(); ++i) {
        ServiceDescription::Service lService;
        if (lKinds[i] == "audio" || lKinds[i] == "data") {
            lService.mbData = lKinds[i] == "data";
        } else {
            ToolOptions::UsageError(apszProgram, "--services: '" + lKinds[i] + "' is not audio or data");
            return false;
        }
        lService.miuStream = uint8_t(i);
        lService.mLabel = i == 0 ? ServiceDescription::DEFAULT_LABEL
                                 : std::string(ServiceDescription::DEFAULT_LABEL) + " " + std::to_string(i + 1);
        lService.miuId = ServiceDescription::DEFAULT_ID + uint32_t(i);
        lService.mLanguage = lLanguage;
        lService.mCountry = lCountry;
        lService.miuFacLanguage = FacLanguage(lLanguage);
        lServices.mServices.push_back(lService);
    }
    if (!mLabels.empty()) {
        const std::vector<std::string> lLabels = Split(mLabels);
        if (lLabels.size() != lKinds.size()) {
            ToolOptions::UsageError(apszProgram, "--labels: " + std::to_string(lLabels.size()) + " labels for " +
                                                     std::to_string(lKinds.size()) + " services");
            return false;
        }
        for (size_t i = 0; i < lLabels.size(); ++i) {
            if (lLabels[i].empty() || lLabels[i].size() > SdcEntity::MAX_LABEL_BYTES) {
                ToolOptions::UsageError(apszProgram, "--labels: '" + lLabels[i] + "' is not 1 to 16 bytes");
                return false;
            }
            lServices.mServices[i].mLabel = lLabels[i];
        }
    }
    if (!mIds.empty()) {
        const std::vector<std::string> lIds = Split(mIds);
        if (lIds.size() != lKinds.size()) {
            ToolOptions::UsageError(apszProgram, "--service-ids: " + std::to_string(lIds.size()) + " IDs for " +
                                                     std::to_string(lKinds.size()) + " services");
            return false;
        }
        for (size_t i = 0; i < lIds.size(); ++i) {
            // "D00001" or "0xD00001".
            const std::string lDigits =
                lIds[i].size() > 2 && lIds[i][0] == '0' && (lIds[i][1] == 'x' || lIds[i][1] == 'X') ? lIds[i].substr(2)
                                                                                                    : lIds[i];
            char* lpszEnd = nullptr;
            const unsigned long liValue = std::strtoul(lDigits.c_str(), &lpszEnd, 16);
            if (lDigits.empty() || lDigits.size() > 6 || *lpszEnd != '\0' || liValue == 0 ||
                std::isxdigit(static_cast<unsigned char>(lDigits[0])) == 0) {
                ToolOptions::UsageError(apszProgram,
                                        "--service-ids: '" + lIds[i] + "' is not a hexadecimal ID from 1 to FFFFFF");
                return false;
            }
            for (size_t j = 0; j < i; ++j) {
                if (lServices.mServices[j].miuId == liValue) {
                    ToolOptions::UsageError(apszProgram, "--service-ids: '" + lIds[i] + "' is given twice");
                    return false;
                }
            }
            lServices.mServices[i].miuId = uint32_t(liValue);
        }
    }
    *apServices = lServices;
    return true;
}
