#include "engine/audio/AudioSystem.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"

namespace engine {
namespace {
std::unique_ptr<AudioSystem> g_system;
bool g_configured = false;
AudioSystem::Output g_output = AudioSystem::Output::Device;
int g_frequency = 48000;

void SDLCALL FillAudio(void* user, Uint8* stream, int length) {
    auto* mixer = static_cast<AudioMixer*>(user);
    int frames = length / static_cast<int>(sizeof(float) * AudioMixer::kChannels);
    mixer->Render(reinterpret_cast<float*>(stream), frames);
}
}  // namespace

AudioSystem& AudioSystem::Get() {
    if (!g_system) {
        Output output = g_output;
        if (!g_configured) {
            const char* env = std::getenv("KELVO_AUDIO_OUTPUT");
            std::string value = env ? env : "";
            output = value == "silent" ? Output::Silent : value == "manual" ? Output::Manual : Output::Device;
        }
        g_system.reset(new AudioSystem(output, g_frequency));
    }
    return *g_system;
}

void AudioSystem::Configure(Output output, int outputFrequency) {
    g_configured = true;
    g_output = output;
    g_frequency = outputFrequency;
    g_system.reset();
}

void AudioSystem::Shutdown() { g_system.reset(); }

AudioSystem::AudioSystem(Output output, int outputFrequency)
    : m_mixer(std::make_unique<AudioMixer>(outputFrequency)), m_output(output) {
    if (m_output == Output::Device && !OpenDevice()) m_output = Output::Silent;
}

AudioSystem::~AudioSystem() {
    if (m_device) {
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool AudioSystem::OpenDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("Audio: no sound device (") + SDL_GetError() + "), playing silently");
        return false;
    }
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = m_mixer->outputFrequency();
    want.format = AUDIO_F32SYS;
    want.channels = AudioMixer::kChannels;
    want.samples = 1024;
    want.callback = FillAudio;
    want.userdata = m_mixer.get();
    SDL_AudioSpec got;
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!m_device) {
        Log::Warning(std::string("Audio: cannot open the sound device (") + SDL_GetError() + "), playing silently");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void AudioSystem::EnsureAttached() {
    if (m_output != Output::Silent) return;
    Player* player = Player::TryCurrent();
    if (!player || m_attachedPlayer == player->serial()) return;
    m_attachedPlayer = player->serial();
    AudioMixer* mixer = m_mixer.get();
    player->AddSystem(Phase::EndOfFrame, [mixer] {
        // Advance by the frame's real duration; the samples go nowhere.
        int frames = static_cast<int>(Time::unscaledDeltaTime() * mixer->outputFrequency());
        static thread_local std::vector<float> scratch;
        while (frames > 0) {
            int chunk = frames > 4096 ? 4096 : frames;
            scratch.resize(static_cast<size_t>(chunk) * AudioMixer::kChannels);
            mixer->Render(scratch.data(), chunk);
            frames -= chunk;
        }
    });
}

}  // namespace engine
