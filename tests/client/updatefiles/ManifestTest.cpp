#include "client/updatefiles/Manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "engine/serial/NrbfReader.h"
#include "engine/serial/NrbfWriter.h"
#include "tests/support/TempDir.h"

using namespace kelvo;

using kelvo::AssetRef;
using kelvo::BundleRef;
using kelvo::DecodeManifest;
using kelvo::EncodeManifest;
using kelvo::Manifest;
using kelvo::NullableString;
using kelvo::UpdateBundleRef;
using kelvo::UpdateTypeManifest;
using kelvo::test::TempDir;

namespace {

std::string Fixture(const std::string& name) { return TempDir::Read(kelvo::test::SourceDir() / "tests/data/nrbf" / name); }

// The values tests/data/nrbf/Generate.cs stored in each reference stream.
Manifest Small() {
    Manifest m;
    m.activeVariants = std::vector<NullableString>{"hd"};
    m.dirs = std::vector<NullableString>{"ui", "maps"};
    m.assets = std::vector<std::optional<AssetRef>>{AssetRef{"button.png", 0, 0}, AssetRef{"font.ttf", 0, 0}, AssetRef{"level1.map", 1, 1}};
    m.bundles = std::vector<std::optional<BundleRef>>{
        BundleRef{"ui.bundle", 0, std::vector<int32_t>{}, 1234, "d41d8cd98f00b204e9800998ecf8427e"},
        BundleRef{"maps.bundle", 1, std::vector<int32_t>{0}, 5000000000LL, "9e107d9d372bb6826bd81d3542a419d6"}};
    return m;
}

Manifest Edge() {
    Manifest m;
    m.activeVariants.reset();
    m.dirs = std::vector<NullableString>{"shared-name", std::nullopt, "x"};
    m.assets = std::vector<std::optional<AssetRef>>{AssetRef{"shared-name", 0, 0}, std::nullopt, AssetRef{"b", 0, 2}};
    m.bundles = std::vector<std::optional<BundleRef>>{BundleRef{"only", 0, std::vector<int32_t>{1, 2, 3}, -1, std::nullopt}};
    return m;
}

Manifest Nulls() {
    Manifest m = Edge();
    m.dirs = std::vector<NullableString>{"a", std::nullopt, std::nullopt, std::nullopt, "b"};
    m.assets = std::vector<std::optional<AssetRef>>(300);
    (*m.assets)[299] = AssetRef{"z", 0, 0};
    return m;
}

// Everything the records can hold: multi-byte text, long strings (multi-byte length prefixes),
// extreme numbers, null and empty arrays, null entries, many objects.
Manifest Varied() {
    Manifest m;
    m.activeVariants = std::vector<NullableString>{};
    m.dirs = std::vector<NullableString>{"界面/按钮", std::string(200, 'd'), std::string(20000, 'e'), std::nullopt, ""};
    m.assets.emplace();
    for (int i = 0; i < 1500; ++i) m.assets->push_back(AssetRef{"asset_" + std::to_string(i) + ".png", i % 7, i % 5});
    m.assets->push_back(std::nullopt);
    m.assets->push_back(AssetRef{std::nullopt, INT32_MIN, INT32_MAX});
    m.bundles = std::vector<std::optional<BundleRef>>{
        BundleRef{"ä.ab", INT32_MAX, std::nullopt, INT64_MIN, ""},
        std::nullopt,
        BundleRef{std::nullopt, -1, std::vector<int32_t>{INT32_MIN, 0, INT32_MAX}, INT64_MAX, "ff"}};
    return m;
}

UpdateTypeManifest UpdateTypes() {
    UpdateTypeManifest m;
    m.bundles = std::vector<std::optional<UpdateBundleRef>>{UpdateBundleRef{"a.ab", 0}, std::nullopt, UpdateBundleRef{"地图.ab", 3}, UpdateBundleRef{std::nullopt, 2}};
    return m;
}

}  // namespace

