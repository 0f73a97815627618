#include "apps/content/Inspect.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "client/update/BinaryStream.h"
#include "client/update/HashUtility.h"
#include "client/update/Manifest.h"
#include "client/update/VFile.h"
#include "client/update/Versions.h"
#include "engine/packs/PackFormat.h"

namespace content {

namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

class Json {
public:
    Json() : w(buffer) { w.SetIndent(' ', 2); }
    void Print(std::ostream& out) { out << buffer.GetString() << "\n"; }
    void Str(const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
    void Str(const kelvo::NullableString& s) {
        if (s) Str(*s);
        else w.Null();
    }
    void Key(const char* k) { w.Key(k); }
    void KeyStr(const std::string& k) { w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size())); }

    rapidjson::StringBuffer buffer;
    Writer w;
};

std::optional<std::string> ReadFile(const std::string& path, std::ostream& err, const char* command) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "kelvo-content " << command << ": cannot read " << path << "\n";
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The manifest bytes of a manifest pack, or the input itself when it is not a pack.
std::optional<std::string> ManifestBytes(const std::string& bytes, std::ostream& err) {
    if (bytes.size() < 4 || bytes.compare(0, 4, std::string(engine::PackFormat::kMagic, 4)) != 0) return bytes;
    std::vector<engine::PackEntry> entries;
    std::string error;
    if (!engine::PackFormat::Read(bytes, &entries, &error)) {
        err << "kelvo-content dump-manifest: not a readable pack: " << error << "\n";
        return std::nullopt;
    }
    const engine::PackEntry* chosen = nullptr;
    for (const char* known : {"assets/manifest.bytes", "assets/artresmanifest.bytes", "assets/unresmanifest.bytes"})
        for (const auto& e : entries)
            if (!chosen && engine::PackFormat::FoldCase(e.name) == known) chosen = &e;
    for (const auto& e : entries)
        if (!chosen && e.type == engine::AssetType::TextAsset) chosen = &e;
    if (!chosen) {
        err << "kelvo-content dump-manifest: the pack holds no text asset\n";
        return std::nullopt;
    }
    return bytes.substr(chosen->offset, chosen->length);
}

}  // namespace

int Crc32Command(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
    Json j;
    j.w.StartObject();
    for (const std::string& f : files) {
        std::optional<std::string> bytes = ReadFile(f, err, "crc32");
        if (!bytes) return 1;
        j.KeyStr(f);
        j.Str(kelvo::HashUtility::GetCRC32Hash(std::string_view(*bytes)));
    }
    j.w.EndObject();
    j.Print(out);
    return 0;
}

int HashNameCommand(const std::vector<std::string>& texts, std::ostream& out, std::ostream&) {
    Json j;
    j.w.StartObject();
    for (const std::string& t : texts) {
        j.KeyStr(t);
        j.Str(kelvo::HashUtility::GetHashName(t));
    }
    j.w.EndObject();
    j.Print(out);
    return 0;
}

