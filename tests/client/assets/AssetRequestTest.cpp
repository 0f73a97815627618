// The request base: sharing by key, reference counts, listeners and their guarded dispatch.
#include "tests/client/assets/AssetsFixture.h"

#include <stdexcept>

#include "client/assets/LoadAsyncCall.h"
#include "client/assets/LoadCommon.h"
#include "engine/core/Time.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/TextAsset.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

// Runs requests without packs: with runtime mode off, the load delegate hands back an empty text
// asset for whatever path it is given. The base constructor resets the static Assets state first,
// so these settings have to be made here, after it.
class PlainRequests : public AssetsTest {
protected:
    PlainRequests() {
        Assets::runtimeMode = false;
        Assets::loadDelegate = [this](const std::string& path, AssetType) -> std::shared_ptr<engine::Object> {
            ++delegateCalls;
            return std::make_shared<engine::TextAsset>(path, nullptr);
        };
    }
    // Counts real loads, which is how the tests tell a shared or repeated request from a second
    // load.
    int delegateCalls = 0;
};

// The registry key is the lower-cased path alone; neither the asset type nor the async flag is
// part of it. The second call therefore gets the first request back, still a synchronous Template,
// and only adds a reference: 1, then 2.
TEST_F(PlainRequests, SameKeyAcrossLetterCaseSharesOneRequestWithTheFirstType) {
    auto first = Assets::LoadAsset("Assets/UI/Panel.prefab", AssetType::Template, false);
    auto second = Assets::LoadAsset("assets/ui/PANEL.prefab", AssetType::TextAsset, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->name, "assets/ui/panel.prefab");
    EXPECT_EQ(first->assetType, AssetType::Template);
    EXPECT_FALSE(first->isAsync()) << "the stored request is returned whatever mode the new call asked for";
    EXPECT_EQ(delegateCalls, 1);
    EXPECT_EQ(Assets::_assetsKeys, std::vector<std::string>{"assets/ui/panel.prefab"});
    // No manifest is set here, so the path look-up misses on both calls, including the one that
    // ends up sharing the stored request.
    EXPECT_EQ(log.Count("Assets 找不到资源路径 assets/ui/panel.prefab"), 2);
}

// The synchronous LoadAsset has already called the delegate, so both explicit Load calls find the
// request past its initial state and must do nothing.
TEST_F(PlainRequests, LoadTwiceLoadsOnce) {
    auto request = Assets::LoadAsset("a/b.txt", AssetType::TextAsset, false);
    request->Load();
    request->Load();
    EXPECT_EQ(delegateCalls, 1);
    EXPECT_EQ(request->loadState(), LoadState::Loaded);
}

// The delegate is still installed, so a count of 0 proves that runtime mode does not consult it. A
// failed load still returns a request, which is done and carries its error text.
TEST_F(PlainRequests, RuntimeModeOrNoDelegateFailsWithTheFixedText) {
    log.Expect("asset request error: ");
    Assets::runtimeMode = true;
    auto request = Assets::LoadAsset("a/missing.txt", AssetType::TextAsset, false);
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->error(), "AssetRequest asset = nil: a/missing.txt");
    EXPECT_EQ(log.Count("asset request error: a/missing.txt\nAssetRequest asset = nil: a/missing.txt"), 1);
    EXPECT_EQ(delegateCalls, 0);
}

TEST_F(PlainRequests, EmptyPathsAreRefusedWithTheirTexts) {
    log.Expect("invalid path");
    log.Expect("assetBundleName == null");
    Assets::luaStackTrace = [] { return std::string("stack traceback: main.lua:3"); };
    EXPECT_EQ(Assets::LoadAsset("", AssetType::TextAsset, true), nullptr);
    EXPECT_EQ(Assets::LoadExternalAsset("", AssetType::TextAsset), nullptr);
    EXPECT_EQ(Assets::LoadSceneAsync("", false), nullptr);
    EXPECT_EQ(Assets::LoadBundle("", true), nullptr);
    // Only one of the three path errors carries the Lua stack. Count matches part of a message, so
    // the total of 3 on the next line includes this one.
    EXPECT_EQ(log.Count("invalid path stack traceback: main.lua:3"), 1);
    EXPECT_EQ(log.Count("invalid path"), 3);
    EXPECT_EQ(log.Count("assetBundleName == null"), 1);
    EXPECT_TRUE(Assets::_assets.empty());
}

