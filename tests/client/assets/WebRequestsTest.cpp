// Assets and packs fetched from URLs (file:// URLs through the engine's web requests).
#include "tests/client/assets/AssetsFixture.h"

#include "client/assets/BundleRequest.h"
#include "client/assets/WebAssetRequest.h"
#include "client/assets/WebBundleRequest.h"
#include "engine/packs/Pack.h"
#include "engine/packs/TextAsset.h"
#include "engine/packs/Texture2D.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

class WebRequests : public AssetsTest {
protected:
    // The relative path is joined on directly, so this relies on dir.str() ending in a separator.
    std::string Url(const std::string& rel) { return "file://" + dir.str() + rel; }
};

// The asset type decides which field receives the download: TextAsset fills text, Object fills
// bytes, and Texture2D is decoded into asset. The fields that do not belong to the type stay
// empty.
TEST_F(WebRequests, UrlAssetKindFollowsTheAssetType) {
    dir.Write("web/note.txt", "plain words");
    // The length is given because the data starts with a zero byte; built from the literal alone,
    // the string would end there and be empty.
    dir.Write("web/blob.bin", std::string("\x00\x01\x02", 3));
    dir.Write("web/pic.png", SmallPng());
    auto text = Assets::LoadAsset(Url("web/note.txt"), AssetType::TextAsset, false);
    auto raw = Assets::LoadAsset(Url("web/blob.bin"), AssetType::Object, true);
    auto picture = Assets::LoadAsset(Url("web/pic.png"), AssetType::Texture2D, true);
    ASSERT_TRUE(std::dynamic_pointer_cast<WebAssetRequest>(text));
    EXPECT_TRUE(text->isAsync()) << "queued even when asked synchronously";
    EXPECT_FALSE(text->isDone());
    EXPECT_EQ(text->progress(), 0.0f);
    ASSERT_TRUE(RunUntilDone(text));
    ASSERT_TRUE(RunUntilDone(raw));
    ASSERT_TRUE(RunUntilDone(picture));
    EXPECT_EQ(text->error(), "");
    EXPECT_EQ(text->text, "plain words");
    EXPECT_EQ(text->asset, nullptr);
    EXPECT_TRUE(text->bytes.empty());
    EXPECT_EQ(raw->bytes, std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(raw->text.empty());
    auto texture = std::dynamic_pointer_cast<engine::Texture2D>(picture->asset);
    ASSERT_TRUE(texture) << picture->error();
    EXPECT_EQ(texture->width(), 2);
    EXPECT_EQ(picture->progress(), 1.0f);
    Assets::UnloadAssetNow(text);
    EXPECT_TRUE(text->text.empty());
    // Releasing the request clears its content but is not a failure, so the error text stays
    // empty.
    EXPECT_EQ(text->error(), "");
}

// An external asset is registered under its path exactly as given, which matters for URLs where
// upper and lower case differ. Asking for it twice returns the same request with two references,
// not a second transfer.
TEST_F(WebRequests, ExternalAssetKeepsItsPathAndAFailedTransferReportsItsText) {
    log.Expect("asset request error: ");
    dir.Write("web/Mixed.TXT", "mixed");
    auto external = Assets::LoadExternalAsset(Url("web/Mixed.TXT"), AssetType::TextAsset);
    EXPECT_EQ(external->name, Url("web/Mixed.TXT")) << "no case folding";
    EXPECT_EQ(Assets::LoadExternalAsset(Url("web/Mixed.TXT"), AssetType::TextAsset), external);
    EXPECT_EQ(external->refCount, 2);
    ASSERT_TRUE(RunUntilDone(external));
    EXPECT_EQ(external->text, "mixed");

    auto missing = Assets::LoadExternalAsset(Url("web/none.txt"), AssetType::TextAsset);
    // A failed transfer still finishes the request, so waiting on it ends and the error text tells
    // the outcome.
    ASSERT_TRUE(RunUntilDone(missing));
    EXPECT_FALSE(missing->error().empty());
    EXPECT_EQ(log.Count("asset request error: " + Url("web/none.txt") + "\n" + missing->error()), 1) << log.Dump();
}

TEST_F(WebRequests, UrlPackOpensFromTheDownloadAndItsFailureFailsTheWaitingRequests) {
    log.Expect("网络问题或文件缺失");
    log.Expect("asset request error: ");
    // A base path that is a URL is what turns pack loading into downloads; the asset calls below
    // look the same as for local packs.
    Assets::basePath = "file://" + dir.str();
    WritePack("remote.qpak", {{"Assets/Remote/r.txt", AssetType::TextAsset, "remote"}});
    SetManifest({{"Assets/Remote/r.txt", "remote.qpak"}, {"Assets/Gone/a.txt", "gone.qpak"}, {"Assets/Gone/b.txt", "gone.qpak"}});
    auto ok = Assets::LoadAsset("Assets/Remote/r.txt", AssetType::TextAsset, true);
    ASSERT_TRUE(RunUntilDone(ok));
    // Packs are registered under the short name from the manifest, while the request's own name is
    // the full URL it is fetched from.
    auto pack = Assets::_bundles["remote.qpak"];
    ASSERT_TRUE(std::dynamic_pointer_cast<WebBundleRequest>(pack));
    EXPECT_EQ(pack->name, Url("remote.qpak"));
    EXPECT_EQ(ok->error(), "");
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(ok->asset);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "remote");

    // Both assets map to the same missing pack, so they share one pack request, and its failure is
    // logged once although two requests depend on it.
    auto a = Assets::LoadAsset("Assets/Gone/a.txt", AssetType::TextAsset, true);
    auto b = Assets::LoadAsset("Assets/Gone/b.txt", AssetType::TextAsset, false);  // a URL pack is always queued
    ASSERT_TRUE(RunUntilDone(a));
    ASSERT_TRUE(RunUntilDone(b));
    std::string transferError = Assets::_bundles["gone.qpak"]->error();
    ASSERT_FALSE(transferError.empty());
    // The asset request that waited takes over the pack's error text unchanged.
    EXPECT_EQ(a->error(), transferError);
    EXPECT_EQ(log.Count(transferError + " 网络问题或文件缺失 " + Url("gone.qpak")), 1) << log.Dump();
    EXPECT_EQ(b->error(), "BundleAssetRequest asset == null: assets/gone/b.txt") << "a sync asset cannot wait for a URL pack";

    // Downloaded but not a pack: no error text on the pack, the asset request fails.
    dir.Write("junk.qpak", "not a pack at all");
    log.Expect(" AB包为空");
    SetManifest({{"Assets/Junk/j.txt", "junk.qpak"}});
    auto junk = Assets::LoadAsset("Assets/Junk/j.txt", AssetType::TextAsset, true);
    ASSERT_TRUE(RunUntilDone(junk));
    // The transfer itself worked, so the pack has no error to pass on. The asset request therefore
    // reports a message of its own, made from its lower-case path.
    EXPECT_EQ(Assets::_bundles["junk.qpak"]->error(), "");
    EXPECT_EQ(junk->error(), "request == null:assets/junk/j.txt");
    EXPECT_EQ(log.Count(Url("junk.qpak") + " AB包为空"), 1);
}

}  // namespace
}  // namespace kelvo::test
