#pragma once
// Child processes for tests: a program started with extra environment entries and
// its standard output on a pipe (stopped with SIGTERM and reaped when destroyed),
// and the standard output of a shell command.

#include <csignal>
#include <cstdio>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace testing_support {

struct ChildProcess {
    pid_t pid = -1;
    int out = -1;

    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char *> args;
        for (auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envStore(extraEnv);
        for (char **e = environ; *e; ++e)
            envStore.emplace_back(*e);
        std::vector<char *> env;
        for (auto &e : envStore)
            env.push_back(const_cast<char *>(e.c_str()));
        env.push_back(nullptr);
        const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
        if (rc != 0)
            pid = -1;
        return rc == 0;
    }
    std::string readLine()
    {
        std::string line;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
    // Reads the output to its end (so that the child never blocks on a full pipe) and
    // reaps the child: its wait status, or -1 when waitpid fails.
    int waitForExit()
    {
        char buffer[256];
        while (::read(out, buffer, sizeof buffer) > 0) {
        }
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, 0);
        pid = -1;
        return reaped > 0 ? status : -1;
    }
};

// What `command` (run by the shell) writes to its standard output, trailing line
// feeds removed.
inline std::string commandOutput(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}  // namespace testing_support
