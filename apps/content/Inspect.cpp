/*
 * Prints what the client's files hold as indented JSON: checksums, hashed names, manifests,
 * resource lists, version files and pack tables. A command collects its JSON in memory and prints
 * it at the end, so a failure leaves `out` empty, puts a message on `err` and returns 1. Packs go
 * through ReadPackIndex, which verifies the whole file before anything from it is shown. Packs and
 * checksummed files are streamed in pieces, while the other inputs are read whole.
 */
#include "apps/content/Inspect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "client/updatefiles/BinaryStream.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/Manifest.h"
#include "client/updatefiles/VFile.h"
#include "client/updatefiles/Versions.h"
#include "engine/packs/PackFormat.h"

namespace content {

namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

class Json {
public:
    Json() : w(buffer) { w.SetIndent(' ', 2); }
    void Print(std::ostream& out) { out << buffer.GetString() << "\n"; }
    // Passing the length keeps a string with a zero byte in it whole.
    void Str(const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
    // A missing string prints as null and an empty one as "", so the two can be told apart in the
    // dump.
    void Str(const kelvo::NullableString& s) {
        if (s) Str(*s);
        else w.Null();
    }
    void Key(const char* k) { w.Key(k); }
    void KeyStr(const std::string& k) { w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size())); }

    // Must be declared before the writer, which is constructed with a reference to it.
    rapidjson::StringBuffer buffer;
    Writer w;
};

// One MiB. The read loops also take a chunk shorter than this as the end of the file.
constexpr std::size_t kChunk = 1 << 20;

// Opens `path` as a file to read. A missing path, a directory or another thing that is not a
// regular file, and a file that will not open are explained on `err`.
std::optional<std::ifstream> OpenFile(const std::string& path, std::ostream& err, const char* command) {
    // The error_code form reports failures without throwing, so they end as a message on `err`.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        err << "kelvo-content " << command << ": cannot read " << path << ": no such file\n";
        return std::nullopt;
    }
    // Tested before opening, because on Linux a directory can be opened as a stream and fails no
    // sooner than at the first read.
    if (std::filesystem::is_directory(status)) {
        err << "kelvo-content " << command << ": cannot read " << path << ": it is a directory, not a file\n";
        return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(status)) {
        err << "kelvo-content " << command << ": cannot read " << path << ": not a regular file\n";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "kelvo-content " << command << ": cannot read " << path << ": " << std::strerror(errno) << "\n";
        return std::nullopt;
    }
    return in;
}

// Reads up to `size` bytes; false (explained on `err`) on a read error.
bool ReadSome(std::ifstream& in, std::size_t size, std::string* out, const std::string& path, std::ostream& err, const char* command) {
    out->resize(size);
    in.read(out->data(), static_cast<std::streamsize>(size));
    // Cuts the buffer to what arrived. Reaching the end early is not an error here; callers
    // compare sizes where it matters. It does leave the stream's end and fail flags set, so they
    // must be cleared before the stream is used again.
    out->resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        err << "kelvo-content " << command << ": reading " << path << " failed\n";
        return false;
    }
    return true;
}

// The whole file, read once into one buffer, for the commands whose output holds all of it anyway.
std::optional<std::string> ReadFile(const std::string& path, std::ostream& err, const char* command) {
    std::optional<std::ifstream> in = OpenFile(path, err, command);
    if (!in) return std::nullopt;
    std::string bytes, chunk;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size merely saves reallocations. If it cannot be had, the loop still reads to the end.
    if (!ec) bytes.reserve(static_cast<std::size_t>(size));
    do {
        if (!ReadSome(*in, kChunk, &chunk, path, err, command)) return std::nullopt;
        bytes += chunk;
    } while (chunk.size() == kChunk);
    return bytes;
}

// A pack checked without holding it: the header and entry table are read, the data area only
// streamed through its checksum. Memory stays at the table's size whatever the pack's size.
struct PackIndex {
    std::vector<engine::PackEntry> entries;
};

