#pragma once

namespace korvel {

// The git panel's collapsible groups: branch and changes (status pane), local and remote
// (branches pane).
enum class GitGroup { branch, changes, local, remote };

} // namespace korvel
