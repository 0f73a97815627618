/*
 * Turns a source tree and a layout into the files a client updates from. RunBuild loads the
 * layout, hands it to a Builder and reports what was written. Builder::Run goes from the packs to
 * the files that quote them: a pack's length and CRC32 go into manifests and the resource list,
 * and its bytes into the packed store when one is asked for. The steps pass results on through the
 * Builder's member lists, so their order matters. A step that cannot go on throws, and RunBuild
 * turns the exception into a message and exit code 1; files written before that stay in the output
 * folder.
 */
#include "apps/content/ContentBuild.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <zip.h>

#include "apps/content/AssetChecks.h"
#include "apps/content/FontSources.h"
#include "apps/content/Layout.h"
#include "apps/content/NavigationSources.h"
#include "apps/content/RenderSources.h"
#include "apps/content/SkeletonSources.h"
#include "apps/content/SpriteAtlasSources.h"
#include "apps/content/UiSource.h"
#include "client/update/ExtraList.h"
#include "client/update/HashUtility.h"
#include "client/update/Manifest.h"
#include "client/update/VFile.h"
#include "client/update/Versions.h"
#include "engine/core/AtomicFile.h"
#include "engine/packs/PackFormat.h"
#include "engine/packs/PackWriter.h"

namespace fs = std::filesystem;

namespace content {

namespace {

// RunBuild prints the text of this exception as it is, so a message has to name the pack or file
// concerned by itself.
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Binary mode keeps the bytes as they are on disk, which the lengths and hashes rely on. An empty
// file gives an empty string, not an error; a file that does not open throws.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot read " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Crc(const std::string& bytes) { return kelvo::HashUtility::GetCRC32Hash(std::string_view(bytes)); }

// A written output file: its name relative to the output and what the resource list needs.
struct Output {
    std::string name;
    int64_t len = 0;
    std::string hash;
    std::string bytes;  // kept for the packed store (packs only)
};

// `layout` points into the Builder's m_layout, so it is valid as long as that layout is neither
// moved nor changed. `output.bytes` stays empty here, because WriteOutput puts the copy that holds
// the bytes into m_storeFiles.
struct BuiltPack {
    const PackLayout* layout = nullptr;
    Output output;
    std::vector<std::string> assets;  // stored entry names, for the manifests
};

// Meant for a single Run: the member lists are filled by appending and not cleared, so a second
// Run would list its packs and files twice.
class Builder {
public:
    Builder(const BuildOptions& options, Layout layout) : m_opt(options), m_layout(std::move(layout)), m_out(options.out) {}

    void Run() {
        fs::create_directories(m_out);
        // Packs come first because the manifests and the resource list need their lengths, hashes
        // and asset names.
        for (const PackLayout& p : m_layout.packs) m_packs.push_back(BuildPack(p, p.name));
        for (const char* kind : {"main", "art", "unres"}) WriteManifest(kind);
        // Extra packs are not put into m_packs, so neither the manifests nor the resource list
        // mention them.
        WriteExtra();
        for (const FileLayout& f : m_layout.files) CopyLoose(f);
        // The version file and the loose files must be written before the resource list, which
        // records their lengths and hashes.
        WriteVersion();
        WriteResourceList();
        // Runs last, when m_storeFiles is complete. The store's own files are therefore not in the
        // resource list.
        if (m_opt.packedStore) WritePackedStore();
    }

