/*
 * Probes a path step by step, first through the file system and then through libzip, and turns the
 * first obstacle into a sentence for the user.
 */
#include "apps/client/PackageCheck.h"

#include <filesystem>
#include <system_error>

#include <zip.h>

namespace kelvo {

engine::Result<> PackageCheck::CanOpen(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        // A missing path can set `ec` too; it gets the plain wording, while other errors keep the
        // system's message.
        return engine::Fail(ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "no such file or directory");
    }
    if (fs::is_directory(status)) {
        // Opening the listing is the whole test, so an empty directory passes.
        fs::directory_iterator listing(path, ec);
        if (ec) return engine::Fail("the directory cannot be read: " + ec.message());
        return engine::Ok();
    }
    if (!fs::is_regular_file(status)) return engine::Fail("neither a directory nor a zip archive");
    int code = 0;
    // ZIP_CHECKCONS also catches archives cut short or padded, whose entries would fail one by one.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string why = std::string("not a readable zip archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return engine::Fail(std::move(why));
    }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return engine::Ok();
}

}  // namespace kelvo
