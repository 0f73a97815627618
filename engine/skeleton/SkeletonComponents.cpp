/*
 * Registers the two skeleton component types and a two-step codec for skeleton entries. The decode
 * step turns bytes into a SkeletonDesc and lists its page textures; the link step receives that
 * description with the textures and builds the SkeletonData.
 */
#include "engine/skeleton/SkeletonComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/packs/AssetCodecs.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletalRenderer.h"
#include "engine/skeleton/SkeletonBinary.h"

namespace engine {

void RegisterSkeletonComponents() {
    if (!ComponentRegistry::Has(SkeletalGraphic::kTypeName)) ComponentRegistry::Register<SkeletalGraphic>();
    if (!ComponentRegistry::Has(SkeletalRenderer::kTypeName)) ComponentRegistry::Register<SkeletalRenderer>();
    AssetCodec codec;
    codec.decode = [](std::string_view bytes, const std::string& name, std::vector<std::string>* textures,
                      std::string* error) -> std::shared_ptr<const void> {
        auto desc = std::make_shared<SkeletonDesc>();
        if (!SkeletonBinary::Decode(bytes, desc.get(), error)) return nullptr;
        if (desc->name.empty()) desc->name = name;
        // Pushed in page order, because SkeletonData::Create pairs textures with pages by
        // position.
        for (const AtlasPageDesc& p : desc->pages) textures->push_back(p.texture);
        return desc;
    };
    codec.link = [](const std::shared_ptr<const void>& description, const std::string&,
                    const std::vector<std::shared_ptr<Texture2D>>& textures, std::string* error) -> std::shared_ptr<Asset> {
        // The cast matches the type that decode created. The description is const and Create takes
        // ownership of its argument, so a copy is made.
        SkeletonDesc desc = *std::static_pointer_cast<const SkeletonDesc>(description);
        return SkeletonData::Create(std::move(desc), textures, error);
    };
    AssetCodecs::Register(AssetType::SkeletonData, std::move(codec));
}

}  // namespace engine