    const std::vector<std::string>& written() const { return m_written; }

private:
    // Source files of `pack` with their entry names, sorted by entry name.
    std::vector<std::pair<std::string, fs::path>> Collect(const PackLayout& pack) {
        std::vector<std::pair<std::string, fs::path>> files;
        const fs::path root(m_opt.source);
        for (const std::string& src : pack.sources) {
            const fs::path start = root / src;
            auto add = [&](const fs::path& file, const fs::path& base) {
                std::string entry;
                // Path naming is relative to the whole source tree, not to the listed source, and
                // keeps the extension: source `ui` with the file `ui/a/b.txt` gives `ui/a/b.txt`.
                if (pack.naming == Naming::Path) {
                    entry = fs::relative(file, root).generic_string();
                } else {
                    // Otherwise the name is relative to the listed folder, loses its last
                    // extension and has dots for slashes: source `ui` with `ui/a/b.c.txt` gives
                    // `a.b.c`. A source that is itself a file has no base and gives its bare file
                    // name without the extension.
                    fs::path rel = base.empty() ? file.filename() : fs::relative(file, base);
                    rel.replace_extension();
                    entry = rel.generic_string();
                    std::replace(entry.begin(), entry.end(), '/', '.');
                }
                files.emplace_back(entry, file);
            };
            if (fs::is_regular_file(start)) {
                add(start, {});
            } else if (fs::is_directory(start)) {
                for (const auto& e : fs::recursive_directory_iterator(start))
                    if (e.is_regular_file()) add(e.path(), start);
            } else {
                // A listed source that is missing stops the build instead of leaving a pack with
                // fewer entries. An empty folder is accepted and adds nothing.
                throw BuildError("pack " + pack.name + ": source " + src + " does not exist under " + m_opt.source);
            }
        }
        // The order in which a directory is walked is unspecified, so the sort is what keeps the
        // entry order the same from run to run. Files with the same entry name are all kept,
        // ordered by path.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Builds one pack in three stages: find the pictures that belong to atlas pages, convert and
    // add the files, then check the references between entries. `fileName` is the name of the
    // written file, which for extra packs differs from the pack's own name.
    BuiltPack BuildPack(const PackLayout& pack, const std::string& fileName) {
        BuiltPack built;
        built.layout = &pack;
        engine::PackWriter writer;
        // Entries added so far by folded name, which the checks at the end use to look up textures
        // and pictures.
        StoredEntries stored;
        struct BitmapFont {
            std::string entry;
            fs::path file;
            engine::BitmapFontDesc table;
        };
        std::vector<BitmapFont> bitmapFonts;
        struct SpriteSource {
            engine::AssetType type;
            std::string entry;
            fs::path file;
            std::string bytes;
        };
        std::vector<SpriteSource> sprites;
        const auto files = Collect(pack);
        // Pictures a skeleton's or a sprite atlas's pages are made of belong to those pages, not to the
        // pack on their own.
        std::set<fs::path> consumed;
        // This needs a pass of its own: a picture can sort before the skeleton or atlas that uses
        // it, and by then the main loop would already have added it as an entry.
        for (const auto& [entry, file] : files) {
            std::string error;
            const engine::AssetType type = m_layout.TypeOf(pack, file.generic_string());
            if (type == engine::AssetType::SkeletonData && !SkeletonPictureFiles(file, &consumed, &error))
                throw BuildError("pack " + fileName + ": " + entry + " (" + file.string() + ") is not a valid skeleton: " + error);
            if (type == engine::AssetType::SpriteAtlas && IsSpriteAtlasSource(ReadFile(file)) &&
                !SpriteAtlasPictureFiles(file, &consumed, &error))
                throw BuildError("pack " + fileName + ": " + entry + " (" + file.string() + ") is not a valid sprite atlas: " + error);
        }
        std::vector<std::pair<std::string, std::string>> pageTextures;
        for (const auto& [entry, file] : files) {
            std::string error;
            // The weakly canonical path resolves `..` and symbolic links, so another spelling of
            // the same file is still recognised. The test for an empty set spares packs without
            // such pictures the file system lookups.
            if (!consumed.empty() && consumed.count(fs::weakly_canonical(file))) continue;
            const engine::AssetType type = m_layout.TypeOf(pack, file.generic_string());
            std::string bytes = ReadFile(file);
            // The skeleton's converted bytes replace the source's, while its page pictures wait in
            // pageTextures and become entries after the loop.
            if (type == engine::AssetType::SkeletonData) {
                BuiltSkeleton skeleton;
                if (!BuildSkeletonSource(file, entry, &skeleton, &error))
                    throw BuildError("pack " + fileName + ": " + entry + " (" + file.string() + ") is not a valid skeleton: " + error);
                bytes = std::move(skeleton.bytes);
                for (auto& texture : skeleton.textures) pageTextures.push_back(std::move(texture));
            }
            // An atlas built from pictures checked its sprites against its own pages.
            bool builtAtlas = false;
            if (type == engine::AssetType::SpriteAtlas && IsSpriteAtlasSource(bytes)) {
                builtAtlas = true;
                BuiltSpriteAtlas atlas;
                if (!BuildSpriteAtlasSource(file, entry, &atlas, &error))
                    throw BuildError("pack " + fileName + ": " + entry + " (" + file.string() + ") is not a valid sprite atlas: " + error);
                bytes = std::move(atlas.bytes);
                for (auto& texture : atlas.textures) pageTextures.push_back(std::move(texture));
            }
            // UI templates are written in their readable source form and stored as templates.
            if (file.extension() == ".kasto") {
                // An empty result is the sign of failure here, with the reason in `error`.
                bytes = UiSourceToTemplate(bytes, &error);
                if (bytes.empty()) throw BuildError("pack " + fileName + ": " + file.string() + ": " + error);
            }
            // From here on the order counts: the steps get `bytes` by pointer and work on what the
            // step before left, and CheckEntry sees the final form that is stored.
            if (!PrepareRenderSource(type, entry, &bytes, &error))
                throw BuildError("pack " + fileName + ": " + entry + " (" + file.string() + ") is not a valid " +
                                 engine::AssetTypeName(type) + ": " + error);
            std::optional<NavigationEntry> navigation;
            if (!PrepareNavigation(type, entry, &bytes, &navigation, &error))
                throw BuildError("pack " + fileName + ": " + entry + " (" + file.string() + "): " + error);
            // A source can yield a second entry, stored as a text asset under its own name. It is
            // listed in `assets` too, so the manifest knows it like the entries that come straight
            // from files.
            if (navigation) {
                std::string meshError;
                if (!writer.Add(navigation->name, engine::AssetType::TextAsset, std::move(navigation->bytes), &meshError))
                    throw BuildError("pack " + fileName + ": cannot add " + navigation->name + ": " + meshError);
                built.assets.push_back(navigation->name);
            }
            engine::BitmapFontDesc table;
            bool isBitmap = false;
            // The extension decides whether a glyph table is required: a `.fontsettings` file
            // without one is an error, while another font source may pass unchanged.
            if (!PrepareFontSource(type, file.extension() == ".fontsettings", &bytes, &table, &isBitmap, &error))
                throw BuildError("pack " + fileName + ": " + entry + " (" + file.string() + ") is not a valid bitmap font: " + error);
            if (isBitmap) bitmapFonts.push_back({entry, file, std::move(table)});
            if (!CheckEntry(type, isBitmap, entry, bytes, &error))
                throw BuildError("pack " + fileName + ": " + entry + " (" + file.string() + ") is not a usable " +
                                 engine::AssetTypeName(type) + ": " + error);
            // The bytes are copied because writer.Add below takes them over, and the sprite check
            // has to wait until `stored` is complete.
            if ((type == engine::AssetType::Sprite || type == engine::AssetType::SpriteAtlas) && !builtAtlas)
                sprites.push_back({type, entry, file, bytes});
            if (!writer.Add(entry, type, std::move(bytes), &error))
                throw BuildError("pack " + fileName + ": cannot add " + entry + " (" + file.string() + "): " + error);
            stored[engine::PackFormat::FoldCase(entry)] = {type, file};
            built.assets.push_back(entry);
        }
        // Page textures join `stored` before the checks below, so a sprite or font can refer to
        // them like any other texture of the pack.
        for (auto& [entry, png] : pageTextures) {
            std::string error;
            if (!writer.Add(entry, engine::AssetType::Texture2D, std::move(png), &error))
                throw BuildError("pack " + fileName + ": cannot add the atlas page " + entry + ": " + error);
            stored[engine::PackFormat::FoldCase(entry)] = {engine::AssetType::Texture2D, fs::path(entry)};
            built.assets.push_back(entry);
        }
        // A bitmap font's texture, a sprite's and an atlas's pictures are looked up in their own pack,
        // so they are checked once the pack is known.
        for (const BitmapFont& font : bitmapFonts) {
            std::string error;
            if (!CheckBitmapFontTexture(font.table, stored, &error))
                throw BuildError("pack " + fileName + ": " + font.entry + " (" + font.file.string() +
                                 ") is not a valid bitmap font: " + error);
        }
        for (const SpriteSource& sprite : sprites) {
            std::string error;
            if (!CheckSpriteEntry(sprite.type, sprite.bytes, stored, &error))
                throw BuildError("pack " + fileName + ": " + sprite.entry + " (" + sprite.file.string() + ") is not a usable " +
                                 engine::AssetTypeName(sprite.type) + ": " + error);
        }
        // The pack is written after all its checks, so a refused pack does not produce a file.
        built.output = WriteOutput(fileName, writer.Build(), true);
        return built;
    }

    // All the build's output files go through here, which is what makes m_written complete.
    // `keepBytes` marks files that belong in the packed store; their bytes are held in memory
    // until the store is written, and just when a store was asked for.
    Output WriteOutput(const std::string& name, std::string bytes, bool keepBytes) {
        std::string error;
        if (!engine::AtomicFile::Write((m_out / name).string(), bytes, &error)) throw BuildError("cannot write " + name + ": " + error);
        // Length and hash have to be taken before the bytes are moved away below.
        Output o{name, static_cast<int64_t>(bytes.size()), Crc(bytes), {}};
        if (keepBytes && m_opt.packedStore) {
            Output stored = o;
            stored.bytes = std::move(bytes);
            m_storeFiles.push_back(std::move(stored));
        }
        m_written.push_back(name);
        return o;
    }

    // Writes one manifest pack. A kind other than `main` or `art` is treated as `unres`.
    void WriteManifest(const std::string& kind) {
        const ManifestKind want = kind == "main" ? ManifestKind::Main : kind == "art" ? ManifestKind::Art : ManifestKind::Unres;
        // The manifest's packs in layout order, with every pack they depend on (directly or not).
        std::map<std::string, std::size_t> byName;
        for (std::size_t i = 0; i < m_packs.size(); ++i) byName[Lower(m_packs[i].layout->name)] = i;
        std::set<std::size_t> included;
        std::vector<std::size_t> pending;
        for (std::size_t i = 0; i < m_packs.size(); ++i)
            if (m_packs[i].layout->manifest == want) pending.push_back(i);
        // A pack already in `included` is skipped, so shared dependencies are handled once and
        // circular ones end. Names are compared in lower case, and a dependency that names no pack
        // of the layout makes `at` throw, which fails the build.
        while (!pending.empty()) {
            std::size_t i = pending.back();
            pending.pop_back();
            if (!included.insert(i).second) continue;
            for (const std::string& d : m_packs[i].layout->deps) pending.push_back(byName.at(Lower(d)));
        }
        // A bundle's id is its position among the included packs, not in the layout: with packs 1,
        // 3 and 4 included, the ids are 0, 1 and 2. All ids are given before the loop below,
        // because a pack may depend on one that comes later.
        std::map<std::size_t, int32_t> bundleIndex;
        for (std::size_t i : included) bundleIndex.emplace(i, static_cast<int32_t>(bundleIndex.size()));

        kelvo::Manifest m;
        for (const std::string& v : m_layout.activeVariants) m.activeVariants->push_back(v);
        std::map<std::string, int32_t> dirIndex;
        for (std::size_t i : included) {
            const BuiltPack& p = m_packs[i];
            kelvo::BundleRef b;
            b.name = p.layout->name;
            b.id = bundleIndex.at(i);
            // Direct dependencies are enough here; the indirect ones are in the manifest as
            // bundles with their own `deps`.
            for (const std::string& d : p.layout->deps) b.deps->push_back(bundleIndex.at(byName.at(Lower(d))));
            b.len = p.output.len;
            b.hash = p.output.hash;
            m.bundles->push_back(b);
            if (p.layout->manifest != want) continue;  // only there as a dependency: its assets belong elsewhere
            for (const std::string& asset : p.assets) {
                // Splits at the last slash: `Assets/UI/Main.prefab` becomes the folder `Assets/UI`
                // and the name `Main.prefab`. A name without a slash, such as a dotted one, goes
                // under the empty folder name.
                const std::size_t slash = asset.rfind('/');
                const std::string dir = slash == std::string::npos ? std::string() : asset.substr(0, slash);
                // Folders are numbered by first use. The size is read before the insertion, so the
                // first folder gets 0 and the second 1; a folder seen before keeps its number and
                // is not added to `dirs` again.
                auto [it, added] = dirIndex.emplace(dir, static_cast<int32_t>(dirIndex.size()));
                if (added) m.dirs->push_back(dir);
                m.assets->push_back(kelvo::AssetRef{slash == std::string::npos ? asset : asset.substr(slash + 1),
                                                    bundleIndex.at(i), it->second});
            }
        }
        const std::string packName = kind == "main" ? "manifest.qpak" : kind == "art" ? "artresmanifest.qpak" : "unresmanifest.qpak";
        // The dump-manifest command looks for these three names, folded to lower case. If one
        // changes here and not there, that command falls back to the pack's first text asset.
        const std::string entry = kind == "main" ? "Assets/Manifest.bytes" : kind == "art" ? "Assets/ArtResManifest.bytes" : "Assets/UnResManifest.bytes";
        engine::PackWriter writer;
        std::string error;
        if (!writer.Add(entry, engine::AssetType::TextAsset, kelvo::EncodeManifest(m), &error))
            throw BuildError("manifest " + packName + ": " + error);
        m_manifests.push_back(WriteOutput(packName, writer.Build(), true));
    }

    // Builds the extra packs and a list with their names and lengths. The list comes after the
    // packs because the lengths are known once they are built. A layout without extra packs gets
    // no list at all.
    void WriteExtra() {
        if (m_layout.extraPacks.empty()) return;
        kelvo::ExtraList list;
        list.version = m_layout.extraVersion;
        for (const PackLayout& p : m_layout.extraPacks) {
            BuiltPack built = BuildPack(p, kelvo::ExtraList::PackFileName(m_layout.extraPackage, p.name));
            list.entries.push_back({p.name, built.output.len});
        }
        WriteOutput(kelvo::ExtraList::ListFileName(m_layout.extraPackage), list.Serialize(), false);
    }

    void CopyLoose(const FileLayout& f) {
        Output o = WriteOutput(f.name, ReadFile(fs::path(m_opt.source) / f.source), false);
        // The stored pointer refers to an element of m_layout.files, so callers must pass that
        // element itself and not a copy.
        if (f.inResourceList) m_listedFiles.push_back({&f, o});
    }

    // Later settings win: with `res` 5 in the layout, 7 in `version` and 9 in `versionKeys`, the
    // file says 9.
    void WriteVersion() {
        kelvo::VersionInfo info;
        for (const auto& [key, value] : m_layout.version) info.Set(key, value);
        if (m_opt.version) info.Set("res", *m_opt.version);
        for (const auto& [key, value] : m_opt.versionKeys) info.Set(key, value);
        m_version = WriteOutput(kelvo::Versions::VersionFile, kelvo::Versions::FormatVersionInfo(info), false);
    }

    void WriteResourceList() {
        kelvo::ResourceList list;
        list.lead = m_layout.lead;
        auto add = [&](const Output& o, int32_t updateType, int32_t lanType) {
            kelvo::VFile f;
            f.name = o.name;
            f.len = o.len;
            f.hash = o.hash;
            f.updateType = updateType;
            f.lanType = lanType;
            list.records.push_back(std::move(f));
        };
        // The update never schedules the first record; the version file is fetched on its own anyway.
        add(m_version, kelvo::UpdateType::builtIn, 0);
        // Packs keep the update and language types of their layout, while manifests are always
        // marked built in.
        for (const BuiltPack& p : m_packs) add(p.output, p.layout->updateType, p.layout->lanType);
        for (const Output& m : m_manifests) add(m, kelvo::UpdateType::builtIn, 0);
        for (const auto& [f, o] : m_listedFiles) add(o, f->updateType, f->lanType);
        WriteOutput(kelvo::Versions::ResListFile, list.Serialize(), false);
    }

    // Spreads the kept files over ResNum containers in turn and writes an encrypted index of where
    // each one lies. Files are encrypted one by one, so one can be cut out of its container and
    // decrypted alone.
    void WritePackedStore() {
        using kelvo::HashUtility;
        std::vector<std::string> containers(kelvo::Versions::ResNum);
        std::string index;
        for (std::size_t i = 0; i < m_storeFiles.size(); ++i) {
            const Output& o = m_storeFiles[i];
            // The index separates fields by blanks and records by line breaks, so a name holding
            // one would shift the fields after it.
            if (o.name.find_first_of(" \r\n") != std::string::npos)
                throw BuildError("packed store: the name " + o.name + " holds a blank or line break, which the index cannot carry");
            std::string& container = containers[i % containers.size()];
            std::vector<uint8_t> cipher = HashUtility::AESEncrypt(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(o.bytes.data()), o.bytes.size()));
            // The offset is the container's size before this file is appended, and the length is
            // that of the encrypted bytes. With three containers, the fourth file (i = 3) goes to
            // container 1 again; if the first file took 32 encrypted bytes, its offset is 32.
            index += o.name + " " + HashUtility::GetHashName(std::to_string(i % containers.size() + 1)) + " " +
                     std::to_string(container.size()) + " " + std::to_string(cipher.size()) + "\n";
            container.append(cipher.begin(), cipher.end());
        }
        // Containers without files are written too, so the number of container files does not
        // depend on the number of packs. The names count from 1, as in the index.
        for (std::size_t n = 0; n < containers.size(); ++n)
            WriteOutput(HashUtility::GetHashName(std::to_string(n + 1)), std::move(containers[n]), false);
        std::vector<uint8_t> cipher =
            HashUtility::AESEncrypt(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(index.data()), index.size()));
        WriteOutput(HashUtility::GetHashName(kelvo::Versions::IndexFile), std::string(cipher.begin(), cipher.end()), false);
        WriteOutput(HashUtility::GetHashName(kelvo::Versions::OtherFile), PerVersionZip(), false);
    }

