#pragma once

#include <string>

// The example the README plays: "example.mdi", one minute of synthetic MDI
// units (150, starting in the middle of a super-frame so the alignment
// shows), and the player's settings file naming it, destination
// 127.0.0.1:9998. Both files go into aDirectory, replacing what is there.
constexpr const char* EXAMPLE_RECORDING_NAME = "example.mdi";
constexpr int EXAMPLE_PORT = 9998;

bool WriteExampleFiles(const std::string& aDirectory);
