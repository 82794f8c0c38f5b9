#pragma once

// Helpers shared by the hook-trust tests of this folder.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gavelink::testing {

// Live processes (zombies do not count) whose environment holds exactly `entry`
// ("CODEX_HOME=/tmp/..."): whatever a query started for that folder and left behind.
inline std::vector<int> processesWithEnvironment(const std::string& entry) {
    std::vector<int> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        // A process may end while it is read: its files then fail to read, and it is not there.
        try {
            std::ifstream stat(it->path() / "stat");
            std::string statText((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            auto close = statText.rfind(") ");
            if (close == std::string::npos || close + 2 >= statText.size() || statText[close + 2] == 'Z') continue;
            std::ifstream environ(it->path() / "environ", std::ios::binary);
            std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
            std::istringstream parts(env);
            std::string part;
            while (std::getline(parts, part, '\0')) {
                if (part == entry) {
                    found.push_back(std::stoi(name));
                    break;
                }
            }
        } catch (const std::exception&) {
        }
    }
    return found;
}

}  // namespace gavelink::testing
