#include "tests/framework/urllib/UrllibTestSupport.h"

#include <filesystem>
#include <sstream>

namespace urllib_test {

std::string payload(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // Adding i / 251 keeps the pattern from repeating every 256 bytes. For example, byte 251
        // is (7781 + 1) % 256 = 102.
        text[i] = static_cast<char>((i * 31 + i / 251) % 256);
    }
    return text;
}

bool FtpPeer::start(const std::vector<std::string>& extra) {
    std::filesystem::create_directories(root());
    std::vector<std::string> args = {"ftp",        "--root",  root(),  "--user", kUser,
                                     "--password", kPassword, "--log", log()};
    args.insert(args.end(), extra.begin(), extra.end());
    return peer.start(args);
}

std::string FtpPeer::url(const std::string& path, const char* password) const {
    // A nullptr password leaves the user out of the URL as well, since urllib_build_url writes
    // credentials only in pairs.
    return URLLIB::urllib_build_url("ftp", "127.0.0.1", path.c_str(), peer.port(), kUser, password);
}

std::vector<std::string> FtpPeer::commands() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log()));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool FtpPeer::received(const std::string& start) const {
    for (const std::string& line : commands()) {
        // A line matches when it begins with start, so a command name alone matches whatever
        // arguments follow it.
        if (line.compare(0, start.size(), start) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace urllib_test
