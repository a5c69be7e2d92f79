// The exit statuses that the programs which write files share.
#pragma once

namespace d88::tools {

// Every output whole; nothing written (usage, an input that can't be used,
// an output that can't be written); written, but not all that was asked for.
constexpr int kExitWhole = 0;
constexpr int kExitFailed = 1;
constexpr int kExitIncomplete = 2;

}  // namespace d88::tools
