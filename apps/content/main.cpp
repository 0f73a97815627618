// kelvo-content: builds the content a server serves and an application package holds, and prints
// what such files contain as JSON. Usage texts below; every command answers --help.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/content/ContentBuild.h"
#include "apps/content/Inspect.h"
#include "apps/content/PatchCommands.h"
#include "apps/content/Publish.h"
#include "client/updatefiles/TextLines.h"
#include "client/util/Settings.h"

namespace {

// Printed when no command or a general help word is given, and by Usage for a command without its
// own text.
const char* kUsage =
    "kelvo-content COMMAND [ARGS] [--settings FILE]\n"
    "\n"
    "Commands:\n"
    "  build          packs, manifests, version files and the packed store from a source tree\n"
    "  publish        one content version into a content server's folder, and what changed\n"
    "  crc32          CRC-32 of files\n"
    "  hashname       obscured file names of texts\n"
    "  dump-manifest  the records of a manifest pack or of raw manifest bytes\n"
    "  dump-ver       every record of a resource list\n"
    "  dump-version   the keys and values of a version file\n"
    "  list-pack      the entries of a pack\n"
    "  keygen         a new key pair for signing script patches\n"
    "  build-patch    a signed script patch from a folder of Lua sources\n"
    "\n"
    "--settings FILE reads the settings file (hashed-name salt, packed-store key) before the command;\n"
    "without it the development defaults apply. 'kelvo-content COMMAND --help' explains one command.\n";

// Also serves as the list of known commands: main refuses a name without an entry here. A name
// added here without a branch in main would fall through to the last line there and run as
// list-pack.
const std::map<std::string, const char*> kHelp = {
    {"build",
     "kelvo-content build --source DIR --layout FILE --out DIR [--settings FILE] [--packed-store] [--version V]\n"
     "\n"
     "Builds the packs that the layout file (docs/formats/layout.md) names from the files under DIR, the\n"
     "three manifest packs (manifest.qpak, artresmanifest.qpak, unresmanifest.qpak), the version file\n"
     "\"version\" and the resource list \"ver\", the extra pack list and extra packs, and the layout's loose\n"
     "files, all under --out. --version V sets the \"res\" value of \"version\" (else the layout's).\n"
     "--packed-store also writes the packed resource store: the hashed index, the 19 hashed containers\n"
     "holding every pack enciphered, and the per-version zip (hashed \"need_rename2\").\n"
     "Prints {\"out\": DIR, \"files\": [every file written, relative to DIR]}.\n"},
    {"publish",
     "kelvo-content publish --source DIR --out SERVER_DIR --res N [--dll N] [--apk N] [--layout FILE]\n"
     "                      [--previous SERVER_DIR] [--patch-source DIR --patch-key FILE] [--settings FILE]\n"
     "\n"
     "Builds the content of DIR as its layout file says (--layout, default DIR/layout.json) into the\n"
     "content server's folder SERVER_DIR: every pack with its update type in \"ver\", the manifests, the\n"
     "extra list and extra packs, the loose files and \"version\" with res N (--dll sets \"dll\", --apk sets\n"
     "\"apk\" + the layout's apkFlag). With --patch-source and --patch-key the Lua files of that folder are\n"
     "signed into the script patch \"Assembly-Zentra.patch.bytes\" (raise --dll so clients fetch it).\n"
     "Every file is built aside and renamed into place, \"ver\" and then \"version\" last, so a client\n"
     "reading the folder meanwhile sees either the old version or the whole new one. Files of earlier\n"
     "versions that the new one no longer names are left in place.\n"
     "Prints {\"out\", \"version\": {keys}, \"files\": [...], \"changes\"} where \"changes\" (with --previous) lists\n"
     "the version keys [before, after], the added, changed and removed resource records, the bytes a\n"
     "client of the previous version fetches now (updateBytes) and later (laterUpdateBytes), the extra\n"
     "packs added, resized and removed, and whether the script patch was added or changed.\n"},
    {"crc32",
     "kelvo-content crc32 FILE...\n\nPrints {FILE: \"8 lowercase hex digits\", ...} in argument order.\n"},
    {"hashname",
     "kelvo-content hashname TEXT... [--settings FILE]\n\nPrints {TEXT: \"obscured name\", ...}: the file name the packed\n"
     "store uses for TEXT under the settings' salt.\n"},
    {"dump-manifest",
     "kelvo-content dump-manifest FILE\n\nFILE is a manifest pack or raw manifest bytes. Prints\n"
     "{\"activeVariants\": [...], \"dirs\": [...], \"assets\": [{\"name\",\"bundle\",\"dir\"} or null],\n"
     " \"bundles\": [{\"name\",\"id\",\"deps\",\"len\",\"hash\"}]} (null where the stored value is null).\n"},
    {"dump-ver",
     "kelvo-content dump-ver FILE\n\nPrints every record of the resource list as stored, without any language\n"
     "filter: {\"lead\": int, \"records\": [{\"name\",\"len\",\"hash\",\"updateType\",\"lanType\"}]}.\n"},
    {"dump-version",
     "kelvo-content dump-version FILE\n\nPrints the version file's keys and values in file order, read by the\n"
     "client's rules (reading stops at an empty value or a line that does not parse).\n"},
    {"keygen",
     "kelvo-content keygen --out FILE\n\nWrites a new private signing key to FILE (owner-only; an existing file is\n"
     "never overwritten) and prints {\"keyFile\": FILE, \"publicKey\": hex}. The public key goes into the\n"
     "settings file as patch.publicKey; keep FILE with whoever publishes content, never in a package.\n"},
    {"build-patch",
     "kelvo-content build-patch --source DIR --key FILE --dll N --out FILE\n\nSigns every .lua file under DIR (in\n"
     "path order, named by their paths relative to DIR) with the private key FILE into the script patch --out\n"
     "(docs/formats/patch.md), for patch version N: the \"dll\" of the server version it is published with\n"
     "(clients refuse a patch whose signed version is not the one announced). Prints {\"out\": FILE,\n"
     "\"publicKey\": hex, \"dll\": N, \"chunks\": [names]}.\n"},
    {"list-pack",
     "kelvo-content list-pack FILE\n\nChecks the pack and prints {\"entries\": [{\"name\",\"type\",\"length\",\"crc32\"}]}\n"
     "in table order.\n"},
};

// Writes to standard error and returns 2, so that main can return its result directly. Misuse of
// the command line thus differs from the 1 that main gives for a bad settings file. The text after
// the reason is the command's own help where there is one.
int Usage(const std::string& command, const std::string& why) {
    std::cerr << "kelvo-content " << command << ": " << why << "\n\n";
    auto it = kHelp.find(command);
    std::cerr << (it != kHelp.end() ? it->second : kUsage);
    return 2;
}

}  // namespace

