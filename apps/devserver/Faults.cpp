/*
 * Answers chosen GETs for files under a root folder with scripted failures and leaves the rest to
 * the HTTP server's own file mount. FaultPlan::Parse turns JSON into a plan; Handle has Refresh
 * reread the faults file, picks the faults for its request under m_mutex, then plays them without
 * the lock. Some bodies are sent by callbacks that run after Handle has returned, so their data
 * lives in shared pointers. The away fault spans two threads: Handle flags it and stops the
 * server, and Listen waits and binds the port again. Install comes before Listen, which expects a
 * bound server.
 */
#include "apps/devserver/Faults.h"

#include <httplib.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <rapidjson/document.h>
#include <zlib.h>

namespace devserver {

namespace {

// Default stream formatting keeps log lines short: 2.5 gives "2.5" and 3 gives "3", where
// std::to_string would print six decimals.
std::string Seconds(double s) {
    std::ostringstream out;
    out << s;
    return out.str();
}

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file. Binary mode keeps the bytes as they are on disk, which the ranges and lengths in Handle
// rely on.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range of a resource of `size` bytes as [first, last];
// first > last when it cannot be satisfied; nothing when the header is not a single byte range.
std::optional<std::pair<uint64_t, uint64_t>> ParseRange(const std::string& header, uint64_t size) {
    // No value makes Handle serve the whole file with 200; a list such as "bytes=0-1,5-6" ends up
    // there too.
    if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return std::nullopt;
    const std::string spec = header.substr(6);
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos) return std::nullopt;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    auto number = [](const std::string& s) -> std::optional<uint64_t> {
        // 18 digits fit in 64 bits, so stoull cannot overflow and throw. The digit test also
        // refuses signs and leading spaces, which stoull would accept.
        if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoull(s);
    };
    // Suffix form, the last n bytes: "bytes=-200" of 1000 bytes gives [800, 999], and
    // "bytes=-5000" is cut down to [0, 999].
    if (a.empty()) {
        auto n = number(b);
        if (!n) return std::nullopt;
        // The pair (1, 0) marks a range that cannot be satisfied. Testing size here also keeps
        // size - 1 below from wrapping around.
        if (*n == 0 || size == 0) return std::make_pair<uint64_t, uint64_t>(1, 0);
        return std::make_pair(size - std::min(*n, size), size - 1);
    }
    auto first = number(a);
    if (!first) return std::nullopt;
    // The 0 for an empty file only avoids a wrap-around; it is not returned, because the test
    // against size below catches that case.
    uint64_t last = size == 0 ? 0 : size - 1;
    if (!b.empty()) {
        auto l = number(b);
        // A backwards range such as "bytes=500-200" counts as malformed, not as unsatisfiable, so
        // it leads to a 200 and not a 416.
        if (!l || *l < *first) return std::nullopt;
        // An end past the file is clamped: "bytes=900-5000" of 1000 bytes gives [900, 999].
        last = std::min(*l, last);
    }
    if (*first >= size) return std::make_pair<uint64_t, uint64_t>(1, 0);
    return std::make_pair(*first, last);
}

// The text as a gzip member (what a server sends with "Content-Encoding: gzip").
std::string Gzip(const std::string& text) {
    z_stream z{};
    // 15 window bits + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives the worst-case size, so the single Z_FINISH call has room to complete;
    // the resize then drops the unused tail.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Strips leading slashes only: "/Android/ver" becomes "Android/ver", the form Handle builds from a
// request. A doubled slash further inside the path stays.
std::string Relative(std::string path) {
    while (!path.empty() && path[0] == '/') path.erase(0, 1);
    return path;
}

// Reads an array of paths into `into`; false when `value` is not one.
bool Paths(const rapidjson::Value& value, std::set<std::string>& into) {
    if (!value.IsArray()) return false;
    for (const auto& v : value.GetArray()) {
        // Entries before a bad one are already in `into` by now; Parse then discards its whole
        // plan, so they have no effect.
        if (!v.IsString()) return false;
        into.insert(Relative(v.GetString()));
    }
    return true;
}

}  // namespace

// Fills a local plan and returns it only once the whole text has passed, so a caller cannot get
// half a plan. Missing keys keep the defaults of FaultPlan and unknown keys are ignored. HasMember
// goes before each lookup because rapidjson asserts on a missing member.
std::optional<FaultPlan> FaultPlan::Parse(const std::string& json, std::string* error) {
    rapidjson::Document d;
    d.Parse(json.c_str(), json.size());
    auto fail = [&](const std::string& why) -> std::optional<FaultPlan> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (d.HasParseError() || !d.IsObject()) return fail("not a JSON object");
    FaultPlan p;
    // An absent key is fine and leaves the default; false means a value that is not a number or
    // lies outside 0 to 1, both ends allowed.
    auto share = [&](const char* key, double& into) {
        if (!d.HasMember(key)) return true;
        if (!d[key].IsNumber() || d[key].GetDouble() < 0 || d[key].GetDouble() > 1) return false;
        into = d[key].GetDouble();
        return true;
    };
    if (d.HasMember("seed")) {
        // IsUint covers 32 bits, so -1, 1.5 and 4294967296 are all refused.
        if (!d["seed"].IsUint()) return fail("\"seed\" must be a non-negative integer");
        p.seed = d["seed"].GetUint();
    }
    if (!share("reset", p.reset)) return fail("\"reset\" must be a number from 0 to 1");
    if (!share("status500", p.status500)) return fail("\"status500\" must be a number from 0 to 1");
    if (d.HasMember("wrongBytes") && !Paths(d["wrongBytes"], p.wrongBytes)) return fail("\"wrongBytes\" must be an array of paths");
    if (d.HasMember("hang") && !Paths(d["hang"], p.hang)) return fail("\"hang\" must be an array of paths");
    if (d.HasMember("chunked") && !Paths(d["chunked"], p.chunked)) return fail("\"chunked\" must be an array of paths");
    if (d.HasMember("huge")) {
        const auto& h = d["huge"];
        const char* form = "\"huge\" must be {\"path\": P, \"bytes\": N, \"chunked\": B, \"prefix\": B}";
        if (!h.IsObject() || !h.HasMember("path") || !h["path"].IsString() || !h.HasMember("bytes") || !h["bytes"].IsUint64())
            return fail(form);
        p.hugePath = Relative(h["path"].GetString());
        p.hugeBytes = h["bytes"].GetUint64();
        // Both flags are optional and share one check: an absent one stays false, and one that is
        // not a boolean fails the plan.
        for (auto [key, into] : {std::pair{"chunked", &p.hugeChunked}, std::pair{"prefix", &p.hugePrefix}}) {
            if (!h.HasMember(key)) continue;
            if (!h[key].IsBool()) return fail(form);
            *into = h[key].GetBool();
        }
    }
    if (d.HasMember("answer")) {
        const auto& a = d["answer"];
        const char* form = "\"answer\" must map paths to {\"text\": T, \"gzip\": B}";
        if (!a.IsObject()) return fail(form);
        for (const auto& m : a.GetObject()) {
            if (!m.value.IsObject() || !m.value.HasMember("text") || !m.value["text"].IsString()) return fail(form);
            FaultPlan::Answer answer;
            // Copying with the explicit length keeps text that contains a zero character whole.
            answer.text.assign(m.value["text"].GetString(), m.value["text"].GetStringLength());
            if (m.value.HasMember("gzip")) {
                if (!m.value["gzip"].IsBool()) return fail(form);
                answer.gzip = m.value["gzip"].GetBool();
            }
            // Keys are normalised first, so "/a" and "a" name the same entry and the later one
            // replaces the earlier.
            p.answers[Relative(m.name.GetString())] = std::move(answer);
        }
    }
    if (d.HasMember("ignoreRange")) {
        if (!d["ignoreRange"].IsBool()) return fail("\"ignoreRange\" must be true or false");
        p.ignoreRange = d["ignoreRange"].GetBool();
    }
    if (d.HasMember("stall")) {
        const auto& s = d["stall"];
        if (!s.IsObject() || !s.HasMember("seconds") || !s["seconds"].IsNumber() || s["seconds"].GetDouble() < 0)
            return fail("\"stall\" must be {\"seconds\": N, \"path\": P, \"times\": K}");
        p.stallSeconds = s["seconds"].GetDouble();
        // Naming a stall without "times" plays it once; the default of 0 in FaultPlan means no
        // stall at all.
        p.stallTimes = 1;
        if (s.HasMember("times")) {
            if (!s["times"].IsInt() || s["times"].GetInt() < 0) return fail("\"stall.times\" must be a non-negative integer");
            p.stallTimes = s["times"].GetInt();
        }
        if (s.HasMember("path")) {
            if (!s["path"].IsString()) return fail("\"stall.path\" must be a path");
            p.stallPath = s["path"].GetString();
            while (!p.stallPath.empty() && p.stallPath[0] == '/') p.stallPath.erase(0, 1);
        }
    }
    if (d.HasMember("away")) {
        const auto& a = d["away"];
        if (!a.IsObject() || !a.HasMember("seconds") || !a["seconds"].IsNumber() || a["seconds"].GetDouble() < 0)
            return fail("\"away\" must be {\"seconds\": N, \"afterRequests\": K}");
        p.awaySeconds = a["seconds"].GetDouble();
        // Without "afterRequests" the first content GET already triggers the fault; the default of
        // -1 in FaultPlan keeps it off.
        p.awayAfter = 0;
        if (a.HasMember("afterRequests")) {
            if (!a["afterRequests"].IsInt() || a["afterRequests"].GetInt() < 0)
                return fail("\"away.afterRequests\" must be a non-negative integer");
            p.awayAfter = a["afterRequests"].GetInt();
        }
    }
    return p;
}

// Refresh expects m_mutex to be held, so it is taken here too. Reading now puts the plan in force,
// or logs a parse error, before the first request.
ContentFaults::ContentFaults(std::filesystem::path root, std::filesystem::path faultsFile, Log log)
    : m_root(std::move(root)), m_file(std::move(faultsFile)), m_log(std::move(log)) {
    std::lock_guard lock(m_mutex);
    Refresh();
}

// A change is found by comparing the whole text, so saving the file again unchanged does not
// restart the counters. With no file configured the default plan stays.
void ContentFaults::Refresh() {
    if (m_file.empty()) return;
    std::string text = ReadText(m_file);
    if (text == m_text) return;
    // Stored before parsing, so a broken file is logged once and not on each request. Putting the
    // old text back then counts as a change and arms its plan afresh.
    m_text = text;
    // Emptying or deleting the file turns the faults off instead of failing as bad JSON.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        m_plan = FaultPlan{};
    } else {
        std::string error;
        std::optional<FaultPlan> plan = FaultPlan::Parse(text, &error);
        if (!plan) {
            m_log("faults: " + m_file.string() + ": " + error + "; keeping the previous faults");
            return;
        }
        m_plan = *plan;
    }
    // A new plan starts from its own seed with its counters at zero, so the same requests in the
    // same order draw the same faults.
    m_random.seed(m_plan.seed);
    m_served = 0;
    m_stalled = 0;
    m_awayDone = false;
    m_log("faults: plan read from " + m_file.string());
}

