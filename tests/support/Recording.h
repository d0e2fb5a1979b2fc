#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Test recordings: MDI units built byte by byte, written to a recording file
// through the framework's own recording path (AF layer over PFT layer over
// the file layer, configured as a "dcp.file[.pft]:NAME:LIMIT:0" address
// configures them).

// The FAC fields the player reads. Bytes 2 to 8 of the FAC are left 0.
struct FacParams {
    uint8_t spectrumOccupancy = 3; // 0..15, byte 0 bits 4..1
    bool shortInterleaving = false; // byte 0 bit 0
    uint8_t mscMode = 0;           // 0..3, byte 1 bits 7..6
    bool sdc4Qam = false;          // byte 1 bit 5
};

// The nine FAC bytes for a frame with the given identity (0..3, byte 0 bits
// 6..5).
std::vector<uint8_t> MakeFac(uint8_t identity, const FacParams& params = {});

// One complete MDI unit: "*ptr" (DMDI, revision 0.0), "dlfc", "fac_",
// "sdci", "robm" and "str0" with streamBytes bytes (a pattern derived from
// dlfc, so units differ). Parses as an MDI unit. Larger streams make the
// unit span several PFT fragments.
std::vector<uint8_t> MakeMdiUnit(uint32_t dlfc, uint8_t identity, const FacParams& params = {},
                                 uint8_t robustnessMode = 1, size_t streamBytes = 64);

// Units for identities cycling 0, 1, 2 from firstIdentity on, dlfc from
// firstDlfc on.
std::vector<std::vector<uint8_t>> MakeMdiUnits(size_t count, uint8_t firstIdentity = 0, uint32_t firstDlfc = 0,
                                               const FacParams& params = {}, uint8_t robustnessMode = 1,
                                               size_t streamBytes = 64);

// Writes a recording of the units, in order, to path (any length; the file
// is replaced). pft: fragments in PFT packets with transport addressing
// ("dcp.file.pft"), otherwise bare AF packets ("dcp.file"). Every AF packet
// carries a CRC. Returns false if a layer refused a unit or the file could
// not be written.
bool WriteRecording(const std::string& path, const std::vector<std::vector<uint8_t>>& mdiUnits, bool pft = true);