TEST(Manifest, DecodesTheReferenceStreamsToTheirStoredValues) {
    struct Case {
        const char* file;
        Manifest expected;
    } cases[] = {{"manifest_small.bin", Small()}, {"manifest_edge.bin", Edge()}, {"manifest_nulls.bin", Nulls()}};
    for (const auto& c : cases) {
        auto r = DecodeManifest(Fixture(c.file));
        ASSERT_TRUE(r) << c.file << ": " << r.error;
        EXPECT_TRUE(*r.value == c.expected) << c.file;
    }
    // Null and empty stay apart.
    auto small = DecodeManifest(Fixture("manifest_small.bin"));
    ASSERT_TRUE(small);
    ASSERT_TRUE((*small.value->bundles)[0]->deps.has_value());
    EXPECT_TRUE((*small.value->bundles)[0]->deps->empty());
    EXPECT_FALSE(DecodeManifest(Fixture("manifest_edge.bin")).value->activeVariants.has_value());
}

TEST(Manifest, EncodesTheWayTheReferenceFormatterDoes) {
    EXPECT_EQ(EncodeManifest(Small()), Fixture("manifest_small.bin"));
    EXPECT_EQ(EncodeManifest(Nulls()), Fixture("manifest_nulls.bin"));
    // The records do not keep string identity, so the shared name is written twice; the values survive.
    auto edge = DecodeManifest(EncodeManifest(Edge()));
    ASSERT_TRUE(edge) << edge.error;
    EXPECT_TRUE(*edge.value == Edge());

    auto varied = DecodeManifest(EncodeManifest(Varied()));
    ASSERT_TRUE(varied) << varied.error;
    EXPECT_TRUE(*varied.value == Varied());
    auto types = kelvo::DecodeUpdateTypeManifest(kelvo::EncodeUpdateTypeManifest(UpdateTypes()));
    ASSERT_TRUE(types) << types.error;
    EXPECT_TRUE(*types.value == UpdateTypes());
    // An all-default manifest keeps its four empty arrays.
    auto empty = DecodeManifest(EncodeManifest(Manifest{}));
    ASSERT_TRUE(empty) << empty.error;
    EXPECT_TRUE(*empty.value == Manifest{});
    EXPECT_TRUE(empty.value->assets.has_value());
}

namespace {

// Re-encodes the small reference manifest after `edit` has changed its graph.
template <class F>
std::string EditedSmall(F edit) {
    auto r = engine::NrbfReader::Read(Fixture("manifest_small.bin"));
    EXPECT_TRUE(r) << r.error;
    edit(*r.graph);
    auto w = engine::NrbfWriter::Write(*r.graph);
    EXPECT_TRUE(w) << w.error;
    return w.bytes;
}

engine::NrbfObject& ClassNamed(engine::NrbfGraph& g, const char* name) {
    for (auto& o : g.objects)
        if (g.IsClass(o, name)) return o;
    ADD_FAILURE() << name;
    return g.objects[0];
}

}  // namespace

TEST(Manifest, DecodesWhateverAssemblyOrTypeStyleIsStored) {
    std::string otherAssembly = EditedSmall([](engine::NrbfGraph& g) { g.libraries[0] = "Game.Runtime, Version=3.1.0.0, Culture=neutral, PublicKeyToken=abc"; });
    // Untyped class records: member types left out, primitive members raw.
    std::string untyped = EditedSmall([](engine::NrbfGraph& g) {
        for (auto& c : g.classes) c.typed = false;
    });
    for (const std::string* bytes : {&otherAssembly, &untyped}) {
        auto r = DecodeManifest(*bytes);
        ASSERT_TRUE(r) << r.error;
        EXPECT_TRUE(*r.value == Small());
    }
    // Really untyped: without the record types a reader cannot get past the raw primitives.
    EXPECT_FALSE(engine::NrbfReader::Read(untyped));

    // An enum member arrives as a boxed class with its underlying value.
    engine::NrbfGraph g;
    int32_t lib = g.AddLibrary(std::string(kelvo::kManifestAssemblyName));
    uint32_t enumClass = g.AddClass({"kelvo.UpdateType", lib, {"value__"}, {engine::NrbfMemberType::Primitive(engine::NrbfPrimitiveType::Int32)}});
    uint32_t refClass = g.AddClass({"kelvo.UpdateBundleRef", lib, {"name", "updateType"},
                                    {engine::NrbfMemberType::String(), engine::NrbfMemberType::Class("kelvo.UpdateType", lib)}});
    uint32_t rootClass = g.AddClass({"kelvo.UpdateTypeManifest", lib, {"bundles"}, {engine::NrbfMemberType::Class("kelvo.UpdateBundleRef[]", lib)}});
    g.root = g.AddClassObject(rootClass);
    uint32_t array = g.AddArray(engine::NrbfMemberType::Class("kelvo.UpdateBundleRef", lib), 1);
    uint32_t ref = g.AddClassObject(refClass);
    uint32_t boxed = g.AddClassObject(enumClass);
    g.Values(boxed)[0] = engine::NrbfValue::Int32(2);
    uint32_t later = g.AddString("later.ab");
    g.Values(ref)[0] = engine::NrbfValue::Object(later);
    g.Values(ref)[1] = engine::NrbfValue::Object(boxed);
    g.Values(array)[0] = engine::NrbfValue::Object(ref);
    g.Values(g.root)[0] = engine::NrbfValue::Object(array);
    auto w = engine::NrbfWriter::Write(g);
    ASSERT_TRUE(w) << w.error;
    auto types = kelvo::DecodeUpdateTypeManifest(w.bytes);
    ASSERT_TRUE(types) << types.error;
    EXPECT_TRUE(*types.value == (UpdateTypeManifest{std::vector<std::optional<UpdateBundleRef>>{UpdateBundleRef{"later.ab", 2}}}));
}

