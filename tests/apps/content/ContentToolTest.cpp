// kelvo-content as users run it: the built binary on a small source tree, then its inspect commands,
// and the client's readers on what it wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <rapidjson/document.h>
#include <zip.h>

#include "client/update/HashUtility.h"
#include "client/update/Versions.h"
#include "client/util/EnvConfig.h"
#include "client/util/Settings.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/packs/TextAsset.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using kelvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Binary() {
    const char* dir = std::getenv("KELVO_BIN_DIR");
    return (fs::path(dir ? dir : "build/bin") / "kelvo-content").string();
}

Result RunTool(const TempDir& scratch, const std::vector<std::string>& args) {
    std::string command = Quote(Binary());
    for (const std::string& a : args) command += " " + Quote(a);
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    Result r;
    int status = std::system(command.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = TempDir::Read(out);
    r.err = TempDir::Read(err);
    return r;
}

rapidjson::Document Json(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

// The same JSON value (object members in the same order).
void ExpectJson(const std::string& actual, const std::string& expected) {
    rapidjson::Document a = Json(actual), e = Json(expected);
    EXPECT_TRUE(a == e) << "actual:\n" << actual << "\nexpected:\n" << expected;
}

constexpr const char* kLayout = R"({
  "packs": [
    { "name": "ui.qpak", "sources": ["Assets/UI"], "deps": ["shaders.qpak"], "updateType": 1 },
    { "name": "shaders.qpak", "sources": ["Assets/Shaders"], "manifest": "art" },
    { "name": "lang_2/words.qpak", "sources": ["Assets/lang_2"], "lanType": 2, "updateType": 2 },
    { "name": "lua/game.qpak", "sources": ["Lua/Game"], "naming": "module" }
  ],
  "types": { ".bin": "Font" },
  "lead": 42,
  "extra": { "package": 0, "version": 3, "packs": [ { "name": "ui_dl_bg_01.jpg", "sources": ["Extra/ui_dl_bg_01.jpg"] } ] },
  "version": { "dll": 3, "res": 1, "apkFlag": 0, "apk0": 9 },
  "files": [ { "source": "Config/sdkConfig.txt", "name": "sdkConfig.txt" } ],
  "perVersion": "Config/PerVersion"
})";

class ContentBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = new TempDir;
        const TempDir& d = *scratch;
        d.Write("src/Assets/UI/Common/a.txt", "alpha");
        d.Write("src/Assets/UI/Common/sub/b.bytes", "beta");
        d.Write("src/Assets/UI/icon.png", "not decoded at build time");
        d.Write("src/Assets/UI/font.bin", "font bytes");
        d.Write("src/Assets/Shaders/s.txt", "shader");
        d.Write("src/Assets/lang_2/hello.txt", "bonjour");
        d.Write("src/Lua/Game/Game.lua", "return {}");
        d.Write("src/Lua/Game/UI/Main.lua", "return 1");
        d.Write("src/Extra/ui_dl_bg_01.jpg", "jpeg");
        d.Write("src/Config/sdkConfig.txt", "channel=nosdk\n");
        d.Write("src/Config/PerVersion/sdkConfig.txt", "channel=test\n");
        d.Write("src/Config/PerVersion/sub/x.txt", "x");
        d.Write("layout.json", kLayout);
        d.Write("settings.json", R"({"hashedNames": {"salt": "saltsalt"}})");
        build = new Result(RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out",
                                   d.str() + "out", "--packed-store", "--version", "7", "--settings", d.str() + "settings.json"}));
    }
    static void TearDownTestSuite() {
        delete build;
        delete scratch;
    }
    void SetUp() override {
        ASSERT_EQ(build->code, 0) << build->err;
        kelvo::Versions::ResetForTests();
    }
    void TearDown() override {
        kelvo::Versions::ResetForTests();
        EnvConfig::SetInstance(nullptr);
    }
    static std::string Out(const std::string& rel) { return (*scratch / "out" / rel).string(); }
    Result Tool(const std::vector<std::string>& args) { return RunTool(local, args); }

    static TempDir* scratch;
    static Result* build;
    TempDir local;
};

