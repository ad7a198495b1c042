#pragma once

#include <string>

#include "media/message.hpp"

namespace parade {

// A backtrace of the calling thread, newest call first, line feeds
// included. The short form leaves out the failure machinery and the C
// runtime; the full form keeps every frame, with addresses.
std::string backtrace_text(BacktraceMode mode);

}  // namespace parade
