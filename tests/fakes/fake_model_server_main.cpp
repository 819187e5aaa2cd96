// The fake model server as a program of its own, for end-to-end tests and the fake `ollama serve`.
//
//   fake_model_server [--port P] [--models a,b,...] [--script FILE]
//
// --port P       port on 127.0.0.1 to listen on; 0 (the default) picks a free one.
// --models LIST  comma-separated names that /api/tags lists as installed (default: none).
// --script FILE  a JSON document scripting the routes, all members optional:
//   {
//     "models": ["llama3.2:latest"],          installed models (overrides --models)
//     "chat_answer": "Hello there.",           streamed word by word by /api/chat and /api/generate
//     "thinking": "Let me think.",             streamed first as message.thinking when "think" is true
//     "line_delay_ms": 20,                     pause before every streamed line
//     "pull_errors": {"bad": "pull model manifest: file does not exist"},
//                                              pulls of these names end with that error line
//     "embedding_dims": 768,                   length of the unit vectors of /api/embed
//     "replies": [                             fixed replies that replace a route's behaviour
//       {"method": "POST", "path": "/api/chat",
//        "action": "answer" | "close" | "hang",
//        "status": 500, "content_type": "application/json",
//        "body": "text or JSON value",  or  "pieces": ["written", "separately"],
//        "chunked": false, "delay_ms": 0, "cut": false,
//        "stall_after": 2,                     go silent after that many pieces
//        "repeat_last": false,                 then write the last piece again until the client leaves
//        "times": 1}                           used for the next N requests only; absent = always
//     ]
//   }
// Without a script the routes behave like the real server: chat and generate stream a short answer
// for installed models and answer 404 "model 'NAME' not found" otherwise, pulls stream manifest,
// layer progress and "success" and then list the model, deletes remove it, embed returns 768-number
// unit vectors.
//
// The first line on standard output is "listening <port>"; the server then runs until it is killed.
#include "fakes/fake_model_server.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::vector<std::string> split_names(const std::string& list)
{
    std::vector<std::string> names;
    std::stringstream stream(list);
    std::string name;
    while (std::getline(stream, name, ',')) {
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

int usage()
{
    std::cerr << "usage: fake_model_server [--port P] [--models a,b] [--script FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long port = 0;
    std::vector<std::string> models;
    std::string script_path;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (flag == "--port") {
            char* end = nullptr;
            port = std::strtoul(value.c_str(), &end, 10);
            if (*end != '\0' || port > 65535)
                return usage();
        } else if (flag == "--models") {
            models = split_names(value);
        } else if (flag == "--script") {
            script_path = value;
        } else {
            return usage();
        }
    }

    nlohmann::json script = nlohmann::json::object();
    if (!script_path.empty()) {
        std::ifstream file(script_path);
        script = nlohmann::json::parse(file, nullptr, false);
        if (!file || script.is_discarded() || !script.is_object()) {
            std::cerr << "fake_model_server: cannot read script " << script_path << "\n";
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Block the stop signals in every thread so that only the wait below receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tolvane::test::FakeModelServer server(static_cast<std::uint16_t>(port));
    server.set_models(models);
    server.apply_script(script);
    std::cout << "listening " << server.port() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
