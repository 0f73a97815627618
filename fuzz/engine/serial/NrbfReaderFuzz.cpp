// libFuzzer target for the stream reader. Beyond "never crash, never run away with memory", it checks
// that whatever the reader accepts the writer can write, and that the rewrite reads back to the same
// graph.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "engine/serial/NrbfReader.h"
#include "engine/serial/NrbfText.h"
#include "engine/serial/NrbfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::NrbfReadResult first = engine::NrbfReader::Read(std::span<const uint8_t>(data, size));
    if (!first) {
        if (first.error.empty()) std::abort();  // a rejection always says why
        return 0;
    }
    engine::NrbfWriteResult rewrite = engine::NrbfWriter::Write(*first.graph);
    if (!rewrite) {
        std::fprintf(stderr, "accepted graph does not write: %s\n", rewrite.error.c_str());
        std::abort();
    }
    engine::NrbfReadResult second = engine::NrbfReader::Read(rewrite.bytes);
    if (!second) {
        std::fprintf(stderr, "rewrite does not read: %s\n", second.error.c_str());
        std::abort();
    }
    if (engine::NrbfToText(*second.graph) != engine::NrbfToText(*first.graph)) {
        std::fprintf(stderr, "rewrite reads back different:\n%s---\n%s", engine::NrbfToText(*first.graph).c_str(),
                     engine::NrbfToText(*second.graph).c_str());
        std::abort();
    }
    return 0;
}
