/*
 * Keeps the in-memory list and its file in step. A verified download changes the list at once and
 * queues a line, which CheckAppend writes out in batches, while Save replaces the file with the
 * full list and empties the queue. One lease counter covers both reading loans and the exclusive
 * hand-over, and the methods that change the list assert that it is zero.
 */
#include "client/updatefiles/DownloadedListStore.h"

#include <cassert>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "client/updatefiles/UpdateFiles.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/KillPoint.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace kelvo {

void DownloadedListStore::AssertNotLent() const {
    assert(m_leases == 0 && "the downloaded list changes while a worker reads it");
}

// Marks the list loaded even after a read or parse failure, so later calls return at once and do
// not retry.
void DownloadedListStore::Load() {
    if (m_loaded) return;
    AssertNotLent();
    std::error_code ec;
    if (fs::exists(m_path, ec)) {
        m_list.clear();
        engine::Result<std::optional<std::string>> text = updatefiles::ReadWhole(m_path);
        if (!text) {
            engine::Log::Error("Read downloaded error!" + text.reason() + ": " + m_path);
        } else {
            try {
                m_list = DownloadedList::Parse(text->value_or(std::string()));
            } catch (const std::exception& e) {
                engine::Log::Error(std::string("Read downloaded error!") + e.what());
            }
        }
    } else {
        std::string error;
        if (!engine::AtomicFile::Write(m_path, "", &error)) engine::Log::Error("Read downloaded error!" + error);
    }
    m_loaded = true;
}

// A list loaded in the meantime wins, since it may already hold downloads added after the worker
// read the file.
void DownloadedListStore::Adopt(DownloadedList parsed) {
    if (m_loaded) return;
    AssertNotLent();
    m_list = std::move(parsed);
    m_loaded = true;
}

void DownloadedListStore::ReadText(std::string_view text) {
    AssertNotLent();
    // With nothing to merge into, the parsed table is taken whole instead of being copied entry by
    // entry.
    if (m_list.empty()) {
        m_list = DownloadedList::Parse(std::string(text));
        return;
    }
    DownloadedList::Parse(std::string(text)).ForEach([this](std::string_view name, std::string_view hash) {
        m_list.Set(name, hash);
    });
}

std::optional<std::string> DownloadedListStore::GetHash(const std::string& name) const {
    if (std::optional<std::string_view> hash = m_list.Find(name)) return std::string(*hash);
    return std::nullopt;
}

void DownloadedListStore::Add(const std::string& name, int64_t len, const std::string& hash) {
    AssertNotLent();
    m_list.Set(name, hash);
    m_pendingBytes += len;
    m_pending.push_back(name + "," + hash);
    // The result can be ignored: lines that were not written stay queued for the next call.
    CheckAppend(false);
}

bool DownloadedListStore::AppendPending() {
    std::error_code ec;
    const fs::path parent = fs::path(m_path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    // A crash during an earlier append can leave a torn last line; start on a fresh line so that the
    // torn one cannot swallow the first line appended now.
    bool torn = false;
    {
        std::ifstream in(m_path, std::ios::binary | std::ios::ate);
        if (in && in.tellg() > 0) {
            in.seekg(-1, std::ios::end);
            torn = in.get() != '\n';
        }
    }
    std::ofstream out(m_path, std::ios::binary | std::ios::app);
    // Without this newline, a torn "b,2" followed by "c,3" would read back as "b,2c,3", giving `b`
    // the hash "2c" and losing `c`.
    if (torn) out << '\n';
    for (const std::string& line : m_pending) out << line << '\n';
    engine::KillPoint("downloaded.append");
    out.flush();
    // Tested after the flush, because buffered writes may fail only there. Lines that did reach
    // the file before a failure are written again on retry, and Parse accepts such duplicates.
    const bool ok = static_cast<bool>(out);
    out.close();
    if (!ok) {
        engine::Log::Error("Write downloaded error!" + m_path);
        return false;
    }
    return true;
}

bool DownloadedListStore::CheckAppend(bool isForce) {
    if (m_pending.empty()) return true;
    // Either threshold is enough. With the defaults a single 6 MiB file is appended at once, while
    // 1 KiB files wait for the thirtieth.
    if (!isForce && m_pendingBytes < saveDownloadLen && static_cast<int64_t>(m_pending.size()) < saveDownloadNum)
        return false;
    // A failed append keeps the lines queued so the next batch (or the full rewrite) carries them.
    if (!AppendPending()) return false;
    m_pending.clear();
    m_pendingBytes = 0;
    return true;
}

bool DownloadedListStore::Remove(const std::string& name) {
    AssertNotLent();
    return m_list.Erase(name);
}

bool DownloadedListStore::Save() {
    std::string error;
    if (!engine::AtomicFile::Write(m_path, Format(), &error)) {
        engine::Log::Error("Write downloaded error!" + error);
        return false;
    }
    Saved();
    return true;
}

// Drops the whole queue, so nothing may have been queued since the written text was formatted.
void DownloadedListStore::Saved() {
    m_pending.clear();
    m_pendingBytes = 0;
}

const DownloadedList& DownloadedListStore::Lend() {
    ++m_leases;
    return m_list;
}

DownloadedList& DownloadedListStore::HandOver() {
    // Requires no lease at all, since the borrower may change the list under any reader.
    assert(m_leases == 0 && "the downloaded list is handed over while lent");
    ++m_leases;  // the store's own changes wait for it like for a lease
    return m_list;
}

void DownloadedListStore::TakeBack() { Unlend(); }

void DownloadedListStore::Unlend() {
    assert(m_leases > 0 && "Unlend without a Lend");
    if (m_leases > 0) --m_leases;
}

}  // namespace kelvo