int DumpManifestCommand(const std::string& file, std::ostream& out, std::ostream& err) {
    std::optional<std::string> bytes = ReadFile(file, err, "dump-manifest");
    if (!bytes) return 1;
    std::optional<std::string> nrbf = ManifestBytes(*bytes, err);
    if (!nrbf) return 1;
    kelvo::DecodeResult<kelvo::Manifest> decoded = kelvo::DecodeManifest(*nrbf);
    if (!decoded) {
        err << "kelvo-content dump-manifest: " << decoded.error << "\n";
        return 1;
    }
    const kelvo::Manifest& m = *decoded.value;
    Json j;
    auto strings = [&](const char* key, const std::optional<std::vector<kelvo::NullableString>>& list) {
        j.Key(key);
        if (!list) {
            j.w.Null();
            return;
        }
        j.w.StartArray();
        for (const auto& s : *list) j.Str(s);
        j.w.EndArray();
    };
    j.w.StartObject();
    strings("activeVariants", m.activeVariants);
    strings("dirs", m.dirs);
    j.Key("assets");
    if (!m.assets) j.w.Null();
    else {
        j.w.StartArray();
        for (const auto& a : *m.assets) {
            if (!a) {
                j.w.Null();
                continue;
            }
            j.w.StartObject();
            j.Key("name");
            j.Str(a->name);
            j.Key("bundle");
            j.w.Int(a->bundle);
            j.Key("dir");
            j.w.Int(a->dir);
            j.w.EndObject();
        }
        j.w.EndArray();
    }
    j.Key("bundles");
    if (!m.bundles) j.w.Null();
    else {
        j.w.StartArray();
        for (const auto& b : *m.bundles) {
            if (!b) {
                j.w.Null();
                continue;
            }
            j.w.StartObject();
            j.Key("name");
            j.Str(b->name);
            j.Key("id");
            j.w.Int(b->id);
            j.Key("deps");
            if (!b->deps) j.w.Null();
            else {
                j.w.StartArray();
                for (int32_t d : *b->deps) j.w.Int(d);
                j.w.EndArray();
            }
            j.Key("len");
            j.w.Int64(b->len);
            j.Key("hash");
            j.Str(b->hash);
            j.w.EndObject();
        }
        j.w.EndArray();
    }
    j.w.EndObject();
    j.Print(out);
    return 0;
}

int DumpVerCommand(const std::string& file, std::ostream& out, std::ostream& err) {
    std::optional<std::string> bytes = ReadFile(file, err, "dump-ver");
    if (!bytes) return 1;
    kelvo::ResourceList list;
    try {
        list = kelvo::ResourceList::Parse(*bytes);
    } catch (const kelvo::BinaryStreamError& e) {
        err << "kelvo-content dump-ver: " << file << " is not a resource list: " << e.what() << "\n";
        return 1;
    }
    Json j;
    j.w.StartObject();
    j.Key("lead");
    j.w.Int(list.lead);
    j.Key("records");
    j.w.StartArray();
    for (const kelvo::VFile& f : list.records) {
        j.w.StartObject();
        j.Key("name");
        j.Str(f.name);
        j.Key("len");
        j.w.Int64(f.len);
        j.Key("hash");
        j.Str(f.hash);
        j.Key("updateType");
        j.w.Int(f.updateType);
        j.Key("lanType");
        j.w.Int(f.lanType);
        j.w.EndObject();
    }
    j.w.EndArray();
    j.w.EndObject();
    j.Print(out);
    return 0;
}

int DumpVersionCommand(const std::string& file, std::ostream& out, std::ostream& err) {
    std::optional<std::string> bytes = ReadFile(file, err, "dump-version");
    if (!bytes) return 1;
    // A line that does not parse is logged (stderr) and ends the reading, as on the client.
    kelvo::VersionInfo info = kelvo::Versions::ParseVersionInfo(*bytes, file);
    Json j;
    j.w.StartObject();
    info.ForEach([&](const std::string& key, int32_t value) {
        j.KeyStr(key);
        j.w.Int(value);
    });
    j.w.EndObject();
    j.Print(out);
    return 0;
}

int ListPackCommand(const std::string& file, std::ostream& out, std::ostream& err) {
    std::optional<std::string> bytes = ReadFile(file, err, "list-pack");
    if (!bytes) return 1;
    std::vector<engine::PackEntry> entries;
    std::string error;
    if (!engine::PackFormat::Read(*bytes, &entries, &error)) {
        err << "kelvo-content list-pack: " << file << ": " << error << "\n";
        return 1;
    }
    Json j;
    j.w.StartObject();
    j.Key("entries");
    j.w.StartArray();
    for (const engine::PackEntry& e : entries) {
        j.w.StartObject();
        j.Key("name");
        j.Str(e.name);
        j.Key("type");
        j.Str(std::string(engine::AssetTypeName(e.type)));
        j.Key("length");
        j.w.Uint64(e.length);
        j.Key("crc32");
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", e.crc);
        j.Str(std::string(hex));
        j.w.EndObject();
    }
    j.w.EndArray();
    j.w.EndObject();
    j.Print(out);
    return 0;
}

}  // namespace content
