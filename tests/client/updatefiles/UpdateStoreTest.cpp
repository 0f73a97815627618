// The update's state as instances: two stores over two directories keep their own downloaded and
// deferred lists and files, the facade follows the current store, and a downloaded list lent to a
// worker is not changed from the main thread.
#include "client/updatefiles/UpdateStore.h"

#include <gtest/gtest.h>

#include "client/updatefiles/Versions.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {
namespace {

VFile Record(const std::string& name) {
    VFile record;
    record.name = name;
    record.hash = "0000000a";
    record.len = 10;
    return record;
}

TEST(UpdateStore, TwoStoresKeepTheirOwnListsAndFilesAndTheFacadeFollowsTheCurrentOne) {
    FreshUpdateStore fresh;
    TempDir dir;
    auto a = std::make_shared<UpdateStore>(), b = std::make_shared<UpdateStore>();
    a->SetPaths(dir.str() + "base/", dir.str() + "a/");
    b->SetPaths(dir.str() + "base/", dir.str() + "b/");
    for (auto& [store, name] : {std::pair{a, "x.qpak"}, std::pair{b, "y.qpak"}}) {
        store->deferred().Set(name, Record(name));
        store->downloaded().Load();
        store->AddDownloaded(name, 10, "0000000a");
        EXPECT_TRUE(store->downloaded().CheckAppend(true));
        EXPECT_TRUE(store->deferred().empty()) << "a verified download leaves its store's deferred list";
    }
    EXPECT_EQ(TempDir::Read(dir / "a/downloaded"), "x.qpak,0000000a\n");
    EXPECT_EQ(TempDir::Read(dir / "b/downloaded"), "y.qpak,0000000a\n");
    UpdateStore::Install(a);
    EXPECT_TRUE(Versions::IsDownloaded("x.qpak"));
    EXPECT_FALSE(Versions::IsDownloaded("y.qpak"));
    UpdateStore::Install(b);
    EXPECT_FALSE(Versions::IsDownloaded("x.qpak"));
    EXPECT_EQ(Versions::updatePath(), dir.str() + "b/");
}

// Lent for reading or handed over for changing, the list stays as the worker sees it: the store
// declines to forget an entry meanwhile, and does once it is back.
TEST(UpdateStore, ADownloadedListOutWithAWorkerIsNotChangedByAMissingFile) {
    for (const bool handOver : {false, true}) {
        SCOPED_TRACE(handOver ? "handed over" : "lent");
        FreshUpdateStore store;
        TempDir dir;
        LogCapture log;
        log.Expect("downloaded file missing, fetched again: gone.qpak");
        store->SetPaths(dir.str(), dir.str());
        store->downloaded().ReadText("gone.qpak,0000000a\n");
        const DownloadedList& out = handOver ? store->downloaded().HandOver() : store->downloaded().Lend();
        EXPECT_TRUE(store->downloaded().lent());
        EXPECT_FALSE(store->ForgetMissingDownload(dir.str(), "gone.qpak"));
        EXPECT_TRUE(out.Contains("gone.qpak"));
        if (handOver) store->downloaded().TakeBack();
        else store->downloaded().Unlend();
        EXPECT_FALSE(store->downloaded().lent());
        EXPECT_TRUE(store->ForgetMissingDownload(dir.str(), "gone.qpak"));
        EXPECT_FALSE(store->downloaded().IsDownloaded("gone.qpak"));
        EXPECT_EQ(TempDir::Read(dir / "downloaded"), "");
    }
}

}  // namespace
}  // namespace kelvo::test
