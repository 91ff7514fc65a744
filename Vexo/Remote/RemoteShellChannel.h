#pragma once

#include "Vexo/Session/ShellChannel.h"

namespace korvel {

// The session channel of a remote tab: finishing its outgoing side without an end
// frame leaves the shell running on the other machine.
class RemoteShellChannel : public ShellChannel {
public:
    virtual void detach() = 0;
};

} // namespace korvel
