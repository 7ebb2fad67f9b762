#pragma once
// What a shell command prints on its standard output (the reference tools of the look
// tests: ffmpeg, ffprobe, jq, fontconfig's tools).

#include <cstdio>
#include <string>

namespace patinor::look_tests {

inline std::string shellOutput(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

}  // namespace patinor::look_tests
