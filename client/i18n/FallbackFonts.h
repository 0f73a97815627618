#pragma once
// Gives the engine's text layout the current language's settings (Settings::textLanguages): the
// language tag texts are shaped in, and the fallback fonts tried for characters a text's own font
// lacks. LanguageMgr applies them whenever it sets the language type; every live text is laid out
// again on the next frame.
//
// Fonts come through the installed loader (the asset manager's, installed by the boot wiring), so a
// fallback font is a font asset of a pack like any other. The asset manager finds a font only once
// its manifests are loaded, while the boot sets the language before that: until the boot says the
// assets are ready, Apply only notes the language, and the fonts are loaded when they are. A path
// that loads nothing, a bitmap font or bytes that are no font are left out of the chain with one
// warning naming the path and the language; the rest of the chain still applies.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>

namespace engine {
class Font;
}

namespace kelvo {

class FallbackFonts {
public:
    using FontLoader = std::function<std::shared_ptr<engine::Font>(const std::string& path)>;
    // Null: no font loads (every fallback font is left out).
    static void SetFontLoader(FontLoader loader);
    // Installs the tag and fallback fonts of `languageType` (none for a type the settings do not
    // list) as the engine's current text language: at once when the assets are ready, else when
    // they become ready.
    static void Apply(int languageType);
    // The boot calls it with true once the manifests are loaded (the game starts): a language
    // applied before is installed now. False defers again (tests).
    static void SetAssetsReady(bool ready);
};

}  // namespace kelvo
