#pragma once
// The atlas a skeleton draws from: pages (each a picture with the material that draws it) and named
// regions on them. Regions and pages are fixed once loaded; the materials are not: a language
// switch puts copies showing another picture in their place (SetMaterials), and every graphic or
// renderer drawing from the atlas takes the new materials the next time it draws, or at once when
// it is re-initialised. Main thread (the materials); the rest is immutable.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/packs/Material.h"
#include "engine/packs/Texture2D.h"

namespace engine {

class SkeletonAtlas {
public:
    struct Page {
        std::shared_ptr<Texture2D> texture;
        int width = 0, height = 0;
    };
    struct Region {
        int page = 0;
        int width = 0, height = 0;  // pixels
        // Texture coordinates of the region's corners (v up: v0 its bottom edge, v1 its top).
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    };
    // The texture property a page material shows its picture in.
    static constexpr const char* kTextureProperty = "_MainTex";

    SkeletonAtlas(std::vector<Page> pages, std::vector<Region> regions, std::vector<std::shared_ptr<Material>> materials);

    const std::vector<Page>& pages() const { return m_pages; }
    const std::vector<Region>& regions() const { return m_regions; }

    // One material per page, in page order.
    const std::vector<std::shared_ptr<Material>>& materials() const { return m_materials; }
    // Replaces the materials (what a language switch does). An array shorter than the pages, or a
    // null entry, leaves those pages with their own material.
    void SetMaterials(std::vector<std::shared_ptr<Material>> materials);
    // Bumped by every SetMaterials, so drawers can tell that they must look again.
    uint64_t materialsVersion() const { return m_version; }
    // The material that draws `page` now: the replacement when there is one, else the page's own.
    const std::shared_ptr<Material>& MaterialFor(int page) const;
    // The picture that material shows: its texture property, else the page's own picture. A texture
    // named only by path is left to the caller (PageTexturePath).
    std::shared_ptr<Texture> PageTexture(int page) const;
    std::string PageTexturePath(int page) const;

private:
    std::vector<Page> m_pages;
    std::vector<Region> m_regions;
    std::vector<std::shared_ptr<Material>> m_own;
    std::vector<std::shared_ptr<Material>> m_materials;
    uint64_t m_version = 0;
};

}  // namespace engine
