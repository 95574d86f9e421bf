#include "builtins/debug_text.hpp"

namespace lorvex {

// One form for every message that shows a value, the core's coercion
// messages included, so the built-ins share the core's writer.
std::string to_debug_text(const Value& v) {
    return to_diagnostic_text(v);
}

}  // namespace lorvex