TempDir* ContentBuild::scratch = nullptr;
Result* ContentBuild::build = nullptr;

Settings SaltSettings() {
    Settings s;
    s.hashNameSalt = "saltsalt";
    return s;
}

}  // namespace

TEST(ContentTool, EveryCommandAnswersHelp) {
    TempDir d;
    for (const char* command : {"build", "crc32", "hashname", "dump-manifest", "dump-ver", "dump-version", "list-pack"}) {
        SCOPED_TRACE(command);
        Result r = RunTool(d, {command, "--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.rfind(std::string("kelvo-content ") + command, 0), 0u) << r.out;
    }
    Result top = RunTool(d, {"--help"});
    EXPECT_EQ(top.code, 0);
    EXPECT_NE(top.out.find("dump-manifest"), std::string::npos);
    EXPECT_EQ(RunTool(d, {"frobnicate"}).code, 2);
    EXPECT_EQ(RunTool(d, {"build", "--source", "x"}).code, 2);
}

TEST(ContentTool, Crc32AndHashName) {
    TempDir d;
    const std::string abc = d.Write("abc.txt", "abc"), empty = d.Write("empty", "");
    Result crc = RunTool(d, {"crc32", abc, empty});
    ASSERT_EQ(crc.code, 0) << crc.err;
    ExpectJson(crc.out, "{\"" + abc + "\": \"352441c2\", \"" + empty + "\": \"00000000\"}");
    EXPECT_EQ(RunTool(d, {"crc32", d.str() + "missing"}).code, 1);

    Result names = RunTool(d, {"hashname", "index", "1"});
    ASSERT_EQ(names.code, 0) << names.err;
    ExpectJson(names.out, "{\"index\": \"" + kelvo::HashUtility::GetHashName("index") + "\", \"1\": \"" +
                              kelvo::HashUtility::GetHashName("1") + "\"}");
    // The salt comes from the settings file.
    d.Write("s.json", R"({"hashedNames": {"salt": "saltsalt"}})");
    Result salted = RunTool(d, {"hashname", "index", "--settings", d.str() + "s.json"});
    Settings::Override salt(SaltSettings());
    ExpectJson(salted.out, "{\"index\": \"" + kelvo::HashUtility::GetHashName("index") + "\"}");
    EXPECT_EQ(RunTool(d, {"hashname", "index", "--settings", d.str() + "none.json"}).code, 1);
}

TEST_F(ContentBuild, VersionAndResourceList) {
    Result version = Tool({"dump-version", Out("version")});
    ASSERT_EQ(version.code, 0) << version.err;
    ExpectJson(version.out, R"({"dll": 3, "res": 7, "apkFlag": 0, "apk0": 9})");
    EXPECT_EQ(TempDir::Read(Out("version")), "dll=3\nres=7\napkFlag=0\napk0=9\n");

    Result ver = Tool({"dump-ver", Out("ver")});
    ASSERT_EQ(ver.code, 0) << ver.err;
    rapidjson::Document d = Json(ver.out);
    EXPECT_EQ(d["lead"].GetInt(), 42);
    struct Row {
        const char* name;
        int updateType, lanType;
    };
    const Row rows[] = {{"version", 0, 0},           {"ui.qpak", 1, 0},       {"shaders.qpak", 0, 0},
                        {"lang_2/words.qpak", 2, 2}, {"lua/game.qpak", 0, 0}, {"manifest.qpak", 0, 0},
                        {"artresmanifest.qpak", 0, 0}, {"unresmanifest.qpak", 0, 0}};
    const auto& records = d["records"];
    ASSERT_EQ(records.Size(), std::size(rows)) << ver.out;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(records[i]["name"].GetString(), rows[i].name);
        EXPECT_EQ(records[i]["updateType"].GetInt(), rows[i].updateType);
        EXPECT_EQ(records[i]["lanType"].GetInt(), rows[i].lanType);
        EXPECT_EQ(records[i]["len"].GetInt64(), static_cast<int64_t>(fs::file_size(Out(rows[i].name))));
        Result crc = Tool({"crc32", Out(rows[i].name)});
        EXPECT_EQ(Json(crc.out)[Out(rows[i].name).c_str()].GetString(), std::string(records[i]["hash"].GetString()));
    }

    // The client reads the same list, filtered for a single-language client of language 1.
    auto config = std::make_shared<EnvConfig>();
    config->isSingleLanguage = true;
    config->language = 1;
    EnvConfig::SetInstance(config);
    std::vector<kelvo::VFile> files = kelvo::Versions::LoadVersions(Out("ver"), false);
    EXPECT_EQ(files.size(), std::size(rows) - 1);
    for (const kelvo::VFile& f : files) EXPECT_NE(f.name, "lang_2/words.qpak");

    Result broken = Tool({"dump-ver", Out("version")});
    EXPECT_EQ(broken.code, 1);
    EXPECT_NE(broken.err.find("is not a resource list"), std::string::npos) << broken.err;
}

TEST_F(ContentBuild, ManifestsDumpAndDecodeThroughTheClient) {
    const std::string ui = kelvo::HashUtility::GetCRC32Hash(std::string_view(TempDir::Read(Out("ui.qpak"))));
    const std::string shaders = kelvo::HashUtility::GetCRC32Hash(std::string_view(TempDir::Read(Out("shaders.qpak"))));
    const std::string words = kelvo::HashUtility::GetCRC32Hash(std::string_view(TempDir::Read(Out("lang_2/words.qpak"))));
    const auto len = [](const std::string& rel) { return std::to_string(fs::file_size(Out(rel))); };

    Result main = Tool({"dump-manifest", Out("manifest.qpak")});
    ASSERT_EQ(main.code, 0) << main.err;
    ExpectJson(main.out,
               R"({"activeVariants": [], "dirs": ["Assets/UI/Common", "Assets/UI/Common/sub", "Assets/UI", "Assets/lang_2"],
                   "assets": [{"name": "a.txt", "bundle": 0, "dir": 0}, {"name": "b.bytes", "bundle": 0, "dir": 1},
                              {"name": "font.bin", "bundle": 0, "dir": 2}, {"name": "icon.png", "bundle": 0, "dir": 2},
                              {"name": "hello.txt", "bundle": 2, "dir": 3}],
                   "bundles": [{"name": "ui.qpak", "id": 0, "deps": [1], "len": )" +
                   len("ui.qpak") + R"(, "hash": ")" + ui + R"("},
                               {"name": "shaders.qpak", "id": 1, "deps": [], "len": )" +
                   len("shaders.qpak") + R"(, "hash": ")" + shaders + R"("},
                               {"name": "lang_2/words.qpak", "id": 2, "deps": [], "len": )" +
                   len("lang_2/words.qpak") + R"(, "hash": ")" + words + R"("}]})");

    Result art = Tool({"dump-manifest", Out("artresmanifest.qpak")});
    ASSERT_EQ(art.code, 0) << art.err;
    ExpectJson(art.out, R"({"activeVariants": [], "dirs": ["Assets/Shaders"], "assets": [{"name": "s.txt", "bundle": 0, "dir": 0}],
                            "bundles": [{"name": "shaders.qpak", "id": 0, "deps": [], "len": )" +
                            len("shaders.qpak") + R"(, "hash": ")" + shaders + R"("}]})");
    Result unres = Tool({"dump-manifest", Out("unresmanifest.qpak")});
    ExpectJson(unres.out, R"({"activeVariants": [], "dirs": [], "assets": [], "bundles": []})");

    // The client path: open the pack, load the text asset, decode it.
    auto pack = engine::Pack::LoadFromFile(Out("manifest.qpak"));
    ASSERT_TRUE(pack);
    auto text = pack->LoadAsset<engine::TextAsset>("Assets/Manifest.bytes");
    ASSERT_TRUE(text);
    std::optional<kelvo::Manifest> m = kelvo::Versions::LoadByteToManifest(text.get());
    pack->Unload(true);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->bundles->size(), 3u);
    EXPECT_EQ((*m->bundles)[0]->deps, (std::vector<int32_t>{1}));
    EXPECT_EQ((*m->assets)[4]->name, "hello.txt");

    // Raw bytes work as well as the pack.
    local.Write("raw.bytes", std::string(text->text()));
    Result raw = Tool({"dump-manifest", local.str() + "raw.bytes"});
    EXPECT_EQ(raw.out, main.out);
}

TEST_F(ContentBuild, PackEntriesTypesAndExtraPacks) {
    Result ui = Tool({"list-pack", Out("ui.qpak")});
    ASSERT_EQ(ui.code, 0) << ui.err;
    rapidjson::Document d = Json(ui.out);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : d["entries"].GetArray()) entries.emplace_back(e["name"].GetString(), e["type"].GetString());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"Assets/UI/Common/a.txt", "TextAsset"},
                                                                          {"Assets/UI/Common/sub/b.bytes", "TextAsset"},
                                                                          {"Assets/UI/font.bin", "Font"},
                                                                          {"Assets/UI/icon.png", "Texture2D"}}));
    Result lua = Tool({"list-pack", Out("lua/game.qpak")});
    rapidjson::Document l = Json(lua.out);
    ASSERT_EQ(l["entries"].Size(), 2u) << lua.out;
    EXPECT_STREQ(l["entries"][0]["name"].GetString(), "Game");
    EXPECT_STREQ(l["entries"][1]["name"].GetString(), "UI.Main");

    const std::string extra = Out("extra/0/ui_dl_bg_01.jpg.qpak");
    EXPECT_EQ(TempDir::Read(Out("extra/0/extra_version")), "3\nui_dl_bg_01.jpg " + std::to_string(fs::file_size(extra)) + "\n");
    Result e = Tool({"list-pack", extra});
    EXPECT_STREQ(Json(e.out)["entries"][0]["name"].GetString(), "Extra/ui_dl_bg_01.jpg");
    EXPECT_EQ(TempDir::Read(Out("sdkConfig.txt")), "channel=nosdk\n");

    EXPECT_EQ(Tool({"list-pack", Out("ver")}).code, 1);
}

