/*
 * Turns an authored JSON list into Flare objects, all or nothing: one bad element rejects the
 * whole list, and the error gives its position. LoadList fetches the text asset and passes it to
 * ParseList, which checks the document's shape and reads each element through ReadFlare. Atlases
 * are loaded only after every element has been accepted, so a rejected list loads none. Callers
 * must look at the error text, because a valid list may also be empty.
 */
#include "client/effects/Flare.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>

#include "engine/core/Log.h"
#include "engine/packs/TextAsset.h"
#include "engine/packs/AssetResolver.h"

namespace kelvo {
namespace {

// Writes n consecutive floats starting at out. A false return may leave the first few already
// written, which does not matter here because ParseList then discards the flare.
bool Numbers(const rapidjson::Value& v, size_t n, float* out) {
    if (!v.IsArray() || v.Size() != n) return false;
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        if (!v[i].IsNumber() || !std::isfinite(v[i].GetDouble())) return false;
        out[i] = static_cast<float>(v[i].GetDouble());
    }
    return true;
}

// Reads one element; false with `error` naming the key that is wrong.
bool ReadFlare(const rapidjson::Value& o, Flare& f, std::string* atlasPath, std::string* error) {
    // The comma operator stores the message first and then yields false as the return value.
    if (!o.IsObject()) return *error = "must be an object", false;
    for (auto m = o.MemberBegin(); m != o.MemberEnd(); ++m) {
        const std::string key = m->name.GetString();
        const rapidjson::Value& v = m->value;
        // Stays true for a key that no branch knows, so unknown keys are ignored. If a key appears
        // twice, the later value wins.
        bool ok = true;
        if (key == "comment" || key == "atlas") {
            ok = v.IsString();
            // The atlas path goes to the caller instead of into the flare, since loading waits
            // until the whole list is valid.
            if (ok) (key == "comment" ? f.Comment : *atlasPath) = v.GetString();
        } else if (key == "active" || key == "rotateWith") {
            ok = v.IsBool();
            if (ok) (key == "active" ? f.IsActive : f.RotateWith) = v.GetBool();
        } else if (key == "index") {
            ok = v.IsInt();
            if (ok) f.Index = v.GetInt();
        } else if (key == "scaleRange") {
            // Numbers fills both components through a pointer to the first, so Vector2 must keep
            // them adjacent as floats. The color branch needs the same of its four channels.
            ok = Numbers(v, 2, &f.ScaleRange.x);
        } else if (key == "color") {
            ok = Numbers(v, 4, &f.Color.r);
        } else if (key == "rotation" || key == "distance" || key == "pixelPerUnit") {
            ok = v.IsNumber() && std::isfinite(v.GetDouble());
            if (ok) {
                const float x = static_cast<float>(v.GetDouble());
                if (key == "rotation") f.Rotation = x;
                else if (key == "distance") f.Distance = x;
                else {
                    f.PixelPerUnit = x;
                    // A value of 50 turns the override on; 0 or a negative number is stored but
                    // leaves it off.
                    f.OverridePixelPerUnit = x > 0;
                }
            }
        }
        if (!ok) return *error = "\"" + key + "\" has the wrong kind of value", false;
    }
    return true;
}

}  // namespace

std::vector<std::shared_ptr<Flare>> Flare::ParseList(std::string_view json, std::string* error) {
    // Iterative parsing: how deeply a hostile entry nests never becomes native stack depth.
    rapidjson::Document doc;
    // Encoding validation makes malformed text a parse error, reported below with its byte offset.
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
    if (doc.HasParseError()) {
        *error = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at byte " +
                 std::to_string(doc.GetErrorOffset());
        return {};
    }
    auto list = doc.IsObject() ? doc.FindMember("flares") : doc.MemberEnd();
    if (!doc.IsObject() || list == doc.MemberEnd() || !list->value.IsArray()) {
        *error = "an object with a \"flares\" list is expected";
        return {};
    }
    std::vector<std::shared_ptr<Flare>> flares;
    std::vector<std::string> atlasPaths;
    for (rapidjson::SizeType i = 0; i < list->value.Size(); ++i) {
        auto flare = std::make_shared<Flare>();
        std::string atlas, why;
        if (!ReadFlare(list->value[i], *flare, &atlas, &why)) {
            *error = "element " + std::to_string(i) + ": " + why;
            return {};
        }
        flares.push_back(std::move(flare));
        atlasPaths.push_back(std::move(atlas));
    }
    // atlasPaths runs parallel to flares, with an empty entry where no atlas was named. A failed
    // load only warns, and the flare stays in the list with a null Atlas.
    for (size_t i = 0; i < flares.size(); ++i) {
        if (atlasPaths[i].empty()) continue;
        std::string why;
        flares[i]->Atlas = FlareAtlas::Load(atlasPaths[i], &why);
        if (!flares[i]->Atlas) engine::Log::Warning("Flare list: element " + std::to_string(i) + ": " + why);
    }
    return flares;
}

std::vector<std::shared_ptr<Flare>> Flare::LoadList(const std::string& path, std::string* error) {
    auto text = engine::AssetResolver::Load<engine::TextAsset>(path);
    if (!text) {
        *error = "the flare list '" + path + "' is in no open pack";
        return {};
    }
    // ParseList reports into a local string so that the path can be put in front of its message.
    // The caller's error is written only on failure and never cleared, so it should be empty on
    // entry.
    std::string why;
    auto flares = ParseList(text->text(), &why);
    if (!why.empty()) *error = "the flare list '" + path + "' is not valid: " + why;
    return flares;
}

}  // namespace kelvo
