// The debug form of a value that error messages show: String("a"), Array [Number(1)].
#pragma once

#include <string>

#include "lorvex/value.hpp"

namespace lorvex {

std::string to_debug_text(const Value& v);

}  // namespace lorvex
