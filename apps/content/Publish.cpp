/*
 * Builds a content version in a staging folder, adds a signed script patch on request, and then
 * renames the files one by one into the server's folder with the version file last. The target is
 * read back after the moves and reported as JSON on `out`. When a previous version is given, its
 * snapshot is taken before the build, and the two snapshots feed both the JSON changes and a short
 * summary on `err`.
 */
#include "apps/content/Publish.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "apps/content/ContentBuild.h"
#include "apps/content/Layout.h"
#include "apps/content/PatchCommands.h"
#include "client/updatefiles/ExtraList.h"
#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/VFile.h"
#include "client/updatefiles/Versions.h"

namespace fs = std::filesystem;

namespace content {

namespace {

using Json = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Nothing is returned when the file cannot be opened, which callers tell apart from an empty file,
// returned as an empty string.
std::optional<std::string> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What one published version holds, as a client reads it.
struct Snapshot {
    kelvo::VersionInfo version;
    // Being ordered by name, the map also fixes the order of the reported lists.
    std::map<std::string, kelvo::VFile> records;  // by name, the first record (the version file) left out
    kelvo::ExtraList extra;
    // Unset when the folder has no patch file; otherwise it is only compared for equality.
    std::optional<std::string> patchCrc;
};

// A missing version, resource list or patch file leaves its field at the default instead of
// failing. Parsing may throw, so both calls in RunPublish sit inside a try block.
Snapshot ReadSnapshot(const fs::path& dir, int32_t package) {
    Snapshot s;
    if (auto text = ReadWhole(dir / kelvo::Versions::VersionFile))
        s.version = kelvo::Versions::ParseVersionInfo(*text, (dir / kelvo::Versions::VersionFile).string());
    if (auto bytes = ReadWhole(dir / kelvo::Versions::ResListFile)) {
        kelvo::ResourceList list = kelvo::ResourceList::Parse(*bytes);
        // Starts at 1 to leave out the version file's own record, and does nothing for an empty
        // list. If a name occurs twice, the later record wins.
        for (std::size_t i = 1; i < list.records.size(); ++i) s.records[list.records[i].name] = list.records[i];
    }
    s.extra = kelvo::ExtraList::Load((dir / kelvo::ExtraList::ListFileName(package)).string());
    if (auto patch = ReadWhole(dir / kelvo::Versions::PatchFile))
        s.patchCrc = kelvo::HashUtility::GetCRC32Hash(std::string_view(*patch));
    return s;
}

void Record(Json& w, const kelvo::VFile& f) {
    w.StartObject();
    w.Key("name");
    w.String(f.name.c_str());
    w.Key("len");
    w.Int64(f.len);
    w.Key("hash");
    w.String(f.hash.c_str());
    w.Key("updateType");
    w.Int(f.updateType);
    w.Key("lanType");
    w.Int(f.lanType);
    w.EndObject();
}

// The changes a client of `before` meets when it updates to `after`.
void WriteChanges(Json& w, const std::string& previousDir, const Snapshot& before, const Snapshot& after) {
    w.StartObject();
    w.Key("previous");
    w.String(previousDir.c_str());
    w.Key("version");
    w.StartObject();
    // Keys of the previous version come first, then those only the new one has. A key missing on
    // one side counts as 0: going from {res 4} to {res 5, dll 1} writes "res": [4, 5] and "dll":
    // [0, 1].
    std::vector<std::string> keys;
    for (const auto& [k, v] : before.version.Entries()) keys.push_back(k);
    for (const auto& [k, v] : after.version.Entries())
        if (!before.version.Contains(k)) keys.push_back(k);
    for (const std::string& k : keys) {
        w.Key(k.c_str());
        w.StartArray();
        w.Int(before.version.Get(k, 0));
        w.Int(after.version.Get(k, 0));
        w.EndArray();
    }
    w.EndObject();

    // Types 0 and 1 are fetched by the hot update when they differ from what the client holds, type 2
    // by the deferred download, type 3 never.
    int64_t updateBytes = 0, laterBytes = 0;
    // Adds the file's full length to the total its new update type belongs to; a type outside the
    // three tested adds to neither.
    auto count = [&](const kelvo::VFile& f) {
        if (f.updateType == kelvo::UpdateType::builtIn || f.updateType == kelvo::UpdateType::update) updateBytes += f.len;
        if (f.updateType == kelvo::UpdateType::laterUpdate) laterBytes += f.len;
    };
    w.Key("added");
    w.StartArray();
    for (const auto& [name, f] : after.records)
        if (!before.records.count(name)) {
            Record(w, f);
            count(f);
        }
    w.EndArray();
    w.Key("changed");
    w.StartArray();
    for (const auto& [name, f] : after.records) {
        auto it = before.records.find(name);
        if (it == before.records.end()) continue;
        const kelvo::VFile& old = it->second;
        // A difference in any of the four fields lists the record as changed, even when the file's
        // bytes are the same.
        if (old.hash == f.hash && old.len == f.len && old.updateType == f.updateType && old.lanType == f.lanType) continue;
        w.StartObject();
        w.Key("name");
        w.String(name.c_str());
        w.Key("before");
        Record(w, old);
        w.Key("after");
        Record(w, f);
        w.EndObject();
        // Only different bytes cost a download. A file that merely moves from type 2 to type 1 is
        // listed above but adds nothing to the totals.
        if (old.hash != f.hash || old.len != f.len) count(f);
    }
    w.EndArray();
    w.Key("removed");
    w.StartArray();
    for (const auto& [name, f] : before.records)
        if (!after.records.count(name)) w.String(name.c_str());
    w.EndArray();
    // What a client that holds every file of the previous version fetches now and later.
    w.Key("updateBytes");
    w.Int64(updateBytes);
    w.Key("laterUpdateBytes");
    w.Int64(laterBytes);

    w.Key("extra");
    w.StartObject();
    w.Key("version");
    w.StartArray();
    w.Int(before.extra.version);
    w.Int(after.extra.version);
    w.EndArray();
    // Indexed by name so that both directions can be looked up; the size is the only thing
    // compared for a pack present on both sides.
    std::map<std::string, int64_t> oldExtra, newExtra;
    for (const auto& e : before.extra.entries) oldExtra[e.name] = e.size;
    for (const auto& e : after.extra.entries) newExtra[e.name] = e.size;
    w.Key("added");
    w.StartArray();
    for (const auto& [n, size] : newExtra)
        if (!oldExtra.count(n)) w.String(n.c_str());
    w.EndArray();
    w.Key("resized");
    w.StartArray();
    // The count test must come first: oldExtra[n] would insert a missing name, and the "removed"
    // loop below walks that same map.
    for (const auto& [n, size] : newExtra)
        if (oldExtra.count(n) && oldExtra[n] != size) w.String(n.c_str());
    w.EndArray();
    w.Key("removed");
    w.StartArray();
    for (const auto& [n, size] : oldExtra)
        if (!newExtra.count(n)) w.String(n.c_str());
    w.EndArray();
    w.EndObject();

    w.Key("patch");
    // "kept" means that only the previous snapshot has a patch, "none" that neither has one. With
    // a patch on both sides the checksums decide between "unchanged" and "changed".
    w.String(!after.patchCrc ? (before.patchCrc ? "kept" : "none")
             : !before.patchCrc ? "added"
             : *before.patchCrc == *after.patchCrc ? "unchanged" : "changed");
    w.EndObject();
}

struct PublishError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every regular file under `dir`, relative, in the order they must reach the server: the packs and
// loose files first, then the extra lists, then "ver", and "version" last, so that whoever reads
// "version" finds everything it names.
std::vector<std::string> MoveOrder(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).generic_string());
    // A higher rank moves later. The version file and the resource list are matched by their whole
    // relative path, while an "extra_version" file is matched by its file name in any folder.
    auto rank = [](const std::string& name) {
        if (name == kelvo::Versions::VersionFile) return 3;
        if (name == kelvo::Versions::ResListFile) return 2;
        if (fs::path(name).filename() == "extra_version") return 1;
        return 0;
    };
    // Names break ties within a rank, so the order does not depend on how the directory was
    // walked.
    std::sort(files.begin(), files.end(), [&](const std::string& a, const std::string& b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
    });
    return files;
}

