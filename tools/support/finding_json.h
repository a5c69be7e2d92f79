// The JSON shape of a finding, the same in every program that writes one.
#pragma once

#include <d88/check.h>

#include <cstdint>
#include <nlohmann/json.hpp>

namespace d88::tools {

// A number, or null for -1, the "does not apply" of the library's structs.
nlohmann::ordered_json nullable(std::int64_t value);
// {"severity", "code", "disk", "track", "tracks", "record", "position", "message"}.
nlohmann::ordered_json findingJson(const Finding& finding);

}  // namespace d88::tools
