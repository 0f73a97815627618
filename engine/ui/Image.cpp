/*
 * Builds the mesh of a sprite or plain colour rectangle. Setters check their input, store it and
 * mark the graphic dirty; at the rebuild PrepareAssets loads a sprite named by path, then
 * OnPopulateMesh takes the rectangle from DrawingRect and the texture coordinates from OuterUv and
 * passes both to Simple, Sliced or Filled. Those three rely on a rectangle of positive size, which
 * OnPopulateMesh checks first. Border and native sizes are converted from sprite pixels to local
 * units by pixelsPerUnit.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/packs/AssetResolver.h"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;
// Radial fills: a rectangle corner within this many degrees of the sweep's start or end is left to
// the rim's end points, which lie on it already; adding it too would make a zero-area triangle.
constexpr float kRimCornerDegrees = 1e-3f;
// A corner closer than this (in rectangle units) to the fill's centre has no direction: skipped.
constexpr float kCornerAtCentre = 1e-4f;

// Texture coordinates of a sprite rectangle (origin bottom-left, as sprites and meshes use).
Rect OuterUv(const Sprite& s) {
    const auto& t = *s.texture();
    float w = float(std::max(1, t.width())), h = float(std::max(1, t.height()));
    Rect r = s.rect();
    // A sprite 32 pixels wide at x 64 of a 256 pixel texture gets x 0.25 and width 0.125.
    return {r.x / w, r.y / h, r.width / w, r.height / h};
}

void Quad(VertexHelper& vh, Vector2 p0, Vector2 p1, Vector2 t0, Vector2 t1, Color c) {
    // Indices are offset by the vertices already present, so the nine slices can share one helper.
    int start = vh.currentVertCount();
    vh.AddVert({p0.x, p0.y, 0}, c, {t0.x, t0.y});
    vh.AddVert({p0.x, p1.y, 0}, c, {t0.x, t1.y});
    vh.AddVert({p1.x, p1.y, 0}, c, {t1.x, t1.y});
    vh.AddVert({p1.x, p0.y, 0}, c, {t1.x, t0.y});
    vh.AddTriangle(start, start + 1, start + 2);
    vh.AddTriangle(start + 2, start + 3, start);
}

// Where a ray from `c` along angle `a` (radians, counter-clockwise from +x) leaves the rectangle.
Vector2 RayToEdge(Vector2 c, float a, Rect r) {
    float dx = std::cos(a), dy = std::sin(a);
    // The cosine of 90 degrees can come out as a tiny negative number. For a ray going straight up
    // from the left edge that would make tx zero and end the ray at its own start.
    if (std::fabs(dx) < 1e-6f) dx = 0;
    if (std::fabs(dy) < 1e-6f) dy = 0;
    float tx = dx > 0 ? (r.x + r.width - c.x) / dx : dx < 0 ? (r.x - c.x) / dx : INFINITY;
    float ty = dy > 0 ? (r.y + r.height - c.y) / dy : dy < 0 ? (r.y - c.y) / dy : INFINITY;
    // The nearer of the two sides ahead is where the ray leaves. From the middle of a 200 by 100
    // rectangle at 45 degrees tx is about 141 and ty about 71, so it leaves through the top, 50
    // right of the middle.
    float t = std::max(0.0f, std::min(tx, ty));
    if (!std::isfinite(t)) t = 0;
    return {c.x + dx * t, c.y + dy * t};
}

}  // namespace

void Image::SetSprite(std::shared_ptr<Sprite> sprite) {
    // The path has to go too: with a null sprite and a path left over, PrepareAssets would load
    // the authored sprite again.
    m_spritePath.clear();
    m_spriteMissing = false;
    m_sprite = std::move(sprite);
    SetVerticesDirty();
}
void Image::SetType(Type t) {
    if (t != Type::Simple && t != Type::Sliced && t != Type::Filled) return;
    m_type = t;
    SetVerticesDirty();
}
void Image::SetFillMethod(FillMethod m) {
    if (int(m) < 0 || int(m) > 4) return;
    m_fillMethod = m;
    SetVerticesDirty();
}
void Image::SetFillAmount(float a) {
    // The clamp below would let NaN through.
    if (std::isnan(a)) return;
    a = std::clamp(a, 0.0f, 1.0f);
    if (a == m_fillAmount) return;
    m_fillAmount = a;
    SetVerticesDirty();
}
void Image::SetFillOrigin(int o) {
    // Filled uses the origin as an index into tables of four, so it must stay within 0..3.
    if (o < 0 || o > 3) return;
    m_fillOrigin = o;
    SetVerticesDirty();
}
void Image::SetFillClockwise(bool on) {
    m_fillClockwise = on;
    SetVerticesDirty();
}
void Image::SetFillCenter(bool on) {
    m_fillCenter = on;
    SetVerticesDirty();
}
void Image::SetPreserveAspect(bool on) {
    m_preserveAspect = on;
    SetVerticesDirty();
}
void Image::SetPixelsPerUnitMultiplier(float m) {
    // The first test also refuses NaN. Zero must not get in because pixelsPerUnit is used as a
    // divisor.
    if (!(m > 0) || !std::isfinite(m)) return;
    m_ppuMultiplier = m;
    SetVerticesDirty();
}

float Image::pixelsPerUnit() const {
    // Without a canvas and a sprite both scales are 100 and the multiplier alone remains. A sprite
    // at 200 on a canvas at 100 gives 2, so 64 sprite pixels cover 32 local units.
    float reference = 100;
    if (Canvas* c = canvas()) reference = c->referencePixelsPerUnit();
    float sprite = m_sprite ? m_sprite->pixelsPerUnit() : 100;
    return sprite / reference * m_ppuMultiplier;
}

UiTexture Image::mainTexture() const {
    UiTexture t;
    if (m_sprite) t.texture = m_sprite->texture();
    return t;
}

const std::shared_ptr<Sprite>& Image::EnsureSprite() {
    PrepareAssets();
    return m_sprite;
}

bool Image::PrepareAssets() {
    // The result is kept rather than returned at once, so a missing material does not stop the
    // sprite from being loaded or reported.
    bool ok = ResolveMaterialPath();
    if (!m_spritePath.empty() && !m_sprite) {
        m_sprite = AssetResolver::Load<Sprite>(m_spritePath);
        m_spriteMissing = !m_sprite;
        if (m_spriteMissing) WarnMissing("sprite", m_spritePath);
    }
    return ok && !m_spriteMissing;
}

void Image::SetNativeSize() {
    UiRect* rt = rectTransform();
    // A sprite still known only by its path does not count here; call EnsureSprite first when the
    // size is needed before the first draw.
    if (!rt || !m_sprite) return;
    float ppu = pixelsPerUnit();
    Rect r = m_sprite->rect();
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta({r.width / ppu, r.height / ppu});
    SetVerticesDirty();
}

Rect Image::DrawingRect() const {
    UiRect* rt = rectTransform();
    Rect r = rt ? rt->rect() : Rect{};
    // Aspect is kept for simple and filled images; a sliced one stretches to the whole rectangle.
    if (!m_preserveAspect || !m_sprite || m_type == Type::Sliced) return r;
    Rect s = m_sprite->rect();
    if (s.width <= 0 || s.height <= 0 || r.width <= 0 || r.height <= 0) return r;
    float spriteRatio = s.width / s.height, rectRatio = r.width / r.height;
    Vector2 pivot = rt->pivot();
    // The side that is too long shrinks and the pivot shares out the spare room. A 200 by 100
    // sprite in a 100 by 100 rectangle becomes 50 high; pivot y 0.5 moves it up by 25, pivot y 0
    // leaves it at the bottom.
    if (spriteRatio > rectRatio) {
        float h = r.width / spriteRatio;
        r.y += (r.height - h) * pivot.y;
        r.height = h;
    } else {
        float w = r.height * spriteRatio;
        r.x += (r.width - w) * pivot.x;
        r.width = w;
    }
    return r;
}

void Image::OnPopulateMesh(VertexHelper& vh) {
    if (!rectTransform()) return;
    Rect r = DrawingRect();
    if (r.width <= 0 || r.height <= 0) return;  // a zero or negative size draws nothing
    Rect uv = m_sprite ? OuterUv(*m_sprite) : Rect{0, 0, 1, 1};
    switch (m_type) {
        case Type::Sliced:
            // Without a border there is nothing to slice and one quad will do. The sprite test
            // comes first because Sliced reads the sprite unchecked.
            if (m_sprite && !(m_sprite->border() == SpriteBorder{})) return Sliced(vh, r, uv);
            return Simple(vh, r, uv);
        case Type::Filled: return Filled(vh, r, uv);
        default: return Simple(vh, r, uv);
    }
}

void Image::Simple(VertexHelper& vh, Rect r, Rect uv) {
    Quad(vh, {r.x, r.y}, {r.x + r.width, r.y + r.height}, {uv.x, uv.y}, {uv.x + uv.width, uv.y + uv.height}, m_color);
}

void Image::Sliced(VertexHelper& vh, Rect r, Rect outer) {
    const SpriteBorder& b = m_sprite->border();
    const auto& tex = *m_sprite->texture();
    float tw = float(std::max(1, tex.width())), th = float(std::max(1, tex.height()));
    // Border in local units; when the rectangle is smaller than both borders together they shrink
    // in proportion, so the corners never overlap.
    float ppu = pixelsPerUnit();
    float l = b.left / ppu, rgt = b.right / ppu, bot = b.bottom / ppu, top = b.top / ppu;
    // Borders of 30 and 30 in a width of 40 are scaled by 2/3 to 20 each, and the middle column
    // closes up.
    if (l + rgt > r.width && l + rgt > 0) {
        float k = r.width / (l + rgt);
        l *= k;
        rgt *= k;
    }
    if (bot + top > r.height && bot + top > 0) {
        float k = r.height / (bot + top);
        bot *= k;
        top *= k;
    }
    float xs[4] = {r.x, r.x + l, r.x + r.width - rgt, r.x + r.width};
    float ys[4] = {r.y, r.y + bot, r.y + r.height - top, r.y + r.height};
    // Texture cuts use the unshrunk border, so a shrunken corner still shows its whole picture,
    // scaled down.
    float us[4] = {outer.x, outer.x + b.left / tw, outer.x + outer.width - b.right / tw, outer.x + outer.width};
    float vs[4] = {outer.y, outer.y + b.bottom / th, outer.y + outer.height - b.top / th, outer.y + outer.height};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            if (x == 1 && y == 1 && !m_fillCenter) continue;
            if (xs[x + 1] - xs[x] <= 0 || ys[y + 1] - ys[y] <= 0) continue;  // empty slice
            Quad(vh, {xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]}, m_color);
        }
}

void Image::Filled(VertexHelper& vh, Rect r, Rect uv) {
    if (m_fillAmount <= 0) return;
    auto toUv = [&](Vector2 p) {
        // Texture coordinates follow the position within the full rectangle, so a partial fill
        // crops the picture instead of squeezing it.
        return Vector2{uv.x + (p.x - r.x) / r.width * uv.width, uv.y + (p.y - r.y) / r.height * uv.height};
    };
    if (m_fillMethod == FillMethod::Horizontal || m_fillMethod == FillMethod::Vertical) {
        Vector2 p0{r.x, r.y}, p1{r.x + r.width, r.y + r.height};
        if (m_fillMethod == FillMethod::Horizontal) {
            float w = r.width * m_fillAmount;
            // Origin 1 holds the right side fixed, and other values grow from the left. A quarter
            // of a width of 200 covers 150 to 200 with origin 1, and 0 to 50 otherwise.
            if (m_fillOrigin == 1) p0.x = p1.x - w; else p1.x = p0.x + w;
        } else {
            float h = r.height * m_fillAmount;
            if (m_fillOrigin == 1) p0.y = p1.y - h; else p1.y = p0.y + h;
        }
        Quad(vh, p0, p1, toUv(p0), toUv(p1), m_color);
        return;
    }
    // Radial: a fan from the centre of the sweep (a corner, an edge's middle, or the middle) through
    // the points where the start and end rays leave the rectangle and every corner swept in between.
    float deg = kPi / 180;
    Vector2 centre{r.x + r.width / 2, r.y + r.height / 2};
    float total = 360, cwStart = 0;
    int o = m_fillOrigin;
    if (m_fillMethod == FillMethod::Radial90) {
        total = 90;
        const Vector2 corners[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
        // Angle at which a clockwise sweep enters the rectangle from each corner. Bottom-left
        // starts at 90 (up) and turns to 0 (right). The order must match the corner table above.
        const float starts[4] = {90, 0, 270, 180};
        centre = corners[o];
        cwStart = starts[o];
    } else if (m_fillMethod == FillMethod::Radial180) {
        total = 180;
        const Vector2 mids[4] = {{centre.x, r.y}, {r.x, centre.y}, {centre.x, r.y + r.height}, {r.x + r.width, centre.y}};
        const float starts[4] = {180, 90, 360, 270};
        centre = mids[o];
        cwStart = starts[o];
    } else {
        const float starts[4] = {270, 180, 90, 0};
        cwStart = starts[o];
    }
    float sign = m_fillClockwise ? -1.0f : 1.0f;
    // A counter-clockwise sweep begins where the clockwise one would end: from the bottom-left
    // corner it runs from 0 up to 90.
    float start = m_fillClockwise ? cwStart : cwStart - total;
    // A full turn ends in the direction it began, so both ways start at the same angle.
    if (!m_fillClockwise && m_fillMethod == FillMethod::Radial360) start = cwStart;
    float sweep = total * m_fillAmount;
    std::vector<std::pair<float, Vector2>> rim;  // (degrees swept, point)
    rim.push_back({0, RayToEdge(centre, start * deg, r)});
    const Vector2 corners[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
    for (auto c : corners) {
        float dx = c.x - centre.x, dy = c.y - centre.y;
        if (std::fabs(dx) < kCornerAtCentre && std::fabs(dy) < kCornerAtCentre) continue;
        float a = std::atan2(dy, dx) / deg;
        // Degrees swept before the corner is reached, in the fill's own direction; 720 keeps the
        // value positive for fmod. On a square filled clockwise from the bottom, start is 270 and
        // the bottom-left corner lies at -135, giving 1125, which wraps to 45.
        float rel = std::fmod(sign * (a - start) + 720.0f, 360.0f);
        // At a quarter of that full turn the sweep is 90, so the bottom-left corner at 45 is kept
        // and the top-left at 135 is left out.
        if (rel > kRimCornerDegrees && rel < sweep - kRimCornerDegrees) rim.push_back({rel, c});
    }
    rim.push_back({sweep, RayToEdge(centre, (start + sign * sweep) * deg, r)});
    // Corners were collected in table order, but the fan joins neighbours, so they must be put in
    // sweep order. Kept corners lie strictly between the two end points, which therefore stay
    // first and last.
    std::stable_sort(rim.begin(), rim.end(), [](auto& a, auto& b) { return a.first < b.first; });
    int c0 = vh.currentVertCount();
    vh.AddVert({centre.x, centre.y, 0}, m_color, toUv(centre));
    for (auto& [rel, p] : rim) vh.AddVert({p.x, p.y, 0}, m_color, toUv(p));
    // One triangle fewer than rim points: the quarter fill above has three points and gets two
    // triangles.
    for (int i = 0; i + 1 < int(rim.size()); ++i) {
        // Wind every triangle the same way as the quads (clockwise seen from the front).
        if (m_fillClockwise) vh.AddTriangle(c0, c0 + 1 + i, c0 + 2 + i);
        else vh.AddTriangle(c0, c0 + 2 + i, c0 + 1 + i);
    }
}

// The full rectangle takes hits, even where a partial fill or a kept aspect leaves it undrawn.
bool Image::RaycastLocal(Vector2 p) const { return Graphic::RaycastLocal(p); }

void Image::ApplyFields(const FieldMap& f) {
    // The base call already marks the graphic dirty, so the members below can be assigned
    // directly.
    Graphic::ApplyFields(f);
    if (f.Has("sprite")) {
        m_spritePath = f.GetString("sprite");
        // Dropping the loaded sprite makes PrepareAssets load the new path, since it loads only
        // while the sprite is null.
        m_sprite.reset();
        m_spriteMissing = false;
    }
    // Out-of-range numbers go to the nearest end, so 7 becomes Filled. The value 2 has no
    // enumerator and falls back to Simple on the next line.
    m_type = Type(std::clamp<int64_t>(f.GetInt("type", int(m_type)), 0, 3));
    if (m_type == Type(2)) m_type = Type::Simple;
    m_fillMethod = FillMethod(std::clamp<int64_t>(f.GetInt("fillMethod", int(m_fillMethod)), 0, 4));
    SetFillAmount(float(f.GetNumber("fillAmount", m_fillAmount)));
    // Unlike the clamped fields above, an origin outside 0..3 is refused and the previous one
    // stays.
    SetFillOrigin(int(f.GetInt("fillOrigin", m_fillOrigin)));
    m_fillClockwise = f.GetBool("fillClockwise", m_fillClockwise);
    m_fillCenter = f.GetBool("fillCenter", m_fillCenter);
    m_preserveAspect = f.GetBool("preserveAspect", m_preserveAspect);
    SetPixelsPerUnitMultiplier(float(f.GetNumber("pixelsPerUnitMultiplier", m_ppuMultiplier)));
}

void Image::WriteFields(FieldMap& f) const {
    Graphic::WriteFields(f);
    if (!m_spritePath.empty()) uifields::Put(f, "sprite", m_spritePath);
    uifields::Put(f, "type", int64_t(m_type));
    uifields::Put(f, "fillMethod", int64_t(m_fillMethod));
    uifields::Put(f, "fillAmount", double(m_fillAmount));
    uifields::Put(f, "fillOrigin", int64_t(m_fillOrigin));
    uifields::Put(f, "fillClockwise", m_fillClockwise);
    uifields::Put(f, "fillCenter", m_fillCenter);
    uifields::Put(f, "preserveAspect", m_preserveAspect);
    uifields::Put(f, "pixelsPerUnitMultiplier", double(m_ppuMultiplier));
}

void Image::CopyRuntimeFrom(const Component& original) {
    Graphic::CopyRuntimeFrom(original);
    // A sprite set from code has no path for WriteFields to store, so the copy takes the pointer
    // and shares the sprite.
    if (auto* o = dynamic_cast<const Image*>(&original); o && o->m_spritePath.empty()) m_sprite = o->m_sprite;
}

}  // namespace engine
