// The resource comparison and download of the hot update: the server's resource list against the
// downloaded list and the package's base list, the extra packs, the confirmation and the completion
// that finalises the writable directory.
//
// Sections, in file order:
//   list reading off the main thread   ParseLists, AdoptLists, LoadBaseVersions
//   the server's list                  RequestVersions
//   the comparison                     PrepareDownloads and its stages below
//   confirmation and completion        ConfirmDownload, OnComplete
//   the deferred list at entry         CheckFileList, DropSupersededDownloads
//
// Call flow of the comparison (PrepareDownloads, one routine, each stage awaited in turn):
//   ReadComparisonLists   base list and downloaded list parsed on a worker, adopted here
//   StartLookups          every record looked up on a worker, the downloaded list handed over to
//                         it (stale names taken out there)
//   QueueExtraPacks       meanwhile: the extra list fetched, changed extra packs queued
//   (wait for the look-ups)
//   QueueComparedRecords  per record UpdateComparison::Decide: queued, deferred or left,
//                         1000 records a frame
//   RewriteDownloadedList the downloaded list rewritten whole on a worker
#include <exception>
#include <map>
#include <optional>
#include <unordered_map>

#include "client/i18n/Localization.h"
#include "client/updatefiles/ExtraList.h"
#include "client/updatefiles/SafePath.h"
#include "client/download/IUpdateMessageBox.h"
#include "client/updatefiles/UpdateFiles.h"
#include "client/update/UpdateComparison.h"
#include "client/update/VersionManager.h"
#include "client/util/Utility.h"
#include "client/util/EnvConfig.h"
#include "client/util/FileTools.h"
#include "client/util/Settings.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/KillPoint.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/patch/PatchCall.h"

using kelvo::Versions;
using kelvo::VFile;
namespace files = kelvo::updatefiles;

namespace kelvo {

namespace {

engine::PatchPoint kRequestVersions{"VersionManager.RequestVersions"};
engine::PatchPoint kPrepareDownloads{"VersionManager.PrepareDownloads"};
engine::PatchPoint kOnComplete{"VersionManager.OnComplete"};
engine::PatchPoint kCheckFileList{"VersionManager.CheckFileList"};

constexpr size_t kRecordsPerFrame = 1000;

int PackageNumber() {
    const EnvConfig* config = EnvConfig::Instance();
    return config ? config->package : 0;
}

// Reads a resource list; a list that does not parse is logged and read as empty.
std::vector<VFile> LoadList(const std::string& path, std::string* error = nullptr) {
    try {
        return Versions::LoadVersions(path);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("resource list unreadable: ") + path + " , " + e.what());
        if (error) *error = e.what();
        return {};
    }
}

// The base list from its file (empty when there is none). A file that cannot be read or parsed
// gives an empty list and the reason in `error`.
kelvo::BaseList ReadBaseList(const std::string& path, std::string* error) {
    try {
        engine::Result<std::optional<std::string>> bytes = files::ReadWhole(path);
        if (!bytes) *error = bytes.reason();
        else if (*bytes) return kelvo::BaseList::Parse(std::move(**bytes));
    } catch (const std::exception& e) {
        *error = e.what();
    }
    return {};
}

}  // namespace

struct VersionManager::ParsedLists {
    std::string basePath, downloadedPath;
    bool wantBase = false, wantDownloaded = false;
    std::optional<kelvo::BaseList> base;
    std::optional<kelvo::DownloadedList> downloaded;
    std::string baseError;
    bool done = false;
};

struct VersionManager::ParsedServerList {
    std::string path, error;
    std::vector<VFile> records;
    bool done = false;
};

struct VersionManager::SavedList {
    std::string path, error;
    bool ok = false;
    bool done = false;
};

// The comparison's look-ups of every record of the server's list, in list order, on a worker to
// which the downloaded list is handed over: a name listed with another hash is stale and taken
// out of the list at once (the file on disk is stale), so a later record of the same name counts
// as not downloaded. Whether
// the file of a current entry is still on disk is asked when the asset manager opens it
// (Versions::ForgetMissingDownload): a stat per entry here would cost three times the comparison.
struct VersionManager::Lookups {
    std::vector<VFile> versions;
    kelvo::BaseList base;
    std::vector<uint8_t> found;  // per record of `versions`: UpdateComparison::Found flags
    bool done = false;

