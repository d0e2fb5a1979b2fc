#include "media/multiplex/DrmCrc.h"

uint8_t DrmCrc::Crc8(const uint8_t* apBytes, uint32_t aiuLength)
{
    uint8_t liuRegister = 0xFF;
    for (uint32_t i = 0; i < aiuLength; ++i) {
        liuRegister ^= apBytes[i];
        for (int b = 0; b < 8; ++b) {
            liuRegister = (liuRegister & 0x80) != 0 ? uint8_t((liuRegister << 1) ^ 0x1D) : uint8_t(liuRegister << 1);
        }
    }
    return uint8_t(~liuRegister);
}

uint16_t DrmCrc::Crc16(const uint8_t* apBytes, uint32_t aiuLength)
{
    uint16_t liuRegister = 0xFFFF;
    for (uint32_t i = 0; i < aiuLength; ++i) {
        liuRegister ^= uint16_t(apBytes[i] << 8);
        for (int b = 0; b < 8; ++b) {
            liuRegister = (liuRegister & 0x8000) != 0 ? uint16_t((liuRegister << 1) ^ 0x1021)
                                                      : uint16_t(liuRegister << 1);
        }
    }
    return uint16_t(~liuRegister);
}
