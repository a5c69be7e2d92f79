// The JSON shapes that every program writing JSON shares: a finding, an
// image's path, a disk's file system and the line of an input that could
// not be read; and the writer of parts too many to hold as one document.
#pragma once

#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/fs/file_system.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// JSON written onto a stream (standard output) as it is made, so that
// memory does not grow with what is written: a track of tens of thousands
// of records, an image of thousands of findings. Its numbers and text are
// nlohmann's compact dump's, byte for byte. Its buffer is flushed by
// finish, before the stream is written to any other way.
class JsonStream {
    // Left as it is: the stream writes before it reads.
    char buffer[1 << 16];
    rapidjson::FileWriteStream stream;

public:
    explicit JsonStream(std::FILE* file = stdout);
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;
    // Ends the value written since the last finish (or the start) and hands
    // what is buffered to the stream.
    void finish();
    // A key of the program's own, its length known where it is written.
    template <std::size_t N>
    void key(const char (&name)[N]) {
        writer.Key(name, N - 1);
    }
    // "name": value, for the numbers of the program's own keys.
    template <std::size_t N>
    void number(const char (&name)[N], std::int64_t value) {
        key(name);
        writer.Int64(value);
    }
    // Text escaped as nlohmann escapes it, which differs from RapidJSON's
    // in control characters; text that is no UTF-8 fails as nlohmann's does.
    void text(const std::string& value);
    // "name": a number, or null for -1, as nullable gives it.
    template <std::size_t N>
    void nullable(const char (&name)[N], std::int64_t value) {
        key(name);
        nullableValue(value);
    }
    void nullableValue(std::int64_t value);

    rapidjson::Writer<rapidjson::FileWriteStream> writer;
};

// The object of findingJson, written as it is made.
void writeFindingJson(JsonStream& out, const Finding& finding);
// The value of fileSystemJson, written as it is made.
void writeFileSystemJson(JsonStream& out, const fs::Volume* volume);

}  // namespace d88::tools