    void Run(kelvo::DownloadedList& downloadedList) {
        using kelvo::UpdateComparison;
        found.assign(versions.size(), 0);
        for (size_t index = 1; index < versions.size(); ++index) {
            const VFile& record = versions[index];
            uint8_t flags = 0;
            if (std::optional<std::string_view> downloaded = downloadedList.Find(record.name)) {
                if (*downloaded == record.hash) {
                    found[index] = UpdateComparison::kInPlace;  // nothing else to know
                    continue;
                }
                downloadedList.Erase(record.name);
                flags = UpdateComparison::kStale;
            }
            if (base.Ships(record.name, record.hash)) flags |= UpdateComparison::kBaseSameHash;
            found[index] = flags;
        }
    }
};

void VersionManager::ParseLists(ParsedLists& lists) {
    if (lists.wantBase) lists.base = ReadBaseList(lists.basePath, &lists.baseError);
    if (lists.wantDownloaded) {
        // A missing or unreadable file is left to the main thread's own reading (which creates it
        // or logs why).
        if (engine::Result<std::optional<std::string>> text = files::ReadWhole(lists.downloadedPath); text && *text) {
            try {
                lists.downloaded = kelvo::DownloadedList::Parse(std::move(**text));
            } catch (const std::exception&) {
                lists.downloaded.reset();
            }
        }
    }
}

void VersionManager::AdoptLists(ParsedLists& lists) {
    if (lists.wantBase && !m_baseLoaded) {
        if (!lists.baseError.empty())
            engine::Log::Error("resource list unreadable: " + lists.basePath + " , " + lists.baseError);
        if (lists.base) _baseVersionsDic = std::move(*lists.base);
        m_baseLoaded = true;
    }
    if (lists.downloaded) Versions::store().downloaded().Adopt(std::move(*lists.downloaded));
}

void VersionManager::LoadBaseVersions() {
    if (m_baseLoaded) return;
    m_baseLoaded = true;
    const std::string path = fileNamePathInUpdatePath + Versions::BaseSuffix;
    std::string error;
    _baseVersionsDic = ReadBaseList(path, &error);
    if (!error.empty()) engine::Log::Error("resource list unreadable: " + path + " , " + error);
}

engine::Routine VersionManager::RequestVersions() {
    if (auto* r = kRequestVersions.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) co_return;
    OnMessage(Localization::Get("912"));
    OnProgress(0.3f);
    const std::string url = GetDownloadURL(Versions::ResListFile);
    auto error = std::make_shared<std::string>();
    const Settings::Update limits = Settings::Current()->update;
    co_await Fetch(url, tempFileNamePathInUpdatePath, error,
                   kelvo::BodyBound::ResourceList(limits.maxListRecords, limits.maxListRecordBytes));
    OnProgress(0.4f);
    if (error->empty()) {
        // Parsed (and its directories made) on a worker: a list of many thousand records would
        // otherwise stall a frame. A list that does not parse is refused like one that did not
        // arrive: the player may retry.
        auto parsed = std::make_shared<ParsedServerList>();
        parsed->path = tempFileNamePathInUpdatePath;
        engine::Async::Run(
            [parsed] {
                try {
                    parsed->records = Versions::LoadVersions(parsed->path);
                } catch (const std::exception& e) {
                    parsed->error = e.what();
                    if (parsed->error.empty()) parsed->error = "unreadable";
                }
            },
            [parsed] { parsed->done = true; });
        auto ready = [parsed] { return parsed->done; };
        co_await engine::WaitUntil{ready};
        *error = parsed->error;
        if (error->empty()) {
            _versions = std::move(parsed->records);
        } else {
            engine::Log::Error("resource list unreadable: " + tempFileNamePathInUpdatePath + " , " + *error);
            _versions.clear();
            files::Delete(tempFileNamePathInUpdatePath);
        }
    } else {
        engine::Log::Error(*error + ": " + url);
    }
    if (!error->empty()) {
        auto answered = std::make_shared<bool>(false);
        engine::Ref<VersionManager> self(this);
        ShowBox({Localization::Get("903"), Localization::Format("913", {*error}), Localization::Get("907"),
                 Localization::Get("905")},
                [self] { if (self) self->StartUpdate(); },
                [self] { if (self) self->Quit(); }, answered);
        auto waiting = [answered] { return *answered; };
        co_await engine::WaitUntil{waiting};
        co_return;
    }
    if (_versions.empty()) {
        OnComplete();
        co_return;
    }
    OnProgress(0.5f);
    OnMessage(Localization::Get("901"));
    co_await engine::NextFrame{};
    m_listRefusal.clear();
    co_await PrepareDownloads();
    if (!m_listRefusal.empty()) {
        // Refused whole: nothing of it is queued, and the player may retry.
        engine::Log::Error("resource list unreadable: " + tempFileNamePathInUpdatePath + " , " + m_listRefusal);
        if (kelvo::Downloader* scheduler = _downloader.get()) scheduler->Clear();
        files::Delete(tempFileNamePathInUpdatePath);
        auto answered = std::make_shared<bool>(false);
        engine::Ref<VersionManager> self(this);
        ShowBox({Localization::Get("903"), Localization::Format("913", {m_listRefusal}), Localization::Get("907"),
                 Localization::Get("905")},
                [self] { if (self) self->StartUpdate(); },
                [self] { if (self) self->Quit(); }, answered);
        auto waiting = [answered] { return *answered; };
        co_await engine::WaitUntil{waiting};
        co_return;
    }
    OnProgress(1.0f);
    co_await engine::NextFrame{};
    SetStep(Step::Prepared);
}