const char* TypeName(int32_t t) {
    switch (t) {
        case kelvo::UpdateType::builtIn: return "built-in";
        case kelvo::UpdateType::update: return "update";
        case kelvo::UpdateType::laterUpdate: return "later update";
        case kelvo::UpdateType::laterSelectUpdate: return "not downloaded";
        default: return "unknown type";
    }
}

// The same comparison in a few lines for whoever runs the command.
void WriteSummary(std::ostream& err, const Snapshot& before, const Snapshot& after) {
    // Here and below, a write position above 0 means that something has been written already. It
    // decides both whether a comma is needed and whether the fallback word is printed.
    std::ostringstream keys;
    for (const auto& [k, v] : after.version.Entries())
        if (before.version.Get(k, 0) != v) keys << (keys.tellp() > 0 ? ", " : "") << k << " " << before.version.Get(k, 0) << " -> " << v;
    err << "version: " << (keys.tellp() > 0 ? keys.str() : std::string("unchanged")) << "\n";
    std::ostringstream added, changed, removed;
    int64_t now = 0, later = 0;
    for (const auto& [name, f] : after.records) {
        auto it = before.records.find(name);
        const bool isNew = it == before.records.end();
        const bool bytesDiffer = !isNew && (it->second.hash != f.hash || it->second.len != f.len);
        const bool typeDiffers = !isNew && it->second.updateType != f.updateType;
        if (!isNew && !bytesDiffer && !typeDiffers) continue;
        // Picks the list this record goes to; both lists share the line format below.
        std::ostringstream& line = isNew ? added : changed;
        line << (line.tellp() > 0 ? ", " : "") << name << " (" << TypeName(f.updateType) << ", " << f.len << " bytes"
             << (typeDiffers ? std::string(", was ") + TypeName(it->second.updateType) : std::string()) << ")";
        // As in the JSON totals, a change of type alone adds no bytes.
        if (isNew || bytesDiffer) {
            if (f.updateType <= kelvo::UpdateType::update) now += f.len;
            if (f.updateType == kelvo::UpdateType::laterUpdate) later += f.len;
        }
    }
    for (const auto& [name, f] : before.records)
        if (!after.records.count(name)) removed << (removed.tellp() > 0 ? ", " : "") << name;
    err << "added: " << (added.tellp() > 0 ? added.str() : "none") << "\n";
    err << "changed: " << (changed.tellp() > 0 ? changed.str() : "none") << "\n";
    err << "removed: " << (removed.tellp() > 0 ? removed.str() : "none") << "\n";
    err << "a client of the previous version downloads " << now << " bytes now and " << later << " bytes later\n";
    err << "extra list: version " << before.extra.version << " -> " << after.extra.version << ", " << after.extra.entries.size()
        << " packs\n";
    err << "script patch: "
        << (!after.patchCrc ? (before.patchCrc ? "kept" : "none") : !before.patchCrc ? "added" : *before.patchCrc == *after.patchCrc ? "unchanged" : "changed")
        << "\n";
}

}  // namespace

