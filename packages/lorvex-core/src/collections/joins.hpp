// join, leftJoin and outerJoin: the items of two arrays paired where their
// key lambdas agree.
#pragma once

#include "builtins/calls.hpp"

namespace lorvex {

void register_join_builtins(BuiltinTable& table);

}  // namespace lorvex
