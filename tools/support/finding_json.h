// The JSON shapes that every program writing JSON shares: a finding, an
// image's path.
#pragma once

#include <d88/check.h>

#include <cstdint>
#include <nlohmann/json.hpp>

namespace d88::tools {

// A number, or null for -1, the "does not apply" of the library's structs.
nlohmann::ordered_json nullable(std::int64_t value);
// "path", and "path_hex" beside it when the path is not UTF-8: "path"
// shows such bytes as U+FFFD, so two paths could read alike.
void addPath(nlohmann::ordered_json& object, const char* path);
// {"severity", "code", "disk", "track", "tracks", "record", "position", "message"}.
nlohmann::ordered_json findingJson(const Finding& finding);

}  // namespace d88::tools
