#pragma once
// A test and development aid (kelvo-client --reachability-file FILE): the platform's internet
// reachability follows a file, so a script can take the network away from a running client and
// give it back, as a phone loses and finds its connection. The file's first word "none" means no
// network; anything else, an empty file or no file means the local network. The file is read every
// tenth of a second of real time, at the start of a frame; each change is logged ("network: lost
// (FILE says none)", "network: back"). Write the file by renaming a finished one over it.
//
// Threads: main thread, as a player system. Lifetime: made after the player, destroyed before it.
#include <string>

namespace engine {
class Player;
}

namespace kelvo {

class ReachabilityFile {
public:
    ReachabilityFile(engine::Player& player, std::string path);
    ~ReachabilityFile();
    ReachabilityFile(const ReachabilityFile&) = delete;
    ReachabilityFile& operator=(const ReachabilityFile&) = delete;

    // Reads the file now and applies what it says.
    void Poll();

private:
    engine::Player& m_player;
    std::string m_path;
    int m_system = 0;
    double m_nextRead = 0;
    bool m_reachable = true;
};

}  // namespace kelvo
