/*
 * Forwards static calls to the parts of the current UpdateStore, or to the stateless file classes
 * for version info and resource lists. The store is looked up again on each call, so calls made
 * before and after an Install may reach different stores, and a reference obtained earlier still
 * belongs to the old one. Calls that touch two parts, such as recording a download, go through the
 * store itself so that both parts change together.
 */
#include "client/updatefiles/Versions.h"

#include "client/updatefiles/ResourceListFile.h"
#include "client/updatefiles/UpdateFiles.h"
#include "client/updatefiles/UpdateStore.h"
#include "engine/core/Log.h"

namespace kelvo {

UpdateStore& Versions::store() { return UpdateStore::Current(); }

VerifyBy Versions::verifyBy() { return store().verifier().verifyBy(); }
void Versions::SetVerifyBy(VerifyBy by) { store().verifier().SetVerifyBy(by); }

// Writes the two thresholds straight into the list's fields. Nothing is appended here; a caller
// who wants the batch examined at once calls CheckAddDownloadedList.
void Versions::SetSaveDownloadParam(int64_t saveDownloadLen, int32_t saveDownloadNum) {
    DownloadedListStore& downloaded = store().downloaded();
    downloaded.saveDownloadLen = saveDownloadLen;
    downloaded.saveDownloadNum = saveDownloadNum;
}

bool Versions::isLackBuiltInToLaterUpdate() { return store().isLackBuiltInToLaterUpdate; }
void Versions::SetLackBuiltInToLaterUpdate(bool lack) { store().isLackBuiltInToLaterUpdate = lack; }

void Versions::SetPaths(std::string basePath, std::string updatePath) {
    store().SetPaths(std::move(basePath), std::move(updatePath));
}

// Both path getters return references into the current store. Copy the string if it has to outlast
// an Install, which may release that store.
const std::string& Versions::basePath() { return store().basePath(); }
const std::string& Versions::updatePath() { return store().updatePath(); }

// The namespace qualifier is needed: a plain Combine would find this member first and call itself
// without end.
std::string Versions::Combine(const std::string& root, const std::string& name) { return updatefiles::Combine(root, name); }

// ---------------------------------------------------------------- version info

VersionInfo Versions::GetVersionInfo(const std::string& rootPath, bool isName) {
    // With isName, rootPath is already the full file name, which is how "version.tmp" can be read:
    // ("a/version.tmp", true) reads that file, while ("a/", false) reads "a/version".
    return VersionInfoFile::Read(isName ? rootPath : Combine(rootPath, VersionFile));
}

bool Versions::UpdateVersionInfo(const VersionInfo& verInfo, const std::string& rootPath) {
    return VersionInfoFile::Write(verInfo, Combine(rootPath, VersionFile));
}

// ---------------------------------------------------------------- resource lists

std::vector<VFile> Versions::ParseVersions(std::string_view bytes, const std::string& filename) {
    return ResourceListFile::Parse(bytes, filename, UpdateStore::LanguageFilter());
}

// The filter is fetched anew on each call, here and in ParseVersions, so vectors read earlier are
// not filtered again if it changes.
std::vector<VFile> Versions::LoadVersions(const std::string& filename) {
    return ResourceListFile::Load(filename, UpdateStore::LanguageFilter());
}

// ---------------------------------------------------------------- downloaded list

void Versions::GetDownloadedList() { store().downloaded().Load(); }
bool Versions::isDownloadedInit() { return store().downloaded().loaded(); }
const DownloadedList& Versions::downloadedList() { return store().downloaded().list(); }
void Versions::ReadDownloadedList(std::string_view text) { store().downloaded().ReadText(text); }
std::string Versions::FormatDownloadedList() { return store().downloaded().Format(); }

// Goes through the store and not through downloaded(), because the name must leave the deferred
// list as well; otherwise IsNeedDownload would go on answering true for a file that has arrived.
void Versions::AddDownloadedList(const std::string& name, int64_t len, const std::string& hash) {
    store().AddDownloaded(name, len, hash);
}

bool Versions::CheckAddDownloadedList(bool isForce) { return store().downloaded().CheckAppend(isForce); }
// Reaches the downloaded list alone. To have a vanished file fetched again, use
// ForgetMissingDownload, which also defers it.
void Versions::RemoveDownloadedList(const std::string& name) { store().downloaded().Remove(name); }
bool Versions::SaveDownloadedList() { return store().downloaded().Save(); }
bool Versions::IsDownloaded(const std::string& name) { return store().downloaded().IsDownloaded(name); }

std::optional<std::string> Versions::GetDownloadedHash(const std::string& name) {
    return store().downloaded().GetHash(name);
}

bool Versions::IsDownloadedAndHash(const std::string& name, const std::string& hash) {
    return store().downloaded().Has(name, hash);
}

bool Versions::ForgetMissingDownload(const std::string& updatePath, const std::string& name) {
    return store().ForgetMissingDownload(updatePath, name);
}

// ---------------------------------------------------------------- deferred list

DeferredList& Versions::laterUpdateFileList() { return store().deferred(); }
// Answers from the deferred list only, without looking at the disk or the downloaded list, so
// false does not prove that the file is present.
bool Versions::IsNeedDownload(const std::string& name) { return store().deferred().Contains(name); }
const VFile* Versions::GetLaterUpdateVFile(const std::string& name) { return store().deferred().Find(name); }

// ---------------------------------------------------------------- packed resource store

void Versions::InitGameRes(const std::string& path) { store().packed().InitGameRes(path); }
void Versions::ReadGameResIndex(std::string_view text) { store().packed().ReadIndex(text); }

std::optional<std::vector<uint8_t>> Versions::ReadFromFile(const std::string& name) {
    // One reference serves both uses, so the directory and the index are sure to come from the
    // same store.
    UpdateStore& current = store();
    return current.packed().ReadFromFile(current.updatePath(), name);
}

// ---------------------------------------------------------------- manifests

std::optional<Manifest> Versions::LoadByteToManifest(std::string_view bytes) {
    DecodeResult<Manifest> decoded = DecodeManifest(bytes);
    if (!decoded) {
        engine::Log::Error("LoadByteToManifest error: " + decoded.error);
        return std::nullopt;
    }
    // The explicit move spares a copy of the manifest: a member of a local object, unlike the
    // whole local, is not moved implicitly on return.
    return std::move(decoded.value);
}

}  // namespace kelvo
