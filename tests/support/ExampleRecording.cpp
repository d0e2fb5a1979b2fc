#include "support/ExampleRecording.h"

#include "support/Recording.h"

#include <fstream>

bool WriteExampleFiles(const std::string& aDirectory)
{
    // A 10 kHz channel in robustness mode B, 64QAM MSC, 16QAM SDC, long
    // interleaving; about 24 kbit/s in one stream (one PFT fragment a unit).
    FacParams lFac;
    lFac.spectrumOccupancy = 3;
    lFac.shortInterleaving = false;
    lFac.mscMode = 0;
    lFac.sdc4Qam = false;
    if (!WriteRecording(aDirectory + "/" + EXAMPLE_RECORDING_NAME, MakeMdiUnits(150, 1, 0, lFac, 1, 1200))) {
        return false;
    }
    std::ofstream lSettings(aDirectory + "/VANTREL Ondolix.ini", std::ios::binary);
    lSettings << "[Settings]\n"
              << "InputFileName=" << EXAMPLE_RECORDING_NAME << "\n"
              << "DrmOutputAddress=127.0.0.1\n"
              << "DrmOutputPort=" << EXAMPLE_PORT << "\n";
    return static_cast<bool>(lSettings.flush());
}