engine::Routine VersionManager::PrepareDownloads() {
    if (auto* r = kPrepareDownloads.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) co_return;
    std::shared_ptr<kelvo::UpdateStore> store = kelvo::UpdateStore::CurrentShared();
    co_await ReadComparisonLists(store);
    const std::string cdn = GetDownloadURL("");
    std::shared_ptr<Lookups> lookups = StartLookups(store);
    co_await QueueExtraPacks();
    auto looked = [lookups] { return lookups->done; };
    co_await engine::WaitUntil{looked};
    m_listWorker.reset();
    co_await QueueComparedRecords(*lookups, *store, cdn);
    co_await RewriteDownloadedList(store);
    isCheckResVersion = true;
}

// The base list and the downloaded list hold a record per pack; they are read and parsed on a
// worker so that no frame of the window stalls on them, and adopted here on the main thread.
// Nothing else writes either while the comparison runs (no download is in flight).
engine::Routine VersionManager::ReadComparisonLists(std::shared_ptr<kelvo::UpdateStore> store) {
    if (!m_baseLoaded || !store->downloaded().loaded()) {
        auto lists = std::make_shared<ParsedLists>();
        lists->basePath = fileNamePathInUpdatePath + Versions::BaseSuffix;
        lists->downloadedPath = _updatePath + Versions::DownloadedFile;
        lists->wantBase = !m_baseLoaded;
        lists->wantDownloaded = !store->downloaded().loaded();
        engine::Async::Run([lists] { ParseLists(*lists); }, [lists] { lists->done = true; });
        auto parsed = [lists] { return lists->done; };
        co_await engine::WaitUntil{parsed};
        AdoptLists(*lists);
    }
    LoadBaseVersions();
    Versions::GetDownloadedList();
}

// The look-ups of every record, in one pass on a worker while the extra list is fetched: done in
// one go the maps stay in the cache, where a thousand look-ups a frame would each wait on memory.
// The downloaded list is handed over to the worker until it is done: nothing on the main thread
// reads or changes it meanwhile (no download is in flight before the confirmation, the game has
// not started, and a new check waits for the worker, through m_listWorker). The worker holds the server's list and the base
// list meanwhile (this object may go) and gives them back on the main thread.
std::shared_ptr<VersionManager::Lookups> VersionManager::StartLookups(const std::shared_ptr<kelvo::UpdateStore>& store) {
    auto lookups = std::make_shared<Lookups>();
    lookups->versions = std::move(_versions);
    lookups->base = std::move(_baseVersionsDic);
    engine::Ref<VersionManager> self(this);
    kelvo::DownloadedList* handed = &store->downloaded().HandOver();
    engine::Async::Run([lookups, handed] { lookups->Run(*handed); },
                       [lookups, self, store] {
                           store->downloaded().TakeBack();
                           lookups->done = true;
                           if (VersionManager* manager = self.get()) {
                               manager->_versions = std::move(lookups->versions);
                               manager->_baseVersionsDic = std::move(lookups->base);
                           }
                       });
    m_listWorker = std::shared_ptr<const bool>(lookups, &lookups->done);
    return lookups;
}