// Traces the count through 0, 1, 0, -1, -2. Two retains bring it back to 0, which is still unused,
// and only the third makes it 1. A surplus release thus cancels a later retain instead of being
// forgotten.
TEST(Reference, CountIsNotClampedAndRequiredObjectsHoldOneEach) {
    TestPlayer player;
    AssetRequest request("x", AssetType::Object);
    request.Retain();
    request.Release();
    request.Release();
    request.Release();
    EXPECT_EQ(request.refCount, -2);
    EXPECT_TRUE(request.IsUnused());
    request.Retain();
    request.Retain();
    EXPECT_TRUE(request.IsUnused()) << "retains must make up the difference first";
    request.Retain();
    EXPECT_FALSE(request.IsUnused());

    // Each required object holds one reference, tied to its lifetime: two owners give 2, and
    // dequiring one gives 1.
    AssetRequest held("y", AssetType::Object);
    auto* owner = engine::SceneObject::Create("owner");
    auto* other = engine::SceneObject::Create("other");
    held.Require(owner);
    held.Require(other);
    EXPECT_EQ(held.refCount, 2);
    held.Dequire(other);
    held.Dequire(other);  // not required any more: no second release
    EXPECT_EQ(held.refCount, 1);
    EXPECT_FALSE(held.IsUnused());
    // The clock is moved just before the owner is destroyed, so that 12.5 can only come from the
    // loss of that reference.
    player.clock().Set(12.5);
    engine::Object::DestroyImmediate(owner);
    EXPECT_TRUE(held.IsUnused()) << "a destroyed owner gives its reference back";
    EXPECT_EQ(held.refCount, 0);
    EXPECT_EQ(held.requiredCount(), 0u);
    EXPECT_FLOAT_EQ(held.lastUseTime, 12.5f) << "stamped when the owner's reference went";
}

// A finished synchronous request calls the listener inside AddListener and keeps nothing. A
// finished asynchronous one leaves it to the next frame's dispatch, then drops it, so the three
// further frames must not call it again.
TEST_F(PlainRequests, ListenerOnFinishedSyncRequestRunsAtOnceOnAsyncAtTheNextStep) {
    auto sync = Assets::LoadAsset("a/sync.txt", AssetType::TextAsset, false);
    int syncCalls = 0;
    sync->AddListener([&](AssetRequest&) { ++syncCalls; });
    EXPECT_EQ(syncCalls, 1);
    EXPECT_EQ(sync->listenerCount(), 0u) << "not stored";

    auto async = Assets::LoadAsset("a/async.txt", AssetType::TextAsset, true);
    ASSERT_TRUE(RunUntilDone(async));
    int asyncCalls = 0;
    async->AddListener([&](AssetRequest& r) {
        EXPECT_EQ(&r, async.get());
        ++asyncCalls;
    });
    EXPECT_EQ(asyncCalls, 0) << "never inside AddListener";
    player.Frame();
    EXPECT_EQ(asyncCalls, 1);
    player.Frames(3);
    EXPECT_EQ(asyncCalls, 1);
}

