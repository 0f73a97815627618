#pragma once
// kelvo-content's script-patch commands: a signing key pair, and a signed patch built from a folder
// of Lua sources (docs/formats/patch.md).
#include <cstdint>
#include <filesystem>
#include <ostream>

namespace content {

// Writes a new private key to `keyFile` (hexadecimal text, owner-only permissions; an existing file
// is never overwritten) and prints {"keyFile": ..., "publicKey": hex} for the settings file.
int KeygenCommand(const std::filesystem::path& keyFile, std::ostream& out, std::ostream& err);

// Signs every .lua file under `source` (in path order; chunk names are the paths relative to it)
// with the key in `keyFile`, as patch version `dll`, and writes the patch atomically to `outFile`.
// Prints {"out": ..., "publicKey": hex, "dll": N, "chunks": [names]}.
int BuildPatchCommand(const std::filesystem::path& source, const std::filesystem::path& keyFile, std::uint32_t dll,
                      const std::filesystem::path& outFile, std::ostream& out, std::ostream& err);

}  // namespace content
