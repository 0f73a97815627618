#pragma once
// The inspect commands: each reads its inputs and prints one JSON document on `out`. They return
// the exit code (0 on success, 1 when an input cannot be read or decoded, explained on `err`). A
// path that is not a regular file (a directory) cannot be read. crc32 and list-pack stream, so
// their memory does not grow with the input.
#include <ostream>
#include <string>
#include <vector>

namespace content {

int Crc32Command(const std::vector<std::string>& files, std::ostream& out, std::ostream& err);
int HashNameCommand(const std::vector<std::string>& texts, std::ostream& out, std::ostream& err);
int DumpManifestCommand(const std::string& file, std::ostream& out, std::ostream& err);
int DumpVerCommand(const std::string& file, std::ostream& out, std::ostream& err);
int DumpVersionCommand(const std::string& file, std::ostream& out, std::ostream& err);
int ListPackCommand(const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace content
