#pragma once
// A sound: interleaved float PCM in [-1, 1] with its channel count and sample rate, plus the
// encoded Ogg Vorbis file it was decoded from (absent for clips made from PCM). Plain data: the mixer
// reads pcm() from its own thread, which is safe because the samples never change.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packs/Asset.h"

namespace engine {

class AudioClip : public Asset {
public:
    static constexpr AssetType kType = AssetType::AudioClip;
    // Decoding refuses streams longer than this many samples over all channels (about 25 minutes
    // of 44.1 kHz stereo), and more than 8 channels.
    static constexpr int64_t kMaxDecodedSamples = int64_t{128} << 20;
    static constexpr int kMaxChannels = 8;

    // `pcm` holds samples() * channels values, channel-interleaved.
    AudioClip(std::string name, int channels, int frequency, std::shared_ptr<const std::vector<float>> pcm,
              std::shared_ptr<const std::string> encoded = nullptr);
    AssetType type() const override { return kType; }

    // Decodes a whole Ogg Vorbis file. Any thread. Null on failure (anything that is not Ogg Vorbis,
    // a damaged stream, limits above), with `error` saying why.
    static std::shared_ptr<AudioClip> DecodeOgg(std::string_view fileBytes, std::string name,
                                                std::string* error = nullptr);

    int channels() const { return m_channels; }
    // Samples per second (per channel).
    int frequency() const { return m_frequency; }
    // Length in sample frames (one value per channel each).
    int64_t samples() const { return m_frames; }
    float length() const { return m_frequency > 0 ? static_cast<float>(m_frames) / m_frequency : 0.0f; }
    const std::shared_ptr<const std::vector<float>>& pcm() const { return m_pcm; }
    const std::shared_ptr<const std::string>& encoded() const { return m_encoded; }

private:
    int m_channels;
    int m_frequency;
    int64_t m_frames;
    std::shared_ptr<const std::vector<float>> m_pcm;
    std::shared_ptr<const std::string> m_encoded;
};

}  // namespace engine
