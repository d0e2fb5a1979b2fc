#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the command line asks of a run. All defaults: the player as it has
// always been, with nothing printed beyond its console messages.
struct PlayerOptions {
    // The settings file; empty: "VANTREL Ondolix.ini" in the current
    // directory.
    std::string mConfigPath;
    // End after this many passes of the recording; 0: never.
    uint64_t miuLoops = 0;
    // End after this much playout, in microseconds; 0: never.
    uint64_t miuDurationMicros = 0;
    // No spinner and no probe lines.
    bool mbQuiet = false;
    // A status line this often, in microseconds; 0: none.
    uint64_t miuStatusMicros = 0;
    // Where ERR_SYS.tra goes, absolute; empty: the current directory.
    std::string mTraceDirectory;
    // Failed probes in a row before the destination counts as failed.
    uint32_t miuProbeFailures = 1;
    // The summary as JSON, absolute or "-"; empty: none.
    std::string mJsonPath;
    // Where the playout's figures are served over HTTP; empty: nowhere.
    std::string mHttpAddress;
    // Further sending DCP addresses (--output), in the order given.
    std::vector<std::string> mOutputs;
    // The settings file's destination is one of the outputs.
    bool mbSettingsOutput = true;
    // A receiving DCP address whose live feed is played, the recording its
    // fallback (--live); empty: the recording alone.
    std::string mLiveAddress;
    // Frames a live unit waits before it goes out.
    uint32_t miuLiveBufferFrames = 1;
    // Silence of the live feed after which the recording plays.
    uint64_t miuFallbackAfterMicros = 1200000;
    // How long the live feed must be steady again before it plays again.
    uint64_t miuReturnAfterMicros = 10000000;
    // Every unit stamped with a "tist" item this many ms after it leaves.
    bool mbTistDelay = false;
    uint32_t miuTistDelayMs = 0;
    // Any option was given: the run ends with a summary.
    bool mbReport = false;
};
