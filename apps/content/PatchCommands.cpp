/*
 * Makes signing keys and builds patch files from Lua sources, reporting a success as one JSON
 * object on `out`. KeygenCommand stores the private key as a line of hex and prints only the
 * public half. BuildPatchCommand reads such a file back, gathers the .lua files under a folder as
 * named chunks and passes them with the key pair to patchfile::Write. Both return 0 on success, or
 * 1 after a message on `err`.
 */
#include "apps/content/PatchCommands.h"

#include <fcntl.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/AtomicFile.h"
#include "engine/patch/PatchFile.h"

namespace content {
namespace {

namespace fs = std::filesystem;
namespace patchfile = engine::patchfile;

// A null `chunks` or an empty `dll` leaves its key out, as keygen needs; an empty chunk list would
// still print an empty array.
void PrintJson(std::ostream& out, const std::string& outPath, const std::string& publicKey,
               const std::vector<std::string>* chunks, const char* pathKey, std::optional<std::uint32_t> dll = std::nullopt) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key(pathKey);
    w.String(outPath.c_str());
    w.Key("publicKey");
    w.String(publicKey.c_str());
    if (dll) {
        w.Key("dll");
        w.Uint(*dll);
    }
    if (chunks) {
        w.Key("chunks");
        w.StartArray();
        for (const auto& c : *chunks) w.String(c.c_str());
        w.EndArray();
    }
    w.EndObject();
    out << buffer.GetString() << "\n";
}

// On failure `error` is only the tail of a sentence, such as "does not exist"; the caller puts the
// path in front of it.
bool ReadFile(const fs::path& path, std::string& bytes, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = fs::exists(path, ec) ? "is not a file" : "does not exist";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Streaming an empty file inserts nothing and sets the fail bit, so a failed stream counts as
    // an error only when the file size is not 0.
    if (!(text << in.rdbuf()) && fs::file_size(path, ec) != 0) {
        error = "cannot be read";
        return false;
    }
    bytes = text.str();
    return true;
}

}  // namespace

int KeygenCommand(const fs::path& keyFile, std::ostream& out, std::ostream& err) {
    patchfile::KeyPair keys;
    try {
        keys = patchfile::GenerateKeyPair();
    } catch (const std::exception& e) {
        err << "kelvo-content keygen: " << e.what() << "\n";
        return 1;
    }
    std::error_code ec;
    // The result in `ec` is not looked at: if the folder could not be made, the open below fails
    // and reports the reason.
    if (keyFile.has_parent_path()) fs::create_directories(keyFile.parent_path(), ec);
    // O_EXCL: a signing key is never overwritten by accident; 0600: nobody else reads it.
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        err << "kelvo-content keygen: cannot create " << keyFile.string() << ": " << std::strerror(errno)
            << (errno == EEXIST ? " (remove it first to make a new key)" : "") << "\n";
        return 1;
    }
    std::string text = patchfile::ToHex(keys.privateKey) + "\n";
    // A short write counts as a failure, and fsync is tried only after a full one.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close stands first in the condition so the descriptor is released even when `ok` is already
    // false.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        err << "kelvo-content keygen: cannot write " << keyFile.string() << ": " << std::strerror(errno) << "\n";
        // A partly written key has to go, or O_EXCL would refuse the next attempt at the same
        // path.
        fs::remove(keyFile, ec);
        return 1;
    }
    PrintJson(out, keyFile.string(), patchfile::ToHex(keys.publicKey), nullptr, "keyFile");
    return 0;
}

int BuildPatchCommand(const fs::path& source, const fs::path& keyFile, std::uint32_t dll, const fs::path& outFile,
                      std::ostream& out, std::ostream& err) {
    std::string keyText, error;
    if (!ReadFile(keyFile, keyText, error)) {
        err << "kelvo-content build-patch: the key file " << keyFile.string() << " " << error << "\n";
        return 1;
    }
    // keygen ends the file with a newline, which has to be cut before the text is parsed as hex.
    // Blanks at the front are left in place.
    while (!keyText.empty() && (keyText.back() == '\n' || keyText.back() == '\r' || keyText.back() == ' '))
        keyText.pop_back();
    auto privateKey = patchfile::KeyFromHex(keyText);
    if (!privateKey) {
        err << "kelvo-content build-patch: the key file " << keyFile.string()
            << " does not hold a key made by kelvo-content keygen (64 hexadecimal digits)\n";
        return 1;
    }
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        err << "kelvo-content build-patch: the source " << source.string() << " is not a directory\n";
        return 1;
    }
    std::vector<fs::path> files;
    // An error ends the walk and is checked after the loop, so a folder that could be listed only
    // in part gives no patch. The extension match is case-sensitive: "A.LUA" is passed over.
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".lua") files.push_back(it->path());
    if (ec) {
        err << "kelvo-content build-patch: cannot list " << source.string() << ": " << ec.message() << "\n";
        return 1;
    }
    if (files.empty()) {
        err << "kelvo-content build-patch: no .lua file under " << source.string() << "\n";
        return 1;
    }
    // Directory iteration has no defined order; sorting makes the chunk order depend on the paths
    // alone.
    std::sort(files.begin(), files.end());
    std::vector<engine::PatchChunk> chunks;
    std::vector<std::string> names;
    for (const auto& file : files) {
        engine::PatchChunk chunk;
        // The chunk name is relative to the source and uses "/": with source "game", the file
        // "game/ui/main.lua" becomes "ui/main.lua".
        chunk.name = file.lexically_relative(source).generic_string();
        if (!ReadFile(file, chunk.source, error)) {
            err << "kelvo-content build-patch: " << file.string() << " " << error << "\n";
            return 1;
        }
        // The name is copied for the JSON report before the chunk is moved away on the next line.
        names.push_back(chunk.name);
        chunks.push_back(std::move(chunk));
    }
    // The key file holds only the private half, so the public key is derived from it here.
    patchfile::KeyPair keys{*privateKey, patchfile::PublicKeyOf(*privateKey)};
    std::vector<std::uint8_t> bytes = patchfile::Write(dll, chunks, keys);
    if (!engine::AtomicFile::Write(outFile.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   &error)) {
        err << "kelvo-content build-patch: cannot write " << outFile.string() << ": " << error << "\n";
        return 1;
    }
    PrintJson(out, outFile.string(), patchfile::ToHex(keys.publicKey), &names, "out", dll);
    return 0;
}

}  // namespace content
