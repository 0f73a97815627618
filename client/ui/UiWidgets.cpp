/*
 * Registers the widget component types and shaders, and switches texts between their grayed and
 * normal look. Registration also hands GrayTexts to Utility as a function pointer, so graying
 * requested there can reach the text types known here. No earlier state is stored: un-graying
 * works from the components and material it finds and the colour it is given.
 */
#include "client/ui/UiWidgets.h"

#include "client/ui/DynamicTextItem.h"
#include "client/ui/ImageEx.h"
#include "client/ui/InteractionWidgets.h"
#include "client/ui/OutlineEx.h"
#include "client/ui/TextEx.h"
#include "client/ui/WidgetShaders.h"
#include "client/util/Utility.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/ui/Outline.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"

namespace kelvo {

namespace {

// Skipping a type name that is already registered is what lets RegisterUiWidgets run more than
// once.
template <class T>
void Add() {
    if (!engine::ComponentRegistry::Has(T::kTypeName)) engine::ComponentRegistry::Register<T>();
}

// The name the stock default UI material goes by.
constexpr const char* kDefaultUiMaterialName = "Default UI Material";

}  // namespace

void RegisterUiWidgets() {
    engine::RegisterUiComponents();
    Add<ImageEx>();
    Add<TextEx>();
    Add<OutlineEx>();
    Add<DynamicTextItem>();
    RegisterInteractionWidgets();
    RegisterWidgetShaders();
    Utility::grayTexts = &GrayTexts;
}

void GrayTexts(engine::SceneObject* obj, bool isGraying, engine::Color color) {
    if (!obj) return;
    if (isGraying) {
        for (engine::Text* text : obj->GetComponentsInChildren<engine::Text>(false)) {
            engine::SceneObject* o = text->sceneObject();
            if (auto* outline = o->GetComponent<engine::Outline>()) outline->SetEnabled(false);
            if (auto* effect = o->GetComponent<OutlineEx>()) {
                effect->SetEnabled(false);
                // Dropping the material also prepares the way back: un-graying rebuilds the
                // outline only for a text with no material or the stock default one.
                text->SetMaterial(nullptr);
            }
            text->SetColor({0.5f, 0.5f, 0.5f, 1});
        }
        return;
    }
    for (TextEx* text : obj->GetComponentsInChildren<TextEx>(false)) {
        engine::SceneObject* o = text->sceneObject();
        if (auto* outline = o->GetComponent<engine::Outline>()) outline->SetEnabled(true);
        if (auto* effect = o->GetComponent<OutlineEx>()) {
            const auto& material = text->material();
            // A text that carries any other material keeps it, and its outline effect is left as
            // it is; only its colour and stock outline change.
            if (!material || material->name() == kDefaultUiMaterialName) {
                effect->SetEnabled(true);
                std::shared_ptr<engine::Shader> shader = Utility::FindShader("OutlineEx");
                // When the lookup finds no shader, the material is built from the shader's name
                // instead.
                text->SetMaterial(shader ? std::make_shared<engine::Material>("OutlineEx", shader)
                                         : std::make_shared<engine::Material>("OutlineEx", kOutlineShaderName));
                effect->UpdateAlpha();
            }
        }
        text->SetColor(color);
    }
}

}  // namespace kelvo
