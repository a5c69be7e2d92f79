// Findings and paths as JSON.
#include "finding_json.h"

#include <d88/text.h>

#include <cstring>

namespace d88::tools {

nlohmann::ordered_json nullable(std::int64_t value) {
    return value >= 0 ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

void addPath(nlohmann::ordered_json& object, const char* path) {
    object["path"] = path;
    try {
        static_cast<void>(object["path"].dump());
    } catch (const nlohmann::ordered_json::type_error&) {
        object["path_hex"] =
            hexBytes(reinterpret_cast<const std::uint8_t*>(path), std::strlen(path));
    }
}

nlohmann::ordered_json findingJson(const Finding& finding) {
    return {{"severity", severityName(finding.severity)},
            {"code", finding.code},
            {"disk", nullable(finding.disk)},
            {"track", nullable(finding.track)},
            {"tracks", finding.tracks},
            {"record", nullable(finding.record)},
            {"position", nullable(finding.position)},
            {"message", finding.message}};
}

}  // namespace d88::tools