TEST(Manifest, RejectsGraphsOfTheWrongShapeNamingTheField) {
    using engine::NrbfGraph;
    using engine::NrbfValue;
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"root of another class", EditedSmall([](NrbfGraph& g) { g.classes[0].name = "kelvo.Other"; }), "root: expected kelvo.Manifest, found kelvo.Other"},
        {"string where an int32 belongs", EditedSmall([](NrbfGraph& g) {
             uint32_t seven = g.AddString("7");
             engine::NrbfObject& asset = ClassNamed(g, "kelvo.AssetRef");
             g.classes[asset.classIndex].memberTypes[1] = engine::NrbfMemberType::String();
             g.Values(asset)[1] = NrbfValue::Object(seven);
         }), "assets[0].bundle: expected an int32"},
        {"int32 where a string belongs", EditedSmall([](NrbfGraph& g) {
             uint32_t dirs = g.Values(g.root)[1].objectIndex();
             g.types[g.objects[dirs].elementType] = engine::NrbfMemberType::Object();
             g.Values(dirs)[1] = NrbfValue::Int32(3);
         }), "dirs[1]: expected a string"},
        {"array entry of another class", EditedSmall([](NrbfGraph& g) { g.classes[ClassNamed(g, "kelvo.BundleRef").classIndex].name = "kelvo.AssetRef2"; }),
         "bundles[0]: expected kelvo.BundleRef"},
        {"string where an array belongs", EditedSmall([](NrbfGraph& g) {
             g.classes[0].memberTypes[0] = engine::NrbfMemberType::String();
             uint32_t hd = g.AddString("hd");
             g.Values(g.root)[0] = NrbfValue::Object(hd);
         }), "activeVariants: expected an array"},
        {"int32 length", EditedSmall([](NrbfGraph& g) {
             uint32_t ci = ClassNamed(g, "kelvo.BundleRef").classIndex;
             g.classes[ci].memberTypes[3] = engine::NrbfMemberType::Primitive(engine::NrbfPrimitiveType::Int32);
             for (auto& o : g.objects)
                 if (o.kind == engine::NrbfObject::Kind::Class && o.classIndex == ci) g.Values(o)[3] = NrbfValue::Int32(1);
         }), "bundles[0].len: expected an int64"},
        {"not a stream", "manifest", "binary object stream: "},
    };
    for (const auto& c : cases) {
        auto r = DecodeManifest(c.bytes);
        EXPECT_FALSE(r) << c.what;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    }
}

