#pragma once

#include <string>

// A destination the player sends to, as the command line names it: a
// sending DCP address over UDP (with or without PFT, multicast groups
// too), host and port both given. Other transports are refused here, not
// when the playout is about to start.
class OutputAddress {
public:
    // False with the reason in *apError when the address would not do.
    static bool Check(const std::string& aAddress, std::string* apError);
};
