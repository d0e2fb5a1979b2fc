#pragma once

// What the FileLayer tests share: records and packets built by hand, file access, the fixture.

#include "networking/transport/FileLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "support/PacketBytes.h"
#include "support/StepTask.h"
#include "support/TempDir.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filelayertest {

using Bytes = std::vector<uint8_t>;

inline void PutBE32(Bytes& aOut, uint32_t aiuValue)
{
    aOut.push_back(uint8_t(aiuValue >> 24));
    aOut.push_back(uint8_t(aiuValue >> 16));
    aOut.push_back(uint8_t(aiuValue >> 8));
    aOut.push_back(uint8_t(aiuValue));
}

inline void SetBE32(Bytes& aOut, size_t aiAt, uint32_t aiuValue)
{
    aOut[aiAt] = uint8_t(aiuValue >> 24);
    aOut[aiAt + 1] = uint8_t(aiuValue >> 16);
    aOut[aiAt + 2] = uint8_t(aiuValue >> 8);
    aOut[aiAt + 3] = uint8_t(aiuValue);
}

inline void PutName(Bytes& aOut, const char* apszName)
{
    for (int i = 0; i < 4; ++i)
        aOut.push_back(uint8_t(apszName[i]));
}

inline Bytes Concat(std::initializer_list<Bytes> aParts)
{
    Bytes lOut;
    for (const Bytes& lPart : aParts)
        lOut.insert(lOut.end(), lPart.begin(), lPart.end());
    return lOut;
}

// A packet of n bytes starting with the two type characters, the rest a
// pattern that tells packets apart.
inline Bytes MakePacket(const char* apszType, size_t n, uint8_t aiSeed = 0)
{
    Bytes lPacket(n);
    for (size_t i = 0; i < n; ++i)
        lPacket[i] = uint8_t(aiSeed + i * 3);
    if (n > 0)
        lPacket[0] = uint8_t(apszType[0]);
    if (n > 1)
        lPacket[1] = uint8_t(apszType[1]);
    return lPacket;
}

// "fio_" record with a "time" item, as the recorder writes it.
inline Bytes Record(const Bytes& aPacket, uint32_t aiuSeconds = 0, uint32_t aiuNanos = 0)
{
    Bytes lOut;
    PutName(lOut, "fio_");
    PutBE32(lOut, uint32_t(192 + 8 * aPacket.size()));
    PutName(lOut, "time");
    PutBE32(lOut, 64);
    PutBE32(lOut, aiuSeconds);
    PutBE32(lOut, aiuNanos);
    PutName(lOut, "afpf");
    PutBE32(lOut, uint32_t(8 * aPacket.size()));
    lOut.insert(lOut.end(), aPacket.begin(), aPacket.end());
    return lOut;
}

// "fio_" record holding only the "afpf" item.
inline Bytes RecordWithoutTime(const Bytes& aPacket)
{
    Bytes lOut;
    PutName(lOut, "fio_");
    PutBE32(lOut, uint32_t(64 + 8 * aPacket.size()));
    PutName(lOut, "afpf");
    PutBE32(lOut, uint32_t(8 * aPacket.size()));
    lOut.insert(lOut.end(), aPacket.begin(), aPacket.end());
    return lOut;
}

// Any top-level TAG item.
inline Bytes Item(const char* apszName, const Bytes& aValue)
{
    Bytes lOut;
    PutName(lOut, apszName);
    PutBE32(lOut, uint32_t(8 * aValue.size()));
    lOut.insert(lOut.end(), aValue.begin(), aValue.end());
    return lOut;
}

inline void WriteFile(const std::string& aName, const Bytes& aBytes)
{
    std::FILE* lpFile = std::fopen(aName.c_str(), "wb");
    ASSERT_NE(lpFile, nullptr);
    if (!aBytes.empty()) {
        EXPECT_EQ(std::fwrite(aBytes.data(), 1, aBytes.size(), lpFile), aBytes.size());
    }
    std::fclose(lpFile);
}

