// The resource comparison and download of the hot update: the server's resource list against the
// downloaded list and the package's base list, the extra packs, the confirmation and the completion
// that finalises the writable directory.
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>

#include "client/i18n/Localization.h"
#include "client/update/ExtraList.h"
#include "client/update/IUpdateMessageBox.h"
#include "client/update/UpdateFiles.h"
#include "client/update/VersionManager.h"
#include "client/util/Utility.h"
#include "client/util/EnvConfig.h"
#include "client/util/FileTools.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/KillPoint.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/patch/PatchCall.h"

using kelvo::Versions;
using kelvo::VFile;
namespace files = kelvo::updatefiles;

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
std::vector<VFile> LoadList(const std::string& path, bool isCheckDir, std::string* error = nullptr) {
    try {
        return Versions::LoadVersions(path, isCheckDir);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("resource list unreadable: ") + path + " , " + e.what());
        if (error) *error = e.what();
        return {};
    }
}

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

struct VersionManager::ParsedLists {
    std::string basePath, downloadedPath;
    bool wantBase = false, wantDownloaded = false;
    std::optional<std::unordered_map<std::string, std::string>> base;
    std::optional<Versions::DownloadedMap> downloaded;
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

bool VersionManager::SaveDone(const SavedList& save) { return save.done; }

void VersionManager::ParseLists(ParsedLists& lists) {
    if (lists.wantBase) {
        try {
            if (std::optional<std::string> bytes = ReadText(lists.basePath)) {
                // Names of the base list are only looked up, never joined to a path.
                kelvo::ResourceList list = kelvo::ResourceList::Parse(*bytes);
                std::unordered_map<std::string, std::string> map;
                map.reserve(list.records.size());
                for (size_t i = 1; i < list.records.size(); ++i) {
                    VFile& record = list.records[i];
                    if (record.updateType == kelvo::UpdateType::builtIn) map[std::move(record.name)] = std::move(record.hash);
                }
                lists.base = std::move(map);
            } else {
                lists.base.emplace();
            }
        } catch (const std::exception& e) {
            lists.baseError = e.what();
        }
    }
    if (lists.wantDownloaded) {
        // A missing or unreadable file is left to the main thread's own reading (which creates it
        // or logs why).
        if (std::optional<std::string> text = ReadText(lists.downloadedPath))
            lists.downloaded = Versions::ParseDownloadedList(*text);
    }
}

void VersionManager::AdoptLists(ParsedLists& lists) {
    if (lists.wantBase && !m_baseLoaded) {
        if (!lists.baseError.empty())
            engine::Log::Error("resource list unreadable: " + lists.basePath + " , " + lists.baseError);
        if (lists.base) _baseVersionsDic = std::move(*lists.base);
        m_baseLoaded = true;
    }
    if (lists.downloaded && !Versions::isDownloadedInit) {
        Versions::downloadedList = std::move(*lists.downloaded);
        Versions::isDownloadedInit = true;
    }
}

void VersionManager::LoadBaseVersions() {
    if (m_baseLoaded) return;
    m_baseLoaded = true;
    _baseVersionsDic.clear();
    for (VFile& record : LoadList(fileNamePathInUpdatePath + Versions::BaseSuffix, false))
        if (record.updateType == kelvo::UpdateType::builtIn) _baseVersionsDic[record.name] = std::move(record.hash);
}

engine::Routine VersionManager::RequestVersions() {
    if (auto* r = kRequestVersions.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) co_return;
    OnMessage(Localization::Get("912"));
    OnProgress(0.3f);
    const std::string url = GetDownloadURL(Versions::ResListFile);
    auto error = std::make_shared<std::string>();
    co_await Fetch(url, tempFileNamePathInUpdatePath, error);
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
                    parsed->records = Versions::LoadVersions(parsed->path, true);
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
    co_await PrepareDownloads();
    OnProgress(1.0f);
    co_await engine::NextFrame{};
    SetStep(Step::Prepared);
}

engine::Routine VersionManager::PrepareDownloads() {
    if (auto* r = kPrepareDownloads.replacement()) [[unlikely]]
        if (engine::RunPatchedVoid(*r)) co_return;
    // The base list and the downloaded list hold a record per pack; they are read and parsed on a
    // worker so that no frame of the window stalls on them, and adopted here on the main thread.
    // Nothing else writes either while the comparison runs (no download is in flight).
    if (!m_baseLoaded || !Versions::isDownloadedInit) {
        auto lists = std::make_shared<ParsedLists>();
        lists->basePath = fileNamePathInUpdatePath + Versions::BaseSuffix;
        lists->downloadedPath = _updatePath + Versions::DownloadedFile;
        lists->wantBase = !m_baseLoaded;
        lists->wantDownloaded = !Versions::isDownloadedInit;
        engine::Async::Run([lists] { ParseLists(*lists); }, [lists] { lists->done = true; });
        auto parsed = [lists] { return lists->done; };
        co_await engine::WaitUntil{parsed};
        AdoptLists(*lists);
    }
    LoadBaseVersions();
    Versions::GetDownloadedList();
    kelvo::Downloader* scheduler = _downloader.get();
    const std::string cdn = GetDownloadURL("");

    // Extra packs: fetched again only when the listed size changed.
    auto error = std::make_shared<std::string>();
    co_await Fetch(GetDownloadURL(extraPath), extmpPath, error);
    scheduler = _downloader.get();
    if (!error->empty()) {
        files::Delete(extmpPath);
    } else if (scheduler) {
        const std::string localPath = _updatePath + extraPath;
        kelvo::ExtraList server = kelvo::ExtraList::Load(extmpPath);
        if (!files::Exists(localPath) || kelvo::ExtraList::ReadVersion(localPath) < server.version) {
            std::unordered_map<std::string, int64_t> local;
            for (const auto& entry : kelvo::ExtraList::Load(localPath).entries) local[entry.name] = entry.size;
            const int package = PackageNumber();
            for (const auto& entry : server.entries) {
                auto it = local.find(entry.name);
                if (it != local.end() && it->second == entry.size) continue;
                const std::string fileName = kelvo::ExtraList::PackFileName(package, entry.name);
                scheduler->AddDownload(GetDownloadURL(fileName), fileName, _updatePath + fileName,
                                       kelvo::Download::PlaceholderHash, entry.size);
            }
            // Extra packs are not in the resource list, so they carry no CRC to verify against.
            for (const auto& task : scheduler->downloads()) task->isExtra = true;
        }
    }

    const bool lackToLater = Versions::isLackBuiltInToLaterUpdate;
    const size_t count = _versions.size();
    for (size_t index = 1; index < count; ++index) {
        const VFile& record = _versions[index];
        engine::KillPoint("update.compare");
        const int32_t type = record.updateType;
        bool queue = false;
        auto downloaded = Versions::downloadedList.find(record.name);
        if (downloaded == Versions::downloadedList.end()) {
            auto base = _baseVersionsDic.find(record.name);
            if (base == _baseVersionsDic.end() || base->second != record.hash) {
                if (type == kelvo::UpdateType::laterUpdate) {
                    Versions::laterUpdateFileList.Set(record.name, record);
                } else if (lackToLater) {
                    if (type == kelvo::UpdateType::update)
                        queue = true;
                    else if (type == kelvo::UpdateType::builtIn)
                        Versions::laterUpdateFileList.Set(record.name, record);
                } else {
                    queue = type == kelvo::UpdateType::builtIn || type == kelvo::UpdateType::update;
                }
            }
        } else if (downloaded->second != record.hash) {
            Versions::downloadedList.erase(downloaded);
            auto base = _baseVersionsDic.find(record.name);
            if (base == _baseVersionsDic.end() || base->second != record.hash) {
                if (type == kelvo::UpdateType::builtIn || type == kelvo::UpdateType::update)
                    queue = true;
                else if (type == kelvo::UpdateType::laterUpdate)
                    Versions::laterUpdateFileList.Set(record.name, record);
            }
        }
        if (queue && scheduler)
            scheduler->AddDownload(cdn + record.name, record.name, _updatePath + record.name, record.hash, record.len);
        if (index % kRecordsPerFrame == 0) {
            OnProgress(static_cast<float>(index) / static_cast<float>(count) * 0.5f + 0.5f);
            co_await engine::NextFrame{};
            scheduler = _downloader.get();
        }
    }
    // Removed names leave the file: formatted and rewritten whole (flushed) on a worker. The worker
    // only reads the downloaded list, and until it is done the main thread only reads it too.
    auto save = std::make_shared<SavedList>();
    save->path = _updatePath + Versions::DownloadedFile;
    engine::Async::Run(
        [save] { save->ok = engine::AtomicFile::Write(save->path, Versions::FormatDownloadedList(), &save->error); },
        [save] { save->done = true; });
    m_pendingSave = save;
    auto saved = [save] { return save->done; };
    co_await engine::WaitUntil{saved};
    m_pendingSave.reset();
    if (save->ok) {
        Versions::tempDownloadList.clear();
        Versions::saveDownloadLenTotal = 0;
    } else {
        engine::Log::Error("Write downloaded error!" + save->error);
    }
    isCheckResVersion = true;
}

void VersionManager::ConfirmDownload() {
    OnProgress(1.0f);
    kelvo::Downloader* scheduler = _downloader.get();
    const int64_t size = scheduler ? scheduler->size : 0;
    if (size <= 0) {
        OnComplete();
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
        listInPlace = !files::MoveOver(tempFileNamePathInUpdatePath, fileNamePathInUpdatePath);
    files::Delete(_updatePath + Versions::VersionTmpFile);
    if (files::Exists(extmpPath)) files::MoveOver(extmpPath, _updatePath + extraPath);
    Versions::CheckAddDownloadedList(true);
    engine::KillPoint("update.complete");
    const int32_t serverRes = _serverVerInfo.Get("res");
    OnProgress(1.0f);
    OnMessage(Localization::Get("917"));
    if (listInPlace) {
        newResVersion = serverRes;
        UpdateVersionFile("res", serverRes);
        UpdateVersionFile("updateStep", 1);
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
    if (_versions.empty()) _versions = LoadList(fileNamePathInUpdatePath, true);
    LoadBaseVersions();
    Versions::GetDownloadedList();
    const bool lackToLater = Versions::isLackBuiltInToLaterUpdate;
    for (size_t index = 1; index < _versions.size(); ++index) {
        const VFile& record = _versions[index];
        const bool deferred = record.updateType == kelvo::UpdateType::laterUpdate ||
                              (lackToLater && record.updateType == kelvo::UpdateType::builtIn);
        if (!deferred || Versions::IsDownloaded(record.name)) continue;
        auto base = _baseVersionsDic.find(record.name);
        if (base != _baseVersionsDic.end() && base->second == record.hash) continue;
        Versions::laterUpdateFileList.Set(record.name, record);
    }
}

void VersionManager::DropSupersededDownloads() {
    std::vector<VFile> adopted = LoadList(fileNamePathInUpdatePath, false);
    m_baseLoaded = false;  // the server stage may have refreshed the base list
    LoadBaseVersions();
    Versions::GetDownloadedList();
    bool changed = false;
    for (size_t index = 1; index < adopted.size(); ++index) {
        const VFile& record = adopted[index];
        auto downloaded = Versions::downloadedList.find(record.name);
        if (downloaded == Versions::downloadedList.end() || downloaded->second == record.hash) continue;
        auto base = _baseVersionsDic.find(record.name);
        if (base == _baseVersionsDic.end() || base->second != record.hash) continue;
        Versions::downloadedList.erase(downloaded);
        FileTools::DeleteFile(_updatePath + record.name);
        changed = true;
    }
    if (changed) Versions::SaveDownloadedList();
}
