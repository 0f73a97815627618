/*
 * Decodes a complete in-memory Ogg Vorbis file into one interleaved float buffer and wraps it,
 * with a copy of the encoded bytes, in a clip. The vorbisfile library pulls its input through
 * three callbacks that share a MemoryStream cursor over the caller's bytes. Limits are checked
 * before the buffer is reserved and again as blocks arrive, and a failure at any step yields null
 * and a message instead of a partial clip.
 */
#include "engine/packs/AudioClip.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

// Borrows the bytes, so they must outlive the decoder. The callbacks keep position between 0 and
// size, which stops the subtraction in ReadCallback from wrapping.
struct MemoryStream {
    const char* data;
    size_t size;
    size_t position;
};

// Follows fread: returns whole items, not bytes, and 0 at the end. With size 4, count 10 and 10
// bytes left, it copies 8 bytes and returns 2.
size_t ReadCallback(void* out, size_t size, size_t count, void* source) {
    auto* stream = static_cast<MemoryStream*>(source);
    if (size == 0) return 0;
    size_t wanted = size * count;
    size_t available = stream->size - stream->position;
    size_t bytes = std::min(wanted, available) / size * size;
    std::memcpy(out, stream->data + stream->position, bytes);
    stream->position += bytes;
    return bytes / size;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* stream = static_cast<MemoryStream*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(stream->position);
    else if (whence == SEEK_END) base = static_cast<ogg_int64_t>(stream->size);
    else if (whence != SEEK_SET) return -1;
    ogg_int64_t target = base + offset;
    // A target equal to size is valid: seeking to the end and asking for the position is how the
    // library learns the length.
    if (target < 0 || target > static_cast<ogg_int64_t>(stream->size)) return -1;
    stream->position = static_cast<size_t>(target);
    return 0;
}

long TellCallback(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->position); }

const char* VorbisError(int code) {
    switch (code) {
        case OV_ENOTVORBIS: return "not Ogg Vorbis data";
        case OV_EREAD: return "read error";
        case OV_EVERSION: return "unsupported Vorbis version";
        case OV_EBADHEADER: return "damaged Vorbis header";
        case OV_EFAULT: return "decoder fault";
        case OV_HOLE: return "damaged or missing data in the stream";
        case OV_EBADLINK: return "damaged stream link";
        default: return "damaged Vorbis stream";
    }
}

}  // namespace

// The frame count is read from pcm before pcm is moved, which relies on m_frames being declared
// ahead of m_pcm. A null pcm becomes an empty buffer, so pcm() is never null.
AudioClip::AudioClip(std::string name, int channels, int frequency, std::shared_ptr<const std::vector<float>> pcm,
                     std::shared_ptr<const std::string> encoded)
    : Asset(std::move(name)),
      m_channels(channels),
      m_frequency(frequency),
      m_frames(pcm && channels > 0 ? static_cast<int64_t>(pcm->size()) / channels : 0),
      m_pcm(pcm ? std::move(pcm) : std::make_shared<const std::vector<float>>()),
      m_encoded(std::move(encoded)) {}

std::shared_ptr<AudioClip> AudioClip::DecodeOgg(std::string_view fileBytes, std::string name, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<AudioClip> {
        if (error) *error = "audio clip '" + name + "': " + why;
        return nullptr;
    };
    MemoryStream stream{fileBytes.data(), fileBytes.size(), 0};
    // No close callback, since the stream owns nothing.
    ov_callbacks callbacks{ReadCallback, SeekCallback, nullptr, TellCallback};
    OggVorbis_File file;
    int opened = ov_open_callbacks(&stream, &file, nullptr, 0, callbacks);
    if (opened < 0) return fail(VorbisError(opened));
    // Declared only after a successful open, so every later return releases the decoder while file
    // and stream still exist.
    struct Closer {
        OggVorbis_File* f;
        ~Closer() { ov_clear(f); }
    } closer{&file};

    vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->channels > kMaxChannels || info->rate < 1 || info->rate > 384000)
        return fail("unsupported channel count or sample rate");
    const int channels = info->channels;
    const int rate = static_cast<int>(info->rate);
    // One logical stream means channels and rate, read once above, hold for the whole file.
    if (ov_streams(&file) != 1) return fail("chained streams are not supported");
    ogg_int64_t total = ov_pcm_total(&file, -1);
    if (total < 0) return fail("stream length unknown");
    if (total * channels > kMaxDecodedSamples) return fail("stream is longer than the decoding limit");

    auto pcm = std::make_shared<std::vector<float>>();
    pcm->reserve(static_cast<size_t>(total) * channels);
    int section = 0;
    for (;;) {
        float** planes = nullptr;
        long frames = ov_read_float(&file, &planes, 4096, &section);
        if (frames == 0) break;
        if (frames < 0) return fail(VorbisError(static_cast<int>(frames)));
        // The buffer is checked again with the frames actually delivered, before they are
        // appended.
        if (static_cast<int64_t>(pcm->size()) + frames * channels > kMaxDecodedSamples)
            return fail("stream is longer than the decoding limit");
        // Turns one plane per channel into interleaved order: stereo is stored L0, R0, L1, R1.
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) pcm->push_back(planes[c][i]);
    }
    auto encoded = std::make_shared<const std::string>(fileBytes);
    return std::make_shared<AudioClip>(std::move(name), channels, rate, std::move(pcm), std::move(encoded));
}

}  // namespace engine