int RunPublish(const PublishOptions& opt, std::ostream& out, std::ostream& err) {
    const std::string layoutPath = opt.layout.empty() ? (fs::path(opt.source) / "layout.json").string() : opt.layout;
    std::string error;
    std::optional<Layout> layout = Layout::Load(layoutPath, &error);
    if (!layout) {
        err << "kelvo-content publish: " << error << "\n";
        return 1;
    }
    // Stays 0 when the layout has no "apkFlag", in which case the apk version is written under
    // "apk0".
    int32_t apkFlag = 0;
    for (const auto& [k, v] : layout->version)
        if (k == "apkFlag") apkFlag = v;

    std::optional<Snapshot> before;
    if (opt.previous) {
        // ReadSnapshot accepts a folder without a version file and returns an empty snapshot, so
        // without this check a mistyped path would report every file as added.
        if (!fs::is_regular_file(fs::path(*opt.previous) / kelvo::Versions::VersionFile)) {
            err << "kelvo-content publish: --previous " << *opt.previous << " holds no \"version\" file\n";
            return 1;
        }
        try {
            // Must happen before any file is moved: `previous` may be the same folder as `out`,
            // whose files the renames below replace.
            before = ReadSnapshot(*opt.previous, layout->extraPackage);
        } catch (const std::exception& e) {
            err << "kelvo-content publish: cannot read the resource list of --previous " << *opt.previous << ": " << e.what() << "\n";
            return 1;
        }
        // Only a warning, and publishing goes on. An equal number counts too: with 7 published
        // before, res 7 warns and res 8 does not.
        if (before->version.Get("res", 0) >= opt.res)
            err << "kelvo-content publish: warning: res " << opt.res << " is not above the previous " << before->version.Get("res", 0)
                << "; clients of the previous version will not update\n";
        // Checked only when a patch is built and its dll is given as an option; a dll taken from
        // the layout is not compared here.
        if (opt.patchSource && opt.dll && before->version.Get("dll", 0) >= *opt.dll)
            err << "kelvo-content publish: warning: dll " << *opt.dll << " is not above the previous "
                << before->version.Get("dll", 0) << "; clients will not fetch the script patch\n";
    }

    // Build into a staging folder inside the server's folder (same file system, so each file moves
    // into place with one rename).
    const fs::path target(opt.out);
    std::error_code ec;
    fs::create_directories(target, ec);
    // The process id keeps publishes running at the same time on one machine out of each other's
    // staging folder. The removal below clears what an earlier process with the same id may have
    // left.
    const fs::path staging = target / (".publish-" + std::to_string(::getpid()));
    fs::remove_all(staging, ec);
    // Removes the staging folder on every return below, including the early failures and the
    // success path, where the moves leave emptied folders behind. The error-code overload keeps a
    // failed removal from throwing out of the destructor.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } cleanup{staging};

    BuildOptions build;
    build.source = opt.source;
    build.layout = layoutPath;
    build.out = staging.string();
    build.version = opt.res;
    if (opt.dll) build.versionKeys.emplace_back("dll", *opt.dll);
    // With apkFlag 3 and apk 12 this adds the key "apk3" with the value 12.
    if (opt.apk) build.versionKeys.emplace_back("apk" + std::to_string(apkFlag), *opt.apk);
    // The build's own output is captured so that `out` carries nothing but the one JSON document.
    std::ostringstream buildOut, buildErr;
    if (RunBuild(build, buildOut, buildErr) != 0) {
        std::string why = buildErr.str();
        // The build's prefix is cut off so that the message names a single command.
        const std::string prefix = "kelvo-content build: ";
        if (why.rfind(prefix, 0) == 0) why = why.substr(prefix.size());
        err << "kelvo-content publish: " << why;
        return 1;
    }
    if (opt.patchSource) {
        // Signed as the "dll" this release's version file carries, which clients check it against.
        int32_t dll = 0;
        // The option wins over the layout, and 0 is used when neither gives a value: layout 4 with
        // option 5 signs as 5.
        for (const auto& [k, v] : layout->version)
            if (k == "dll") dll = v;
        if (opt.dll) dll = *opt.dll;
        // Has to come before the cast to unsigned below, which would turn -1 into 4294967295.
        if (dll < 0) {
            err << "kelvo-content publish: the script patch needs a dll version from 0, not " << dll << "\n";
            return 1;
        }
        std::ostringstream patchOut, patchErr;
        // Precondition: patchKey is set whenever patchSource is. The patch is written into staging
        // so that it moves into place together with the build's files.
        if (BuildPatchCommand(*opt.patchSource, *opt.patchKey, static_cast<uint32_t>(dll), staging / kelvo::Versions::PatchFile, patchOut,
                              patchErr) != 0) {
            err << "kelvo-content publish: the script patch: " << patchErr.str();
            return 1;
        }
    }

    // Listed before the first move, because the moves empty the staging folder. The same list is
    // printed under "files".
    const std::vector<std::string> files = MoveOrder(staging);
    for (const std::string& name : files) {
        const fs::path to = target / name;
        // An error here is not tested on its own: the rename overwrites `ec` and fails in turn if
        // the folder is not there.
        fs::create_directories(to.parent_path(), ec);
        // Replaces a file of the same name. Files in the target that the new version does not
        // contain stay where they are.
        fs::rename(staging / name, to, ec);
        if (ec) {
            err << "kelvo-content publish: cannot move " << name << " into " << opt.out << ": " << ec.message()
                << (name == kelvo::Versions::VersionFile ? "" : " (the previous \"version\" is still in place)") << "\n";
            return 1;
        }
    }

    Snapshot after;
    try {
        // Reads the target and not the build's result, so the report shows what the folder now
        // holds. A patch file left by an earlier publish is therefore counted even when this run
        // built none.
        after = ReadSnapshot(target, layout->extraPackage);
    } catch (const std::exception& e) {
        err << "kelvo-content publish: cannot read back the published resource list: " << e.what() << "\n";
        return 1;
    }
    rapidjson::StringBuffer buffer;
    Json w(buffer);
    w.SetIndent(' ', 2);
    w.StartObject();
    w.Key("out");
    w.String(opt.out.c_str());
    w.Key("version");
    w.StartObject();
    for (const auto& [k, v] : after.version.Entries()) {
        w.Key(k.c_str());
        w.Int(v);
    }
    w.EndObject();
    w.Key("files");
    w.StartArray();
    for (const std::string& f : files) w.String(f.c_str());
    w.EndArray();
    if (before) {
        w.Key("changes");
        WriteChanges(w, *opt.previous, *before, after);
    }
    w.EndObject();
    out << buffer.GetString() << "\n";
    // Goes to `err` to keep `out` parseable as JSON.
    if (before) WriteSummary(err, *before, after);
    return 0;
}

}  // namespace content
