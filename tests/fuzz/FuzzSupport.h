#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Shared set-up of the fuzz targets. Called once per process: it moves into
// a private working directory whose error trace leads to /dev/null (checks
// that fail on bad input write a trace line each), silences the console
// messages of the layers, points the settings store at a file that does not
// exist and makes PFT pauses return at once.
// Paths on the command line (corpus directories, inputs, artifact prefix,
// dictionary) are made absolute first, so they still name what the caller
// meant after the change of directory.
void FuzzSetUpEnvironment(int* apiArgc, char*** appArgv);

// Reads every byte of a range, so the address sanitizer reports a view
// that reaches outside its buffer. Answers a value the caller can ignore.
uint32_t FuzzTouch(const uint8_t* apBytes, size_t aiLength);

class PFTLayer;

// A receiving PFT layer as a new one starts, without allocating its
// reassembly table again: packets in flight, counts and status back to
// their initial values.
void FuzzResetReceiver(PFTLayer& aLayer);

class TAGPacket;

// What the receiving interface and the playout loop do with a TAG packet
// that came up the stack: parse it, keep a deep copy, read the copy as an
// MDI unit, renumber it and read its FAC and robustness mode.
void FuzzDeliverUnit(TAGPacket& aPacket);

// Writes the bytes as the file of that name in the working directory;
// false when it could not be written whole.
bool FuzzWriteFile(const char* apszName, const uint8_t* apData, size_t aiSize);

// The program's own messages on standard error (usage errors, warnings)
// go to /dev/null from now on; libFuzzer and the sanitizers still report
// on the real standard error.
void FuzzSilenceStandardError();

// The input cut into words at each NUL or line end, at most aiMaxWords of
// them (the rest is one last word).
std::vector<std::string> FuzzWords(const uint8_t* apData, size_t aiSize, size_t aiMaxWords);

// Traps (a crash libFuzzer reports) when the condition is false.
inline void FuzzCheck(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}