void ContentFaults::Install(httplib::Server& server) {
    // Handle needs the server to stop it for the away fault. The handler captures this object,
    // which must therefore outlive the server's use of it.
    m_server = &server;
    // Going away waits for the workers, which wait out idle keep-alive connections: keep that short
    // so "away" lasts about as long as the plan says.
    server.set_keep_alive_timeout(1);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return Handle(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
    });
}

// True means the response is set up here, false lets the mount serve the file. If several faults
// fit, the first of away, hang, answer, huge and 500 wins. After those, wrong bytes and the Range
// rules shape the body, and reset or stall takes precedence over chunked.
bool ContentFaults::Handle(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET") return false;
    // Clients may ask with doubled slashes ("/Android//ver"); the plan names paths with single ones.
    std::string rel;
    // A slash is kept only after a character that is not one, so "/Android//ver" becomes
    // "Android/ver".
    for (char c : req.path)
        if (c != '/' || (!rel.empty() && rel.back() != '/')) rel += c;
    for (const auto& part : std::filesystem::path(rel))
        if (part == "..") return false;  // the mount's own refusal applies
    const std::filesystem::path file = m_root / rel;
    std::error_code ec;
    // Directories and missing files go to the mount and are neither counted nor drawn for. An
    // answer, hang or huge body therefore needs a real file at its path.
    if (rel.empty() || !std::filesystem::is_regular_file(file, ec)) return false;

    bool fail500 = false, wrong = false, ignoreRange = false, reset = false, stall = false, goAway = false;
    bool hang = false, chunked = false, huge = false, hugeChunked = false, hugePrefix = false;
    uint64_t hugeBytes = 0;
    std::optional<FaultPlan::Answer> answer;
    double stallSeconds = 0, cutShare = 0, awaySeconds = 0;
    {
        // Everything the request needs is copied out under the lock, because a plan can be
        // replaced by another worker at any time. Reading files, waiting and sending happen after
        // the release, so a hanging or stalled request does not block the others.
        std::lock_guard lock(m_mutex);
        Refresh();
        const FaultPlan& p = m_plan;
        hang = p.hang.count(rel) != 0;
        chunked = p.chunked.count(rel) != 0;
        huge = !p.hugePath.empty() && p.hugePath == rel;
        hugeBytes = p.hugeBytes;
        hugeChunked = p.hugeChunked;
        hugePrefix = p.hugePrefix;
        if (auto it = p.answers.find(rel); it != p.answers.end()) answer = it->second;
        std::uniform_real_distribution<double> draw(0.0, 1.0);
        // Draws are made in a fixed order from one generator. A share of 0 skips its draw, so
        // switching a share on shifts the numbers later requests get.
        fail500 = p.status500 > 0 && draw(m_random) < p.status500;
        reset = !fail500 && p.reset > 0 && draw(m_random) < p.reset;
        // Drawn even when there is no reset; it is the fraction of the body sent before the cut.
        cutShare = draw(m_random);
        wrong = p.wrongBytes.count(rel) != 0;
        ignoreRange = p.ignoreRange;
        // Of 500, reset and stall at most one applies to a request, which the cut and pause
        // positions further down rely on.
        if (!fail500 && !reset && m_stalled < p.stallTimes && (p.stallPath.empty() || p.stallPath == rel)) {
            stall = true;
            stallSeconds = p.stallSeconds;
            ++m_stalled;
        }
        ++m_served;
        // With awayAfter 2 the third GET triggers it, as m_served is then 3. m_awayDone keeps it
        // from firing again until a new plan is read.
        if (p.awayAfter >= 0 && !m_awayDone && m_served > p.awayAfter) {
            goAway = true;
            awaySeconds = p.awaySeconds;
            m_awayDone = true;
            m_awayDue = true;
        }
    }
    if (goAway) {
        // This request is answered 503; connections are refused from now until the time is up.
        m_log("fault: away for " + Seconds(awaySeconds) + " s from GET " + req.path);
        // This makes listen_after_bind return in Listen, which finds m_awayDue already set because
        // it was stored under the lock before this call.
        if (m_server) m_server->stop();
        res.status = 503;
        return true;
    }
    if (hang) {
        // Read and never answered: the client sees a connection that stays open and silent.
        m_log("fault: hang GET " + req.path);
        // Wait returns true after each full hour and false once Quit is called, so the loop holds
        // this worker thread until then.
        while (Wait(3600)) {
        }
        res.status = 503;
        return true;
    }
    // With no fault to play, the mount serves the file itself; ignoreRange matters only when the
    // request carries a Range header.
    if (!fail500 && !reset && !stall && !wrong && !chunked && !huge && !answer && !(ignoreRange && req.has_header("Range")))
        return false;

    // From here the answer is ours: the library must not apply the Range a second time. The request
    // object is the server's own (non-const) one, handed over by const reference.
    const_cast<httplib::Request&>(req).ranges.clear();
    if (answer) {
        m_log("fault: answer GET " + req.path + " with " + std::to_string(answer->text.size()) + " bytes of text" +
              (answer->gzip ? ", gzip" : ""));
        res.status = 200;
        if (answer->gzip) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(Gzip(answer->text), "text/plain");
        } else {
            res.set_content(answer->text, "text/plain");
        }
        return true;
    }
    if (huge) {
        // The provider runs after this method returns, so it shares ownership of the prefix and of
        // the byte counter that the closing log line reads.
        auto prefix = std::make_shared<std::string>(hugePrefix ? ReadText(file) : std::string());
        auto sent = std::make_shared<std::atomic<uint64_t>>(0);
        m_log("fault: huge body of " + std::to_string(hugeBytes) + " bytes for GET " + req.path + (hugeChunked ? ", chunked" : ""));
        // Writes the body from `offset` on in pieces of 64 KiB; false once the client is gone.
        auto send = [prefix, sent, total = hugeBytes](uint64_t offset, httplib::DataSink& sink) {
            static const std::string filler(64 * 1024, 'x');
            while (offset < total) {
                const std::string_view piece = offset < prefix->size()
                                                   ? std::string_view(*prefix).substr(offset, filler.size())
                                                   : std::string_view(filler).substr(0, std::min<uint64_t>(filler.size(), total - offset));
                // Cuts the last piece to fit: 100000 bytes without a prefix go out as 65536 and
                // 34464. A prefix longer than the total is cut too.
                const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(piece.size(), total - offset));
                if (!sink.write(piece.data(), n)) return false;
                offset += n;
                *sent = offset;
            }
            return true;
        };
        auto done = [this, sent, total = hugeBytes, path = req.path](bool) {
            m_log("fault: huge body for GET " + path + " ended after " + std::to_string(sent->load()) + " of " +
                  std::to_string(total) + " bytes");
        };
        res.status = 200;
        if (hugeChunked) {
            // Without a declared length the library cannot tell when the body is complete, so the
            // position is kept here and sink.done() marks the end.
            auto offset = std::make_shared<uint64_t>(0);
            res.set_chunked_content_provider(
                "application/octet-stream",
                [send, offset, total = hugeBytes](std::size_t, httplib::DataSink& sink) {
                    if (!send(*offset, sink)) return false;
                    *offset = total;
                    sink.done();
                    return true;
                },
                done);
        } else {
            res.set_content_provider(
                hugeBytes, "application/octet-stream",
                [send](std::size_t offset, std::size_t, httplib::DataSink& sink) { return send(offset, sink); }, done);
        }
        return true;
    }
    if (fail500) {
        m_log("fault: 500 for GET " + req.path);
        res.status = 500;
        res.set_content("scripted failure", "text/plain");
        return true;
    }
    std::string body = ReadText(file);
    const uint64_t size = body.size();
    res.status = 200;
    // Only the parsed ranges were cleared above; the header text is still there and is applied by
    // hand.
    const std::string range = req.get_header_value("Range");
    if (!range.empty() && !ignoreRange) {
        if (auto r = ParseRange(range, size)) {
            // An inverted pair is ParseRange's sign for a range outside the file; the 416 reports
            // the real size so the client can correct itself.
            if (r->first > r->second) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content("range not satisfiable", "text/plain");
                return true;
            }
            res.status = 206;
            res.set_header("Content-Range",
                           "bytes " + std::to_string(r->first) + "-" + std::to_string(r->second) + "/" + std::to_string(size));
            // Both ends are inclusive, hence the + 1: [200, 299] is 100 bytes.
            body = body.substr(r->first, r->second - r->first + 1);
        }
    } else if (!range.empty()) {
        m_log("fault: Range ignored for GET " + req.path);
    }
    if (wrong) {
        m_log("fault: wrong bytes for GET " + req.path);
        // XOR with a non-zero value changes each byte but keeps the length. It runs after the
        // range cut, so a given file position gets the same wrong byte whichever range asks for
        // it.
        for (char& c : body) c = static_cast<char>(c ^ 0x5A);
    }
    // A reset or stall on a chunked path is sent with a Content-Length instead, through the
    // provider at the end.
    if (chunked && !reset && !stall) {
        m_log("fault: chunked GET " + req.path);
        auto data = std::make_shared<std::string>(std::move(body));
        res.set_chunked_content_provider("application/octet-stream", [data](std::size_t offset, httplib::DataSink& sink) {
            // An empty body skips the write and goes straight to done(), which ends the chunked
            // stream.
            if (offset < data->size() && !sink.write(data->data() + offset, data->size() - offset)) return false;
            sink.done();
            return true;
        });
        return true;
    }
    if (!reset && !stall) {
        res.set_content(std::move(body), "application/octet-stream");
        return true;
    }
    auto data = std::make_shared<std::string>(std::move(body));
    // A reset with cutShare 0.25 of 1000 bytes stops after 250. Without a reset the cut lies at
    // the end of the body and a stall can run through.
    const std::size_t cutAt = reset ? static_cast<std::size_t>(cutShare * static_cast<double>(data->size())) : data->size();
    const std::size_t pauseAt = stall ? data->size() / 2 : data->size();
    if (reset) m_log("fault: reset GET " + req.path + " after " + std::to_string(cutAt) + " of " + std::to_string(data->size()) + " bytes");
    if (stall) m_log("fault: stall GET " + req.path + " for " + Seconds(stallSeconds) + " s");
    res.set_content_provider(data->size(), "application/octet-stream",
                             [this, data, cutAt, pauseAt, stallSeconds](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::size_t at = offset;
                                 // Sends up to whichever comes first, the cut or the pause. A
                                 // stalled body of 1000 bytes sends 500, waits, then sends the
                                 // other 500.
                                 const std::size_t first = std::min(cutAt, pauseAt);
                                 if (at < first) {
                                     if (!sink.write(data->data() + at, first - at)) return false;
                                     at = first;
                                 }
                                 if (at >= cutAt) return false;  // closes the connection short of the length
                                 // Reached only when there is a stall to play, since a reset has
                                 // returned by now; Quit during the pause drops the connection.
                                 if (!Wait(stallSeconds)) return false;
                                 if (at < data->size() && !sink.write(data->data() + at, data->size() - at)) return false;
                                 return true;
                             });
    return true;
}

