/*
 * Builds the client's configuration record in stages: values from a local key=value file, defaults
 * for endpoints still empty, then the center server's answer, which overwrites what it carries.
 * RequestBody and ApplyAnswer are two halves of one exchange: enableHDR selects the plain or the
 * enciphered form, and since the answer may change that field, the caller passes in the value it
 * had at sending. Two switches from the answer live outside the record, one in a variable here and
 * one in Versions, and last until ResetAnswerSwitches.
 */
#include "client/boot/BootConfig.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "client/updatefiles/TextLines.h"
#include "client/updatefiles/Versions.h"
#include "client/util/CommonHash.h"
#include "client/util/EnvConfig.h"
#include "client/util/Settings.h"
#include "engine/core/Log.h"

namespace kelvo {

namespace {

// Empty until an answer carries an integer "max_download_thread"; a later answer without it keeps
// the earlier value.
std::optional<int> g_maxDownloadThread;

// Accepts "true" and "false" in any letter case. Other text, such as "1" or " true", returns false
// and leaves *out untouched. The cast to unsigned char is needed because tolower is undefined for
// negative char values.
bool ParseBool(const std::string& text, bool* out) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true") {
        *out = true;
        return true;
    }
    if (lower == "false") {
        *out = false;
        return true;
    }
    return false;
}

// Decimal with optional sign; blanks around the number are allowed, as in every other text file
// the client reads.
bool ParseInt(const std::string& text, int* out) {
    std::optional<int32_t> value = kelvo::TextLines::ParseInt32(text);
    if (!value) return false;
    *out = *value;
    return true;
}

