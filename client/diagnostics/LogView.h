#pragma once
// What a log window shows of a BoundedLog: its entries as display lines, kept in step on the main
// thread.
//
// Each entry is split into lines once, when it first comes into view; the view then only follows
// the log's appends and removals. A line shown is valid UTF-8 (a byte that is not is shown as
// U+FFFD, a control character too), at most kMaxLineBytes long (longer ones end in "…") and an
// entry shows at most kMaxLinesPerEntry lines (then one line saying how many more there are), so a
// megabyte-long entry neither stalls the frame that draws it nor fills the window's memory. The
// entries themselves are left as they were logged.
//
// Main thread only (the log it follows may be written from any thread).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "client/diagnostics/BoundedLog.h"

namespace kelvo {

class LogView {
public:
    static constexpr size_t kMaxLineBytes = 512;
    static constexpr size_t kMaxLinesPerEntry = 200;

    // `newestFirst`: entries in reverse order (each entry's own lines stay in order).
    LogView(const BoundedLog& log, bool newestFirst);

    // Takes what changed in the log since the last call; true when the lines changed.
    bool Refresh();
    size_t entryCount() const { return m_items.size(); }
    size_t lineCount() const { return m_lineCount; }
    // Line `index` of the whole list (0 <= index < lineCount()).
    std::string_view Line(size_t index) const;
    // Lines [first, last) in order, without a search per line.
    template <class Fn>
    void ForLines(size_t first, size_t last, Fn&& fn) const;

    // The text shown for one logged text, lines separated by '\n' (for tests and the clipboard).
    static std::string DisplayText(std::string_view text, std::vector<uint32_t>* lineStarts = nullptr);

private:
    struct Item {
        uint64_t seq = 0;
        BoundedLog::Text text;
        std::string display;
        std::vector<uint32_t> starts;  // start of each line in `display`, then display.size() + 1 (the end of the last line + 1)
        size_t lines() const { return starts.size() - 1; }
        std::string_view line(size_t i) const {
            return std::string_view(display).substr(starts[i], starts[i + 1] - 1 - starts[i]);
        }
    };
    const Item& ItemAt(size_t orderIndex) const {
        return m_newestFirst ? m_items[m_items.size() - 1 - orderIndex] : m_items[orderIndex];
    }
    void Reindex();

    const BoundedLog& m_log;
    bool m_newestFirst;
    uint64_t m_seenVersion = ~uint64_t{0};
    uint64_t m_lastSeq = 0;
    std::deque<Item> m_items;            // oldest first
    std::vector<size_t> m_firstLine;     // first line of each item in display order
    size_t m_lineCount = 0;
    std::vector<BoundedLog::Entry> m_scratch;
};

template <class Fn>
void LogView::ForLines(size_t first, size_t last, Fn&& fn) const {
    if (first >= last || first >= m_lineCount) return;
    size_t item = static_cast<size_t>(std::upper_bound(m_firstLine.begin(), m_firstLine.end(), first) - m_firstLine.begin()) - 1;
    size_t line = first - m_firstLine[item];
    for (size_t i = first; i < last && i < m_lineCount; ++i) {
        const Item& it = ItemAt(item);
        fn(it.line(line));
        if (++line == it.lines()) {
            ++item;
            line = 0;
        }
    }
}

}  // namespace kelvo