// The caller must have bound the port before the first round; later rounds bind it again here.
// Each round blocks until someone stops the server.
bool ContentFaults::Listen(httplib::Server& server, const std::string& host, int port) {
    for (;;) {
        server.listen_after_bind();
        double seconds = 0;
        {
            std::lock_guard lock(m_mutex);
            // A stop without a pending away fault is final. Clearing the flag below keeps the next
            // stop from being taken for another absence.
            if (m_quit || !m_awayDue) return true;
            m_awayDue = false;
            seconds = m_plan.awaySeconds;
        }
        if (!Wait(seconds)) return true;
        // The port was ours a moment ago; another process may take it meanwhile, so try for a while.
        bool bound = false;
        // 50 attempts 100 ms apart give the port about five seconds to become free.
        for (int attempt = 0; attempt < 50 && !bound; ++attempt) {
            bound = server.bind_to_port(host, port);
            if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!bound) {
            m_log("faults: cannot listen on port " + std::to_string(port) + " again");
            return false;
        }
        m_log("fault: back after " + Seconds(seconds) + " s away");
    }
}

void ContentFaults::Quit(httplib::Server& server) {
    // The flag is set before the stop, so Listen finds it when it wakes, and workers sleeping in
    // Wait give up their requests.
    m_quit = true;
    server.stop();
}

// Sleeps in 20 ms slices so that Quit is noticed quickly even in a long wait. The steady clock
// keeps changes of the system time from stretching or shortening it, and a wait of 0 returns at
// once.
bool ContentFaults::Wait(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < until) {
        if (m_quit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !m_quit;
}

}  // namespace devserver
