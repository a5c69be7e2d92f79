// The command-line pieces the programs share: numbers and the messages for
// an option that getopt_long did not accept.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <string>

namespace d88::tools {

// A whole decimal disk number from 0 to 2^31 - 1.
bool parseDiskIndex(const char* text, std::int32_t* index);
// "not a geometry: 'TEXT' (CxHxSxSIZE: ...)", for a --geometry refused.
std::string geometryProblem(const char* text);
// A byte as 0xE5 or 229.
bool parseByte(const char* text, std::uint8_t* value);

// What getopt_long's answer ':' or '?' means, for an option string that
// starts with ':' and opterr set to 0: "option '--disk' needs a disk number"
// (argumentName "a disk number"), "unknown option '-x'" or "unknown option
// '--frobnicate'", and as getopt_long would say it, given the program's
// long options, "option '--help' doesn't allow an argument" and "option
// '--h' is ambiguous; possibilities: '--help' '--html'".
std::string optionProblem(int answer, char** argv, const char* argumentName,
                          const option* longOptions);

// A wrong command line: "PROGRAM: reason" and where the help is on stderr,
// as the usage would bury the reason. Returns 1, its exit status in every
// program.
int usageError(const char* program, const std::string& reason);

}  // namespace d88::tools