TEST(Manifest, SurvivesTruncatedAndCorruptedStreams) {
    std::mt19937 rng(20261222);
    int decoded = 0, rejected = 0;
    for (const char* file : {"manifest_small.bin", "manifest_edge.bin", "manifest_nulls.bin"}) {
        const std::string original = Fixture(file);
        for (size_t n = 0; n < original.size(); ++n) {
            auto r = DecodeManifest(std::string_view(original).substr(0, n));
            ASSERT_FALSE(r) << file << " cut at " << n;
            ASSERT_FALSE(r.error.empty());
        }
        for (int round = 0; round < 3000; ++round) {
            std::string bytes = original;
            int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= static_cast<char>(1 + rng() % 255);
            auto r = DecodeManifest(bytes);
            if (r) ++decoded;
            else {
                ASSERT_FALSE(r.error.empty());
                ++rejected;
            }
        }
    }
    // Flips inside string bytes still decode; flips in structure are caught.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(rejected, 0);
}

namespace {

std::string S(const NullableString& s) { return s ? "\"" + *s + "\"" : "null"; }

void Strings(std::string& out, const char* label, const std::optional<std::vector<NullableString>>& a) {
    if (!a) {
        out += std::string(label) + " null\n";
        return;
    }
    out += std::string(label) + " " + std::to_string(a->size()) + "\n";
    for (const auto& s : *a) out += "  " + S(s) + "\n";
}

// Same text as ReadBack.cs prints.
std::string Describe(const Manifest& m) {
    std::string out;
    Strings(out, "activeVariants", m.activeVariants);
    Strings(out, "dirs", m.dirs);
    if (!m.assets) out += "assets null\n";
    else {
        out += "assets " + std::to_string(m.assets->size()) + "\n";
        for (const auto& a : *m.assets)
            out += a ? "  " + S(a->name) + " " + std::to_string(a->bundle) + " " + std::to_string(a->dir) + "\n" : "  null\n";
    }
    if (!m.bundles) out += "bundles null\n";
    else {
        out += "bundles " + std::to_string(m.bundles->size()) + "\n";
        for (const auto& b : *m.bundles) {
            if (!b) {
                out += "  null\n";
                continue;
            }
            std::string deps = "null";
            if (b->deps) {
                deps = "[";
                for (size_t i = 0; i < b->deps->size(); ++i) deps += (i ? "," : "") + std::to_string((*b->deps)[i]);
                deps += "]";
            }
            out += "  " + S(b->name) + " " + std::to_string(b->id) + " " + deps + " " + std::to_string(b->len) + " " + S(b->hash) + "\n";
        }
    }
    return out;
}

std::string Describe(const UpdateTypeManifest& m) {
    std::string out = m.bundles ? "bundles " + std::to_string(m.bundles->size()) + "\n" : "bundles null\n";
    if (m.bundles)
        for (const auto& b : *m.bundles) out += b ? "  " + S(b->name) + " " + std::to_string(b->updateType) + "\n" : "  null\n";
    return out;
}

}  // namespace

TEST(Manifest, ReferenceFormatterReadsWhatWeEncode) {
    if (std::system("command -v mono >/dev/null 2>&1 && command -v mcs >/dev/null 2>&1") != 0) GTEST_SKIP() << "mono and mcs are not on PATH";
    TempDir dir;
    std::string source = (kelvo::test::SourceDir() / "tests/data/nrbf/ReadBack.cs").string();
    std::string exe = (dir / "Manifest.exe").string();
    ASSERT_EQ(std::system(("mcs -out:" + exe + " " + source + " >" + (dir / "mcs.log").string() + " 2>&1").c_str()), 0)
        << TempDir::Read(dir / "mcs.log");

    auto readBack = [&](const std::string& kind, const std::string& bytes) {
        std::string in = dir.Write("in.bin", bytes);
        std::string out = (dir / "out.txt").string();
        std::filesystem::remove(out);
        int rc = std::system(("mono " + exe + " " + kind + " " + in + " " + out + " 2>" + (dir / "err.txt").string()).c_str());
        EXPECT_EQ(rc, 0) << TempDir::Read(dir / "err.txt");
        return TempDir::Read(out);
    };
    for (const Manifest& m : {Small(), Edge(), Nulls(), Varied(), Manifest{}}) EXPECT_EQ(readBack("manifest", EncodeManifest(m)), Describe(m));
    UpdateTypeManifest types = UpdateTypes();
    EXPECT_EQ(readBack("updatetypes", kelvo::EncodeUpdateTypeManifest(types)), Describe(types));
}
