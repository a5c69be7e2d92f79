// Findings as JSON objects.
#include "finding_json.h"

namespace d88::tools {

nlohmann::ordered_json nullable(std::int64_t value) {
    return value >= 0 ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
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
