/*
 * Picks the material and picture for each atlas page, preferring a replacement material over the
 * page's own. The originals stay in m_own, so a page without a replacement still has something to
 * draw with.
 */
#include "engine/skeleton/SkeletonAtlas.h"

namespace engine {

SkeletonAtlas::SkeletonAtlas(std::vector<Page> pages, std::vector<Region> regions, std::vector<std::shared_ptr<Material>> materials)
    : m_pages(std::move(pages)), m_regions(std::move(regions)), m_own(materials), m_materials(std::move(materials)) {}

void SkeletonAtlas::SetMaterials(std::vector<std::shared_ptr<Material>> materials) {
    // Drawers compare versions to notice the change, so m_materials must not be altered without
    // raising m_version.
    m_materials = std::move(materials);
    ++m_version;
}

const std::shared_ptr<Material>& SkeletonAtlas::MaterialFor(int page) const {
    static const std::shared_ptr<Material> kNone;
    if (page < 0 || size_t(page) >= m_pages.size()) return kNone;
    if (size_t(page) < m_materials.size() && m_materials[size_t(page)]) return m_materials[size_t(page)];
    return size_t(page) < m_own.size() ? m_own[size_t(page)] : kNone;
}

std::shared_ptr<Texture> SkeletonAtlas::PageTexture(int page) const {
    if (page < 0 || size_t(page) >= m_pages.size()) return nullptr;
    if (const auto& m = MaterialFor(page)) {
        if (auto t = m->GetTexture(kTextureProperty)) return t;
        // The material names a picture by path only. Null sends the caller to PageTexturePath
        // instead of showing the page's own picture in its place.
        if (m->GetTexturePath(kTextureProperty)) return nullptr;
    }
    return m_pages[size_t(page)].texture;
}

std::string SkeletonAtlas::PageTexturePath(int page) const {
    if (const auto& m = MaterialFor(page))
        if (!m->GetTexture(kTextureProperty))
            if (auto path = m->GetTexturePath(kTextureProperty)) return *path;
    return {};
}

}  // namespace engine
