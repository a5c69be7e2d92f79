// The command-line pieces the programs share.
#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace d88::tools {

// Leaves index untouched on failure, so a caller's default survives a refused argument.
bool parseDiskIndex(const char* text, std::int32_t* index) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Empty text leaves end at text, and "3x" leaves it at the x. The explicit upper bound matters
    // where long is 64 bits: 2147483648 then sets no errno but would not fit the int32_t.
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 0x7FFFFFFF) {
        return false;
    }
    *index = static_cast<std::int32_t>(value);
    return true;
}

bool parseByte(const char* text, std::uint8_t* value) {
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    // Checked after any 0x prefix, because strtoul itself takes a sign or leading blanks: "-1"
    // would wrap to a huge value, and "0x-5" would pass as hexadecimal. A bare "0x" stops here
    // too.
    if (*digits == '\0' || *digits == '-' || *digits == '+' || *digits == ' ') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(digits, &end, hex ? 16 : 10);
    // If no digit was converted, end still points at digits, which is not empty here, so *end
    // alone catches "zz".
    if (errno != 0 || *end != '\0' || parsed > 0xFF) {
        return false;
    }
    *value = static_cast<std::uint8_t>(parsed);
    return true;
}

std::string geometryProblem(const char* text) {
    return std::string("not a geometry: '") + text +
           "' (CxHxSxSIZE: up to 82 cylinders, 2 heads, 255 sectors, a size of 128 to 32768 "
           "bytes)";
}

std::string optionProblem(int answer, char** argv, const char* argumentName,
                          const option* longOptions) {
    const std::string given = argv[optind - 1];
    if (answer == ':') {
        return "option '" + given + "' needs " + argumentName;
    }
    if (given.compare(0, 2, "--") == 0) {
        // getopt_long's own words for a long option it did not take.
        const std::size_t equals = given.find('=');
        // For "--help=x", equals is 6, so four characters from position 2 give "help".
        const std::string name =
            given.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::vector<const option*> matches;
        for (const option* candidate = longOptions; candidate->name != nullptr; ++candidate) {
            if (name == candidate->name) {
                // An exact name wins over longer ones it begins, so prefixes gathered earlier are
                // dropped and the search ends.
                matches.assign(1, candidate);
                break;
            }
            if (std::string(candidate->name).compare(0, name.size(), name) == 0) {
                matches.push_back(candidate);
            }
        }
        if (matches.size() > 1) {
            std::string problem = "option '--" + name + "' is ambiguous; possibilities:";
            for (const option* match : matches) {
                problem += std::string(" '--") + match->name + "'";
            }
            return problem;
        }
        // An abbreviation with a single match is reported by its full name: "--hel=x" names
        // '--help'.
        if (matches.size() == 1 && equals != std::string::npos &&
            matches[0]->has_arg == no_argument) {
            return std::string("option '--") + matches[0]->name + "' doesn't allow an argument";
        }
        return "unknown option '" + given + "'";
    }
    // A short option is named by optopt alone: argv may hold it among others.
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
}

int usageError(const char* program, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, reason.c_str(),
                 program);
    return 1;
}

}  // namespace d88::tools
