#pragma once
// Object trees as data: templates and scenes are described by TemplateNode trees whose components
// are created through the component factories and given their fields.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class SceneObject;

// One key of an authored curve: at `time` the curve passes through `value`, leaving with slope
// `outTangent` and arriving with slope `inTangent` (value per unit of time). engine/anim evaluates it.
struct CurveKey {
    double time = 0, value = 0, inTangent = 0, outTangent = 0;
    bool operator==(const CurveKey&) const = default;
};

// What a curve does before its first and after its last key.
enum class CurveWrap : uint8_t { Clamp = 0, Loop = 1, PingPong = 2 };

// A curve as a field value: keys in ascending time order (the readers sort and refuse equal
// times), finite numbers only.
struct CurveField {
    std::vector<CurveKey> keys;
    CurveWrap preWrap = CurveWrap::Clamp;
    CurveWrap postWrap = CurveWrap::Clamp;
    bool operator==(const CurveField&) const = default;
};

// A field value: null, bool, integer, number, text, list of numbers, list of texts, or a curve.
// Asset references are texts (asset paths) resolved by the component.
using FieldValue =
    std::variant<std::monostate, bool, int64_t, double, std::string, std::vector<double>, std::vector<std::string>, CurveField>;

struct FieldMap {
    std::map<std::string, FieldValue> values;

    bool Has(const std::string& key) const { return values.count(key) != 0; }
    bool GetBool(const std::string& key, bool fallback) const;
    int64_t GetInt(const std::string& key, int64_t fallback) const;
    double GetNumber(const std::string& key, double fallback) const;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const;
    std::vector<double> GetNumbers(const std::string& key) const;
    std::vector<std::string> GetStrings(const std::string& key) const;
    // Null when the key is absent or holds something other than a curve.
    const CurveField* GetCurve(const std::string& key) const;
};

struct ComponentData {
    std::string type;
    bool enabled = true;
    FieldMap fields;
};

struct TemplateNode {
    std::string name;
    bool active = true;
    int layer = 0;
    std::string tag;
    Vector3 localPosition{};
    Quaternion localRotation{};
    Vector3 localScale = Vector3::one();
    std::vector<ComponentData> components;
    std::vector<TemplateNode> children;
};

// Creates the tree under `parent` (or as a root of the active scene). Components of unknown types
// are skipped with an error log. The new root is activated last, so Awake and OnEnable run once
// the whole tree and its fields exist.
SceneObject* Instantiate(const TemplateNode& node, SceneObject* parent = nullptr);

}  // namespace engine
