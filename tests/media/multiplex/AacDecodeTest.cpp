// The generator's audio super-frames as a real AAC decoder in DRM mode reads
// them (Debian's libfaad-dev, its DRM build): every frame decodes, without
// a CRC error, to 960 samples of silence a channel.

#include "media/generation/UnitGenerator.h"
#include "media/multiplex/AudioSuperFrame.h"
#include "media/multiplex/BitReader.h"

#include "networking/wire/MDIUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef HAVE_FAAD_DRM
#include <neaacdec.h>
#endif

namespace {

// The frames of a super-frame without a higher-protected part, each as the
// decoder takes it: its CRC byte, then its bytes.
std::vector<std::vector<uint8_t>> Frames(const std::vector<uint8_t>& aStream, uint32_t aiuFrames)
{
    const uint32_t liuHeader = AudioSuperFrame::HeaderBytes(aiuFrames);
    BitReader lBits(aStream.data(), liuHeader);
    std::vector<uint32_t> lBorders = {0};
    for (uint32_t f = 0; f + 1 < aiuFrames; ++f) {
        lBorders.push_back(lBits.Get(12));
    }
    lBorders.push_back(uint32_t(aStream.size()) - liuHeader - aiuFrames);
    std::vector<std::vector<uint8_t>> lFrames;
    const uint8_t* lpPayload = aStream.data() + liuHeader + aiuFrames;
    for (uint32_t f = 0; f < aiuFrames; ++f) {
        std::vector<uint8_t> lFrame = {aStream[liuHeader + f]};
        lFrame.insert(lFrame.end(), lpPayload + lBorders[f], lpPayload + lBorders[f + 1]);
        lFrames.push_back(lFrame);
    }
    return lFrames;
}

} // namespace

TEST(AacDecodeTest, SilentFramesDecodeInDrmMode)
{
#ifndef HAVE_FAAD_DRM
    GTEST_SKIP() << "libfaad-dev (its DRM build) is not installed";
#else
    struct Case {
        uint32_t streamBytes;
        unsigned long sampleRate;
        uint32_t frames;
    };
    for (const Case& lCase : std::vector<Case>{{1200, 24000, 10}, {600, 12000, 5}, {36, 12000, 5}}) {
        SCOPED_TRACE(std::to_string(lCase.streamBytes) + " bytes");
        UnitGenerator::Settings lSettings;
        lSettings.miuStreams = 1;
        lSettings.miuStreamBytes = lCase.streamBytes;
        UnitGenerator lGenerator(lSettings);
        std::unique_ptr<MDIUnit> lpUnit = lGenerator.Make(4);
        ASSERT_TRUE(lpUnit);
        std::vector<uint8_t> lStream(lCase.streamBytes + 1);
        uint32_t liuBits = 0;
        ASSERT_EQ(lpUnit->GetStream(0, &liuBits, lStream.data(), uint32_t(lStream.size())), SUCCESSFUL);
        lStream.resize(liuBits / 8);

        NeAACDecHandle lDecoder = nullptr;
        ASSERT_EQ(NeAACDecInitDRM(&lDecoder, lCase.sampleRate, DRMCH_MONO), 0);
        std::vector<std::vector<uint8_t>> lFrames = Frames(lStream, lCase.frames);
        ASSERT_EQ(lFrames.size(), lCase.frames);
        for (size_t f = 0; f < lFrames.size(); ++f) {
            NeAACDecFrameInfo lInfo{};
            auto* lpSamples = static_cast<int16_t*>(
                NeAACDecDecode(lDecoder, &lInfo, lFrames[f].data(), static_cast<unsigned long>(lFrames[f].size())));
            ASSERT_EQ(lInfo.error, 0) << "frame " << f << ": " << NeAACDecGetErrorMessage(lInfo.error);
            // The first frame primes the filter bank; mono may come out on
            // both channels.
            if (f == 0 && lInfo.samples == 0) {
                continue;
            }
            ASSERT_NE(lpSamples, nullptr);
            EXPECT_EQ(lInfo.samples, 960u * lInfo.channels);
            EXPECT_EQ(lInfo.samplerate, lCase.sampleRate);
            for (unsigned long i = 0; i < lInfo.samples; ++i) {
                ASSERT_EQ(lpSamples[i], 0) << "frame " << f << " sample " << i;
            }
        }
        // A damaged CRC byte is what the decoder reports as such.
        std::vector<uint8_t> lDamaged = lFrames[0];
        lDamaged[0] ^= 0x01;
        NeAACDecFrameInfo lInfo{};
        static_cast<void>(NeAACDecDecode(lDecoder, &lInfo, lDamaged.data(), static_cast<unsigned long>(lDamaged.size())));
        EXPECT_NE(lInfo.error, 0);
        NeAACDecClose(lDecoder);
    }
#endif
}
