/*
 * Turns the JSON settings file into a Settings object and publishes one object as current for the
 * process. Load reads the file and hands its text to Parse, which starts from the defaults and
 * lets Apply overwrite them group by group through a Reader. A value that fails its check is
 * recorded in the object's error list and leaves the earlier value standing, so one mistake does
 * not stop the rest. SetCurrent swaps an object in under a mutex together with its layer names,
 * and Restore, also run by an Override's destructor, puts an earlier one back.
 */
#include "client/util/Settings.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <type_traits>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "engine/core/Log.h"

namespace kelvo {

namespace {

using Json = rapidjson::Value;

// Reads one group of the file. Every check reports through Fail with the dotted key; the value
// itself never appears in a text.
class Reader {
public:
    // Keeps a reference to the caller's error list, so that list must outlive the reader. Parse
    // passes the list of the same Settings object that is being filled.
    Reader(std::string origin, std::vector<std::string>& errors) : m_origin(std::move(origin)), m_errors(errors) {}

    void Fail(const std::string& key, const std::string& problem) {
        m_errors.push_back(m_origin + ": " + key + " " + problem);
    }

    // The member `name` of `parent` when it is an object; null (after an error) when it is not.
    const Json* Group(const Json& parent, const char* name) {
        auto it = parent.FindMember(name);
        // A missing group is no error: the null goes on to Text, which then does nothing, and the
        // defaults stay.
        if (it == parent.MemberEnd()) return nullptr;
        if (!it->value.IsObject()) {
            Fail(name, "must be a JSON object");
            return nullptr;
        }
        return &it->value;
    }

