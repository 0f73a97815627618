#pragma once
// Measures how wide or tall a list cell must be to hold a text, under the settings of the cell's
// extended text: a vertical cell's height (its width fixed), a horizontal cell's width. The dynamic
// recycling list sizes its cells with it. Main thread only.
#include <string>

#include "client/ui/CircularScrollViewDirection.h"
#include "engine/core/Component.h"
#include "engine/text/TextGenerator.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class TextEx;

class DynamicTextItem : public engine::Component {
    KELVO_COMPONENT(DynamicTextItem)
public:
    CircularScrollView::e_Direction type = CircularScrollView::e_Direction::Vertical;
    float minWidth = 0;
    float minHeight = 0;
    float addWidth = 0;
    float addHeight = 0;

    TextEx* textEx() const;
    void SetTextEx(TextEx* text) { m_textEx.Set(text); }

    // Vertical: max(minHeight, preferred height + addHeight); horizontal: max(minWidth, preferred
    // width + addWidth); measured at scale 1 in the text's size delta. Without a text: minHeight
    // (vertical) or minWidth.
    float CalSize(const std::string& text);

    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;
    uint32_t WantedCallbacks() const override { return 0; }

private:
    engine::ObjectField<TextEx> m_textEx;
    engine::TextGenerator m_generator;
};

}  // namespace kelvo