// Extra packs: fetched again only when the listed size changed.
engine::Routine VersionManager::QueueExtraPacks() {
    auto error = std::make_shared<std::string>();
    co_await Fetch(GetDownloadURL(extraPath), extmpPath, error);
    kelvo::Downloader* scheduler = _downloader.get();
    if (!error->empty()) {
        files::Delete(extmpPath);
        co_return;
    }
    if (!scheduler) co_return;
    const std::string localPath = _updatePath + extraPath;
    kelvo::ExtraList server = kelvo::ExtraList::Load(extmpPath);
    if (!server.error.empty()) {
        // Refused whole, like a list that did not arrive: no extra packs this time, and the
        // local list stays as it is.
        engine::Log::Error("extra list refused: " + extmpPath + " , " + server.error);
        files::Delete(extmpPath);
    } else if (!files::Exists(localPath) || kelvo::ExtraList::ReadVersion(localPath) < server.version) {
        std::unordered_map<std::string, int64_t> local;
        for (const auto& entry : kelvo::ExtraList::Load(localPath).entries) local[entry.name] = entry.size;
        const int package = PackageNumber();
        for (const auto& entry : server.entries) {
            auto it = local.find(entry.name);
            if (it != local.end() && it->second == entry.size) continue;
            const std::string fileName = kelvo::ExtraList::PackFileName(package, entry.name);
            if (std::optional<std::string> savePath = kelvo::SafePath::Join(_updatePath, fileName))
                scheduler->AddExtraDownload(GetDownloadURL(fileName), fileName, *savePath, entry.size);
        }
    }
}

// What the look-ups found, acted on record by record (kRecordsPerFrame a frame): each record is
// queued on the main scheduler, deferred or left alone as UpdateComparison decides. A record whose path cannot be joined or whose length
// would overflow the queued total refuses the list (m_listRefusal) and ends the queueing.
engine::Routine VersionManager::QueueComparedRecords(const Lookups& lookups, kelvo::UpdateStore& store, std::string cdn) {
    kelvo::Downloader* scheduler = _downloader.get();
    const bool lackToLater = store.isLackBuiltInToLaterUpdate;
    kelvo::DeferredList& deferred = store.deferred();
    const size_t count = _versions.size();
    int64_t queuedBytes = scheduler ? scheduler->size : 0;
    for (size_t index = 1; index < count; ++index) {
        engine::KillPoint("update.compare");
        const uint8_t found = lookups.found[index];
        // Downloaded with this hash: nothing to do, and the record is not even read.
        if (!(found & kelvo::UpdateComparison::kInPlace)) {
            const VFile& record = _versions[index];
            const kelvo::UpdateComparison::Action action =
                kelvo::UpdateComparison::Decide(found, record.updateType, lackToLater);
            if (action == kelvo::UpdateComparison::Action::Defer) deferred.Set(record.name, record);
            if (action == kelvo::UpdateComparison::Action::Download && scheduler) {
                // Names and lengths were checked when the list was parsed; the join checks again
                // (a path is never built from list text without it), and the total is kept from
                // overflowing: such a list is refused like a corrupt one.
                std::optional<std::string> savePath = kelvo::SafePath::Join(_updatePath, record.name);
                if (!savePath || __builtin_add_overflow(queuedBytes, record.len, &queuedBytes)) {
                    m_listRefusal = savePath ? "the listed lengths add up beyond 2^63" : "unsafe name " + record.name;
                    co_return;
                }
                scheduler->AddDownload(cdn + record.name, record.name, *savePath, record.hash, record.len);
            }
        }
        if (index % kRecordsPerFrame == 0) {
            OnProgress(static_cast<float>(index) / static_cast<float>(count) * 0.5f + 0.5f);
            co_await engine::NextFrame{};
            scheduler = _downloader.get();
        }
    }
}

// Removed names leave the file: formatted and rewritten whole (flushed) on a worker, to which the
// list is lent until it is done. A failed rewrite is logged and remembered (m_downloadedUnsaved).
engine::Routine VersionManager::RewriteDownloadedList(std::shared_ptr<kelvo::UpdateStore> store) {
    auto save = std::make_shared<SavedList>();
    save->path = _updatePath + Versions::DownloadedFile;
    const kelvo::DownloadedList* toSave = &store->downloaded().Lend();
    engine::Async::Run(
        [save, toSave] { save->ok = engine::AtomicFile::Write(save->path, toSave->Format(), &save->error); },
        [save, store] {
            store->downloaded().Unlend();
            save->done = true;
        });
    m_listWorker = std::shared_ptr<const bool>(save, &save->done);
    auto saved = [save] { return save->done; };
    co_await engine::WaitUntil{saved};
    m_listWorker.reset();
    m_downloadedUnsaved = !save->ok;
    if (save->ok) {
        store->downloaded().Saved();
    } else {
        engine::Log::Error("Write downloaded error!" + save->error);
    }
}

