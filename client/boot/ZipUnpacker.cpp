/*
 * Extracts a zip archive into a directory through libzip, one entry at a time. UnZipFile passes
 * each name through SafeEntryName and streams file entries through CopyTo, which knows nothing of
 * zip and draws its bytes from a callback. An entry that cannot be used is skipped and the rest
 * still unpack; an archive that cannot be opened ends the work at once.
 */
#include "client/boot/ZipUnpacker.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <zip.h>

#include "engine/core/Log.h"

namespace kelvo {

namespace {

// True when `name` stays inside the output directory: not absolute, no drive, no ".." part.
bool SafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    size_t start = 0;
    // Whole parts are compared, so "a/../b" is refused and "a..b" passes. With <= a name ending in
    // a separator gets one last empty part, and start then moves past the size and ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

void ZipUnpacker::UnZipFile(const std::string& sourcePath, const std::string& outPath) {
    int code = 0;
    zip_t* archive = zip_open(sourcePath.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        // A failed zip_open leaves no archive to ask, only a code; the error object turns it into
        // text and has to be released afterwards.
        zip_error_init_with_code(&error, code);
        engine::Log::Error("UnZipFile: cannot open " + sourcePath + ": " + zip_error_strerror(&error));
        zip_error_fini(&error);
        return;
    }
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!rawName) continue;
        std::string name = rawName;
        if (!SafeEntryName(name)) {
            engine::Log::Error("UnZipFile: skipped entry outside the output directory: " + name);
            continue;
        }
        // back() is valid because SafeEntryName has refused empty names.
        if (name.back() == '/') {
            std::error_code ec;
            if (!std::filesystem::exists(outPath + name, ec)) std::filesystem::create_directories(outPath + name, ec);
            continue;
        }
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!entry) {
            engine::Log::Error("UnZipFile: cannot read entry " + name + ": " + zip_strerror(archive));
            continue;
        }
        // Paths are joined by plain concatenation, so outPath must end in a separator, and the
        // file's parent directory must exist by now.
        CopyTo([entry](char* buffer, size_t size) -> long long { return zip_fread(entry, buffer, size); }, outPath + name);
        zip_fclose(entry);
    }
    zip_close(archive);
}

bool ZipUnpacker::CopyTo(const Reader& input, const std::string& outFile) {
    FILE* out = std::fopen(outFile.c_str(), "wb");
    if (!out) {
        engine::Log::Error("CopyTo: cannot create " + outFile + ": " + std::strerror(errno));
        return false;
    }
    char buffer[1024];
    bool ok = true;
    for (;;) {
        long long got = input(buffer, sizeof buffer);
        if (got < 0) {
            engine::Log::Error("CopyTo: read error while writing " + outFile);
            ok = false;
            break;
        }
        if (got == 0) break;
        // A short write counts as a failure too, for example on a full disk.
        if (std::fwrite(buffer, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
            engine::Log::Error("CopyTo: write error on " + outFile + ": " + std::strerror(errno));
            ok = false;
            break;
        }
    }
    // fwrite may leave bytes in the stream's buffer, so a write error can first show up at this
    // flush.
    if (std::fflush(out) != 0) ok = false;
    std::fclose(out);
    return ok;
}

}  // namespace kelvo
