// The resource comparison and download of the hot update: the server's resource list against the
// downloaded list and the package's base list, the extra packs, the confirmation and the completion
// that finalises the writable directory.
#include <exception>
#include <unordered_map>

#include "client/i18n/Localization.h"
#include "client/update/ExtraList.h"
#include "client/update/IUpdateMessageBox.h"
#include "client/update/UpdateFiles.h"
#include "client/update/VersionManager.h"
#include "client/util/EnvConfig.h"
#include "client/util/FileTools.h"
#include "engine/core/Log.h"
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

}  // namespace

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
        // A list that does not parse is refused like one that did not arrive: the player may retry.
        _versions = LoadList(tempFileNamePathInUpdatePath, true, error.get());
        if (!error->empty()) files::Delete(tempFileNamePathInUpdatePath);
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
    LoadBaseVersions();
    Versions::GetDownloadedList();
    kelvo::Downloader* scheduler = _downloader.get();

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
            scheduler->AddDownload(GetDownloadURL(record.name), record.name, _updatePath + record.name, record.hash,
                                   record.len);
        if (index % kRecordsPerFrame == 0) {
            OnProgress(static_cast<float>(index) / static_cast<float>(count) * 0.5f + 0.5f);
            co_await engine::NextFrame{};
            scheduler = _downloader.get();
        }
    }
    Versions::SaveDownloadedList();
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
    ShowBox({Localization::Get("903"), Localization::Format("902", {GetDisplaySize(size)}), Localization::Get("904"),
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
    if (files::Exists(tempFileNamePathInUpdatePath)) files::MoveOver(tempFileNamePathInUpdatePath, fileNamePathInUpdatePath);
    files::Delete(_updatePath + Versions::VersionTmpFile);
    if (files::Exists(extmpPath)) files::MoveOver(extmpPath, _updatePath + extraPath);
    Versions::CheckAddDownloadedList(true);
    const int32_t serverRes = _serverVerInfo.Get("res");
    newResVersion = serverRes;
    OnProgress(1.0f);
    OnMessage(Localization::Get("917"));
    UpdateVersionFile("res", serverRes);
    UpdateVersionFile("updateStep", 1);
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
