// The hook through which long store operations let the user interface breathe.
// The window installs one that processes pending events; without one, ProcessMessages
// does nothing (the command line and the tests).
#pragma once

#include <functional>

namespace platform {

void SetMessagePump(std::function<void()> pump);
void ProcessMessages();

}  // namespace platform
