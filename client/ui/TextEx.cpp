/*
 * Draws localised text whose font follows the current language, with extra spacing between
 * characters. Awake records the authored font, and UpdateFontForLanguage then asks for a
 * replacement through RequestFont. A finished load reaches OnLoadFont or OnLoadFontCt by one of
 * three ways: at once, from LateUpdate, or from the request's listener. They end in SwitchFont,
 * which ignores a font already in place, so a second arrival is harmless. Between OnEnable and
 * OnDisable a localised control listens for a replaced text table. The spacing is applied after
 * the stock mesh is built, from the text generator's clusters and lines.
 */
#include "client/ui/TextEx.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include "client/assets/Assets.h"
#include "client/i18n/LanguageMgr.h"
#include "client/i18n/Localization.h"
#include "client/i18n/LocalizationManager.h"
#include "client/i18n/StringCache.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Font.h"
#include "engine/text/RichText.h"

namespace kelvo {

namespace {

// What the rich-text tag expression matches at `i` (its length), or 0. The lazy ".*?" of
// "<size=.*?>" and its siblings reaches the first '>' that follows with no line break in between
// ('.' does not match line terminators); `nextClose[i]` and `nextBreak[i]` are the first '>' and
// the first line terminator at or after i. Alternatives are tried in the expression's order.
size_t TagAt(const std::vector<char32_t>& s, size_t i, size_t end, const std::vector<size_t>& nextClose,
             const std::vector<size_t>& nextBreak) {
    auto literal = [&](std::u32string_view word) {
        if (end - i < word.size()) return false;
        for (size_t k = 0; k < word.size(); ++k)
            if (s[i + k] != word[k]) return false;
        return true;
    };
    // Matches an opening tag that carries a value. For "<size=20>" at i = 0 the head takes 6
    // characters, the first '>' from there is at 8, and the result is 9. A '>' at or past `end`,
    // or one behind a line break, means no match, and the '<' then counts as an ordinary
    // character.
    auto open = [&](std::u32string_view head) -> size_t {
        if (!literal(head)) return 0;
        const size_t from = i + head.size();
        if (from >= end) return 0;
        const size_t close = nextClose[from];
        if (close >= end || nextBreak[from] < close) return 0;
        return close + 1 - i;
    };
    // Reads s[i] unchecked, so the caller must pass i < end, with end no greater than the size of
    // s.
    if (s[i] != U'<') return 0;
    if (literal(U"<b>")) return 3;
    if (literal(U"</b>")) return 4;
    if (literal(U"<i>")) return 3;
    if (literal(U"</i>")) return 4;
    if (size_t n = open(U"<size=")) return n;
    if (literal(U"</size>")) return 7;
    if (size_t n = open(U"<color=")) return n;
    if (literal(U"</color>")) return 8;
    if (size_t n = open(U"<material=")) return n;
    if (literal(U"</material>")) return 11;
    return 0;
}

bool IsLineTerminator(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

// The white-space characters of Unicode (the White_Space property).
bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

StringCache& TextEx::strCacheInst() {
    static StringCache& cache = StringCache::Instance();
    return cache;
}

// True once the component or its scene object has been destroyed. Late font loads and text changes
// test this before they touch the control.
bool TextEx::Gone() const { return IsDestroyed() || !sceneObject() || sceneObject()->IsDestroyed(); }

// With localisation on, each call looks the key up again and overwrites m_text, so a text given to
// SetText lasts only until the next call. The returned reference is to that member and changes
// with it.
const std::string& TextEx::text() {
    if (!IsOpenLocalize) return m_text;
    m_text = Localization::Get(KeyString);
    // The table's fallback shows the key itself; say once which key has no text.
    if (!KeyString.empty() && m_text == KeyString) {
        static std::set<std::string> warned;
        const auto& table = Localization::dictionary();
        // The table is asked as well because a translation may be equal to its key, which is no
        // reason to warn. The set is shared by the controls of the process, so a key used by many
        // of them is reported once.
        if (!table.count(KeyString) && !table.count(KeyString + " Mobile") && warned.insert(KeyString).second)
            engine::Log::Warning("TextEx: the text table has no text for the key '" + KeyString + "'; the key is shown");
    }
    return m_text;
}

void TextEx::SetText(const std::string& value) {
    if (value == m_text) return;
    m_text = value;
    if (!Gone()) SetVerticesDirty();
}

void TextEx::SetCharacterSpacing(float spacing) {
    // This test has to come first: a NaN compares false with everything, so it would pass the
    // range check and the equality check below and end up in the mesh positions.
    if (!std::isfinite(spacing)) {
        engine::Log::Warning("TextEx: character spacing must be a finite number; it stays " + std::to_string(m_characterSpacing));
        return;
    }
    if (std::fabs(spacing) > kMaxCharacterSpacing) {
        engine::Log::Warning("TextEx: character spacing " + std::to_string(spacing) + " is taken as " +
                             std::to_string(std::copysign(kMaxCharacterSpacing, spacing)));
        // The sign survives the limit: -2500 becomes -1000.
        spacing = std::copysign(kMaxCharacterSpacing, spacing);
    }
    if (spacing == m_characterSpacing) return;
    m_characterSpacing = spacing;
    SetVerticesDirty();
}

// Builds the callback for one kind of font on first use and then returns the same object each
// time. Unload depends on that, since it removes a listener by the handle that was added.
const AssetCallback& TextEx::FontListener(bool bitmap) {
    AssetCallback& slot = bitmap ? m_onLoadFontCt : m_onLoadFont;
    if (!slot) {
        // The callback holds an engine reference and looks the control up when it runs, so a
        // completion that comes after the control's end finds null and returns.
        engine::Ref<TextEx> self(this);
        slot = std::make_shared<const AssetCallbackFn>([self, bitmap](AssetRequest& loaded) {
            TextEx* text = self.get();
            if (!text) return;
            if (bitmap) text->OnLoadFontCt(&loaded);
            else text->OnLoadFont(&loaded);
        });
    }
    return slot;
}

void TextEx::RequestFont(const std::string& path, bool bitmap) {
    // The previous request goes first, so its late completion can't replace the font asked for
    // now.
    Unload();
    m_pFontAssetRequest = Assets::LoadAsset(path, engine::AssetType::Font, true, 1);
    if (!m_pFontAssetRequest) return;
    // A request that is already done is applied here and gets no listener and no pending mark, so
    // LateUpdate has nothing left to do for it.
    if (m_pFontAssetRequest->isDone()) {
        if (bitmap) OnLoadFontCt(m_pFontAssetRequest.get());
        else OnLoadFont(m_pFontAssetRequest.get());
        return;
    }
    m_pFontAssetRequest->AddListener(FontListener(bitmap));
    m_fontPending = true;
    m_fontPendingBitmap = bitmap;
}

void TextEx::LateUpdate() {
    if (!m_fontPending || !m_pFontAssetRequest || !m_pFontAssetRequest->isDone()) return;
    // Cleared before the font is applied, so one completion is handled here once, even when the
    // load failed and the font stays as it was.
    m_fontPending = false;
    // The listener still runs when the dispatcher reaches it and finds the font in place.
    if (m_fontPendingBitmap) OnLoadFontCt(m_pFontAssetRequest.get());
    else OnLoadFont(m_pFontAssetRequest.get());
}

// A null font leaves the current one in place, and an equal one is skipped, which is what lets
// LateUpdate and the listener both deliver the same load.
void TextEx::SwitchFont(const std::shared_ptr<engine::TextFont>& font) {
    if (font && font != this->font()) SetFont(font);
}

void TextEx::UpdateFontForLanguage(std::optional<int> languageType) {
    if (Gone()) return;
    const int language = languageType.value_or(LanguageMgr::Instance().languageType());
    if (language != 0) {
        std::optional<std::string> path = LanguageMgr::Instance().GetLanguageFontPath(m_OriginalFontName);
        // With no replacement known for the authored font's name, the control keeps the font it
        // shows.
        if (!path || path->empty()) return;
        RequestFont(*path, false);
        return;
    }
    // A bitmap font that was loaded earlier takes precedence over the font recorded in Awake.
    const std::shared_ptr<engine::TextFont>& target = m_OriginalCtFont ? m_OriginalCtFont : m_OriginalFont;
    if (!target) return;
    SwitchFont(target);
}

void TextEx::SeleCtFont(const std::string& str) {
    Unload();
    StringCache& cache = strCacheInst();
    std::string path;
    if (const std::string* cached = cache.GetStringCache(str)) {
        path = *cached;
    } else {
        path = std::string(kBitmapFontRoot) + str + kBitmapFontExtension;
        cache.SetStringCache(str, path);
    }
    RequestFont(path, true);
}

void TextEx::OnLoadFont(AssetRequest* request) {
    if (!request || Gone()) return;
    auto asset = std::dynamic_pointer_cast<engine::Font>(request->asset);
    // A failed load, or an asset that isn't a font, ends here and the text keeps its current font.
    if (!asset) return;
    SwitchFont(engine::Text::FontFromAsset(asset));
}

void TextEx::OnLoadFontCt(AssetRequest* request) {
    if (!request || Gone()) return;
    auto asset = std::dynamic_pointer_cast<engine::Font>(request->asset);
    if (!asset) return;
    std::shared_ptr<engine::TextFont> font = engine::Text::FontFromAsset(asset);
    if (!font) return;
    SwitchFont(font);
    // Remembered only after a successful load, so a failed one leaves the earlier bitmap font as
    // the one to return to for language 0.
    m_OriginalCtFont = font;
}

void TextEx::OnLocalize() {
    UpdateFontForLanguage(LanguageMgr::Instance().languageType());
    if (IsOpenLocalize) SetText(Localization::Get(KeyString));
}

void TextEx::Unload() {
    m_fontPending = false;
    if (!m_pFontAssetRequest) return;
    // The member is emptied before the listeners and the asset are released, so a nested call to
    // Unload finds nothing to release twice. The local pointer keeps the request alive until the
    // end.
    std::shared_ptr<AssetRequest> held = std::move(m_pFontAssetRequest);
    m_pFontAssetRequest.reset();
    // Both kinds are removed because the request doesn't record which one was added.
    if (m_onLoadFont) held->RemoveListener(m_onLoadFont);
    if (m_onLoadFontCt) held->RemoveListener(m_onLoadFontCt);
    Assets::UnloadAsset(held);
}

// The line starts come from the generator's last layout, so the counts fit only when `txt` is the
// text that was laid out. For "a <b>b</b>" on one line with rich text on, the space and both tags
// are skipped and the count is 2.
std::vector<int> TextEx::GetLinesVertexStartIndexes(const std::string& txt) const {
    const std::vector<char32_t> s = engine::DecodeUtf8(txt);
    const auto& lines = cachedTextGenerator().lines();
    std::vector<int> counts;
    counts.reserve(lines.size());
    const size_t n = s.size();
    std::vector<size_t> nextClose, nextBreak;
    if (supportRichText()) {
        nextClose.assign(n + 1, n);
        nextBreak.assign(n + 1, n);
        // Filled from the back, so each entry takes over its right neighbour's answer and the tag
        // search needs no scan of its own. The value n stands for "none", and entry n exists so
        // that i + 1 is valid for the last character.
        for (size_t i = n; i-- > 0;) {
            nextClose[i] = s[i] == U'>' ? i : nextClose[i + 1];
            nextBreak[i] = IsLineTerminator(s[i]) ? i : nextBreak[i + 1];
        }
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        const size_t start = std::min(n, size_t(std::max(0, lines[k].startCharIdx)));
        size_t end = k + 1 < lines.size() ? size_t(std::max(0, lines[k + 1].startCharIdx)) : n;
        // Keeps the range inside the decoded text even when the generator's lines belong to a
        // longer one; such a line counts 0.
        end = std::clamp(end, start, n);
        int count = 0;
        for (size_t i = start; i < end;) {
            // The expression runs over the line's substring only, so a tag never reaches past it.
            if (supportRichText())
                if (size_t tag = TagAt(s, i, end, nextClose, nextBreak)) {
                    i += tag;
                    continue;
                }
            if (!IsWhiteSpace(s[i])) ++count;
            ++i;
        }
        counts.push_back(count);
    }
    return counts;
}

// The nine anchors run row by row, three columns each, so the table repeats after three entries:
// anchor 5 is the right column of the second row and gives 1.
float TextEx::GetAlignmentFactor() const {
    static constexpr float kFactors[9] = {0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f};
    const int anchor = static_cast<int>(alignment());
    if (anchor < 0 || anchor > 8) {
        engine::Log::Error("Invalid Convertions Here!");
        return 0.0f;
    }
    return kFactors[anchor];
}

void TextEx::AddVertexOffset(std::vector<engine::UiVertex>& vertexes, int index, engine::Vector3 offset) {
    if (index < 0 || size_t(index) >= vertexes.size()) return;
    engine::Vector3& p = vertexes[size_t(index)].position;
    p = {p.x + offset.x, p.y + offset.y, p.z + offset.z};
}

void TextEx::OnPopulateMesh(engine::VertexHelper& vh) {
    // The stock mesh has to exist first, since the spacing only shifts vertices that are already
    // in it.
    engine::Text::OnPopulateMesh(vh);
    if (m_characterSpacing == 0) return;
    ApplyCharacterSpacing(vh);
}

void TextEx::ApplyCharacterSpacing(engine::VertexHelper& vh) const {
    const engine::TextGenerator& generator = cachedTextGenerator();
    const auto& lines = generator.lines();
    const float s = m_characterSpacing;
    const float f = GetAlignmentFactor();
    // The stock mesh holds the generator's quads in order, four vertices each.
    engine::UiVertex v;
    for (const engine::TextCluster& cluster : generator.clusters()) {
        // Skips clusters that draw nothing, have no step, or name a line outside the list; a
        // negative line turns into a huge unsigned number and fails the same test.
        if (cluster.quadCount <= 0 || cluster.spacingStep < 0 || size_t(cluster.line) >= lines.size()) continue;
        // With s = 2, a centred line and spacingSteps 4, the cluster at step 0 moves by 0 - 4 = -4
        // and the one at step 3 by 6 - 4 = 2.
        const float dx = s * float(cluster.spacingStep) - f * s * float(lines[size_t(cluster.line)].spacingSteps);
        for (int q = cluster.firstQuad; q < cluster.firstQuad + cluster.quadCount; ++q)
            for (int k = 0; k < 4; ++k) {
                if (!vh.PopulateUIVertex(v, q * 4 + k)) continue;
                v.position.x += dx;
                vh.SetUIVertex(v, q * 4 + k);
            }
    }
}

void TextEx::Awake() {
    engine::Text::Awake();
    // A font named by path is resolved now, so the font the control woke with is known.
    PrepareAssets();
    // Must be recorded before UpdateFontForLanguage, which looks the replacement up by this name
    // and may change the font.
    m_OriginalFont = font();
    m_OriginalFontName = m_OriginalFont ? m_OriginalFont->name() : std::string();
    UpdateFontForLanguage(LanguageMgr::Instance().languageType());
}

void TextEx::OnEnable() {
    engine::Text::OnEnable();
    // IsOpenLocalize is read when the control is enabled, so switching it on later registers
    // nothing until the next enable. The flag prevents a second registration.
    if (!IsOpenLocalize || m_localizeRegistered) return;
    if (!m_localizeHandle) {
        engine::Ref<TextEx> self(this);
        m_localizeHandle = std::make_shared<const CallbackList::Fn>([self] {
            if (TextEx* text = self.get()) text->OnLocalize();
        });
    }
    LocalizationManager::OnLocalize.Add(m_localizeHandle);
    m_localizeRegistered = true;
}

void TextEx::OnDisable() {
    engine::Text::OnDisable();
    if (m_localizeRegistered && !LocalizationManager::OnLocalize.empty()) LocalizationManager::OnLocalize.Remove(m_localizeHandle);
    // Cleared in any case, so that the next OnEnable registers again.
    m_localizeRegistered = false;
}

void TextEx::OnDestroy() {
    engine::Text::OnDestroy();
    Unload();
    m_OriginalCtFont.reset();
}

void TextEx::ApplyFields(const engine::FieldMap& fields) {
    engine::Text::ApplyFields(fields);
    KeyString = fields.GetString("KeyString", KeyString);
    IsOpenLocalize = fields.GetBool("IsOpenLocalize", IsOpenLocalize);
    // Goes through the setter, so a stored value meets the same checks as one set by code.
    if (fields.Has("characterSpacing")) SetCharacterSpacing(float(fields.GetNumber("characterSpacing", m_characterSpacing)));
}

void TextEx::WriteFields(engine::FieldMap& fields) const {
    engine::Text::WriteFields(fields);
    // An empty key and a spacing of 0 are left out; a newly made control has these values anyway.
    if (!KeyString.empty()) engine::uifields::Put(fields, "KeyString", KeyString);
    engine::uifields::Put(fields, "IsOpenLocalize", IsOpenLocalize);
    if (m_characterSpacing != 0) engine::uifields::Put(fields, "characterSpacing", double(m_characterSpacing));
}

void TextEx::CopyRuntimeFrom(const engine::Component& original) {
    engine::Text::CopyRuntimeFrom(original);
    auto* o = dynamic_cast<const TextEx*>(&original);
    if (!o) return;
    // A copy returns to the same bitmap font for language 0. The font request isn't copied, so
    // each control releases only what it asked for itself.
    m_OriginalCtFont = o->m_OriginalCtFont;
}

}  // namespace kelvo
