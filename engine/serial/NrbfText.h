#pragma once
// A canonical, readable rendering of an object graph for inspection tools and tests. Objects are listed
// flat in breadth-first order from the root and numbered in that order, so two graphs with the same
// content render the same whatever their object ids, record forms or storage order. Strings are shown
// inline by value; every other object is shown once and referred to as #n.
#include <string>

#include "engine/serial/NrbfGraph.h"

namespace engine {

std::string NrbfToText(const NrbfGraph& graph);

}  // namespace engine
