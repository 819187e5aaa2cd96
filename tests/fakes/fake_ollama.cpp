// The "ollama" program as the tests see it on PATH.
//   ollama --version   prints a version line and exits with FAKE_OLLAMA_VERSION_EXIT (default 0).
//   ollama serve       starts the fake model server as its one child process, on the port of
//                      TOLVANE_MODEL_SERVER ("host:port", default 11434) and with the script file
//                      named by FAKE_OLLAMA_SERVER_SCRIPT if set, and runs until killed, so a test can
//                      check that stopping the server ends the child too.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

std::string server_port()
{
    const char* address = std::getenv("TOLVANE_MODEL_SERVER");
    if (address == nullptr)
        return "11434";
    const std::string text(address);
    const auto colon = text.rfind(':');
    return colon == std::string::npos ? "11434" : text.substr(colon + 1);
}

int serve()
{
    std::string program = FAKE_MODEL_SERVER_PATH;
    std::string port_flag = "--port";
    std::string port = server_port();
    std::string script_flag = "--script";
    const char* script_env = std::getenv("FAKE_OLLAMA_SERVER_SCRIPT");
    std::string script = script_env != nullptr ? script_env : "";
    char* argv[] = { program.data(), port_flag.data(), port.data(), script.empty() ? nullptr : script_flag.data(),
        script.data(), nullptr };
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return 1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // The server ended on its own (its port was taken, for instance): stay up like a server whose
    // runner died, so only an explicit kill ends this process.
    while (true)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ollama version is 0.0.0-fake\n");
        const char* code = std::getenv("FAKE_OLLAMA_VERSION_EXIT");
        return code != nullptr ? std::atoi(code) : 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0)
        return serve();
    std::fprintf(stderr, "fake ollama: unsupported arguments\n");
    return 2;
}
