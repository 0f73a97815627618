#include "engine/audio/AudioSystem.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"

namespace engine {
namespace {
// Declared before the system so that it is destroyed after it: the device closes (and its
// callback stops) before the mixer goes.
std::unique_ptr<AudioMixer> g_mixer;
std::unique_ptr<AudioSystem> g_system;
bool g_configured = false;
AudioSystem::Output g_output = AudioSystem::Output::Device;
int g_frequency = 48000;
// The player whose frames run the silent step. Process-wide, so that reopening the output never
// attaches a second step to the same player (playback would run at twice the pace).
uint64_t g_attachedPlayer = 0;

AudioMixer& Mixer(int frequency) {
    if (!g_mixer) g_mixer = std::make_unique<AudioMixer>(frequency);
    else if (g_mixer->outputFrequency() != frequency) g_mixer->SetOutputFrequency(frequency);
    return *g_mixer;
}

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
    if (!g_system) return;
    g_system->Close();
    Mixer(outputFrequency);
    g_system->Open(output);
}

void AudioSystem::Shutdown() { g_system.reset(); }

AudioMixer& AudioSystem::mixer() { return *g_mixer; }

AudioSystem::AudioSystem(Output output, int outputFrequency) {
    Mixer(outputFrequency);
    Open(output);
}

AudioSystem::~AudioSystem() { Close(); }

void AudioSystem::Open(Output output) {
    m_output = output;
    if (m_output == Output::Device && !OpenDevice()) m_output = Output::Silent;
    EnsureAttached();
}

void AudioSystem::Close() {
    if (!m_device) return;
    // Returns once the callback has stopped: nothing renders from the device after this.
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_device = 0;
}

bool AudioSystem::OpenDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("Audio: no sound device (") + SDL_GetError() + "), playing silently");
        return false;
    }
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = g_mixer->outputFrequency();
    want.format = AUDIO_F32SYS;
    want.channels = AudioMixer::kChannels;
    want.samples = 1024;
    want.callback = FillAudio;
    want.userdata = g_mixer.get();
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
    if (!player || g_attachedPlayer == player->serial()) return;
    g_attachedPlayer = player->serial();
    player->AddSystem(Phase::EndOfFrame, &AudioSystem::StepSilent);
}

// Looks the output up at every frame instead of holding it: the step outlives switches and
// Shutdown, and only renders while the silent output is the open one.
void AudioSystem::StepSilent() {
    if (!g_system || g_system->m_output != Output::Silent || !g_mixer) return;
    AudioMixer& mixer = *g_mixer;
    // Advance by the frame's real duration; the samples go nowhere.
    int frames = static_cast<int>(Time::unscaledDeltaTime() * mixer.outputFrequency());
    static thread_local std::vector<float> scratch;
    while (frames > 0) {
        int chunk = frames > 4096 ? 4096 : frames;
        scratch.resize(static_cast<size_t>(chunk) * AudioMixer::kChannels);
        mixer.Render(scratch.data(), chunk);
        frames -= chunk;
    }
}

}  // namespace engine
