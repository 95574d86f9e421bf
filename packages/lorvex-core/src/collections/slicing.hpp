// take, drop, slice, splitAt and divideBy: arrays and objects cut by count
// or position.
#pragma once

#include "builtins/calls.hpp"

namespace lorvex {

void register_slicing_builtins(BuiltinTable& table);
void register_slicing_builtins(BinaryBuiltinTable& table);

}  // namespace lorvex
