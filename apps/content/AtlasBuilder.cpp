/*
 * Packs pictures into as few-sided a set of pages as the greedy search finds, and draws them there
 * with repeated borders. BuildAtlas first decides every placement, page by page, and only then
 * copies pixels. DrawReplacements reuses those placements to make variant pages with the same
 * layout, so it needs the same picture list, in the same order, and the same options.
 * LoadAtlasPicture supplies the RGBA input and EncodePng turns a finished page into a file's
 * bytes.
 */
#include "apps/content/AtlasBuilder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <stb/stb_image_write.h>
#include <stb/stb_rect_pack.h>

#include "engine/packs/Texture2D.h"

namespace content {
namespace {

// An exact power stays as it is: 300 gives 512, 512 gives 512, and anything up to 1 gives 1.
int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Copies the picture to (x, y) of the page and repeats its outermost pixels `e` pixels outwards.
void Blit(AtlasPage& page, const AtlasPicture& pic, int x, int y, int e) {
    // Pixels are rows of four bytes each. Nothing is checked against the page's edges, so the
    // caller must leave `e` free pixels around the picture; BuildAtlas does so through its cell
    // margin.
    auto at = [&](int px, int py) { return page.rgba.data() + (size_t(py) * size_t(page.width) + size_t(px)) * 4; };
    for (int row = -e; row < pic.height + e; ++row) {
        // Clamping is what repeats the border. For a picture 4 wide and `e` 2, columns -2 to 5
        // read source columns 0, 0, 0, 1, 2, 3, 3, 3.
        const int sy = std::clamp(row, 0, pic.height - 1);
        for (int col = -e; col < pic.width + e; ++col) {
            const int sx = std::clamp(col, 0, pic.width - 1);
            std::memcpy(at(x + col, y + row), pic.rgba.data() + (size_t(sy) * size_t(pic.width) + size_t(sx)) * 4, 4);
        }
    }
}

}  // namespace

bool LoadAtlasPicture(const std::filesystem::path& file, std::string name, AtlasPicture* out, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "picture " + file.string() + " cannot be read";
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string why;
    auto texture = engine::Texture2D::Decode(bytes.str(), name, &why);
    if (!texture) {
        *error = "picture " + file.string() + " is not a usable PNG or JPEG picture: " + why;
        return false;
    }
    if (texture->width() < 1 || texture->height() < 1) {
        *error = "picture " + file.string() + " has no pixels";
        return false;
    }
    // `out` is touched only after every check has passed, so a failure leaves it as it was.
    out->name = std::move(name);
    out->file = file.string();
    out->width = texture->width();
    out->height = texture->height();
    out->rgba = *texture->pixels();
    return true;
}

bool BuildAtlas(const std::vector<AtlasPicture>& pictures, const AtlasOptions& o, BuiltAtlas* out, std::string* error) {
    // What a cell needs beyond the picture: extrusion on both sides and one padding. With
    // extrusion 1 and padding 2 this is 4, so a 30 pixel picture takes 34.
    const int margin = 2 * o.extrude + o.padding;
    // The packer works inside the page's padding on its left and top; every cell carries its own
    // padding on its right and bottom.
    const int inner = o.maxPageSize - o.padding;
    std::map<std::string, const AtlasPicture*> byName;
    for (const AtlasPicture& p : pictures) {
        // The buffer must match the stated size exactly, because Blit computes its read positions
        // from width and height alone.
        if (p.width < 1 || p.height < 1 || p.rgba.size() != size_t(p.width) * size_t(p.height) * 4) {
            *error = "picture " + p.file + " has no pixels";
            return false;
        }
        if (auto [it, added] = byName.emplace(p.name, &p); !added) {
            *error = "pictures " + it->second->file + " and " + p.file + " are both named '" + p.name + "'";
            return false;
        }
        // Any picture that passes fits an empty full-size page by itself, which lets every round
        // of the packing loop below place something.
        if (inner < 1 || p.width + margin > inner || p.height + margin > inner) {
            *error = "picture " + p.file + " is " + std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels: with padding " +
                     std::to_string(o.padding) + " and extrusion " + std::to_string(o.extrude) + " it does not fit a page of " +
                     std::to_string(o.maxPageSize) + " pixels";
            return false;
        }
    }
    BuiltAtlas atlas;
    atlas.placements.resize(pictures.size());
    std::vector<int> left(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) left[i] = int(i);
    // stb_rect_pack wants at least as many nodes as the target is wide to pack without rounding
    // widths up. This is sized for the largest page and reused for smaller ones.
    std::vector<stbrp_node> nodes(size_t(std::max(inner, 1)));
    // Packs what it can of `left` into a square page of `side` pixels; the rectangles come back
    // with their places.
    auto pack = [&](int side, std::vector<stbrp_rect>* rects) {
        const int room = side - o.padding;
        stbrp_context ctx;
        stbrp_init_target(&ctx, room, room, nodes.data(), room);
        // Starts from blank rectangles each time, so nothing from a try at a smaller size carries
        // over.
        rects->assign(left.size(), stbrp_rect{});
        for (size_t k = 0; k < left.size(); ++k) {
            const AtlasPicture& p = pictures[size_t(left[k])];
            (*rects)[k].id = left[k];
            (*rects)[k].w = p.width + margin;
            (*rects)[k].h = p.height + margin;
        }
        return stbrp_pack_rects(&ctx, rects->data(), int(rects->size())) != 0;
    };
    while (!left.empty()) {
        // The smallest power-of-two page that takes everything left, else a full page of what fits.
        int64_t area = 0;
        // Summed in 64 bits, as many large cells could overflow an int.
        for (int i : left) area += int64_t(pictures[size_t(i)].width + margin) * (pictures[size_t(i)].height + margin);
        // The total area gives only a lower bound for the side. Three 34 x 34 cells cover 3468
        // pixels, which 62 x 62 (side 64, padding 2) exceeds, yet only one fits there; the loop
        // below then tries 128, where they fit in a row.
        int side = 16;
        while (side < o.maxPageSize && (int64_t(side - o.padding) * (side - o.padding) < area || side - o.padding < margin + 1)) side <<= 1;
        std::vector<stbrp_rect> rects;
        while (true) {
            // The limit need not be a power of two: with a maximum of 1000, doubling 512 gives
            // 1024, which is cut to 1000. At the maximum a partial result is accepted and the rest
            // goes to another page.
            side = std::min(side, o.maxPageSize);
            if (pack(side, &rects) || side == o.maxPageSize) break;
            side <<= 1;
        }
        const int page = int(atlas.pages.size());
        std::vector<int> rest;
        int usedW = 1, usedH = 1;
        bool any = false;
        for (const stbrp_rect& r : rects) {
            if (!r.was_packed) {
                rest.push_back(r.id);
                continue;
            }
            any = true;
            // The placement is the picture's own corner, not the cell's. With padding 2 and
            // extrusion 1, cells at x 0 and 34 put pictures at 3 and 37.
            atlas.placements[size_t(r.id)] = {page, o.padding + r.x + o.extrude, o.padding + r.y + o.extrude};
            usedW = std::max(usedW, o.padding + r.x + r.w);
            usedH = std::max(usedH, o.padding + r.y + r.h);
        }
        if (!any) {
            *error = "the pictures could not be packed";  // every picture fits a page, so this is a fault
            return false;
        }
        AtlasPage p;
        // Each side shrinks to what was used, so a page need not be square: three such cells in a
        // row use 104 x 36 pixels and get a page of 128 x 64.
        p.width = std::min(NextPowerOfTwo(usedW), o.maxPageSize);
        p.height = std::min(NextPowerOfTwo(usedH), o.maxPageSize);
        p.rgba.assign(size_t(p.width) * size_t(p.height) * 4, 0);
        atlas.pages.push_back(std::move(p));
        // Back in picture order, so the next page starts from the same order as the input.
        std::sort(rest.begin(), rest.end());
        left = std::move(rest);
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        const AtlasPlacement& at = atlas.placements[i];
        Blit(atlas.pages[size_t(at.page)], pictures[i], at.x, at.y, o.extrude);
    }
    *out = std::move(atlas);
    return true;
}

// Works on a copy of the pages and hands it over only on success. Each replacement covers its base
// picture together with the extruded border, which is why the sizes must be equal. If two
// replacements share a name, the later one stays visible.
bool DrawReplacements(const BuiltAtlas& atlas, const std::vector<AtlasPicture>& pictures,
                      const std::vector<AtlasPicture>& replacements, const AtlasOptions& o,
                      std::vector<AtlasPage>* pages, std::string* error) {
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < pictures.size(); ++i) byName[pictures[i].name] = i;
    std::vector<AtlasPage> out = atlas.pages;
    for (const AtlasPicture& r : replacements) {
        auto it = byName.find(r.name);
        if (it == byName.end()) {
            *error = "picture " + r.file + " replaces no picture of the atlas (there is no '" + r.name + "')";
            return false;
        }
        const AtlasPicture& base = pictures[it->second];
        if (r.width != base.width || r.height != base.height) {
            *error = "picture " + r.file + " is " + std::to_string(r.width) + " x " + std::to_string(r.height) +
                     " pixels but replaces " + base.file + " of " + std::to_string(base.width) + " x " + std::to_string(base.height);
            return false;
        }
        const AtlasPlacement& at = atlas.placements[it->second];
        Blit(out[size_t(at.page)], r, at.x, at.y, o.extrude);
    }
    *pages = std::move(out);
    return true;
}

std::string EncodePng(const AtlasPage& page) {
    std::string out;
    // stb passes the encoded data to the callback, which appends each piece to `out`. The last
    // argument is the row length in bytes, with no gap between rows.
    stbi_write_png_to_func(
        [](void* to, void* data, int size) { static_cast<std::string*>(to)->append(static_cast<const char*>(data), size_t(size)); },
        &out, page.width, page.height, 4, page.rgba.data(), page.width * 4);
    return out;
}

}  // namespace content