// RunUntilDone returns on the frame that finishes the load, and the callbacks follow one frame
// later. The handle from AddListener is what identifies the second listener for removal.
TEST_F(PlainRequests, ListenersOfAnAsyncLoadRunInOrderAndRemovedOnesDoNot) {
    auto request = Assets::LoadAsset("a/order.txt", AssetType::TextAsset, true);
    std::vector<int> calls;
    request->AddListener([&](AssetRequest&) { calls.push_back(1); });
    auto removed = request->AddListener([&](AssetRequest&) { calls.push_back(2); });
    request->AddListener([&](AssetRequest&) { calls.push_back(3); });
    request->RemoveListener(removed);
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_TRUE(calls.empty()) << "called by the dispatcher, not by the executor";
    player.Frame();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST_F(PlainRequests, ReleasingTheLastReferenceBeforeDispatchCancelsCallbacks) {
    auto dropped = Assets::LoadAsset("a/dropped.txt", AssetType::TextAsset, true);
    auto kept = Assets::LoadAsset("a/kept.txt", AssetType::TextAsset, true);
    int droppedCalls = 0, keptCalls = 0;
    dropped->AddListener([&](AssetRequest&) { ++droppedCalls; });
    kept->AddListener([&](AssetRequest&) { ++keptCalls; });
    ASSERT_TRUE(RunUntilDone(dropped));
    // Both loads must be finished before the release; otherwise the test would not show one queued
    // request being skipped on the way to the next.
    ASSERT_TRUE(kept->isDone());
    // Both wait for dispatch now; the dropped one goes first and must not hold up the other.
    Assets::UnloadAsset(dropped);
    EXPECT_EQ(dropped->refCount, 0);
    player.Frame();
    EXPECT_EQ(droppedCalls, 0);
    EXPECT_EQ(keptCalls, 1) << "the dispatcher moves on in the same step";
    // A cancelled request has to leave the dispatcher's count as well, not just skip its
    // callbacks.
    EXPECT_EQ(LoadAsyncCall::Instance().callCount, 0);
}

TEST_F(PlainRequests, ThrowingCallbackIsLoggedAndTheNextStillRuns) {
    log.Expect("AsyncCallback error , Asset ");
    for (bool isAsync : {false, true}) {
        SCOPED_TRACE(isAsync ? "async" : "sync");
        std::string path = isAsync ? "a/throw_async.txt" : "a/throw_sync.txt";
        // The synchronous request is built directly because LoadAsset would finish it before a
        // listener could be added, and each listener would then run inside AddListener instead of
        // from the load.
        auto request = isAsync ? Assets::LoadAsset(path, AssetType::TextAsset, true)
                               : std::static_pointer_cast<AssetRequest>(std::make_shared<AssetRequest>(path, AssetType::TextAsset));
        int after = 0;
        request->AddListener([](AssetRequest&) { throw std::runtime_error("listener broke"); });
        request->AddListener([&](AssetRequest&) { ++after; });
        if (isAsync) {
            ASSERT_TRUE(RunUntilDone(request));
            player.Frame();
        } else {
            // Load on a synchronous request runs the stored listeners before it returns, so no
            // frame is needed.
            request->Load();
        }
        EXPECT_EQ(after, 1);
        EXPECT_EQ(log.Count("AsyncCallback error , Asset " + path + "\nlistener broke"), 1);
    }
}

// The request is taken by value so the suspended coroutine keeps it alive. The frame number is
// written through a pointer, which must stay valid until the coroutine resumes.
engine::Routine AwaitRequest(std::shared_ptr<AssetRequest> request, int64_t* resumedAt) {
    co_await request;
    *resumedAt = engine::Time::frameCount();
}

TEST_F(PlainRequests, RoutinesWaitOnARequestUntilItIsDone) {
    auto request = std::make_shared<ScriptedRequest>("awaited", 3);
    request->Retain();
    LoadCommon::QueueAddItem(Assets::QUEUE_ASSET, request, 1);
    int64_t resumedAt = -1;
    assets->StartCoroutine(AwaitRequest(request, &resumedAt));
    player.Frames(3);
    EXPECT_EQ(resumedAt, -1);
    ASSERT_TRUE(RunUntilDone(request));
    player.Frame();
    EXPECT_NE(resumedAt, -1);
    // The request needs three updates, so the waiting routine cannot resume sooner than three
    // frames after Load ran.
    EXPECT_GE(resumedAt, request->loadFrame + 3);
}

}  // namespace
}  // namespace kelvo::test