void VersionManager::ConfirmDownload() {
    OnProgress(1.0f);
    kelvo::Downloader* scheduler = _downloader.get();
    // "Nothing to do" is no task at all, never a byte total of 0: a task whose temporary file is
    // complete (a kill after its verification) must still be verified and moved into place.
    if (!scheduler || scheduler->downloads().empty()) {
        OnComplete();
        return;
    }
    const int64_t size = scheduler->size;
    if (size <= 0) {
        // Everything is already here in temporary files: nothing to confirm, only to check.
        SetStep(Step::Downloading);
        scheduler->StartDownload();
        return;
    }
    engine::Ref<VersionManager> self(this);
    ShowBox({Localization::Get("903"), Localization::Format("902", {Utility::GetDisplaySize(size)}), Localization::Get("904"),
             Localization::Get("905")},
            [self] {
                VersionManager* manager = self.get();
                if (!manager || !manager->_downloader) return;
                manager->SetStep(Step::Downloading);
                manager->_downloader->StartDownload();
            },
            [self] { if (self) self->Quit(); }, nullptr);
}

void VersionManager::OnComplete() {
    if (auto* r = kOnComplete.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) return;
    // The server's list becomes the local one only now: an interrupted update keeps the previous
    // list, and the downloaded list tells what is already in place.
    bool listInPlace = true;
    if (files::Exists(tempFileNamePathInUpdatePath))
        listInPlace = files::MoveOver(tempFileNamePathInUpdatePath, fileNamePathInUpdatePath).ok();
    files::Delete(_updatePath + Versions::VersionTmpFile);
    if (files::Exists(extmpPath)) files::MoveOver(extmpPath, _updatePath + extraPath);
    // The downloaded list tells the asset manager which packs are here: the version is recorded
    // only once the file holds it whole (appended, or rewritten when the comparison's rewrite failed).
    bool downloadedSaved = Versions::CheckAddDownloadedList(true) && !m_downloadedUnsaved;
    if (!downloadedSaved) downloadedSaved = Versions::SaveDownloadedList();
    if (downloadedSaved) m_downloadedUnsaved = false;
    engine::KillPoint("update.complete");
    const int32_t serverRes = _serverVerInfo.Get("res");
    OnProgress(1.0f);
    OnMessage(Localization::Get("917"));
    if (listInPlace && downloadedSaved) {
        newResVersion = serverRes;
        UpdateVersionFile("res", serverRes);
        UpdateVersionFile("updateStep", 1);
    } else if (!downloadedSaved) {
        engine::Log::Error("downloaded list not saved; the update is completed again at the next start");
    } else {
        // The version file must not claim a list that is not in place: the next start compares again
        // (the downloaded list keeps what is already here).
        engine::Log::Error("resource list not replaced; the update is completed again at the next start");
    }
    EnterGame();
}

void VersionManager::CheckFileList() {
    if (auto* r = kCheckFileList.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) return;
    if (_versions.empty()) _versions = LoadList(fileNamePathInUpdatePath);
    LoadBaseVersions();
    Versions::GetDownloadedList();
    const bool lackToLater = Versions::isLackBuiltInToLaterUpdate();
    for (size_t index = 1; index < _versions.size(); ++index) {
        const VFile& record = _versions[index];
        const bool deferred = record.updateType == kelvo::UpdateType::laterUpdate ||
                              (lackToLater && record.updateType == kelvo::UpdateType::builtIn);
        if (!deferred || Versions::IsDownloaded(record.name)) continue;
        if (_baseVersionsDic.Ships(record.name, record.hash)) continue;
        Versions::laterUpdateFileList().Set(record.name, record);
    }
}

void VersionManager::DropSupersededDownloads() {
    std::vector<VFile> adopted = LoadList(fileNamePathInUpdatePath);
    m_baseLoaded = false;  // the server stage may have refreshed the base list
    LoadBaseVersions();
    Versions::GetDownloadedList();
    bool changed = false;
    for (size_t index = 1; index < adopted.size(); ++index) {
        const VFile& record = adopted[index];
        std::optional<std::string_view> downloaded = Versions::downloadedList().Find(record.name);
        if (!downloaded || *downloaded == record.hash) continue;
        if (!_baseVersionsDic.Ships(record.name, record.hash)) continue;
        Versions::RemoveDownloadedList(record.name);
        if (std::optional<std::string> path = kelvo::SafePath::Join(_updatePath, record.name)) FileTools::DeleteFile(*path);
        changed = true;
    }
    if (changed) Versions::SaveDownloadedList();
}

}  // namespace kelvo
