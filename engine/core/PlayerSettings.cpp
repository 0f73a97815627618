/*
 * Keeps the settings in one in-memory map that mirrors a JSON file. Each accessor calls Load
 * first, which reads the file only on first use, after Reload or when the path has changed.
 * Changes go to the map and then rewrite the whole file through Save. Nothing here locks, so calls
 * must stay on one thread.
 */
#include "engine/core/PlayerSettings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Log.h"

namespace engine {
namespace {

using Value = std::variant<int, float, std::string>;

struct Store {
    bool loaded = false;
    std::string path;
    std::map<std::string, Value> values;
};

Store& S() {
    static Store store;
    return store;
}

void Load() {
    Store& s = S();
    std::string path = PlayerSettings::FilePath();
    if (s.loaded && s.path == path) return;
    // Set before reading, so a missing or unparsable file counts as empty settings and is not
    // tried again on every access.
    s.loaded = true;
    s.path = path;
    s.values.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(buffer.str().c_str());
    if (doc.HasParseError() || !doc.IsObject()) {
        Log::Warning("PlayerSettings: ignoring unreadable settings file " + path);
        return;
    }
    // Stored as {"key": {"i": 1}} / {"f": 1.5} / {"s": "text"} so the kind survives a restart.
    for (auto& member : doc.GetObject()) {
        if (!member.value.IsObject()) continue;
        auto& v = member.value;
        std::string key(member.name.GetString(), member.name.GetStringLength());
        // The first tag with a matching type wins, and an entry without one is skipped. {"i": 1.5}
        // alone, for example, loads nothing, and the key will be absent from the next Save.
        if (v.HasMember("i") && v["i"].IsInt()) s.values[key] = v["i"].GetInt();
        else if (v.HasMember("f") && v["f"].IsNumber()) s.values[key] = static_cast<float>(v["f"].GetDouble());
        else if (v.HasMember("s") && v["s"].IsString()) s.values[key] = std::string(v["s"].GetString(), v["s"].GetStringLength());
    }
}

}  // namespace

std::string PlayerSettings::FilePath() {
    const std::string& dir = Application::persistentDataPath();
    // An empty data path falls back to the working directory.
    return (dir.empty() ? std::string(".") : dir) + "/playersettings.json";
}

void PlayerSettings::Reload() {
    S().loaded = false;
    Load();
}

// Kinds are not converted: a key last written by SetFloat returns the fallback here, even for 2.0,
// although HasKey is true. The other getters work the same way.
int PlayerSettings::GetInt(const std::string& key, int fallback) {
    Load();
    auto it = S().values.find(key);
    if (it == S().values.end()) return fallback;
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    return fallback;
}

float PlayerSettings::GetFloat(const std::string& key, float fallback) {
    Load();
    auto it = S().values.find(key);
    if (it == S().values.end()) return fallback;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    return fallback;
}

std::string PlayerSettings::GetString(const std::string& key, const std::string& fallback) {
    Load();
    auto it = S().values.find(key);
    if (it == S().values.end()) return fallback;
    if (auto* str = std::get_if<std::string>(&it->second)) return *str;
    return fallback;
}

void PlayerSettings::SetInt(const std::string& key, int value) {
    Load();
    // Assignment also replaces the stored kind, so a key holds one value, not one per type.
    S().values[key] = value;
    // The result is dropped: if the write fails, Save logs it and the new value stays in memory.
    Save();
}

void PlayerSettings::SetFloat(const std::string& key, float value) {
    Load();
    S().values[key] = value;
    Save();
}

void PlayerSettings::SetString(const std::string& key, const std::string& value) {
    Load();
    S().values[key] = value;
    Save();
}

bool PlayerSettings::HasKey(const std::string& key) {
    Load();
    return S().values.count(key) != 0;
}

void PlayerSettings::DeleteKey(const std::string& key) {
    Load();
    // Deleting an unknown key leaves the file untouched.
    if (S().values.erase(key)) Save();
}

void PlayerSettings::DeleteAll() {
    Load();
    S().values.clear();
    Save();
}

bool PlayerSettings::Save() {
    // Without this, a Save before any other access would replace the existing file with an empty
    // object.
    Load();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (auto& [key, value] : S().values) {
        // Explicit lengths here and in Load keep embedded null characters in keys and text.
        w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
        w.StartObject();
        if (auto* i = std::get_if<int>(&value)) {
            w.Key("i");
            w.Int(*i);
        } else if (auto* f = std::get_if<float>(&value)) {
            w.Key("f");
            // Widening to double is exact, and Load narrows it back to float.
            w.Double(static_cast<double>(*f));
        } else {
            const auto& str = std::get<std::string>(value);
            w.Key("s");
            w.String(str.c_str(), static_cast<rapidjson::SizeType>(str.size()));
        }
        w.EndObject();
    }
    w.EndObject();
    std::string error;
    if (!AtomicFile::Write(S().path, std::string_view(buffer.GetString(), buffer.GetSize()), &error)) {
        Log::Error("PlayerSettings: could not save " + S().path + ": " + error);
        return false;
    }
    return true;
}

}  // namespace engine