// Expects the stream at the start of the file and leaves it at the end, with its end flags set.
// Returns the entries once the table, the size and the checksum have all been found right;
// otherwise the reason is on `err`.
std::optional<PackIndex> ReadPackIndex(std::ifstream& in, const std::string& path, std::ostream& err, const char* command) {
    auto fail = [&](const std::string& why) -> std::optional<PackIndex> {
        err << "kelvo-content " << command << ": " << path << ": " << why << "\n";
        return std::nullopt;
    };
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return fail("cannot tell its size: " + ec.message());
    std::string head;
    if (!ReadSome(in, engine::PackFormat::kHeaderSize, &head, path, err, command)) return std::nullopt;
    const uint64_t tableSize = engine::PackFormat::TableSize(head);
    // The table is read if the header is complete and the table fits in the file; otherwise
    // ReadTable gets what there is and judges it. Testing the header first also keeps the
    // subtraction from wrapping for a file shorter than a header.
    if (head.size() == engine::PackFormat::kHeaderSize && tableSize <= size - engine::PackFormat::kHeaderSize) {
        // A table longer than its declared entries could fill is rejected by the reader anyway; do not
        // read gigabytes of one to find that out.
        uint32_t count = 0;
        // Reads a little-endian number byte by byte: 02 01 00 00 gives 258. The cast to uint8_t
        // stops a byte above 127 from being sign-extended into the higher bits.
        for (int i = 0; i < 4; ++i) count |= static_cast<uint32_t>(static_cast<uint8_t>(head[8 + i])) << (8 * i);
        // The product is computed in 64 bits, as a 32-bit one could overflow for a large count.
        const uint64_t most = uint64_t{count} * (engine::PackFormat::kEntryFixedSize + engine::PackFormat::kMaxNameLength);
        if (count <= engine::PackFormat::kMaxEntries && tableSize > most) return fail("the entry table is larger than its entries");
        std::string table;
        if (!ReadSome(in, static_cast<std::size_t>(tableSize), &table, path, err, command)) return std::nullopt;
        head += table;
    }
    PackIndex index;
    std::string error;
    if (!engine::PackFormat::ReadTable(head, size, &index.entries, &error)) return fail(error);
    // One checksum runs over the first 28 header bytes, the table and then the data, with each
    // result passed on as the start value of the next call. The pieces must keep this order to
    // match the stored value.
    uint32_t crc = engine::PackFormat::Crc32(std::string_view(head).substr(0, 28));
    crc = engine::PackFormat::Crc32(std::string_view(head).substr(engine::PackFormat::kHeaderSize), crc);
    std::string chunk;
    uint64_t seen = head.size();
    do {
        if (!ReadSome(in, kChunk, &chunk, path, err, command)) return std::nullopt;
        crc = engine::PackFormat::Crc32(chunk, crc);
        seen += chunk.size();
    } while (chunk.size() == kChunk);
    // Compared with the size taken at the beginning, and before the checksum, so a file that grew
    // or shrank meanwhile is reported as changed and not as corrupt.
    if (seen != size) return fail("the file changed while it was read");
    if (crc != engine::PackFormat::StoredPackCrc(head)) return fail("pack is corrupt (CRC mismatch)");
    return index;
}

