#pragma once
// The manifest records (which pack holds which asset, what each pack depends on) and the update-type
// list, with their binary object-graph encoding. Plain data; decode and encode run on any thread.
//
// Nulls: every field that is a reference in the stored graph is an optional, so a decoded manifest
// keeps "null" apart from "empty" (a null array, a null array entry, a null string).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

using NullableString = std::optional<std::string>;

struct AssetRef {
    NullableString name;  // file name of the asset inside its directory
    int32_t bundle = 0;   // index into Manifest::bundles
    int32_t dir = 0;      // index into Manifest::dirs
    bool operator==(const AssetRef&) const = default;
};

struct BundleRef {
    NullableString name;  // pack name
    int32_t id = 0;
    std::optional<std::vector<int32_t>> deps = std::vector<int32_t>{};  // indices into Manifest::bundles
    int64_t len = 0;
    NullableString hash;
    bool operator==(const BundleRef&) const = default;
};

struct Manifest {
    std::optional<std::vector<NullableString>> activeVariants = std::vector<NullableString>{};
    std::optional<std::vector<NullableString>> dirs = std::vector<NullableString>{};
    std::optional<std::vector<std::optional<AssetRef>>> assets = std::vector<std::optional<AssetRef>>{};
    std::optional<std::vector<std::optional<BundleRef>>> bundles = std::vector<std::optional<BundleRef>>{};
    bool operator==(const Manifest&) const = default;
};

struct UpdateBundleRef {
    NullableString name;
    int32_t updateType = 0;  // an UpdateType value
    bool operator==(const UpdateBundleRef&) const = default;
};

struct UpdateTypeManifest {
    std::optional<std::vector<std::optional<UpdateBundleRef>>> bundles = std::vector<std::optional<UpdateBundleRef>>{};
    bool operator==(const UpdateTypeManifest&) const = default;
};

template <class T>
struct DecodeResult {
    std::optional<T> value;
    std::string error;  // set when value is empty
    explicit operator bool() const { return value.has_value(); }
};

// Assembly name our encoder stores for the record classes; decoding ignores whatever name is stored.
inline constexpr std::string_view kManifestAssemblyName = "Manifest, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// Decodes a stored "kelvo.Manifest" graph. Classes are matched by type name alone; members are matched by
// name, members the stream lacks keep their defaults and members we do not know are ignored. A member of
// the wrong kind (a string where an int32 belongs, an array of something else) is an error.
DecodeResult<Manifest> DecodeManifest(std::string_view bytes);
std::string EncodeManifest(const Manifest& manifest);

DecodeResult<UpdateTypeManifest> DecodeUpdateTypeManifest(std::string_view bytes);
std::string EncodeUpdateTypeManifest(const UpdateTypeManifest& manifest);

}  // namespace kelvo
