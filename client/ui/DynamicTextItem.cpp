/*
 * Turns a string into a list cell's length along the scroll direction: the text generator reports
 * the preferred size under the cell text's own settings, then padding is added and a minimum
 * applied. The minimums, padding, direction and text reference are loaded and saved under the same
 * field keys, so a key renamed on one side must be renamed on the other.
 */
#include "client/ui/DynamicTextItem.h"

#include <algorithm>

#include "client/ui/TextEx.h"
#include "engine/ui/UiRect.h"

namespace kelvo {

TextEx* DynamicTextItem::textEx() const { return m_textEx.Get(sceneObject()); }

float DynamicTextItem::CalSize(const std::string& text) {
    const bool vertical = type == CircularScrollView::e_Direction::Vertical;
    TextEx* control = textEx();
    if (!control) return vertical ? minHeight : minWidth;
    // A cell template that never drew (it is inactive) holds only its font's path: without the
    // font every text would measure as empty.
    if (!control->font()) control->ResolveNamedAssets();
    engine::UiRect* rect = control->rectTransform();
    engine::TextGenerationSettings settings = control->GetGenerationSettings(rect ? rect->sizeDelta() : engine::Vector2{});
    // Overrides any scale in the settings, so the measured size is in the same units as the
    // minimum and the padding.
    settings.scaleFactor = 1;
    // Padding counts towards the minimum: with minHeight 40 and addHeight 10, a preferred height
    // of 25 gives 40 and one of 50 gives 60.
    if (vertical) return std::max(minHeight, m_generator.GetPreferredHeight(text, settings) + addHeight);
    return std::max(minWidth, m_generator.GetPreferredWidth(text, settings) + addWidth);
}

void DynamicTextItem::ApplyFields(const engine::FieldMap& fields) {
    // Any number but 0 loads as Vertical. WriteFields stores the enum's own number, so a saved
    // direction survives only while Horizontal is 0.
    type = fields.GetInt("type", int(type)) == 0 ? CircularScrollView::e_Direction::Horizontal
                                                 : CircularScrollView::e_Direction::Vertical;
    minWidth = float(fields.GetNumber("minWidth", minWidth));
    minHeight = float(fields.GetNumber("minHeight", minHeight));
    addWidth = float(fields.GetNumber("addWidth", addWidth));
    addHeight = float(fields.GetNumber("addHeight", addHeight));
    m_textEx.Read(fields, "textEx");
}

void DynamicTextItem::WriteFields(engine::FieldMap& fields) const {
    engine::uifields::Put(fields, "type", int64_t(type));
    engine::uifields::Put(fields, "minWidth", double(minWidth));
    engine::uifields::Put(fields, "minHeight", double(minHeight));
    engine::uifields::Put(fields, "addWidth", double(addWidth));
    engine::uifields::Put(fields, "addHeight", double(addHeight));
    m_textEx.Write(fields, "textEx", sceneObject());
}

}  // namespace kelvo
