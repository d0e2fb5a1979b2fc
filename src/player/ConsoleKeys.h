#pragma once

#include "player/KeySource.h"

// The keys of the program's console (host/Console).
class ConsoleKeys final : public KeySource {
public:
    bool KeyHit() override;
    int GetKey() override;
};
