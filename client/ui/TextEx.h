#pragma once
// The text control of the Lua-built screens: the stock text plus a localisation key whose
// translation is the text, the current language's replacement font through the asset manager, a
// bitmap font chosen by name, and extra spacing between characters.
//
// Character spacing moves whole clusters of the generated mesh (the generator's cluster map): a
// base character and its combining marks, or the parts of a ligature, move together; the letters
// of one word of a joining script (Arabic and the other cursive scripts) share one step, so no gap
// opens inside the word; steps count from the left of each line, so right-to-left lines are spaced
// in the order they are seen. Each line is shifted back by its alignment's share of the added
// width (factor 0, 0.5 or 1 for left, centre and right anchors). For text whose clusters are single
// characters this is exactly "glyph j of a line of n moves by s·j − f·s·n".
//
// Ownership: `m_pFontAssetRequest` is the one request holding a replacement or bitmap font; every
// new font load releases the previous request first. Main thread only; a completion arriving after
// the control went does nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/assets/AssetRequest.h"
#include "client/i18n/CallbackList.h"
#include "engine/ui/Text.h"

namespace kelvo {

class StringCache;

class TextEx : public engine::Text {
    KELVO_COMPONENT(TextEx)
public:
    static constexpr const char* m_RichTextRegexPatterns =
        "<b>|</b>|<i>|</i>|<size=.*?>|</size>|<color=.*?>|</color>|<material=.*?>|</material>";
    static constexpr const char* kBitmapFontRoot = "Assets/UI/BitMapFont/";
    static constexpr const char* kBitmapFontExtension = ".fontsettings";
    // Spacing beyond this (local units per character) is taken as this: further out no line is
    // on any screen, and positions stay finite.
    static constexpr float kMaxCharacterSpacing = 1000.0f;

    std::string KeyString;
    bool IsOpenLocalize = false;
    std::shared_ptr<engine::TextFont> m_OriginalFont;
    std::string m_OriginalFontName;
    std::shared_ptr<engine::TextFont> m_OriginalCtFont;
    std::shared_ptr<AssetRequest> m_pFontAssetRequest;

    // The cache of bitmap-font paths by font name, shared by every TextEx (the string cache's
    // shared instance, fetched on first use).
    static StringCache& strCacheInst();

    // With IsOpenLocalize the translation of KeyString (stored as the text), else the stored text.
    const std::string& text() override;
    // As the stock setter; nothing is marked for a rebuild once the control's object is gone.
    void SetText(const std::string& value) override;

    float characterSpacing() const { return m_characterSpacing; }
    // NaN and infinities are refused (logged, the spacing stays); magnitudes beyond
    // kMaxCharacterSpacing are clamped (logged).
    void SetCharacterSpacing(float spacing);

    // The replacement font of the given language (the current one when absent) for the font the
    // control woke with; language 0 returns to the last bitmap font chosen, else the authored font.
    void UpdateFontForLanguage(std::optional<int> languageType = std::nullopt);
    // Selects the bitmap font "Assets/UI/BitMapFont/<str>.fontsettings".
    void SeleCtFont(const std::string& str);
    void OnLoadFont(AssetRequest* request);
    void OnLoadFontCt(AssetRequest* request);
    // The text table was replaced: the language's font, then the key's new translation.
    void OnLocalize();
    virtual void Unload();

    // Per generated line, the number of characters of `txt` on it that are neither white space
    // nor (with rich text on) part of a markup tag; the last line runs to the end of `txt`.
    // Indexes count code points, as the generator's line starts do.
    std::vector<int> GetLinesVertexStartIndexes(const std::string& txt) const;
    // 0, 0.5 or 1 by the anchor's column; an anchor outside the nine logs "Invalid Convertions Here!"
    // and gives 0.
    float GetAlignmentFactor() const;
    // Adds `offset` to the position of vertex `index`; an index at or past the end is ignored.
    static void AddVertexOffset(std::vector<engine::UiVertex>& vertexes, int index, engine::Vector3 offset);

    void Awake() override;
    // Applies a font whose load completed in this frame's routines, so it is drawn in the frame
    // its load completes rather than when the completion dispatcher reaches it a frame later.
    void LateUpdate() override;
    uint32_t WantedCallbacks() const override { return kLateUpdate; }
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;
    void CopyRuntimeFrom(const engine::Component& original) override;

protected:
    void OnPopulateMesh(engine::VertexHelper& vh) override;

private:
    void ApplyCharacterSpacing(engine::VertexHelper& vh) const;
    // Loads `path` as a font into m_pFontAssetRequest and hands it to `complete` (now when done).
    void RequestFont(const std::string& path, bool bitmap);
    void SwitchFont(const std::shared_ptr<engine::TextFont>& font);
    const AssetCallback& FontListener(bool bitmap);
    bool Gone() const;

    float m_characterSpacing = 0;
    AssetCallback m_onLoadFont, m_onLoadFontCt;
    CallbackList::Handle m_localizeHandle;
    bool m_localizeRegistered = false;
    // A font request under way whose completion this control has not applied yet; with the kind.
    bool m_fontPending = false;
    bool m_fontPendingBitmap = false;
};

}  // namespace kelvo