inline Bytes ReadFileBytes(const std::string& aName)
{
    Bytes lOut;
    std::FILE* lpFile = std::fopen(aName.c_str(), "rb");
    if (lpFile == nullptr)
        return lOut;
    int c;
    while ((c = std::fgetc(lpFile)) != EOF)
        lOut.push_back(uint8_t(c));
    std::fclose(lpFile);
    return lOut;
}

class FileLayerTest : public ::testing::Test {
protected:
    // A reading layer as the stack builder leaves it: "AF" and "PF" registered.
    void OpenReader(const Bytes& aImage)
    {
        WriteFile("in.mdi", aImage);
        EXPECT_EQ(cLayer.RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(cLayer.RegisterTag("PF"), SUCCESSFUL);
        ASSERT_EQ(cLayer.OpenFile("in.mdi", 0, 0), SUCCESSFUL);
    }

    Outcome ReceiveNext(Packet& aView)
    {
        uint32_t liuTimeout = 0;
        return cLayer.Receive(&aView, &liuTimeout, 0);
    }

    TempDir cDir;
    FileLayer cLayer;
};

// An AF packet with sequence number aiSeq at bytes 6-7.
inline Bytes AfWithSeq(uint16_t aiSeq, size_t n = 20)
{
    Bytes lPacket = MakePacket("AF", n, uint8_t(aiSeq));
    lPacket[6] = uint8_t(aiSeq >> 8);
    lPacket[7] = uint8_t(aiSeq);
    return lPacket;
}

// A PFT fragment with Pseq aiSeq at bytes 2-3.
inline Bytes PfWithSeq(uint16_t aiSeq, size_t n = 20)
{
    Bytes lPacket = MakePacket("PF", n, uint8_t(aiSeq));
    lPacket[2] = uint8_t(aiSeq >> 8);
    lPacket[3] = uint8_t(aiSeq);
    return lPacket;
}

inline Outcome SendBytes(FileLayer& aLayer, const Bytes& aBytes)
{
    Packet lPacket(uint32_t(aBytes.size()));
    EXPECT_EQ(lPacket.Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
    lPacket.SetProtocol(ProtocolName::Of(aBytes[0] == 'A' ? "AF" : "PF"));
    return aLayer.Send(&lPacket);
}

struct Written {
    uint32_t seconds;
    uint32_t nanos;
    Bytes packet;
};

// Splits a recording into its records (all with the "time" item).
inline std::vector<Written> ParseRecording(const Bytes& aFile)
{
    auto lBE32 = [&](size_t at) {
        return (uint32_t(aFile[at]) << 24) | (uint32_t(aFile[at + 1]) << 16) | (uint32_t(aFile[at + 2]) << 8) |
               aFile[at + 3];
    };
    std::vector<Written> lOut;
    size_t lAt = 0;
    while (lAt + 32 <= aFile.size()) {
        EXPECT_EQ(std::string(aFile.begin() + lAt, aFile.begin() + lAt + 4), "fio_");
        EXPECT_EQ(std::string(aFile.begin() + lAt + 8, aFile.begin() + lAt + 12), "time");
        EXPECT_EQ(std::string(aFile.begin() + lAt + 24, aFile.begin() + lAt + 28), "afpf");
        const uint32_t liuN = lBE32(lAt + 28) / 8;
        EXPECT_EQ(lBE32(lAt + 4), 192 + 8 * liuN);
        EXPECT_EQ(lBE32(lAt + 12), 64u);
        if (lAt + 32 + liuN > aFile.size())
            break;
        lOut.push_back({lBE32(lAt + 16), lBE32(lAt + 20),
                        Bytes(aFile.begin() + lAt + 32, aFile.begin() + lAt + 32 + liuN)});
        lAt += 32 + liuN;
    }
    EXPECT_EQ(lAt, aFile.size());
    return lOut;
}

} // namespace filelayertest
