#pragma once

#include "platform/file_io.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <expected>
#include <string>
#include <vector>

extern char** environ;

// Shared by the process starters of this folder only.
namespace tolvane::platform {

// Owns the posix_spawn attribute and file-action objects of one start.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_init(&m_actions);
        // The calling thread may be an Asio worker, which blocks every signal, or the app may ignore
        // SIGPIPE: a child must start with an empty mask and default dispositions, or a server would
        // ignore the signals that normally end it.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        m_flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void new_session() { m_flags |= POSIX_SPAWN_SETSID; }
    void null_stream(int fd, int mode) { posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null", mode, 0); }
    void dup_stream(int from, int to) { posix_spawn_file_actions_adddup2(&m_actions, from, to); }

    // Starts the program; every descriptor above the standard three is closed in the child.
    std::expected<pid_t, std::string> spawn(
        const std::string& program, const std::vector<std::string>& args, bool search_path, char** envp = environ)
    {
        posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        posix_spawnattr_setflags(&m_attributes, static_cast<short>(m_flags));
        std::vector<std::string> storage;
        storage.reserve(args.size() + 1);
        storage.push_back(program);
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : storage)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int error = search_path
            ? posix_spawnp(&pid, program.c_str(), &m_actions, &m_attributes, argv.data(), envp)
            : posix_spawn(&pid, program.c_str(), &m_actions, &m_attributes, argv.data(), envp);
        if (error != 0)
            return std::unexpected(os_error_text(error));
        return pid;
    }

    // Starts the program at `program` so that it is killed when the thread that starts it ends, and
    // so when this whole process ends, by SIGKILL too. posix_spawn cannot set a parent-death signal in
    // the child, so a system tool sets it and a shell then checks that this process is still the
    // parent, which closes the gap in which the process could have died before the signal was set.
    // Both replace themselves with the program, so its pid is the one returned. The thread must
    // outlive the program (it reaps it, say). The errors of a program that cannot be run at all are
    // found first and are the system's text, as from spawn().
    std::expected<pid_t, std::string> spawn_ending_with_parent(
        const std::string& program, const std::vector<std::string>& args, char** envp = environ)
    {
        struct stat info { };
        if (::stat(program.c_str(), &info) != 0)
            return std::unexpected(os_error_text(errno));
        if (!S_ISREG(info.st_mode))
            return std::unexpected(os_error_text(EACCES));
        if (::access(program.c_str(), X_OK) != 0)
            return std::unexpected(os_error_text(errno));
        // A bare name is still the file in the working folder, never one looked up on PATH.
        const std::string path = program.find('/') == std::string::npos ? "./" + program : program;
        std::vector<std::string> wrapped = { "--pdeathsig", "KILL", "--", "/bin/sh", "-c",
            R"([ "$PPID" = "$1" ] || exit 1; shift; exec "$@")", "sh", std::to_string(::getpid()), path };
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return spawn(PARENT_DEATH_SETTER, wrapped, false, envp);
    }

private:
    // util-linux, present wherever the platform is.
    static constexpr const char* PARENT_DEATH_SETTER = "/usr/bin/setpriv";

    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
    int m_flags = 0;
};

} // namespace tolvane::platform
