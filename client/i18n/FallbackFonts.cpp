/*
 * Builds the engine's text language, a tag plus a chain of opened fallback faces, from the
 * settings of one language type. Apply either installs it at once through Install or, while the
 * assets are not ready, notes the type in g_pending, which SetAssetsReady installs later. The
 * loader, the ready flag and the pending type are shared static state.
 */
#include "client/i18n/FallbackFonts.h"

#include <optional>

#include "client/util/Settings.h"
#include "engine/core/Log.h"
#include "engine/packs/Font.h"
#include "engine/text/TextLanguage.h"

namespace kelvo {
namespace {
FallbackFonts::FontLoader& Loader() {
    // Built on first use, so it exists however early SetFontLoader is called.
    static FallbackFonts::FontLoader loader;
    return loader;
}
bool g_ready = false;
std::optional<int> g_pending;  // a language applied while the assets were not ready

void Install(int languageType);
}  // namespace

void FallbackFonts::SetFontLoader(FontLoader loader) { Loader() = std::move(loader); }

void FallbackFonts::Apply(int languageType) {
    if (!g_ready) {
        // A later Apply overwrites the noted type, so only the last one is installed.
        g_pending = languageType;
        return;
    }
    Install(languageType);
}

void FallbackFonts::SetAssetsReady(bool ready) {
    g_ready = ready;
    if (!ready || !g_pending) return;
    const int languageType = *g_pending;
    // Cleared first, so a repeated call with true does not install it again.
    g_pending.reset();
    Install(languageType);
}

namespace {
void Install(int languageType) {
    engine::TextLanguage language;
    const std::shared_ptr<const Settings> settings = Settings::Current();
    if (auto it = settings->textLanguages.find(languageType); it != settings->textLanguages.end()) {
        language.tag = it->second.tag;
        for (const std::string& path : it->second.fallbackFonts) {
            auto skip = [&](const std::string& why) {
                engine::Log::Warning("text: fallback font '" + path + "' of language " + std::to_string(languageType) + " " +
                                     why + "; the chain goes on without it");
            };
            std::shared_ptr<engine::Font> font = Loader() ? Loader()(path) : nullptr;
            if (!font) {
                skip("did not load");
                continue;
            }
            if (font->isBitmap()) {
                skip("is a bitmap font (fallback fonts must be outline fonts)");
                continue;
            }
            std::string error;
            auto face = engine::FontFace::Open(font->bytes(), path, 0, &error);
            if (!face) {
                skip("cannot be read: " + error);
                continue;
            }
            language.fallback.push_back(std::move(face));
        }
    }
    // Also reached for a type the settings do not list: the empty tag and chain then replace those
    // of the previous language.
    engine::TextLanguage::SetCurrent(std::move(language));
}
}  // namespace

}  // namespace kelvo
