// update-probe: one client process that runs nothing but the hot update, for the kill-restart and
// fault campaigns. It hosts the real VersionManager on "GameManager" over a package and a writable
// directory, answers every message box as told (as a player would, one frame later), and exits when
// the game would start. The campaigns kill it with SIGKILL at random moments and start it again.
//   update-probe --package DIR --data DIR --server URL [--answer ok|no] [--max-seconds S]
//                [--answer-failures ok|no|stop] [--file-size-limit BYTES] [--reachability-file FILE]
// --reachability-file: the platform's internet reachability follows the file ("none": no network,
// anything else or no file: the local network), read every 20 ms; while there is no network the
// probe answers no box, as a player waits for the network to come back.
// --answer answers the download confirmation, --answer-failures every other box (default: the same
// as --answer), one by one, failure boxes 50 ms later, as a player would; "--answer-failures stop" leaves the
// first failure box unanswered and ends the process there (exit code 4), as a player who gives up.
// --file-size-limit makes the disk "full" for every file beyond BYTES (RLIMIT_FSIZE, SIGXFSZ
// ignored, so a write past it fails with EFBIG); the limit is lifted ("space freed") before the
// first box that is not the download confirmation is answered.
// Prints one line per box ("box: title | content") and "game entered res=N" at the end.
// Exit codes: 0 game entered, 1 the update quit the application, 2 bad arguments, 3 out of time,
// 4 stopped at a failure box (--answer-failures stop).
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "client/i18n/Localization.h"
#include "client/update/Downloader.h"
#include "client/update/IUpdateMessageBox.h"
#include "client/update/VersionManager.h"
#include "client/update/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "tests/support/TestPlayer.h"

namespace {

// Keeps the boxes the update shows, oldest first, until the loop answers them.
class ProbeBox : public kelvo::IUpdateMessageBox {
public:
    struct Open {
        std::string content;
        AnswerCallback onAnswer;
    };
    void Show(const kelvo::MessageBoxTexts& texts, AnswerCallback onAnswer) override {
        std::cout << "box: " << texts.title << " | " << texts.content << std::endl;
        open.push_back({texts.content, std::move(onAnswer)});
    }
    void CloseAll() override { open.clear(); }
    std::deque<Open> open;
};

}  // namespace

int main(int argc, char** argv) {
    std::string package, data, server, answer = "ok", answerFailures;
    double maxSeconds = 120;
    long long fileSizeLimit = -1;
    std::string reachabilityFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--package") package = v;
        else if (a == "--data") data = v;
        else if (a == "--server") server = v;
        else if (a == "--answer") answer = v;
        else if (a == "--answer-failures") answerFailures = v;
        else if (a == "--max-seconds") maxSeconds = std::atof(v.c_str());
        else if (a == "--file-size-limit") fileSizeLimit = std::atoll(v.c_str());
        else if (a == "--reachability-file") reachabilityFile = v;
        else {
            std::cerr << "update-probe: unknown option " << a << "\n";
            return 2;
        }
    }
    if (package.empty() || data.empty() || server.empty() || (answer != "ok" && answer != "no")) {
        std::cerr << "usage: update-probe --package DIR --data DIR --server URL [--answer ok|no] [--max-seconds S]\n";
        return 2;
    }
    if (answerFailures.empty()) answerFailures = answer;
    if (answerFailures != "ok" && answerFailures != "no" && answerFailures != "stop") {
        std::cerr << "update-probe: --answer-failures must be ok, no or stop\n";
        return 2;
    }
    if (package.back() != '/') package += '/';
    if (data.back() != '/') data += '/';
    if (server.back() != '/') server += '/';

    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    if (fileSizeLimit >= 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = unlimited;
        limited.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
        if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
            std::cerr << "update-probe: cannot set the file-size limit\n";
            return 2;
        }
    }
    kelvo::test::TestPlayer player;
    engine::Log::Subscribe([](const std::string& condition, const std::string&, engine::LogType type) {
        if (type != engine::LogType::Log) std::cout << "log: " << condition << std::endl;
    });
    Localization::Set(Localization::kDefaultLanguage,
                             Localization::Dictionary{{"902", "download {0}?"}, {"913", "list failed: {0}"}});
    auto config = std::make_shared<EnvConfig>();
    config->resServerUrl = server;
    config->checkVersion = true;
    EnvConfig::SetInstance(config);
    std::filesystem::create_directories(data);
    kelvo::Versions::SetPaths(package, data);
    auto box = std::make_shared<ProbeBox>();
    kelvo::IUpdateMessageBox::Install(box);
    bool entered = false;
    VersionManager::hooks.startGame = [&] { entered = true; };
    engine::SceneObject* host = engine::SceneObject::Create("GameManager");
    engine::SceneObject::DontDestroyOnLoad(host);
    engine::Ref<VersionManager> manager(host->AddComponent<VersionManager>());
    player.Frame();
    // The stall restart counts frames, and these frames run far faster than real time, so it would
    // re-send healthy transfers; its own tests live with the scheduler.
    if (kelvo::Downloader* scheduler = manager->downloader()) scheduler->checkTime = 1 << 30;

    bool reachable = true;
    auto nextPoll = std::chrono::steady_clock::now();
    auto pollReachability = [&] {
        if (reachabilityFile.empty() || std::chrono::steady_clock::now() < nextPoll) return;
        nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        std::ifstream in(reachabilityFile);
        std::string text;
        in >> text;
        const bool now = text != "none";
        if (now == reachable) return;
        reachable = now;
        std::cout << (reachable ? "network back" : "network lost") << std::endl;
        engine::Application::SetInternetReachability(reachable ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                                               : engine::NetworkReachability::NotReachable);
    };
    const auto settled = [&] {
        pollReachability();
        return entered || (!box->open.empty() && reachable) || engine::Application::isQuitting();
    };
    while (player.Until(settled, maxSeconds)) {
        if (entered) {
            std::cout << "game entered res=" << kelvo::Versions::GetVersionInfo(data, false).Get("res") << std::endl;
            return 0;
        }
        if (engine::Application::isQuitting()) {
            std::cout << "quit" << std::endl;
            return 1;
        }
        ProbeBox::Open answered = std::move(box->open.front());
        box->open.pop_front();
        const bool confirmation = answered.content.rfind("download ", 0) == 0;
        if (!confirmation && answerFailures == "stop") {
            std::cout << "stopped at the box" << std::endl;
            return 4;
        }
        if (!confirmation) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fileSizeLimit >= 0 && !confirmation) {
            setrlimit(RLIMIT_FSIZE, &unlimited);
            fileSizeLimit = -1;
            std::cout << "space freed" << std::endl;
        }
        player.Frame();
        if (answered.onAnswer)
            answered.onAnswer((confirmation ? answer : answerFailures) == "ok" ? kelvo::MessageBoxAnswer::Ok : kelvo::MessageBoxAnswer::No);
    }
    std::cout << "out of time" << std::endl;
    return 3;
}
