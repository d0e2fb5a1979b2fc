#include "player/ConsoleKeys.h"

#include "host/Console.h"

static_assert(KeySource::END_OF_INPUT == Console::END_OF_INPUT);

bool ConsoleKeys::KeyHit()
{
    return Console::KeyHit();
}

int ConsoleKeys::GetKey()
{
    return Console::GetKey();
}
