/*
 * Turns log entries into display lines and finds a line by its index. Refresh drops the items the
 * log no longer holds, splits each new entry with DisplayText and, if anything changed, has
 * Reindex rebuild the running line totals. Line and ForLines search those totals, so they show the
 * log as the last Refresh found it. The views they hand out point into the stored display strings
 * and end with the item that owns them.
 */
#include "client/diagnostics/LogView.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

// Length of the valid UTF-8 sequence at `p` (1..4), or 0 when the bytes there are not one.
size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    // Reads p[0] unchecked, so the caller must make sure that p < end.
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t n;
    uint32_t min;
    if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
    else return 0;
    // A sequence cut off by the end of the line is refused before its missing bytes are read.
    if (static_cast<size_t>(end - p) < n) return 0;
    // Keeps the payload bits of the lead byte: for E2 80 A6, n is 3, the mask is 0x0F, and the
    // loop builds 0x2026.
    uint32_t cp = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below min 0x80), surrogates and values past the
    // Unicode range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Appends one line of `text` made safe to show; stops at kMaxLineBytes.
void AppendLine(std::string_view line, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const auto* end = p + line.size();
    size_t written = 0;
    while (p < end) {
        std::string_view piece;
        size_t advance = 1;
        if (*p == '\t') {
            piece = "    ";
        } else if (*p == '\r') {
            piece = {};
        } else if (*p < 0x20 || *p == 0x7F) {
            piece = kReplacement;
        } else if (size_t n = Utf8Length(p, end)) {
            piece = std::string_view(reinterpret_cast<const char*>(p), n);
            advance = n;
        } else {
            // Only one byte is skipped, so decoding picks up again at the next byte and each bad
            // byte gets its own mark.
            piece = kReplacement;
        }
        // Pieces are added whole or not at all, so the cut never splits a character. The ellipsis
        // is not counted: a cut line can reach 512 + 3 bytes.
        if (written + piece.size() > LogView::kMaxLineBytes) {
            out += kEllipsis;
            return;
        }
        out += piece;
        written += piece.size();
        p += advance;
    }
}

}  // namespace

LogView::LogView(const BoundedLog& log, bool newestFirst) : m_log(log), m_newestFirst(newestFirst) {}

std::string LogView::DisplayText(std::string_view text, std::vector<uint32_t>* lineStarts) {
    std::string out;
    std::vector<uint32_t> starts;
    size_t pos = 0;
    size_t lines = 0;
    while (true) {
        const size_t nl = text.find('\n', pos);
        const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (lines == kMaxLinesPerEntry) {
            // Counts the current line plus one per newline from here on: a text with 202 newlines
            // has 203 lines, so this gives 3.
            size_t more = 1;
            for (size_t at = nl; at != std::string_view::npos; at = text.find('\n', at + 1)) ++more;
            starts.push_back(static_cast<uint32_t>(out.size()));
            out += kEllipsis;
            out += " (" + std::to_string(more) + " more lines)";
            out += '\n';
            break;
        }
        starts.push_back(static_cast<uint32_t>(out.size()));
        AppendLine(line, out);
        out += '\n';
        ++lines;
        // Tested after the line is added, so an empty text still gives one empty line and a
        // trailing newline gives an empty last line.
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    // Every line is followed by '\n' here, so line i is [starts[i], starts[i+1] - 1); the last
    // one's '\n' is dropped below.
    starts.push_back(static_cast<uint32_t>(out.size()));
    if (lineStarts) *lineStarts = std::move(starts);
    out.pop_back();
    return out;
}

bool LogView::Refresh() {
    // Read before the entries are fetched, so a write that lands in between leaves m_seenVersion
    // behind and the next call looks again.
    const uint64_t version = m_log.version();
    if (version == m_seenVersion) return false;
    m_seenVersion = version;
    uint64_t oldest = 0;
    m_log.Since(m_lastSeq, &m_scratch, &oldest);
    bool changed = false;
    while (!m_items.empty() && m_items.front().seq < oldest) {
        m_items.pop_front();
        changed = true;
    }
    // Of a burst larger than the log, only what the log still holds arrives here.
    for (BoundedLog::Entry& e : m_scratch) {
        Item item;
        item.seq = e.seq;
        item.display = DisplayText(*e.text, &item.starts);
        item.text = std::move(e.text);
        m_items.push_back(std::move(item));
        m_lastSeq = e.seq;
        changed = true;
    }
    m_scratch.clear();
    if (changed) Reindex();
    return changed;
}

void LogView::Reindex() {
    // Totals follow display order. With newest first, one new entry shifts all the others, so the
    // whole table is rebuilt.
    m_firstLine.resize(m_items.size());
    size_t total = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        m_firstLine[i] = total;
        total += ItemAt(i).lines();
    }
    m_lineCount = total;
}

std::string_view LogView::Line(size_t index) const {
    if (index >= m_lineCount) return {};
    const size_t item =
        static_cast<size_t>(std::upper_bound(m_firstLine.begin(), m_firstLine.end(), index) - m_firstLine.begin()) - 1;
    return ItemAt(item).line(index - m_firstLine[item]);
}

}  // namespace kelvo