// The command must come first: "--settings FILE build" is refused as an unknown command. After it
// come three stages in a fixed order: collect the options, install the settings, then run the
// command, whose result becomes the exit code.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        // The same text is a mistake when nothing was given and a success when it was asked for.
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    // The empty name has no help entry, so Usage falls back to the general text with its list of
    // commands.
    if (!kHelp.count(command)) return Usage("", "unknown command \"" + command + "\"");

    // Options, then positional arguments.
    std::map<std::string, std::string> values;
    bool packedStore = false;
    std::vector<std::string> positional;
    // Options and plain arguments may be mixed in whatever order. An option that takes a value
    // moves i on by one more, and giving it twice keeps the last value.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Ends the run with success before anything is built, even if required options are
        // missing. An error in an earlier argument is still reported first.
        if (a == "--help" || a == "-h") {
            std::cout << kHelp.at(command);
            return 0;
        }
        // The one option without a value. With other commands it falls through and is reported as
        // unknown.
        if (a == "--packed-store" && command == "build") {
            packedStore = true;
        } else if (command == "publish" && (a == "--source" || a == "--out" || a == "--res" || a == "--dll" || a == "--apk" ||
                                             a == "--layout" || a == "--previous" || a == "--patch-source" || a == "--patch-key")) {
            // The next argument is taken whatever it looks like: in "--out --res" the value of
            // --out is "--res". The bounds test must precede the increment, which would otherwise
            // read past the end.
            if (i + 1 >= args.size()) return Usage(command, a + " needs a value");
            values[a] = args[++i];
        } else if (a == "--settings" || (command == "build" && (a == "--source" || a == "--layout" || a == "--out" || a == "--version")) ||
                   (command == "keygen" && a == "--out") ||
                   (command == "build-patch" && (a == "--source" || a == "--key" || a == "--out" || a == "--dll"))) {
            // This branch takes --settings for every command, publish included, and the other
            // names only for the command that uses them. "keygen --key FILE" is therefore an
            // unknown option, not a value silently ignored.
            if (i + 1 >= args.size()) return Usage(command, a + " needs a value");
            values[a] = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            // Searching backwards from position 0 matches only at the start of the text. A word
            // with a single dash, such as "-x", is not caught and counts as a plain argument.
            return Usage(command, "unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }

    // Has to come before the commands run: they are not passed the settings, which are installed
    // for the whole process.
    if (values.count("--settings")) {
        // Asked for by name, so a missing file is an error rather than the development defaults.
        if (!std::filesystem::is_regular_file(values["--settings"])) {
            std::cerr << "kelvo-content: the settings file " << values["--settings"] << " does not exist\n";
            return 1;
        }
        kelvo::Settings settings = kelvo::Settings::Load(values["--settings"]);
        // A file with errors is refused as a whole, so no command runs on settings that were only
        // partly read.
        if (!settings.errors.empty()) {
            std::cerr << "kelvo-content: the settings file " << values["--settings"] << " has errors (see the log above)\n";
            return 1;
        }
        kelvo::Settings::SetCurrent(std::move(settings));
    }

    if (command == "build") {
        // Catches a value whose option name was forgotten, as in "build assets".
        if (!positional.empty()) return Usage(command, "unexpected argument " + positional[0]);
        // The options are tested in this order and only the first missing one is reported.
        for (const char* required : {"--source", "--layout", "--out"})
            if (!values.count(required)) return Usage(command, std::string(required) + " is required");
        content::BuildOptions options;
        options.source = values["--source"];
        options.layout = values["--layout"];
        options.out = values["--out"];
        options.packedStore = packedStore;
        // Without the option the version stays empty, which leaves the choice to the layout. A
        // value that does not parse is an error and never falls back to the layout's.
        if (values.count("--version")) {
            options.version = kelvo::TextLines::ParseInt32(values["--version"]);
            if (!options.version) return Usage(command, "--version must be a 32-bit decimal integer");
        }
        return content::RunBuild(options, std::cout, std::cerr);
    }
    if (command == "publish") {
        if (!positional.empty()) return Usage(command, "unexpected argument " + positional[0]);
        for (const char* required : {"--source", "--out", "--res"})
            if (!values.count(required)) return Usage(command, std::string(required) + " is required");
        // A map holds a key at most once, so the counts are 0 or 1 and differ exactly when one of
        // the two options is given alone.
        if (values.count("--patch-source") != values.count("--patch-key"))
            return Usage(command, "--patch-source and --patch-key go together");
        content::PublishOptions options;
        options.source = values["--source"];
        options.out = values["--out"];
        // Set only when given, so that the default layout in the source folder can still apply.
        if (values.count("--layout")) options.layout = values["--layout"];
        // The three numbers share one parse and one message. The field is chosen as a reference:
        // emplace creates the optional dll or apk and yields its value for the assignment. Keys
        // that were not given are skipped before that, so "--dll 0" stays distinct from no --dll.
        for (const char* key : {"--res", "--dll", "--apk"}) {
            if (!values.count(key)) continue;
            std::optional<int32_t> n = kelvo::TextLines::ParseInt32(values[key]);
            if (!n) return Usage(command, std::string(key) + " must be a 32-bit decimal integer");
            (std::string(key) == "--res" ? options.res : std::string(key) == "--dll" ? options.dll.emplace() : options.apk.emplace()) = *n;
        }
        if (values.count("--previous")) options.previous = values["--previous"];
        // Testing one of the pair is enough, since the check above has made sure that both or
        // neither are present.
        if (values.count("--patch-source")) {
            options.patchSource = values["--patch-source"];
            options.patchKey = values["--patch-key"];
        }
        return content::RunPublish(options, std::cout, std::cerr);
    }
    if (command == "keygen" || command == "build-patch") {
        if (!positional.empty()) return Usage(command, "unexpected argument " + positional[0]);
        // Both commands need --out; build-patch replaces the list with its own, longer one.
        std::vector<const char*> required = {"--out"};
        if (command == "build-patch") required = {"--source", "--key", "--dll", "--out"};
        for (const char* r : required)
            if (!values.count(r)) return Usage(command, std::string(r) + " is required");
        // Must return before the --dll check, because keygen does not accept that option and would
        // fail there.
        if (command == "keygen") return content::KeygenCommand(values["--out"], std::cout, std::cerr);
        std::optional<int32_t> dll = kelvo::TextLines::ParseInt32(values["--dll"]);
        // The version is passed on unsigned, where -1 would turn into 4294967295, so negative
        // numbers stop here. Testing for an empty result first keeps the dereference valid.
        if (!dll || *dll < 0) return Usage(command, "--dll must be a decimal integer from 0 to 2147483647");
        return content::BuildPatchCommand(values["--source"], values["--key"], static_cast<uint32_t>(*dll), values["--out"],
                                          std::cout, std::cerr);
    }
    if (command == "crc32" || command == "hashname") {
        // These two take one or more arguments and hand the whole list over in the order it was
        // given. An empty list counts as misuse, not as an empty result.
        if (positional.empty()) return Usage(command, "nothing to do");
        return command == "crc32" ? content::Crc32Command(positional, std::cout, std::cerr)
                                  : content::HashNameCommand(positional, std::cout, std::cerr);
    }
    // The commands still left each read a single file, so both a missing and a second argument are
    // refused.
    if (positional.size() != 1) return Usage(command, "exactly one FILE is needed");
    if (command == "dump-manifest") return content::DumpManifestCommand(positional[0], std::cout, std::cerr);
    if (command == "dump-ver") return content::DumpVerCommand(positional[0], std::cout, std::cerr);
    if (command == "dump-version") return content::DumpVersionCommand(positional[0], std::cout, std::cerr);
    // Only list-pack can reach this line: unknown names were turned away at the start and the
    // other commands have returned. A new command needs its branch above it.
    return content::ListPackCommand(positional[0], std::cout, std::cerr);
}
