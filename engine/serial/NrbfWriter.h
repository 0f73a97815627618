#pragma once
// Encodes an NrbfGraph as a binary object-graph stream laid out the way the reference formatter lays it
// out: header, root first, then every other object in the order of its first reference (breadth
// first), strings inline where first met, class metadata written once per class and reused by id,
// each library announced before its first use, and runs of null array elements folded into one
// record. Any thread; no shared state.
#include <string>

#include "engine/serial/NrbfGraph.h"

namespace engine {

struct NrbfWriteResult {
    std::string bytes;
    std::string error;  // set when the graph is inconsistent (a value that does not fit its declared type, a bad index)
    explicit operator bool() const { return error.empty(); }
};

class NrbfWriter {
public:
    // Writes the objects reachable from graph.root. Objects referenced more than once are written once;
    // later references point back at them.
    static NrbfWriteResult Write(const NrbfGraph& graph);
};

}  // namespace engine