    // The per-version folder as a zip archive whose directory entries come before the files inside
    // them (the client unpacks entries in stored order).
    std::string PerVersionZip() {
        std::vector<std::string> names;  // "dir/" for directories
        fs::path root;
        if (m_layout.perVersion) {
            root = fs::path(m_opt.source) / *m_layout.perVersion;
            if (!fs::is_directory(root)) throw BuildError("perVersion folder " + root.string() + " does not exist");
            std::vector<std::string> files;
            for (const auto& e : fs::recursive_directory_iterator(root))
                if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).generic_string());
            std::sort(files.begin(), files.end());
            std::set<std::string> dirs;
            for (const std::string& f : files) {
                // Adds each parent folder once, outermost first: `a/b/c.txt` gives `a/`, `a/b/`
                // and then the file. Since folders come from file paths, an empty folder is not in
                // the archive.
                for (std::size_t slash = f.find('/'); slash != std::string::npos; slash = f.find('/', slash + 1)) {
                    std::string d = f.substr(0, slash + 1);
                    if (dirs.insert(d).second) names.push_back(d);
                }
                names.push_back(f);
            }
        }
        // libzip leaves no file behind for an archive without entries, so the 22-byte end record
        // that makes up an empty zip is written by hand.
        if (names.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');  // an empty archive

        // A scratch file in the output folder, read back and removed below. It does not pass
        // through WriteOutput and so is not among the written names; a leftover from an earlier
        // run is truncated.
        const fs::path temp = m_out / ".per-version.zip.partial";
        int code = 0;
        zip_t* zip = zip_open(temp.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!zip) throw BuildError("cannot create the per-version zip (libzip error " + std::to_string(code) + ")");
        std::vector<std::string> contents;  // libzip reads the buffers at close
        // The reservation is required, not a speed-up: if the vector grew, short strings would
        // move together with their characters, and the pointers already given to libzip would
        // dangle.
        contents.reserve(names.size());
        for (const std::string& name : names) {
            bool ok;
            if (name.back() == '/') {
                // The name goes in without its trailing slash, which libzip adds itself.
                ok = zip_dir_add(zip, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8) >= 0;
            } else {
                contents.push_back(ReadFile(root / name));
                zip_source_t* src = zip_source_buffer(zip, contents.back().data(), contents.back().size(), 0);
                ok = src && zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_UTF_8) >= 0;
                // libzip takes over the source when the file is added successfully; after a
                // failure it still belongs to the caller.
                if (src && !ok) zip_source_free(src);
            }
            if (!ok) {
                // The text belongs to the archive, so it is copied before zip_discard frees it.
                std::string why = zip_strerror(zip);
                zip_discard(zip);
                throw BuildError("per-version zip: cannot add " + name + ": " + why);
            }
        }
        // The archive is written at this point, so read and write errors can show up here. A
        // failed close leaves the archive open, hence the discard.
        if (zip_close(zip) != 0) {
            std::string why = zip_strerror(zip);
            zip_discard(zip);
            throw BuildError("per-version zip: " + why);
        }
        std::string bytes = ReadFile(temp);
        fs::remove(temp);
        return bytes;
    }

    static std::string Lower(std::string s) {
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which bytes above 127 would give where char is signed.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    }

    // Held by reference, so the options must outlive the Builder.
    const BuildOptions& m_opt;
    Layout m_layout;
    fs::path m_out;
    // In layout order; WriteManifest uses the positions in this list to identify packs.
    std::vector<BuiltPack> m_packs;
    std::vector<Output> m_manifests;
    // The order of this list decides which container a file goes to and at what offset.
    std::vector<Output> m_storeFiles;
    std::vector<std::pair<const FileLayout*, Output>> m_listedFiles;
    Output m_version;
    std::vector<std::string> m_written;
};

}  // namespace

// Both the layout and the source folder are checked before the Builder runs, so a mistake in
// either leaves the output folder untouched.
int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    std::string error;
    std::optional<Layout> layout = Layout::Load(options.layout, &error);
    if (!layout) {
        err << "kelvo-content build: " << error << "\n";
        return 1;
    }
    if (!fs::is_directory(options.source)) {
        err << "kelvo-content build: the source folder " << options.source << " does not exist\n";
        return 1;
    }
    Builder builder(options, std::move(*layout));
    try {
        builder.Run();
    } catch (const std::exception& e) {
        err << "kelvo-content build: " << e.what() << "\n";
        return 1;
    }
    // The summary is reached on success alone; after a failure nothing is written to `out`.
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    w.StartObject();
    w.Key("out");
    w.String(options.out.c_str());
    w.Key("files");
    w.StartArray();
    for (const std::string& f : builder.written()) w.String(f.c_str());
    w.EndArray();
    w.EndObject();
    out << buffer.GetString() << "\n";
    return 0;
}

}  // namespace content
