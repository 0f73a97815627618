#pragma once
// A world for LanguageEffect tests: the asset manager on a temporary package (manual clock, inline
// workers), a multi-language build in language 0, and packs of language textures for languages 3
// and 4 in the three families (one picture per texture name, in a colour of its own, so a test
// tells which one a visual shows by identity), the placeholder in its own pack, and the five kinds
// of visual a LanguageEffect handles, each made over an original texture that no pack holds.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "client/i18n/LanguageEffect.h"
#include "tests/client/assets/AssetsFixture.h"

namespace engine {
class SceneObject;
class SkeletonData;
class Texture;
}  // namespace engine

namespace kelvo::test {

// A PNG of `size` x `size` pixels, all of one colour.
std::string ColourPng(int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

// A one-part skeleton drawn from one 8 x 8 page, `page`.
std::shared_ptr<engine::SkeletonData> OnePartSkeleton(const std::shared_ptr<engine::Texture2D>& page);
// An 8 x 8 picture of one grey.
std::shared_ptr<engine::Texture2D> Picture(const std::string& name, uint8_t grey);

// One visual under test: its object, what it shows in the slot the effect swaps, and the texture it
// had before any language.
struct Visual {
    engine::SceneObject* go = nullptr;
    std::shared_ptr<engine::Texture2D> original;
    std::function<engine::Texture*()> shown;
    // The sprite it draws (images and sprite renderers only).
    std::function<std::shared_ptr<engine::Sprite>()> sprite;
};

struct VisualKind {
    const char* name;
    // Makes the visual under `parent`, its texture named `textureName`.
    std::function<Visual(engine::SceneObject* parent, const std::string& textureName)> make;
};
// The skeletal graphic, the sprite renderer, a mesh renderer, a particle renderer, the image and
// another graphic (a texture image with a material).
const std::vector<VisualKind>& VisualKinds();
inline void PrintTo(const VisualKind& kind, std::ostream* os) { *os << kind.name; }

class LanguageEffectTest : public AssetsTest {
protected:
    // Texture names every language pack holds, in every family.
    static const std::vector<std::string>& PackedNames();

    LanguageEffectTest();
    ~LanguageEffectTest() override;

    // The placeholder's pack and manifest entry; `load` also loads it.
    void ProvidePlaceholder(bool load = true);
    // A LanguageEffect on a new object holding one visual of `kind` (one slot: "_MainTex", index 0,
    // no texture name, for the kinds that have materials).
    LanguageEffect* MakeEffect(const VisualKind& kind, const std::string& textureName, Visual* visual, int32_t location = 0);
    void SwitchLanguage(int languageType);
    // The texture the asset manager loaded for a path (null when none is loaded yet).
    std::shared_ptr<engine::Texture2D> Loaded(const std::string& path) const;
    std::shared_ptr<AssetRequest> Registered(const std::string& path) const;
    std::string Path(int family, int languageType, const std::string& name) const {
        return LanguageEffect::LanguageTexturePath(family, languageType, name);
    }
    // True once every load the effect started has completed (its items are LOADED).
    static bool LoadsDone(const LanguageEffect& effect);
    // Frames until the predicate holds (bounded).
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 240);
};

}  // namespace kelvo::test