// The whole file, or nothing when it cannot be read as a file: a directory or another non-regular
// file in its place, an open or read error.
std::optional<std::string> ReadRegularFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // path and a directory both end here.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string Clean(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') {
            out += '/';
            ++i;
        } else if (text[i] != '"') {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// The two intranet types share host and ports and differ only in the resource path, develop or
// release. They take their scheme from httpFlag, while the external types have theirs fixed here.
std::optional<std::string> BootConfig::GetServerUrl(ServerType netType, bool isResServer) {
    auto settings = Settings::Current();
    const auto& s = settings->servers;
    const std::string flag = EnvConfig::httpFlag();
    switch (netType) {
        case ServerType::内网:
            return isResServer ? flag + s.intranetDevelopmentHost + ":3019/Res/develop" : flag + s.intranetDevelopmentHost + ":4020";
        case ServerType::内网正式:
            return isResServer ? flag + s.intranetDevelopmentHost + ":3019/Res/release" : flag + s.intranetDevelopmentHost + ":4020";
        case ServerType::外网测试:
            return isResServer ? "https://" + s.externalTestHost + ":8080/res_test2" : "http://" + s.externalTestHost;
        case ServerType::外网正式:
            return isResServer ? "https://" + s.productionResourceHost + "/res2" : "https://" + s.productionCenterHost + ":9443";
    }
    return std::nullopt;
}

std::optional<std::string> BootConfig::GetUploadUrl(ServerType netType) {
    int value = static_cast<int>(netType);
    // All four types share one upload address, so the type only decides whether there is an
    // address at all.
    if (value < 0 || value > 3) return std::nullopt;
    return EnvConfig::httpFlag() + Settings::Current()->servers.intranetUploadHost + ":4033";
}

void BootConfig::FillDefaultEndpoints(EnvConfig& config, ServerType centerServerType, ServerType resServerType) {
    if (config.centerServerUrl.empty()) config.centerServerUrl = GetServerUrl(centerServerType, false).value_or("");
    if (config.resServerUrl.empty()) {
        auto res = GetServerUrl(resServerType, true);
        // The slash is added only to a default: ".../res2" becomes ".../res2/", while a configured
        // address is kept as written. For an unknown type the result is "/" alone, whereas the
        // other two endpoints stay empty.
        config.resServerUrl = (res ? *res : std::string()) + "/";
    }
    // The upload address follows the resource server's type, not the center server's.
    if (config.uploadUrl.empty()) config.uploadUrl = GetUploadUrl(resServerType).value_or("");
}

void BootConfig::ReadConfig(EnvConfig& config, const std::string& desFileName,
                            const std::function<void(EnvConfig&, bool)>& outLogEnable) {
    std::error_code ec;
    // A link to nothing counts as missing too; anything else that exists must read as a file.
    if (!std::filesystem::exists(desFileName, ec)) return;
    const std::string failure = "read sdkConfig.txt error:" + desFileName;
    std::optional<std::string> text = ReadRegularFile(desFileName);
    if (!text) {
        // The line reading fails: nothing of the file is applied.
        engine::Log::Error(failure);
        return;
    }
    // Lines are collected first and applied afterwards, so a line without '=' leaves the record
    // untouched. A bad number or boolean is noticed only while applying: it ends the method there,
    // and the keys handled before it keep their new values.
    std::map<std::string, std::string> values;
    // A byte-order mark (editors add one) would otherwise become part of the first key.
    for (std::string_view lineView : kelvo::TextLines::Split(kelvo::TextLines::StripBom(*text))) {
        const std::string line(lineView);
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            // The line reading fails: nothing of the file is applied.
            engine::Log::Error(failure);
            return;
        }
        std::string key = line.substr(0, eq);
        std::string rest = line.substr(eq + 1);
        // The value ends at a second '=': "a=b=c" stores "b" under "a".
        std::string value = rest.substr(0, rest.find('='));
        // An empty value ends the reading without an error: the lines above it are still applied,
        // those below are ignored.
        if (value.empty()) break;
        // For a repeated key the last line wins.
        values[key] = value;
    }
    auto has = [&](const char* key) { return values.count(key) != 0; };
    if (has("channel")) {
        config.channel = values["channel"];
        engine::Log::Info("Channel: " + config.channel);
    }
    if (has("package")) {
        int package;
        if (!ParseInt(values["package"], &package)) return engine::Log::Error(failure);
        config.package = package;
        engine::Log::Info("Package: " + values["package"]);
    }
    if (has("centerServerUrl")) {
        config.centerServerUrl = values["centerServerUrl"];
        engine::Log::Info("CenterServerUrl: " + config.centerServerUrl);
    }
    if (has("resServerUrl")) {
        config.resServerUrl = values["resServerUrl"];
        engine::Log::Info("ResServerUrl: " + config.resServerUrl);
    }
    if (has("uploadUrl")) {
        config.uploadUrl = values["uploadUrl"];
        engine::Log::Info("UploadUrl: " + config.uploadUrl);
    }
    if (has("isDebug")) {
        bool isDebug;
        if (!ParseBool(values["isDebug"], &isDebug)) return engine::Log::Error(failure);
        // With a callback set, isDebug is not written here; storing it is left to the callback.
        if (outLogEnable)
            outLogEnable(config, isDebug);
        else
            config.isDebug = isDebug;
        engine::Log::Info("IsDebug: " + values["isDebug"]);
    }
    if (has("otherParam")) config.otherParam = values["otherParam"];
    if (has("language")) {
        int language;
        if (!ParseInt(values["language"], &language)) return engine::Log::Error(failure);
        config.language = language;
    }
    if (has("isSingleLanguage")) {
        bool single;
        if (!ParseBool(values["isSingleLanguage"], &single)) return engine::Log::Error(failure);
        config.isSingleLanguage = single;
    }
}

std::string BootConfig::RequestBody(const EnvConfig& config) {
    std::string v = config.version.empty() ? "1.5.0" : config.version;
    std::string package = std::to_string(config.package);
    // Form encoding: letters, digits and - _ . ~ stay, a space becomes '+', and other bytes become
    // % with two hex digits. '/' is 0x2F, so c >> 4 gives 2 and c & 15 gives 15, hence "%2F".
    // Bytes are read as unsigned char so that both indexes stay within 0..15.
    auto encode = [](const std::string& text) {
        std::string out;
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
            else if (c == ' ') out += '+';
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    if (config.enableHDR == 0) return "func=baseClientConfig&package=" + encode(package) + "&v=" + encode(v);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("func");
    w.String("baseClientConfig");
    w.Key("package");
    // The package is written as a JSON string, not a number, matching the plain form where it is
    // text too.
    w.String(package.c_str());
    w.Key("v");
    w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size()));
    w.EndObject();
    // The enciphered text is escaped like any other value, so characters such as '&' or '+' in it
    // cannot break the form field.
    return "signstr=" + encode(CommonHash::Encode(std::string(buffer.GetString(), buffer.GetSize())));
}

