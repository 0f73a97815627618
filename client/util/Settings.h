#pragma once
// The settings file shared by kelvo-client and kelvo-content (docs/formats/settings.md): server
// hosts, crash-report identities and tags, and the values both sides must agree on to read each
// other's output (packed-store key, hashed-name salt, network proof values).
//
// A Settings value is plain data; the process-wide current one is an immutable snapshot that may
// be read from any thread and replaced at any time (tests do). Nothing here writes a secret to the
// log: error texts name the key and the expected form, never the value.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Layers.h"

namespace kelvo {

class Settings {
public:
    static constexpr std::size_t kPackedStoreKeySize = 16;

    // Host names (no scheme, port or path); the endpoint builders add those per server type.
    struct Servers {
        std::string intranetDevelopmentHost = "127.0.0.1";
        std::string externalTestHost = "test.kelvo.invalid";
        std::string productionCenterHost = "center.kelvo.invalid";
        std::string productionResourceHost = "cdn.kelvo.invalid";
        std::string intranetUploadHost = "127.0.0.1";
    };

    struct CrashReport {
        std::string androidAppId = "0000000000";  // 10 lowercase hexadecimal digits
        std::string iosAppId = "0000000000";
        // Error types posted for exception lines without a type, for other error lines, and the
        // prefix of the type posted when classifying a line failed. Three distinct texts.
        std::string exceptionTag = "ClientException";
        std::string errorTag = "ClientError";
        std::string fallbackPrefix = "ClientLogFailed_";
    };

    struct Network {
        std::string crcSalt = "kelvoNS";  // 7 ASCII characters, enters every outgoing frame's CRC
        std::string desKey = "kelvoDES";  // 8 ASCII characters
        std::int64_t desIv = 0x0102030405060708;
        // Largest length an incoming game-server frame may declare; a larger one ends the connection.
        // Outgoing frames are held to it too: a message whose frame would declare more is not sent.
        std::int32_t maxFrameSize = 16 << 20;
        // Whole frames received and not yet handed to Lua (30 go per frame). A server sending faster
        // than that for long ends its connection as a receive failure once either bound is passed.
        // 20,000 frames are about 11 s of hand-over at 60 frames per second; the byte bound must
        // hold at least one frame of maxFrameSize (a smaller one is raised to that).
        std::int32_t maxQueuedFrames = 20000;
        std::int64_t maxQueuedBytes = std::int64_t{32} << 20;
        // Seconds the closing handshake may take, started by either side, before the connection is
        // dropped and the game told.
        double closeTimeout = 30.0;
        // PEM file of extra certificate authorities trusted for "wss://" game servers; empty: only
        // the system's trust store.
        std::string trustedCaFile;
        // The DES initialisation vector: `desIv` as 8 big-endian bytes.
        std::array<std::uint8_t, 8> DesIvBytes() const;
    };

    // The hot update's fetches from the content server (docs/formats/settings.md).
    struct Update {
        // Seconds a fetch may take to connect (TCP, and TLS for https).
        double connectTimeout = 15;
        // A connected fetch fails when it receives fewer than `lowSpeedLimit` bytes per second over a
        // stretch of `lowSpeedTime` seconds.
        std::int64_t lowSpeedLimit = 32;
        double lowSpeedTime = 20;
        // Largest server "version" file taken, in bytes.
        std::int64_t maxVersionBytes = 64 << 10;
        // Most records a server "ver" may declare, and the bytes it may hold per declared record:
        // a list is cut off beyond 8 + records x maxListRecordBytes.
        std::int32_t maxListRecords = 500000;
        std::int32_t maxListRecordBytes = 512;
        // Largest number a server "version" may hold (any key); a larger one is refused as unreadable.
        std::int32_t maxVersionNumber = 100000000;
    };

    Servers servers;
    CrashReport crashReport;
    Update update;
    // AES-128 key of the packed resource store, also its initialisation vector.
    std::array<std::uint8_t, kPackedStoreKeySize> packedStoreKey = {'k', 'e', 'l', 'v', 'o', '-', 'p', 'a',
                                                                    'c', 'k', 'e', 'd', '-', 'k', 'e', 'y'};
    // Appended to every logical name before hashing it into a file name; 8 characters.
    std::string hashNameSalt = "kelvoDev";
    Network network;
    // Public key (64 hexadecimal digits) script patches must be signed with. Empty: no patch is
    // ever accepted. Not a secret: the signing key stays with whoever publishes content.
    std::string patchPublicKey;
    // The names of the 32 layers (index = layer number); installed into engine::Layers whenever
    // these settings become the current ones.
    engine::Layers::Names layerNames = engine::Layers::Defaults();

    // What texts of one language are laid out with: the language tag the shaper gets (it picks a
    // font's localised forms, such as Japanese or Chinese Han forms) and the fonts tried, in order,
    // for characters a text's own font lacks.
    struct TextLanguage {
        std::string tag;                         // BCP 47 ("ja", "zh-Hans"); empty: none
        std::vector<std::string> fallbackFonts;  // font asset paths
        bool operator==(const TextLanguage&) const = default;
    };
    // By language type; a type not listed has no tag and no fallback fonts.
    std::map<int, TextLanguage> textLanguages;

    // What was wrong with the source this value was read from, one text per problem; empty when
    // it was read cleanly (or there was no file). Every problem was also logged as an error.
    std::vector<std::string> errors;

    // The development defaults above. Production builds must ship their own file.
    Settings() = default;

    // Reads a settings file. A missing file gives the defaults without an error. A file that
    // cannot be read, is not JSON or is not a JSON object gives the defaults and one error. A value
    // of the wrong type or form (a key of the wrong length, say) is an error and leaves that one
    // setting at its default; the others still apply. Unknown keys are ignored.
    static Settings Load(const std::filesystem::path& path);
    // The same rules for JSON text; `origin` names the source in error texts.
    static Settings Parse(std::string_view json, std::string_view origin = "settings");

    // The process-wide settings (the defaults until SetCurrent is called).
    static std::shared_ptr<const Settings> Current();
    // Replaces the process-wide settings (and the engine's layer names); returns the previous ones.
    // Holders of the old snapshot keep it alive; new readers see the new one.
    static std::shared_ptr<const Settings> SetCurrent(Settings settings);

    // Replaces the current settings for one scope (tests), restoring the previous ones after.
    class Override {
    public:
        explicit Override(Settings settings) : m_previous(SetCurrent(std::move(settings))) {}
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::shared_ptr<const Settings> m_previous;
    };

private:
    static void Restore(std::shared_ptr<const Settings> previous);
};

}  // namespace kelvo
