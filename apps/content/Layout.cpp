/*
 * Turns the JSON text of a layout into a checked Layout, or into one error sentence. Load reads
 * the file and hands its text to Parse, which goes through the document section by section with a
 * Reader; a shared `ok` flag skips the later sections once one fails, while the Reader keeps the
 * message. Checks that span packs, such as unique names and known dependencies, run last because
 * they need the full pack list. After parsing, TypeOf picks from the pack's table, the layout's
 * table and DefaultTypes, all keyed by lower-case extension.
 */
#include "apps/content/Layout.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "client/updatefiles/SafePath.h"

namespace content {

namespace {

using rapidjson::Value;

std::string Lower(std::string s) {
    // The unsigned char parameter keeps bytes above 127 from reaching std::tolower as negative
    // values, which would be undefined behaviour.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Returns the last extension in lower case with its dot, or an empty string when there is no dot
// or the last one belongs to a folder: "UI/Icon.PNG" gives ".png", "v1.2/readme" gives "".
std::string Extension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

// A relative name that stays inside its root and has no empty pieces.
bool IsCleanRelative(const std::string& name) {
    if (name.empty() || !kelvo::SafePath::IsSafeRelative(name)) return false;
    std::size_t start = 0;
    // The bound is <= so that a trailing slash is seen: for "a/" the second round starts at 2,
    // which is the size, finds an empty piece and rejects the name. With < this loop would let it
    // through.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string piece = name.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        start = end + 1;
    }
    // The split above only knows "/" and would take "a\..\b" for a single piece, so a backslash is
    // refused anywhere in the name.
    return name.find('\\') == std::string::npos;
}

// Typed access to JSON members for Parse. The methods return false once they have recorded an
// error, so calls can be chained with &&; `where` is the JSON path put into the message, such as
// layout.packs[2]. The value passed as `obj` must be a JSON object, since RapidJSON allows member
// lookup on nothing else.
class Reader {
public:
    std::string error;

    // Keeps the first message only, so later failures cannot hide the original cause. Returning
    // false lets a caller record the problem and leave in one statement.
    bool Fail(const std::string& where, const std::string& what) {
        if (error.empty()) error = where + ": " + what;
        return false;
    }

    // An absent optional key succeeds without touching `out`, so callers put the default there
    // first. A present key of the wrong type, null included, fails even when the key is optional.
    bool String(const Value& obj, const char* key, const std::string& where, std::string* out, bool required) {
        auto it = obj.FindMember(key);
        if (it == obj.MemberEnd()) return !required || Fail(where, std::string("\"") + key + "\" is required");
        if (!it->value.IsString()) return Fail(where + "." + key, "must be a string");
        *out = it->value.GetString();
        return true;
    }

    // An absent key leaves the caller's default. Fractions and values beyond 32 bits are refused
    // and not cut: 1.5 and 3000000000 both fail.
    bool Int(const Value& obj, const char* key, const std::string& where, int32_t* out) {
        auto it = obj.FindMember(key);
        if (it == obj.MemberEnd()) return true;
        if (!it->value.IsInt()) return Fail(where + "." + key, "must be a 32-bit integer");
        *out = it->value.GetInt();
        return true;
    }

    // Appends to `out`, and strings before a bad element stay there; Parse drops the whole layout
    // on failure, so the partial list is not used.
    bool Strings(const Value& obj, const char* key, const std::string& where, std::vector<std::string>* out) {
        auto it = obj.FindMember(key);
        if (it == obj.MemberEnd()) return true;
        if (!it->value.IsArray()) return Fail(where + "." + key, "must be an array of strings");
        for (const Value& v : it->value.GetArray()) {
            if (!v.IsString()) return Fail(where + "." + key, "must be an array of strings");
            out->push_back(v.GetString());
        }
        return true;
    }