void BootConfig::ApplyAnswer(EnvConfig& config, const std::string& body, int enableHDRBefore) {
    rapidjson::Document answer;
    answer.Parse(body.c_str(), body.size());
    if (answer.HasParseError()) {
        engine::Log::Warning("Get Client Data: the answer is not JSON; the configuration stays as it was");
        return;
    }
    // Holds the plain body unless a "signstr" is deciphered below; the steps after that read only
    // this text.
    std::string extra = body;
    engine::Log::Info(extra);
    if (enableHDRBefore == 1 && answer.IsObject() && answer.HasMember("signstr") && answer["signstr"].IsString()) {
        auto decoded = CommonHash::Decode(answer["signstr"].GetString());
        if (!decoded) {
            engine::Log::Warning("Get Client Data: the signed answer does not decipher; the configuration stays as it was");
            return;
        }
        extra = *decoded;
        engine::Log::Info(extra);
    }
    // Parsed again even for a plain answer, so that both forms go through the same code from here
    // on.
    rapidjson::Document doc;
    doc.Parse(extra.c_str(), extra.size());
    if (doc.HasParseError()) {
        engine::Log::Warning("Get Client Data: the deciphered answer is not JSON; the configuration stays as it was");
        return;
    }
    // Stored before the object check, so a valid JSON array is kept as text although none of its
    // content is applied.
    config.extraParam = extra;
    if (!doc.IsObject()) return;  // an array (or any non-object) applies nothing
    // A missing or non-string member leaves the target alone, but an empty string that is present
    // clears it.
    auto text = [&](const char* key, std::string* target, const char* label) {
        if (!doc.HasMember(key) || !doc[key].IsString()) return;
        *target = Clean(std::string(doc[key].GetString(), doc[key].GetStringLength()));
        engine::Log::Info(std::string(label) + *target);
    };
    // Returns true only for a JSON integer that fits an int; "1" in quotes or 1.5 is passed over
    // and *out keeps its value.
    auto integer = [&](const char* key, int* out) {
        if (!doc.HasMember(key) || !doc[key].IsInt()) return false;
        *out = doc[key].GetInt();
        return true;
    };
    text("center_url", &config.centerServerUrl, "center_url: ");
    text("cdn_url", &config.resServerUrl, "cdn_url: ");
    text("upload_url", &config.uploadUrl, "upload_url: ");
    // Shared by the checks below and left unset, so it may be read only after integer() has
    // returned true.
    int value;
    if (integer("is_ts", &value)) {
        config.enableHDR = value;
        engine::Log::Info("is_ts: " + std::to_string(value));
    }
    if (integer("lack_builtin_type", &value)) {
        // Exactly 1 turns the switch on and another integer turns it off; a missing member leaves
        // it as it was.
        kelvo::Versions::SetLackBuiltInToLaterUpdate(value == 1);
        engine::Log::Info(std::string("lack_builtin_type: ") + (value == 1 ? "True" : "False"));
    }
    if (integer("max_download_thread", &value)) {
        g_maxDownloadThread = value;
        engine::Log::Info("max_download_thread: " + std::to_string(value));
    }
    // Tests the value after "is_ts" was applied, so that member has to be read first. While it is
    // nonzero, isOpenBugly is forced off and "openBugly" is not looked at.
    if (config.enableHDR != 0) {
        config.isOpenBugly = false;
    } else if (integer("openBugly", &value)) {
        config.isOpenBugly = value == 1;
        engine::Log::Info(std::string("isOpenBugly: ") + (value == 1 ? "True" : "False"));
    }
}

std::optional<int> BootConfig::maxDownloadThread() { return g_maxDownloadThread; }

// Undoes only the switches kept outside the record; fields already written to an EnvConfig stay.
void BootConfig::ResetAnswerSwitches() {
    g_maxDownloadThread.reset();
    kelvo::Versions::SetLackBuiltInToLaterUpdate(false);
}

}  // namespace kelvo
