// Findings, paths, file systems and input errors as JSON.
#include "finding_json.h"

#include <d88/text.h>

#include <cstdio>
#include <cstring>

namespace d88::tools {

// Turns findings, paths, file systems and errors into JSON in two ways: as nlohmann documents held
// in memory, or piece by piece through JsonStream, whose RapidJSON writer fills a fixed buffer. A
// finding or file system has a function for each way, and a key added to one must go into the
// other at the same place. In both, a negative number becomes null.
nlohmann::ordered_json nullable(std::int64_t value) {
    return value >= 0 ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

void addPath(nlohmann::ordered_json& object, const char* path) {
    object["path"] = path;
    // The strict dump throws type_error on bytes that are not UTF-8, so its discarded result
    // serves as the test. "path" stays in the object either way.
    try {
        static_cast<void>(object["path"].dump());
    } catch (const nlohmann::ordered_json::type_error&) {
        object["path_hex"] =
            hexBytes(reinterpret_cast<const std::uint8_t*>(path), std::strlen(path));
    }
}

// Keys and order as writeFindingJson's.
nlohmann::ordered_json findingJson(const Finding& finding) {
    // Each inner pair starts with a string, which makes nlohmann build an object from the list
    // instead of an array.
    return {{"severity", severityName(finding.severity)},
            {"code", finding.code},
            {"disk", nullable(finding.disk)},
            {"track", nullable(finding.track)},
            {"tracks", finding.tracks},
            {"record", nullable(finding.record)},
            {"position", nullable(finding.position)},
            {"message", finding.message}};
}

// Keys and order as writeFileSystemJson's.
nlohmann::ordered_json fileSystemJson(const fs::Volume* volume) {
    if (volume == nullptr) {
        return nullptr;
    }
    return {{"name", volume->family},
            {"variant", volume->variant},
            {"cluster_size", volume->clusterSize},
            {"clusters", volume->clusters},
            {"free_clusters", volume->freeClusters}};
}

nlohmann::ordered_json errorJson(const char* code, const std::string& message) {
    return {{"code", code}, {"message", message}};
}

const char* openFailureCode(const D88Image& image) {
    return image.hadReadError() ? kErrorReadError : kErrorCannotOpen;
}

void printJsonLine(const nlohmann::ordered_json& document) {
    const std::string text =
        document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

// Members are built in the order they are declared, and writer keeps a pointer to stream, so
// writer must stay declared after it.
JsonStream::JsonStream(std::FILE* file) : stream(file, buffer, sizeof buffer), writer(stream) {}

void JsonStream::finish() {
    stream.Flush();
    // A RapidJSON writer takes one root value; the reset lets another document follow on the same
    // stream.
    writer.Reset(stream);
}

void JsonStream::text(const std::string& value) {
    // Printable ASCII is the one range where the two writers agree.
    for (const char c : value) {
        // Bytes from 0x80 up fail this test whether char is signed (negative, so below the space)
        // or unsigned (above the tilde).
        if (c < ' ' || c > '~') {
            const std::string escaped = nlohmann::ordered_json(value).dump();
            // dump has already added quotes and escapes; String would escape them a second time.
            writer.RawValue(escaped.c_str(), escaped.size(), rapidjson::kStringType);
            return;
        }
    }
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

void JsonStream::nullableValue(std::int64_t value) {
    if (value >= 0) {
        writer.Int64(value);
    } else {
        writer.Null();
    }
}

void writeFindingJson(JsonStream& out, const Finding& finding) {
    out.writer.StartObject();
    out.key("severity");
    out.writer.String(severityName(finding.severity));
    out.key("code");
    out.text(finding.code);
    out.nullable("disk", finding.disk);
    out.nullable("track", finding.track);
    out.key("tracks");
    out.writer.StartArray();
    for (const std::int32_t track : finding.tracks) {
        out.writer.Int(track);
    }
    out.writer.EndArray();
    out.nullable("record", finding.record);
    out.nullable("position", finding.position);
    out.key("message");
    out.text(finding.message);
    out.writer.EndObject();
}

void writeFileSystemJson(JsonStream& out, const fs::Volume* volume) {
    if (volume == nullptr) {
        out.writer.Null();
        return;
    }
    out.writer.StartObject();
    out.key("name");
    out.text(volume->family);
    out.key("variant");
    out.text(volume->variant);
    out.number("cluster_size", volume->clusterSize);
    out.number("clusters", volume->clusters);
    out.number("free_clusters", volume->freeClusters);
    out.writer.EndObject();
}

}  // namespace d88::tools
