// The tree built-ins: mapLeafValues, filterArrayLeafs, filterObjectLeafs and
// nodeExists walk a whole value and hand the lambda each node with its path
// from the root. They exist only as infix words.
#pragma once

namespace lorvex {

class LambdaBuiltinTable;

void register_tree_builtins(LambdaBuiltinTable& table);

}  // namespace lorvex
