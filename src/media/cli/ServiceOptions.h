#pragma once

#include "media/multiplex/ServiceDescription.h"

#include <string>

// mdigen's service options, as given on its command line: the kind of each
// service (one per stream from stream 0), their labels, service IDs, the
// language and the country. Empty texts keep the defaults.
class ServiceOptions {
public:
    std::string mKinds = "audio";  // "audio,data,..."
    std::string mLabels;           // "NAME,NAME,..."
    std::string mIds;              // "D00001,..." (hexadecimal)
    std::string mLanguage = "eng"; // three letters
    std::string mCountry = "gb";   // two letters

    // The services these options describe; false after printing the usage
    // error "PROGRAM: --option: ..." naming what is wrong.
    bool Build(const char* apszProgram, ServiceDescription* apServices) const;
    // The FAC's 4-bit code for a three-letter language (15: another).
    static uint8_t FacLanguage(const std::string& aLanguage);
};