    // Applies the text member `group.name` to `target` when present and accepted by `check`,
    // which returns the problem text or an empty one.
    void Text(const Json* group, const char* groupName, const char* name, std::string& target,
              const std::function<std::string(const std::string&)>& check) {
        if (!group) return;
        auto it = group->FindMember(name);
        if (it == group->MemberEnd()) return;
        const std::string key = std::string(groupName) + "." + name;
        if (!it->value.IsString()) {
            Fail(key, "must be a JSON string");
            return;
        }
        // Taking the length from the parser keeps any NUL character inside the text, so the check
        // sees all of it.
        std::string value(it->value.GetString(), it->value.GetStringLength());
        if (std::string problem = check(value); !problem.empty()) {
            Fail(key, problem);
            return;
        }
        target = std::move(value);
    }

private:
    std::string m_origin;
    std::vector<std::string>& m_errors;
};

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). For "é", bytes C3 A9,
// C3 & C0 is C0 and counts while A9 & C0 is 80 and does not, so the result is 1 where size() gives
// 2.
std::size_t CountCodePoints(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                  [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that IsHex accepts, since the last line takes anything left over for 'A' to
// 'F'. 'b' gives 98 - 97 + 10 = 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

std::string CheckHost(const std::string& host) {
    if (host.empty()) return "must not be empty";
    // The cast matters where char is signed: bytes of non-ASCII characters would be negative there
    // and be refused as blanks. A colon is not refused, so a host may carry a port.
    for (char c : host)
        if (c == '/' || c == '?' || c == '#' || c == '@' || static_cast<unsigned char>(c) <= ' ')
            return "must be a bare host name (no scheme, path or blanks)";
    return {};
}

std::string CheckAppId(const std::string& id) {
    const bool ok = id.size() == 10 && std::all_of(id.begin(), id.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                    });
    return ok ? std::string() : "must be 10 lowercase hexadecimal digits";
}

std::string CheckTag(const std::string& tag) { return tag.empty() ? "must not be empty" : std::string(); }

// Builds a check for one exact length. The length is captured by value, so the returned function
// stays valid after this call ends. Comparing size() is enough because the text is already known
// to be ASCII, one byte per character.
std::function<std::string(const std::string&)> AsciiOfLength(std::size_t length) {
    return [length](const std::string& text) -> std::string {
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
        if (!ascii || text.size() != length)
            return "must be exactly " + std::to_string(length) + " printable ASCII characters (got " +
                   std::to_string(CountCodePoints(text)) + " characters)";
        return {};
    };
}

// A BCP 47 tag as the shaper takes it: letters, digits and '-', at most 35 characters.
bool IsLanguageTag(const std::string& tag) {
    return !tag.empty() && tag.size() <= 35 && std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// "text": {"languages": {"<type>": {"tag": ..., "fallbackFonts": [...]}}}; a language whose entry
// is wrong is left out whole (its texts get no tag and no fallback fonts), the others still apply.
void ApplyTextLanguages(const Json* text, Settings& s, Reader& reader) {
    if (!text) return;
    auto languages = text->FindMember("languages");
    if (languages == text->MemberEnd()) return;
    if (!languages->value.IsObject()) {
        reader.Fail("text.languages", "must be a JSON object keyed by language type");
        return;
    }
    for (const auto& member : languages->value.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        const std::string key = "text.languages." + name;
        int type = -1;
        // At most nine digits keeps the number at 999999999 or below, which fits a 32-bit int, so
        // std::stoi cannot throw for overflow.
        const bool number = !name.empty() && name.size() <= 9 && std::all_of(name.begin(), name.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (number) type = std::stoi(name);
        if (!number) {
            reader.Fail(key, "is not a language type (a whole number from 0)");
            continue;
        }
        if (!member.value.IsObject()) {
            reader.Fail(key, "must be a JSON object with \"tag\" and \"fallbackFonts\"");
            continue;
        }
        // Collected apart from the settings and stored only at the end of the pass, so an entry
        // that turns out wrong halfway leaves nothing behind. Both members are optional.
        Settings::TextLanguage language;
        auto tag = member.value.FindMember("tag");
        if (tag != member.value.MemberEnd()) {
            // The empty text for a non-string only avoids calling GetString on the wrong type; the
            // next test reports the entry.
            language.tag = tag->value.IsString() ? std::string(tag->value.GetString(), tag->value.GetStringLength()) : "";
            if (!tag->value.IsString() || !IsLanguageTag(language.tag)) {
                reader.Fail(key + ".tag", "must be a language tag (letters, digits and '-', at most 35 characters)");
                continue;
            }
        }
        auto fonts = member.value.FindMember("fallbackFonts");
        bool ok = true;
        if (fonts != member.value.MemberEnd()) {
            ok = fonts->value.IsArray();
            // Having ok in the condition ends the loop at the first bad path, and also keeps
            // Size() from being called on a value that is not an array.
            for (rapidjson::SizeType i = 0; ok && i < fonts->value.Size(); ++i) {
                const Json& path = fonts->value[i];
                ok = path.IsString() && path.GetStringLength() > 0;
                if (ok) language.fallbackFonts.emplace_back(path.GetString(), path.GetStringLength());
            }
            if (!ok) reader.Fail(key + ".fallbackFonts", "must be a JSON array of font asset paths");
        }
        // Different names can give the same number, such as "1" and "01"; the later entry then
        // replaces the earlier one.
        if (ok) s.textLanguages[type] = std::move(language);
    }
}

void Apply(const Json& root, Settings& s, Reader& reader) {
    const Json* servers = reader.Group(root, "servers");
    reader.Text(servers, "servers", "intranetDevelopmentHost", s.servers.intranetDevelopmentHost, CheckHost);
    reader.Text(servers, "servers", "externalTestHost", s.servers.externalTestHost, CheckHost);
    reader.Text(servers, "servers", "productionCenterHost", s.servers.productionCenterHost, CheckHost);
    reader.Text(servers, "servers", "productionResourceHost", s.servers.productionResourceHost, CheckHost);
    reader.Text(servers, "servers", "intranetUploadHost", s.servers.intranetUploadHost, CheckHost);

    const Json* crash = reader.Group(root, "crashReport");
    reader.Text(crash, "crashReport", "androidAppId", s.crashReport.androidAppId, CheckAppId);
    reader.Text(crash, "crashReport", "iosAppId", s.crashReport.iosAppId, CheckAppId);
    // The three tags are read into a copy because they can only be judged together. A file that
    // sets errorTag alone is still compared with the exceptionTag and fallbackPrefix already in
    // force. If two are equal, none of the three is taken over, while the application IDs applied
    // above stay.
    Settings::CrashReport tags = s.crashReport;
    reader.Text(crash, "crashReport", "exceptionTag", tags.exceptionTag, CheckTag);
    reader.Text(crash, "crashReport", "errorTag", tags.errorTag, CheckTag);
    reader.Text(crash, "crashReport", "fallbackPrefix", tags.fallbackPrefix, CheckTag);
    // The report service tells the kinds apart by these texts alone.
    if (tags.exceptionTag == tags.errorTag || tags.exceptionTag == tags.fallbackPrefix ||
        tags.errorTag == tags.fallbackPrefix) {
        reader.Fail("crashReport.exceptionTag/errorTag/fallbackPrefix", "must be three different texts");
    } else {
        s.crashReport.exceptionTag = tags.exceptionTag;
        s.crashReport.errorTag = tags.errorTag;
        s.crashReport.fallbackPrefix = tags.fallbackPrefix;
    }

    // Stays empty when the member is missing or refused, which tells the code below to keep the
    // existing key.
    std::string keyHex;
    reader.Text(reader.Group(root, "packedStore"), "packedStore", "aesKey", keyHex, [](const std::string& text) {
        if (text.size() != 2 * Settings::kPackedStoreKeySize)
            return "must be 32 hexadecimal digits (16 bytes; got " + std::to_string(CountCodePoints(text)) +
                   " characters)";
        if (!std::all_of(text.begin(), text.end(), IsHex))
            return std::string("must be 32 hexadecimal digits (16 bytes; it holds other characters)");
        return std::string();
    });
    // Each key byte comes from two digits, the high half first: "3f" gives 3 << 4 | 15 = 63. The
    // check above has already fixed the length and the digits, so HexValue gets only characters it
    // can convert.
    if (!keyHex.empty())
        for (std::size_t i = 0; i < s.packedStoreKey.size(); ++i)
            s.packedStoreKey[i] = static_cast<std::uint8_t>(HexValue(keyHex[2 * i]) << 4 | HexValue(keyHex[2 * i + 1]));

    reader.Text(reader.Group(root, "hashedNames"), "hashedNames", "salt", s.hashNameSalt, [](const std::string& text) {
        // Counts characters, not bytes, so a salt with non-ASCII letters is accepted at 8
        // characters although it takes more than 8 bytes.
        const std::size_t n = CountCodePoints(text);
        return n == 8 ? std::string() : "must be exactly 8 characters (got " + std::to_string(n) + ")";
    });

    const Json* network = reader.Group(root, "network");
    reader.Text(network, "network", "crcSalt", s.network.crcSalt, AsciiOfLength(7));
    reader.Text(network, "network", "desKey", s.network.desKey, AsciiOfLength(8));
    // Text handles strings only, so the numbers are read here. Each is optional and judged on its
    // own: a bad one is reported and keeps its earlier value, and the next is still read.
    if (network) {
        auto it = network->FindMember("desIv");
        if (it != network->MemberEnd()) {
            // The parser stores a number written with a fraction or exponent as a double, so 5.0
            // and 1e3 are refused here as well as numbers beyond 64 bits.
            if (it->value.IsInt64())
                s.network.desIv = it->value.GetInt64();
            else
                reader.Fail("network.desIv", "must be a whole JSON number in the signed 64-bit range");
        }
        it = network->FindMember("maxFrameSize");
        if (it != network->MemberEnd()) {
            // At least a frame head (8 bytes); at most what a signed 32-bit length can declare.
            if (it->value.IsInt() && it->value.GetInt() >= 8)
                s.network.maxFrameSize = it->value.GetInt();
            else
                reader.Fail("network.maxFrameSize", "must be a whole JSON number from 8 to 2147483647");
        }
        it = network->FindMember("maxQueuedFrames");
        if (it != network->MemberEnd()) {
            if (it->value.IsInt() && it->value.GetInt() >= 1)
                s.network.maxQueuedFrames = it->value.GetInt();
            else
                reader.Fail("network.maxQueuedFrames", "must be a whole JSON number from 1 to 2147483647");
        }
        it = network->FindMember("maxQueuedBytes");
        if (it != network->MemberEnd()) {
            if (it->value.IsInt64() && it->value.GetInt64() >= 1)
                s.network.maxQueuedBytes = it->value.GetInt64();
            else
                reader.Fail("network.maxQueuedBytes", "must be a whole positive JSON number (bytes)");
        }
        it = network->FindMember("closeTimeout");
        if (it != network->MemberEnd()) {
            // A day at most: beyond that a limit protects nothing.
            if (it->value.IsNumber() && it->value.GetDouble() > 0 && it->value.GetDouble() <= 86400)
                s.network.closeTimeout = it->value.GetDouble();
            else
                reader.Fail("network.closeTimeout", "must be a JSON number of seconds above 0 and at most 86400");
        }
    }
    // Accepts any string, the empty one included; whether such a file exists is not looked at
    // here.
    reader.Text(network, "network", "trustedCaFile", s.network.trustedCaFile,
                [](const std::string&) { return std::string(); });

    // Numbers of the update group: each within its range, or an error and its default.
    const Json* update = reader.Group(root, "update");
    // Shared by the settings of this group. It takes target by reference with its own type, so one
    // body serves both whole and fractional fields, and a missing group or member leaves the
    // target alone.
    auto number = [&](const char* name, double min, double max, bool whole, auto& target) {
        if (!update) return;
        auto it = update->FindMember(name);
        if (it == update->MemberEnd()) return;
        const Json& v = it->value;
        // IsNumber comes first because GetDouble may only be called on a number. With whole set,
        // 64 passes but 64.0 does not, although both lie in the range.
        const bool ok = v.IsNumber() && (!whole || v.IsInt64()) && v.GetDouble() >= min && v.GetDouble() <= max;
        if (!ok) {
            std::ostringstream range;
            range << "must be " << (whole ? "a whole JSON number" : "a JSON number") << " from " << min << " to " << max;
            reader.Fail(std::string("update.") + name, range.str());
            return;
        }
        // Passing a whole value through double loses nothing: the largest bound used with whole
        // below is 1e12, far under 2^53, up to which a double holds each integer exactly.
        target = static_cast<std::remove_reference_t<decltype(target)>>(whole ? static_cast<double>(v.GetInt64()) : v.GetDouble());
    };
    // The shortest timeout a settings file may set, one millisecond: the transfers read 0 as "no
    // timeout", so the bound keeps a settings file from switching the update's timeouts off.
    constexpr double kShortestTimeoutSeconds = 0.001;
    number("connectTimeout", kShortestTimeoutSeconds, 3600, false, s.update.connectTimeout);
    number("lowSpeedLimit", 1, 1e12, true, s.update.lowSpeedLimit);
    number("lowSpeedTime", kShortestTimeoutSeconds, 3600, false, s.update.lowSpeedTime);
    number("maxVersionBytes", 64, 1e9, true, s.update.maxVersionBytes);
    number("maxListRecords", 1, 2147483647, true, s.update.maxListRecords);
    number("maxListRecordBytes", 16, 1048576, true, s.update.maxListRecordBytes);
    number("maxVersionNumber", 1, 2147483647, true, s.update.maxVersionNumber);

    // The key is stored as the hexadecimal text itself, in the letter case of the file, not as
    // bytes. Only length and digits are checked.
    reader.Text(reader.Group(root, "patch"), "patch", "publicKey", s.patchPublicKey, [](const std::string& text) {
        if (text.size() != 64 || !std::all_of(text.begin(), text.end(), IsHex))
            return std::string("must be 64 hexadecimal digits (an Ed25519 public key)");
        return std::string();
    });
    ApplyTextLanguages(reader.Group(root, "text"), s, reader);

    // The whole table is one setting: names every layer that has one, or keeps the defaults.
    if (const Json* layers = reader.Group(root, "layers")) {
        // Starts without names instead of from the defaults, so a layer the file leaves out ends
        // up unnamed, and an empty "layers" object clears them all.
        engine::Layers::Names names;
        bool ok = true;
        // The first bad entry ends the loop, so at most one layer problem is reported. The order
        // of the tests matters: the number must be known to be in range before it is used as an
        // index into names.
        for (auto it = layers->MemberBegin(); it != layers->MemberEnd() && ok; ++it) {
            const std::string name(it->name.GetString(), it->name.GetStringLength());
            if (name.empty()) {
                reader.Fail("layers", "has an empty layer name; keeping the default layers");
                ok = false;
            } else if (!it->value.IsInt() || it->value.GetInt() < 0 || it->value.GetInt() >= engine::Layers::kCount) {
                reader.Fail("layers." + name, "must be a whole JSON number from 0 to 31; keeping the default layers");
                ok = false;
            } else if (!names[it->value.GetInt()].empty()) {
                reader.Fail("layers." + name, "names a layer that already has a name; keeping the default layers");
                ok = false;
            } else {
                names[it->value.GetInt()] = name;
            }
        }
        if (ok) s.layerNames = names;
    }
}

// Guards the pointer in CurrentSlot, not the settings behind it. Those are const, so a caller that
// has its copy of the pointer reads them without the lock.
std::mutex g_currentMutex;

// Being local to the function, the slot is filled with defaults at the first call, even if that
// comes while other static objects are still being set up. Use the returned reference only with
// g_currentMutex held.
std::shared_ptr<const Settings>& CurrentSlot() {
    static std::shared_ptr<const Settings> current = std::make_shared<const Settings>();
    return current;
}

// Logs each collected error and passes the object on with its list intact, so a caller can still
// inspect errors afterwards.
Settings Finish(Settings s) {
    for (const auto& error : s.errors) engine::Log::Error(error);
    return s;
}

}  // namespace

// Lays the number out with its highest byte first. 258 (0x0102) gives six zero bytes, then 1 and
// 2. The unsigned cast turns a negative number into its two's-complement bits, so -1 gives eight
// bytes of 0xFF.
std::array<std::uint8_t, 8> Settings::Network::DesIvBytes() const {
    std::array<std::uint8_t, 8> bytes{};
    const auto v = static_cast<std::uint64_t>(desIv);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    return bytes;
}

Settings Settings::Parse(std::string_view json, std::string_view origin) {
    Settings s;
    rapidjson::Document doc;
    // The size is passed because a string_view need not end in a NUL character.
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError()) {
        s.errors.push_back(std::string(origin) + ": not valid JSON (" + rapidjson::GetParseError_En(doc.GetParseError()) +
                           " at offset " + std::to_string(doc.GetErrorOffset()) + "); using the defaults");
        return Finish(std::move(s));
    }
    if (!doc.IsObject()) {
        s.errors.push_back(std::string(origin) + ": the top level must be a JSON object; using the defaults");
        return Finish(std::move(s));
    }
    // The reader points into s.errors, so s may be moved away only once Apply has finished.
    Reader reader{std::string(origin), s.errors};
    Apply(doc, s, reader);
    return Finish(std::move(s));
}

Settings Settings::Load(const std::filesystem::path& path) {
    std::error_code ec;
    // A missing file is a normal case: it is logged for information and adds no error. If the
    // existence test itself fails, ec is set and the code goes on to the read below.
    if (!std::filesystem::exists(path, ec) && !ec) {
        engine::Log::Info("no settings file at " + path.string() + "; using the development defaults");
        return Settings();
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // For an empty file this puts the fail state on text, not on in, so the file passes the next
    // test and Parse reports it as invalid JSON.
    if (in) text << in.rdbuf();
    // A directory can open as a stream on Linux, so an open stream alone does not prove that there
    // was a file to read.
    if (!in || in.bad() || std::filesystem::is_directory(path, ec)) {
        Settings s;
        s.errors.push_back(path.string() + ": cannot be read; using the defaults");
        return Finish(std::move(s));
    }
    return Parse(text.str(), path.string());
}

// Hands out shared ownership: settings a caller holds stay alive and unchanged after a later
// SetCurrent, so a caller that wants new values must ask again.
std::shared_ptr<const Settings> Settings::Current() {
    std::lock_guard lock(g_currentMutex);
    return CurrentSlot();
}

std::shared_ptr<const Settings> Settings::SetCurrent(Settings settings) {
    // Built before the lock is taken, so other threads wait only for the swap and the layer names.
    auto next = std::make_shared<const Settings>(std::move(settings));
    std::lock_guard lock(g_currentMutex);
    // Set under the same lock as the slot, so two threads changing the settings cannot leave the
    // names of one with the values of the other.
    engine::Layers::SetNames(next->layerNames);
    // After the swap next holds the settings that were current before, which the caller can later
    // give to Restore.
    std::swap(CurrentSlot(), next);
    return next;
}

void Settings::Restore(std::shared_ptr<const Settings> previous) {
    std::lock_guard lock(g_currentMutex);
    // The names must be read before the move below empties previous. With a null pointer the layer
    // names stay as they are and the slot becomes null.
    if (previous) engine::Layers::SetNames(previous->layerNames);
    CurrentSlot() = std::move(previous);
}

// Puts back its own m_previous whatever is current by then, so nested overrides must end in the
// reverse order of their creation.
Settings::Override::~Override() { Restore(std::move(m_previous)); }

}  // namespace kelvo
