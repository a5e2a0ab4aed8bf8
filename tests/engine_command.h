// The engine that the tests of whole sessions start: this build's binary, or the
// command in TAVRIN_ENGINE_COMMAND, run by /bin/sh (e.g. "wine64 build-win64/tavrin.exe"),
// so that the same tests also drive another build of the engine.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

// In the child after fork, its pipes in place: becomes the engine, or ends with 127.
[[noreturn]] inline void exec_engine() {
    const char* command = std::getenv("TAVRIN_ENGINE_COMMAND");
    if (command != nullptr && *command != 0) {
        const std::string line = std::string("exec ") + command;
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    } else {
        ::execl(TAVRIN_ENGINE_PATH, TAVRIN_ENGINE_PATH, static_cast<char*>(nullptr));
    }
    ::_exit(127);
}

// The line end of the engine's standard error: a Windows build (an ".exe" in the
// command) ends its lines as Windows text does, CR LF; elsewhere LF.
inline const char* engine_error_line_end() {
    const char* command = std::getenv("TAVRIN_ENGINE_COMMAND");
    return command != nullptr && std::string(command).find(".exe") != std::string::npos ? "\r\n" : "\n";
}
