#pragma once
// What the content build tests share: `kelvo-content build` run as a user runs it on a source tree
// in a scratch directory (src/, layout.json, out/), and solid-colour pictures to put in it.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/content/AtlasBuilder.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace kelvo::test {

struct ToolRun {
    int code = -1;
    std::string err;  // what the tool wrote to standard error
};

// Builds DIR/src with DIR/layout.json into DIR/out.
inline ToolRun RunContentBuild(const TempDir& dir) {
    const std::string tool = (std::filesystem::path(BinDir()) / "kelvo-content").string();
    const std::string err = (dir / "stderr.txt").string();
    const std::string command = ShellQuote(tool) + " build --source " + ShellQuote((dir / "src").string()) + " --layout " +
                                ShellQuote((dir / "layout.json").string()) + " --out " + ShellQuote((dir / "out").string()) +
                                " >/dev/null 2>" + ShellQuote(err);
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TempDir::Read(err)};
}

// The bytes of a w×h PNG of one opaque colour.
inline std::string SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    ::content::AtlasPage page;
    page.width = w;
    page.height = h;
    page.rgba.resize(size_t(w) * size_t(h) * 4, 255);
    for (size_t i = 0; i < page.rgba.size(); i += 4) {
        page.rgba[i] = r;
        page.rgba[i + 1] = g;
        page.rgba[i + 2] = b;
    }
    return ::content::EncodePng(page);
}

}  // namespace kelvo::test
