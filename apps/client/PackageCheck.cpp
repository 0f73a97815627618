/*
 * Decides whether a path can serve as the package before anything boots from it. CanOpen takes the
 * file status once and branches on it: a directory is test-listed, a regular file is test-opened
 * as a zip archive, and other kinds are refused. Nothing stays open afterwards.
 */
#include "apps/client/PackageCheck.h"

#include <filesystem>
#include <system_error>

#include <zip.h>

bool PackageCheck::CanOpen(const std::string& path, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing path gets a fixed wording; other errors, such as a denied parent directory, keep
    // the system's message.
    if (ec || !fs::exists(status)) {
        *why = ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "no such file or directory";
        return false;
    }
    if (fs::is_directory(status)) {
        fs::directory_iterator listing(path, ec);
        if (ec) {
            *why = "the directory cannot be read: " + ec.message();
            return false;
        }
        return true;
    }
    if (!fs::is_regular_file(status)) {
        *why = "neither a directory nor a zip archive";
        return false;
    }
    int code = 0;
    // ZIP_CHECKCONS also catches archives cut short or padded, whose entries would fail one by one.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        *why = std::string("not a readable zip archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return false;
    }
    zip_discard(archive);
    return true;
}
