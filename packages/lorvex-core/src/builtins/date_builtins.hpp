// The date, time and period built-ins of the call table.
#pragma once

#include "builtins/calls.hpp"

namespace lorvex {

void register_date_builtins(BuiltinTable& table);

}  // namespace lorvex
