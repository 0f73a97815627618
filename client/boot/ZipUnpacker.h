#pragma once
// Unpacking the per-version zip of the package index mode, and the chunked stream copy it uses.
// Entry names never leave the output directory: an absolute name or one that climbs out with ".."
// is logged and skipped.
#include <cstddef>
#include <functional>
#include <string>

namespace kelvo {

class ZipUnpacker {
public:
    // Reads up to `size` bytes into `buffer`; returns the count, 0 at the end, -1 on a read error.
    using Reader = std::function<long long(char* buffer, size_t size)>;

    // Visits the entries in stored order: names ending in "/" are directories (created when
    // missing), the others files copied with CopyTo to outPath + name.
    static void UnZipFile(const std::string& sourcePath, const std::string& outPath);
    // Creates or truncates outFile and copies the input in chunks of 1024 bytes until its end.
    // An I/O failure is logged and the partly written file closed. False on failure.
    static bool CopyTo(const Reader& input, const std::string& outFile);
};

}  // namespace kelvo
