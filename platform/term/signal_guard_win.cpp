// Console control events (Ctrl-C, Ctrl-Break, closing the window) on
// Windows. Not handled yet: a guard does nothing.
#include "platform/term/signal_guard.h"

namespace term {

SignalGuard::SignalGuard(std::function<void()>) : id_(0) {}

SignalGuard::SignalGuard(int, State) : id_(0) {}

SignalGuard::~SignalGuard() = default;

}  // namespace term