TEST_F(ContentBuild, PackedStoreServesEveryPackToTheClient) {
    Settings::Override salt(SaltSettings());
    using kelvo::HashUtility;
    for (int n = 1; n <= 19; ++n) EXPECT_TRUE(fs::exists(Out(HashUtility::GetHashName(std::to_string(n))))) << n;

    kelvo::Versions::SetPaths(Out(""), Out(""));
    kelvo::Versions::InitGameRes(Out(""));
    std::vector<std::string> stored;
    for (const auto& [name, container] : kelvo::Versions::gameFile) stored.push_back(name);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"artresmanifest.qpak", "extra/0/ui_dl_bg_01.jpg.qpak", "lang_2/words.qpak",
                                                "lua/game.qpak", "manifest.qpak", "shaders.qpak", "ui.qpak",
                                                "unresmanifest.qpak"}));
    for (const std::string& name : stored) {
        std::optional<std::vector<uint8_t>> bytes = kelvo::Versions::ReadFromFile(name);
        ASSERT_TRUE(bytes) << name;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), TempDir::Read(Out(name))) << name;
    }

    // With the store in use, a pack under the base path opens from the store even without its file.
    auto config = std::make_shared<EnvConfig>();
    config->initGameRes = true;
    EnvConfig::SetInstance(config);
    fs::rename(Out("ui.qpak"), Out("ui.qpak.moved"));
    auto pack = kelvo::Versions::LoadAssetBundleFromFile(Out("ui.qpak"));
    fs::rename(Out("ui.qpak.moved"), Out("ui.qpak"));
    ASSERT_TRUE(pack);
    auto a = pack->LoadAsset<engine::TextAsset>("a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(), "alpha");
    pack->Unload(true);

    // The per-version zip: directory entries before the files inside them.
    int code = 0;
    zip_t* zip = zip_open(Out(HashUtility::GetHashName("need_rename2")).c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(zip, nullptr) << code;
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
    zip_close(zip);
    EXPECT_EQ(names, (std::vector<std::string>{"sdkConfig.txt", "sub/", "sub/x.txt"}));
}

TEST(ContentTool, BadLayoutsAreRefusedWithTheReason) {
    TempDir d;
    d.Write("src/Assets/a.txt", "a");
    struct Case {
        const char* layout;
        const char* reason;
    };
    const Case cases[] = {
        {"[1]", "must be a JSON object"},
        {"{\"packs\": [{\"name\": \"a.qpak\", \"deps\": [\"b.qpak\"]}]}", "depends on unknown \"b.qpak\""},
        {"{\"packs\": [{\"name\": \"../a.qpak\"}]}", "inside the output"},
        {"{\"packs\": [{\"name\": \"a.qpak\", \"sources\": [\"../etc\"]}]}", "inside the source"},
        {"{\"packs\": [{\"name\": \"a.qpak\", \"sources\": [\"Assets/none\"]}]}", "does not exist"},
        {"{\"packs\": [{\"name\": \"a\"}]}", "must end in \".qpak\""},
        {"{\"packs\": [{\"name\": \"manifest.qpak\"}]}", "written by the build itself"},
        {"{\"types\": {\".x\": \"Nope\"}}", "must name a stored asset type"},
        {"{\"version\": {\"res\": \"1\"}}", "layout.version.res: must be a 32-bit integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        d.Write("layout.json", c.layout);
        Result r = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

namespace {

// Shader and material sources are decoded at build time: a fault fails the build naming the file,
// and a good source is stored in the form the client reads.
TEST(ContentTool, ShaderAndMaterialSourcesAreCheckedAtBuildTime) {
    TempDir d;
    d.Write("layout.json", R"({"packs": [{"name": "m.qpak", "sources": ["Assets/M"], "manifest": "none"}]})");
    struct BadSource {
        const char* source;
        const char* reason;
    };
    const BadSource kBroken[] = {
        {R"({"name": "S", "passes": [{"name": "p", "vertex": "void main() {}"}]})", "needs 'source', or both 'vertex' and 'fragment'"},
        {R"({"name": "S", "passes": [{"source": "x", "zTest": "Sometimes"}]})", "unknown value 'Sometimes'"},
        {R"({"source": "x"})", "shader has no name"},
    };
    for (const BadSource& c : kBroken) {
        SCOPED_TRACE(c.source);
        std::filesystem::remove_all(d.path() / "src");
        d.Write("src/Assets/M/bad.shader", c.source);
        Result r = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("Assets/M/bad.shader"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("is not a valid Shader"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    std::filesystem::remove_all(d.path() / "src");
    d.Write("src/Assets/M/bad.mat", R"({"shader": "S", "queue": 77777})");
    Result bad = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("'queue' must be -1"), std::string::npos) << bad.err;

    std::filesystem::remove_all(d.path() / "src");
    d.Write("src/Assets/M/gray.shader", R"({"name": "UI/Gray", "passes": [{"source": "void main() {}", "blend": ["SrcAlpha", "OneMinusSrcAlpha"]}],
                                          "comment": "unknown keys are dropped"})");
    d.Write("src/Assets/M/gray.mat", R"({"shader": "UI/Gray", "keywords": ["CLIP_RECT"]})");
    Result good = RunTool(d, {"build", "--source", d.str() + "src", "--layout", d.str() + "layout.json", "--out", d.str() + "out"});
    ASSERT_EQ(good.code, 0) << good.err;
    kelvo::test::TestPlayer player;
    auto pack = engine::Pack::LoadFromFile(d.str() + "out/m.qpak");
    ASSERT_TRUE(pack);
    auto shader = pack->LoadAsset<engine::Shader>("gray.shader");
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->name(), "UI/Gray");
    ASSERT_EQ(shader->passCount(), 1);
    EXPECT_TRUE(shader->pass(0)->state.blend);
    auto material = pack->LoadAsset<engine::Material>("gray.mat");
    ASSERT_TRUE(material);
    EXPECT_TRUE(material->IsKeywordEnabled("CLIP_RECT"));
    pack->Unload(true);
}

}  // namespace
