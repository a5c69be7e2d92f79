// The command-line pieces the programs share.
#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace d88::tools {

bool parseDiskIndex(const char* text, std::int32_t* index) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 0x7FFFFFFF) {
        return false;
    }
    *index = static_cast<std::int32_t>(value);
    return true;
}

std::string optionProblem(int answer, char** argv, const char* argumentName) {
    if (answer == ':') {
        return std::string("option '") + argv[optind - 1] + "' needs " + argumentName;
    }
    // A short option is named by optopt alone: argv may hold it among others.
    if (optopt != 0) {
        return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    }
    return std::string("unknown option '") + argv[optind - 1] + "'";
}

int usageError(const char* program, const std::string& reason, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", program, reason.c_str(), usage);
    return 1;
}

}  // namespace d88::tools
