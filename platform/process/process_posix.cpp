#include <unistd.h>

namespace process {

[[noreturn]] void QuickExit(int code) { ::_exit(code); }

}  // namespace process
