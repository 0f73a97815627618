// kelvo-devserver: a local content server for development and tests. Serves a content directory
// with Range support, answers the center server's client-data request, and runs the game server's
// WebSocket endpoint on a second port.
#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/devserver/Faults.h"
#include "apps/devserver/GameServer.h"
#include "client/net/FrameProof.h"
#include "client/util/CommonHash.h"
#include "client/util/Settings.h"

namespace {

// The signal handler takes no user argument, so main publishes its local server and fault layer
// through these two pointers. g_faults stays null unless a faults file was given.
httplib::Server* g_server = nullptr;
devserver::ContentFaults* g_faults = nullptr;

// Runs on SIGTERM and SIGINT. With faults installed the stop goes through Quit, which gets the
// server to stop; otherwise the server is stopped directly. Once Listen in main returns, main goes
// on to stop the game server.
void Stop(int) {
    if (g_faults && g_server) g_faults->Quit(*g_server);
    else if (g_server) g_server->stop();
}

// A script may poll for the file, so the number goes to a ".tmp" neighbour first and the rename
// shows it whole: a reader finds no new file or the complete port, not a half-written one. An
// empty path means the option was not given.
void WritePortFile(const std::string& path, int port) {
    if (path.empty()) return;
    std::ofstream out(path + ".tmp");
    out << port << "\n";
    // Closing flushes the text; renaming before that could expose an empty file.
    out.close();
    std::rename((path + ".tmp").c_str(), path.c_str());
}

// Goes to stdout even after a bad option, whose own error line goes to stderr.
void Usage() {
    std::cout << "usage: kelvo-devserver --root DIR [--host ADDR] [--port N] [--port-file FILE]\n"
                 "                       [--center-answer FILE] [--game-port N] [--game-port-file FILE]\n"
                 "                       [--settings FILE] [--faults FILE]\n"
                 "  --root DIR            content directory served under / (GET and HEAD, with Range)\n"
                 "  --host ADDR           address to listen on (default 127.0.0.1)\n"
                 "  --port N              port (default 0: any free port)\n"
                 "  --port-file FILE      write the port in use to FILE once listening\n"
                 "  --center-answer FILE  JSON text answered to POST /connector/client (default {}); read at each request\n"
                 "  --game-port N         port of the game server's WebSocket endpoint /websocket (default 0: any\n"
                 "                        free port; -1: no game server). Protocol: apps/devserver/README.md\n"
                 "  --game-port-file FILE write the game port in use to FILE once listening\n"
                 "  --settings FILE       the settings file shared with the client (network proof values, frame limit)\n"
                 "  --faults FILE         scripted faults of the content side (JSON, read again when it changes;\n"
                 "                        apps/devserver/README.md): resets, 500s, wrong bytes, Range ignored, a stall, away\n"
                 "A request whose form carries \"signstr\" gets the answer as {\"signstr\": <enciphered answer>}.\n";
}

// A file that cannot be opened gives an empty string, so a missing center answer is sent as an
// empty body, not as the "{}" used when no file is named.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Escapes the quote and the backslash alone, so a"b comes out as "a\"b"; the text must hold no
// control characters. Its one caller passes enciphered text.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, host = "127.0.0.1", portFile, answerFile, gamePortFile, settingsPath, faultsFile;
    int port = 0, gamePort = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Captures i by reference: taking the value moves the loop past it, so in "--port 80" the
        // next round starts after 80. A missing value ends the process with 2, the status for
        // usage errors; failures to serve or listen return 1.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "kelvo-devserver: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--root") root = next();
        else if (arg == "--host") host = next();
        else if (arg == "--port") port = std::stoi(next());
        else if (arg == "--port-file") portFile = next();
        else if (arg == "--center-answer") answerFile = next();
        else if (arg == "--faults") faultsFile = next();
        else if (arg == "--game-port") gamePort = std::stoi(next());
        else if (arg == "--game-port-file") gamePortFile = next();
        else if (arg == "--settings") settingsPath = next();
        else {
            std::cerr << "kelvo-devserver: unknown option " << arg << "\n";
            Usage();
            return 2;
        }
    }
    if (root.empty()) {
        Usage();
        return 2;
    }
    // Must come before the game server's options are filled below, since they read the proof
    // values and the frame limit from Settings::Current().
    if (!settingsPath.empty()) kelvo::Settings::SetCurrent(kelvo::Settings::Load(settingsPath));
    // Read at every request, so a script may write the answer once it knows the port.
    auto answerText = [&answerFile] { return answerFile.empty() ? std::string("{}") : ReadFile(answerFile); };

    httplib::Server server;
    g_server = &server;
    // One worker per connection: the update keeps up to 20 transfers open with keep-alive, and the
    // library's default pool (8) would leave the others queued until a keep-alive times out.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Fails when root is not an existing directory.
    if (!server.set_mount_point("/", root)) {
        std::cerr << "kelvo-devserver: cannot serve " << root << "\n";
        return 1;
    }
    // The handler runs on worker threads and holds main's locals by reference; they stay alive
    // because main blocks in Listen while requests are served.
    server.Post("/connector/client", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string answer = answerText();
        if (request.has_param("signstr")) {
            // Deciphering serves the log only: a request that cannot be deciphered still gets the
            // normal answer.
            auto asked = kelvo::CommonHash::Decode(request.get_param_value("signstr"));
            std::cout << "center request (signed): " << (asked ? *asked : std::string("<undecipherable>")) << std::endl;
            // The whole answer is enciphered as one string, so the client must decipher signstr
            // before parsing the JSON inside.
            response.set_content("{\"signstr\":" + JsonString(kelvo::CommonHash::Encode(answer)) + "}", "application/json");
            return;
        }
        // An absent parameter reads as an empty string and shows as a blank in the log.
        std::cout << "center request: func=" << request.get_param_value("func") << " package=" << request.get_param_value("package")
                  << " v=" << request.get_param_value("v") << std::endl;
        response.set_content(answer, "application/json");
    });
    // Built even without a faults file, because Listen below goes through it in both cases; only
    // Install and the signal path depend on the file.
    devserver::ContentFaults faults(root, faultsFile, [](const std::string& line) { std::cout << line << std::endl; });
    if (!faultsFile.empty()) {
        faults.Install(server);
        g_faults = &faults;
    }
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::cout << request.method << " " << request.path << " -> " << response.status << std::endl;
    });
    // Set before any port file is written, so a script that signals as soon as it knows the port
    // already meets the handler.
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    // Both branches end as a port or -1: a free port picked by the system for 0, or the requested
    // one if it could be bound. With 8080 already taken, bound is -1.
    int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        std::cerr << "kelvo-devserver: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::unique_ptr<devserver::GameServer> game;
    // Any negative port, not just -1, leaves the game server out.
    if (gamePort >= 0) {
        devserver::GameServer::Options options;
        options.host = host;
        options.port = gamePort;
        options.proof = kelvo::FrameProofValues::FromSettings(*kelvo::Settings::Current());
        options.maxFrameSize = kelvo::Settings::Current()->network.maxFrameSize;
        options.log = [](const std::string& line) { std::cout << line << std::endl; };
        game = std::make_unique<devserver::GameServer>(std::move(options));
        std::string error;
        if (!game->Start(error)) {
            std::cerr << "kelvo-devserver: " << error << "\n";
            return 1;
        }
        WritePortFile(gamePortFile, game->port());
        std::cout << "kelvo-devserver game server on ws://" << host << ":" << game->port() << "/websocket" << std::endl;
    }
    // Written after the game port file, with the game server already running, so whoever waits for
    // this file can read the other one at once.
    WritePortFile(portFile, bound);
    std::cout << "kelvo-devserver listening on http://" << host << ":" << bound << " serving " << root << std::endl;
    // Blocks until the server stops. The result is kept so that the game server is stopped before
    // the exit status is chosen.
    const bool listened = faults.Listen(server, host, bound);
    if (game) game->Stop();
    if (!listened) return 1;
    return 0;
}