// The manifest bytes of a manifest pack (only that entry is read), or the whole input when it is
// not a pack.
std::optional<std::string> ManifestBytes(const std::string& path, std::ostream& err) {
    const char* command = "dump-manifest";
    std::optional<std::ifstream> in = OpenFile(path, err, command);
    if (!in) return std::nullopt;
    std::string magic;
    if (!ReadSome(*in, 4, &magic, path, err, command)) return std::nullopt;
    // A file shorter than four bytes also ends up here, since its shorter text cannot equal the
    // magic. ReadFile opens the path anew, so the bytes already taken are not lost.
    if (magic != std::string(engine::PackFormat::kMagic, 4)) return ReadFile(path, err, command);
    in->clear();
    // ReadPackIndex needs the header again, so the stream goes back to the start.
    in->seekg(0);
    std::optional<PackIndex> index = ReadPackIndex(*in, path, err, command);
    if (!index) {
        err << "kelvo-content dump-manifest: not a readable pack\n";
        return std::nullopt;
    }
    const engine::PackEntry* chosen = nullptr;
    // The outer loop goes over the names, so the main manifest wins over the other two wherever it
    // lies in the pack. If none is there, the first text asset in table order is taken.
    for (const char* known : {"assets/manifest.bytes", "assets/artresmanifest.bytes", "assets/unresmanifest.bytes"})
        for (const auto& e : index->entries)
            if (!chosen && engine::PackFormat::FoldCase(e.name) == known) chosen = &e;
    for (const auto& e : index->entries)
        if (!chosen && e.type == engine::AssetType::TextAsset) chosen = &e;
    if (!chosen) {
        err << "kelvo-content dump-manifest: the pack holds no text asset\n";
        return std::nullopt;
    }
    // The checksum pass ran into the end of the file, and seekg fails while the fail flag is set,
    // so the flags are cleared first.
    in->clear();
    in->seekg(static_cast<std::streamoff>(chosen->offset));
    std::string bytes;
    if (!ReadSome(*in, static_cast<std::size_t>(chosen->length), &bytes, path, err, command)) return std::nullopt;
    // The table gave this length, so a shorter read means the file was cut after it was checked.
    if (bytes.size() != chosen->length) {
        err << "kelvo-content dump-manifest: " << path << ": the file changed while it was read\n";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// Prints one object with a checksum for each path. The first file that cannot be read ends the
// command, without printing the results so far.
int Crc32Command(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
    Json j;
    j.w.StartObject();
    for (const std::string& f : files) {
        std::optional<std::ifstream> in = OpenFile(f, err, "crc32");
        if (!in) return 1;
        std::string crc;
        try {
            // Streamed in chunks: memory stays flat whatever the file's size.
            crc = kelvo::HashUtility::GetCRC32Hash(*in);
        } catch (const std::ios_base::failure&) {
            err << "kelvo-content crc32: reading " << f << " failed\n";
            return 1;
        }
        j.KeyStr(f);
        j.Str(crc);
    }
    j.w.EndObject();
    j.Print(out);
    return 0;
}

// Hashes the arguments as text and does not open them as files. The packed store names its
// containers with the same call, so the text `1` gives the first container's file name.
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
    std::optional<std::string> nrbf = ManifestBytes(file, err);
    if (!nrbf) return 1;
    kelvo::DecodeResult<kelvo::Manifest> decoded = kelvo::DecodeManifest(*nrbf);
    if (!decoded) {
        err << "kelvo-content dump-manifest: " << decoded.error << "\n";
        return 1;
    }
    const kelvo::Manifest& m = *decoded.value;
    Json j;
    // An absent list prints as null and an empty one as [], which keeps the difference the decoded
    // manifest makes.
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
            // A null element keeps its place, so positions in the output match those in the
            // manifest.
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
            // Keeping null bundles in place matters as well: in manifests from the build command,
            // `bundle` and `deps` numbers are positions in this list.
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
        // Input that is not a resource list shows itself by an exception from Parse, which becomes
        // a message naming the file.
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
    // Records keep the order of the file; in a list from the build command the first one is the
    // version file.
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
    // The command returns 0 even if the reading ended early, printing the keys found up to then.
    info.ForEach([&](const std::string& key, int32_t value) {
        j.KeyStr(key);
        j.w.Int(value);
    });
    j.w.EndObject();
    j.Print(out);
    return 0;
}

// Lists the entry table, without the contents. The index comes from a full check, so a pack with a
// wrong checksum gives an error and no partial list.
int ListPackCommand(const std::string& file, std::ostream& out, std::ostream& err) {
    std::optional<std::ifstream> in = OpenFile(file, err, "list-pack");
    if (!in) return 1;
    std::optional<PackIndex> index = ReadPackIndex(*in, file, err, "list-pack");
    if (!index) return 1;
    const std::vector<engine::PackEntry>& entries = index->entries;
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
        // Eight hex digits and the terminating zero. The format pads with zeros, so 0x1a2b prints
        // as 00001a2b.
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
