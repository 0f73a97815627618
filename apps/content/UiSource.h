#pragma once
// The readable source form of UI templates (docs/formats/ui-source.md): a node per object with its
// rectangle in a short form and its components as named members, turned into the template entry
// the client loads (docs/formats/qpak.md). Files ending in ".kasto" are converted when packed.
#include <string>

namespace content {

// The template JSON for `source`; empty with `error` (naming the node path and member) when the
// source is not of the documented shape.
std::string UiSourceToTemplate(const std::string& source, std::string* error);

}  // namespace content
