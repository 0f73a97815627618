#pragma once
// The deferred list (`laterUpdateFileList`): packs the comparison left for the background
// downloader, by name, in the order they were added. The comparison and the game's entry fill it, a
// verified download takes its name off, the asset manager asks it before an asynchronous open
// (a listed pack is fetched first) and the deferred downloader walks it. Main thread only.
#include <cstddef>
#include <string>

#include "client/updatefiles/OrderedMap.h"
#include "client/updatefiles/VFile.h"

namespace kelvo {

class DeferredList {
public:
    // The name is deferred (`IsNeedDownload`).
    bool Contains(const std::string& name) const { return m_files.Contains(name); }
    // The entry, or null (`GetLaterUpdateVFile`). Valid until the list changes.
    const VFile* Find(const std::string& name) const { return m_files.Find(name); }
    // Adds the record under `name`, or replaces the one there (it keeps its place).
    void Set(const std::string& name, VFile record) { m_files.Set(name, std::move(record)); }
    // False when the name was not listed.
    bool Remove(const std::string& name) { return m_files.Remove(name); }
    void Clear() { m_files.Clear(); }
    std::size_t size() const { return m_files.size(); }
    bool empty() const { return m_files.empty(); }
    // Visits (name, record) in the order they were added. The visitor must not change the list.
    template <class F>
    void ForEach(F&& visit) const {
        m_files.ForEach(std::forward<F>(visit));
    }

private:
    OrderedMap<VFile> m_files;
};

}  // namespace kelvo
