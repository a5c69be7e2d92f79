// The JSON shapes that every program writing JSON shares: a finding, an
// image's path, a disk's file system and the line of an input that could
// not be read.
#pragma once

#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/fs/file_system.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace d88::tools {

// The codes of "error": {"code", "message"}, for an input that gives no
// listing or check: it can't be opened, a read of it failed, it is no D88
// image, it lacks the disk asked for, or (d88fs ls) that disk has no file
// system to list.
constexpr char kErrorCannotOpen[] = "cannot-open";
constexpr char kErrorReadError[] = "read-error";
constexpr char kErrorNotD88[] = "not-d88";
constexpr char kErrorNoDisk[] = "no-disk";
constexpr char kErrorNoFileSystem[] = "no-file-system";

// A number, or null for -1, the "does not apply" of the library's structs.
nlohmann::ordered_json nullable(std::int64_t value);
// "path", and "path_hex" beside it when the path is not UTF-8: "path"
// shows such bytes as U+FFFD, so two paths could read alike.
void addPath(nlohmann::ordered_json& object, const char* path);
// {"severity", "code", "disk", "track", "tracks", "record", "position", "message"}.
nlohmann::ordered_json findingJson(const Finding& finding);
// {"name", "variant", "cluster_size", "clusters", "free_clusters"}, or null
// for a disk without a file system (volume null).
nlohmann::ordered_json fileSystemJson(const fs::Volume* volume);
// {"code", "message"}: what a document holds as its "error".
nlohmann::ordered_json errorJson(const char* code, const std::string& message);
// The code for an image that openImageFile refused: a read that failed, or
// anything else that kept it from being opened.
const char* openFailureCode(const D88Image& image);
// The document on standard output as one line, bytes that are no UTF-8
// replaced.
void printJsonLine(const nlohmann::ordered_json& document);

}  // namespace d88::tools
