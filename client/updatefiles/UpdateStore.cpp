#include "client/updatefiles/UpdateStore.h"

#include <sys/stat.h>

#include <exception>

#include "client/updatefiles/SafePath.h"
#include "client/updatefiles/UpdateFiles.h"
#include "client/updatefiles/VersionInfoFile.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Log.h"

namespace kelvo {

namespace {

std::shared_ptr<UpdateStore>& Slot() {
    static std::shared_ptr<UpdateStore> current;
    return current;
}

}  // namespace

void UpdateStore::SetPaths(std::string basePath, std::string updatePath) {
    m_basePath = std::move(basePath);
    m_updatePath = std::move(updatePath);
    m_downloaded.SetPath(m_updatePath + DownloadedFile);
}

ResourceListFile::LanguageFilter UpdateStore::LanguageFilter() {
    const EnvConfig* config = EnvConfig::Instance();
    if (!config) return {};
    return {config->isSingleLanguage, config->language};
}

void UpdateStore::AddDownloaded(const std::string& name, int64_t len, const std::string& hash) {
    m_deferred.Remove(name);
    m_downloaded.Add(name, len, hash);
}

bool UpdateStore::ForgetMissingDownload(const std::string& updatePath, const std::string& name) {
    if (!m_downloaded.IsDownloaded(name) || m_downloaded.lent()) return false;
    std::optional<std::string> path = SafePath::Join(updatePath, name);
    if (!path) return false;
    struct stat info {};
    if (::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode)) return false;
    engine::Log::Warning("downloaded file missing, fetched again: " + name);
    m_downloaded.Remove(name);
    m_downloaded.Save();
    if (!m_localList) {
        try {
            m_localList = ResourceListFile::Load(updatePath + ResListFile, LanguageFilter());
        } catch (const std::exception& e) {
            engine::Log::Error("resource list unreadable: " + updatePath + ResListFile + " , " + e.what());
            m_localList.emplace();
        }
    }
    for (const VFile& record : *m_localList)
        if (record.name == name) {
            m_deferred.Set(name, record);
            break;
        }
    const std::string versionPath = updatefiles::Combine(updatePath, "version");
    VersionInfo local = VersionInfoFile::Read(versionPath);
    if (local.Get("updateStep") >= 1) {
        local.Set("updateStep", 0);
        VersionInfoFile::Write(local, versionPath);
    }
    return true;
}

UpdateStore& UpdateStore::Current() {
    // The facade asks for the store on every call: no shared_ptr copy on this path.
    std::shared_ptr<UpdateStore>& current = Slot();
    if (!current) current = std::make_shared<UpdateStore>();
    return *current;
}

std::shared_ptr<UpdateStore> UpdateStore::CurrentShared() {
    std::shared_ptr<UpdateStore>& current = Slot();
    if (!current) current = std::make_shared<UpdateStore>();
    return current;
}

std::shared_ptr<UpdateStore> UpdateStore::Install(std::shared_ptr<UpdateStore> store) {
    std::shared_ptr<UpdateStore> previous = std::move(Slot());
    Slot() = std::move(store);
    return previous;
}

}  // namespace kelvo
