#pragma once
// The language texts are laid out in, and the fonts tried for characters a text's own font lacks.
//
// - `tag` is handed to the shaper, which picks a font's localised forms by it: in a font holding
//   both, Han characters take their Japanese forms under "ja" and their Chinese forms under
//   "zh-Hans"; Romanian takes comma accents under "ro".
// - `fallback` is tried in order, one cluster (a base character with its marks) at a time, for a
//   cluster the text's font cannot draw whole; a cluster no face covers draws with the text's font
//   (its missing-glyph box). A language lists its own CJK fonts here, so the same Han text falls
//   back to a Japanese font under Japanese and to a Chinese one under Chinese.
//
// One process-wide snapshot, replaced whole when the game's language changes. A snapshot never
// changes, so comparing pointers tells a text whether it was laid out for the current language.
// Main thread only (the faces are main-thread objects).
#include <memory>
#include <string>
#include <vector>

#include "engine/text/FontFace.h"

namespace engine {

struct TextLanguage {
    std::string tag;  // BCP 47; empty: the shaper's default
    std::vector<std::shared_ptr<FontFace>> fallback;

    // Never null: an empty language (no tag, no fallback fonts) until one is set.
    static std::shared_ptr<const TextLanguage> Current();
    static void SetCurrent(TextLanguage language);
};

}  // namespace engine