    bool Types(const Value& obj, const std::string& where, std::map<std::string, engine::AssetType>* out) {
        auto it = obj.FindMember("types");
        if (it == obj.MemberEnd()) return true;
        if (!it->value.IsObject()) return Fail(where + ".types", "must be an object of extension → type name");
        for (auto& m : it->value.GetObject()) {
            // Lowered to match what Extension returns. ".PNG" is stored as ".png", and if both are
            // present the later one wins; "png" and a lone "." are refused.
            std::string ext = Lower(m.name.GetString());
            if (ext.size() < 2 || ext[0] != '.') return Fail(where + ".types", "extension \"" + ext + "\" must start with \".\"");
            // Stays empty for a value that is not a string, so that case shares the error below
            // with unknown names and with Object.
            std::optional<engine::AssetType> type;
            if (m.value.IsString()) type = engine::AssetTypeFromName(m.value.GetString());
            if (!type || *type == engine::AssetType::Object)
                return Fail(where + ".types." + ext, "must name a stored asset type (TextAsset, Texture2D, ...)");
            (*out)[ext] = *type;
        }
        return true;
    }

    // Fills `pack` from one entry of "packs" or "extra.packs". `extra` lifts the rule about the
    // ".qpak" ending and changes the default manifest; the other checks are the same for both
    // kinds.
    bool Pack(const Value& v, const std::string& where, bool extra, PackLayout* pack) {
        if (!v.IsObject()) return Fail(where, "must be an object");
        if (!String(v, "name", where, &pack->name, true)) return false;
        // The size must exceed 5, so a bare ".qpak" is refused and the substr offset cannot wrap
        // below zero on a short name.
        if (!extra && (pack->name.size() <= 5 || pack->name.substr(pack->name.size() - 5) != ".qpak"))
            return Fail(where + ".name", "must end in \".qpak\"");
        if (!IsCleanRelative(pack->name)) return Fail(where + ".name", "must be a relative name inside the output");
        if (!Strings(v, "sources", where, &pack->sources)) return false;
        for (const std::string& s : pack->sources)
            if (!IsCleanRelative(s)) return Fail(where + ".sources", "\"" + s + "\" must be a relative path inside the source");
        std::string naming = "path";
        if (!String(v, "naming", where, &naming, false)) return false;
        if (naming == "path") pack->naming = Naming::Path;
        else if (naming == "module") pack->naming = Naming::Module;
        else return Fail(where + ".naming", "must be \"path\" or \"module\"");
        // The default depends on the naming, so "naming" has to be read first: path naming gives
        // "main", while module naming or an extra pack gives "none". An explicit "manifest" key
        // overrides this for either kind of pack.
        std::string manifest = pack->naming == Naming::Module || extra ? "none" : "main";
        if (!String(v, "manifest", where, &manifest, false)) return false;
        if (manifest == "main") pack->manifest = ManifestKind::Main;
        else if (manifest == "art") pack->manifest = ManifestKind::Art;
        else if (manifest == "unres") pack->manifest = ManifestKind::Unres;
        else if (manifest == "none") pack->manifest = ManifestKind::None;
        else return Fail(where + ".manifest", "must be \"main\", \"art\", \"unres\" or \"none\"");
        if (!Int(v, "updateType", where, &pack->updateType) || !Int(v, "lanType", where, &pack->lanType)) return false;
        if (pack->updateType < 0 || pack->updateType > 99) return Fail(where + ".updateType", "must be 0..99");
        if (pack->lanType < 0) return Fail(where + ".lanType", "must not be negative");
        if (!Strings(v, "deps", where, &pack->deps)) return false;
        return Types(v, where, &pack->types);
    }
};

}  // namespace

// The table is built on first use and then shared, so callers may hold the reference. New keys
// must be lower case with the dot, or TypeOf will not find them.
const std::map<std::string, engine::AssetType>& DefaultTypes() {
    using T = engine::AssetType;
    static const std::map<std::string, engine::AssetType> table = {
        {".png", T::Texture2D},      {".jpg", T::Texture2D},   {".jpeg", T::Texture2D}, {".sprite", T::Sprite},
        {".spriteatlas", T::SpriteAtlas}, {".ogg", T::AudioClip}, {".ttf", T::Font},     {".otf", T::Font},
        {".mat", T::Material},       {".shader", T::Shader},   {".kasto", T::Template},  {".scene", T::Scene},
        {".fontsettings", T::Font},  {".skeleton", T::SkeletonData},
    };
    return table;
}

// If a pack maps ".png" to Sprite, "a.PNG" is a Sprite in that pack and still a Texture2D in a
// pack where neither table overrides it. A path without an extension looks up an empty key, which
// Types never stores, and so ends as TextAsset.
engine::AssetType Layout::TypeOf(const PackLayout& pack, const std::string& relativePath) const {
    const std::string ext = Extension(relativePath);
    if (auto it = pack.types.find(ext); it != pack.types.end()) return it->second;
    if (auto it = types.find(ext); it != types.end()) return it->second;
    if (auto it = DefaultTypes().find(ext); it != DefaultTypes().end()) return it->second;
    return engine::AssetType::TextAsset;
}

std::optional<Layout> Layout::Parse(const std::string& json, std::string* error) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError()) {
        *error = std::string("layout is not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at byte " +
                 std::to_string(doc.GetErrorOffset());
        return std::nullopt;
    }
    if (!doc.IsObject()) {
        *error = "layout must be a JSON object";
        return std::nullopt;
    }
    Layout layout;
    Reader r;
    // The first failing read ends the chain. Missing keys are no error and keep the defaults of
    // Layout.
    bool ok = r.Types(doc, "layout", &layout.types) && r.Strings(doc, "activeVariants", "layout", &layout.activeVariants) &&
              r.Int(doc, "lead", "layout", &layout.lead);

    if (ok) {
        auto packs = doc.FindMember("packs");
        if (packs != doc.MemberEnd()) {
            if (!packs->value.IsArray()) ok = r.Fail("layout.packs", "must be an array");
            // `ok` is tested before Size(), which RapidJSON allows on arrays only. The new element
            // is filled in place, and its address is used only during this call because the next
            // emplace_back may move the elements.
            for (rapidjson::SizeType i = 0; ok && i < packs->value.Size(); ++i)
                ok = r.Pack(packs->value[i], "layout.packs[" + std::to_string(i) + "]", false, &layout.packs.emplace_back());
        }
    }
    if (ok) {
        auto version = doc.FindMember("version");
        if (version != doc.MemberEnd()) {
            if (!version->value.IsObject()) ok = r.Fail("layout.version", "must be an object of key → integer");
            else
                for (auto& m : version->value.GetObject()) {
                    std::string key = m.name.GetString();
                    if (!m.value.IsInt()) {
                        ok = r.Fail("layout.version." + key, "must be a 32-bit integer");
                        break;
                    }
                    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos) {
                        ok = r.Fail("layout.version", "key \"" + key + "\" must be non-empty without \"=\" or line breaks");
                        break;
                    }
                    layout.version.emplace_back(key, m.value.GetInt());
                }
        }
    }
    if (ok) {
        auto files = doc.FindMember("files");
        if (files != doc.MemberEnd()) {
            if (!files->value.IsArray()) ok = r.Fail("layout.files", "must be an array");
            for (rapidjson::SizeType i = 0; ok && i < files->value.Size(); ++i) {
                const Value& f = files->value[i];
                const std::string where = "layout.files[" + std::to_string(i) + "]";
                FileLayout file;
                if (!f.IsObject()) ok = r.Fail(where, "must be an object");
                // `ok` leads each of these steps so that an entry that is not an object is never
                // searched for members.
                ok = ok && r.String(f, "source", where, &file.source, true);
                // The source serves as the default name and must be set before "name" is read:
                // {"source": "cfg/a.txt"} alone gives the name "cfg/a.txt".
                file.name = file.source;
                ok = ok && r.String(f, "name", where, &file.name, false) && r.Int(f, "updateType", where, &file.updateType) &&
                     r.Int(f, "lanType", where, &file.lanType);
                if (ok && f.HasMember("list")) {
                    if (!f["list"].IsBool()) ok = r.Fail(where + ".list", "must be true or false");
                    else file.inResourceList = f["list"].GetBool();
                }
                if (ok && (!IsCleanRelative(file.source) || !IsCleanRelative(file.name)))
                    ok = r.Fail(where, "source and name must be relative paths inside their roots");
                // A failed entry is pushed as well, but the loop then ends and the whole layout is
                // dropped.
                layout.files.push_back(file);
            }
        }
    }
    if (ok) {
        auto extra = doc.FindMember("extra");
        if (extra != doc.MemberEnd()) {
            const Value& e = extra->value;
            if (!e.IsObject()) ok = r.Fail("layout.extra", "must be an object");
            ok = ok && r.Int(e, "package", "layout.extra", &layout.extraPackage) &&
                 r.Int(e, "version", "layout.extra", &layout.extraVersion);
            if (ok && layout.extraPackage < 0) ok = r.Fail("layout.extra.package", "must not be negative");
            if (ok && e.HasMember("packs")) {
                auto packs = e.FindMember("packs");
                if (!packs->value.IsArray()) ok = r.Fail("layout.extra.packs", "must be an array");
                for (rapidjson::SizeType i = 0; ok && i < packs->value.Size(); ++i) {
                    // The reference is good until the next emplace_back, so the check on `p.name`
                    // has to stay inside this round.
                    PackLayout& p = layout.extraPacks.emplace_back();
                    ok = r.Pack(packs->value[i], "layout.extra.packs[" + std::to_string(i) + "]", true, &p);
                    if (ok && p.name.find_first_of(" \r\n") != std::string::npos)
                        ok = r.Fail("layout.extra.packs[" + std::to_string(i) + "].name", "must not hold blanks or line breaks");
                }
            }
        }
    }
    // An absent key leaves the optional empty. An empty string is not the same as absent:
    // IsCleanRelative refuses it and the parse fails.
    if (ok && doc.HasMember("perVersion")) {
        std::string dir;
        ok = r.String(doc, "perVersion", "layout", &dir, true);
        if (ok && !IsCleanRelative(dir)) ok = r.Fail("layout.perVersion", "must be a relative folder inside the source");
        if (ok) layout.perVersion = dir;
    }

    if (ok) {  // names unique, deps known
        std::set<std::string> names;
        // Names are compared in lower case, so "UI.qpak" and "ui.qpak" count as the same pack.
        for (const PackLayout& p : layout.packs)
            if (!names.insert(Lower(p.name)).second) ok = r.Fail("layout.packs", "pack \"" + p.name + "\" is listed twice");
        // Runs after the name set is complete, so a pack may depend on one listed later.
        for (const PackLayout& p : layout.packs)
            for (const std::string& d : p.deps)
                if (ok && !names.count(Lower(d))) ok = r.Fail("layout.packs", "pack \"" + p.name + "\" depends on unknown \"" + d + "\"");
        // These must stay lower case because `names` holds lowered names; that way "Manifest.qpak"
        // is caught too.
        for (const char* reserved : {"manifest.qpak", "artresmanifest.qpak", "unresmanifest.qpak"})
            if (ok && names.count(reserved)) ok = r.Fail("layout.packs", std::string("\"") + reserved + "\" is written by the build itself");
        // Extra packs are compared with each other only, and in exact case, so "A" and "a" are two
        // packs here.
        std::set<std::string> extras;
        for (const PackLayout& p : layout.extraPacks)
            if (ok && !extras.insert(p.name).second) ok = r.Fail("layout.extra.packs", "pack \"" + p.name + "\" is listed twice");
    }
    // Each check that clears `ok` goes through Reader::Fail, so r.error is filled here. A new
    // check must do the same, or the caller gets an empty message.
    if (!ok) {
        *error = r.error;
        return std::nullopt;
    }
    return layout;
}

std::optional<Layout> Layout::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the layout file " + path;
        return std::nullopt;
    }
    std::stringstream ss;
    // An empty file yields an empty string, which Parse then reports as not being JSON.
    ss << in.rdbuf();
    return Parse(ss.str(), error);
}

}  // namespace content
