// The game server's check of a client frame: any bytes never crash; whatever is accepted has a
// consistent length and a CRC that matches, and rebuilding it from what was read gives the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "client/net/FrameProof.h"
#include "client/util/Settings.h"
#include "fuzz/support/FuzzCommon.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Quiet();
    static const FrameProofValues proof = FrameProofValues::FromSettings(Settings());
    const std::span<const uint8_t> frame(data, size);
    std::string error;
    const auto parsed = frameproof::ParseClientFrame(frame, proof, error);
    if (!parsed) {
        if (error.empty()) kelvo::fuzz::Fail("a refused frame came without a reason");
        return 0;
    }
    const std::vector<uint8_t> rebuilt = frameproof::BuildClientFrame(
        proof.preCrcBytes, std::span<const uint8_t, 8>(data + 8, 8), parsed->msgID, parsed->body);
    if (rebuilt.size() != size || !std::equal(rebuilt.begin(), rebuilt.end(), data))
        kelvo::fuzz::Fail("an accepted frame does not rebuild to itself");
    return 0;
}
