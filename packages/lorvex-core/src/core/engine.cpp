/*
 * Exposes the engine's entry points: a fixed list of capability tags, plus script execution and
 * type inference functions that each return an unsupported result whose message is the script text
 * itself, ignoring every other argument.
 */
#include "lorvex/engine.hpp"

namespace lorvex {

// The tags are returned in this fixed order on every call.
std::vector<std::string> list_capability_tags() {
    return {"native-core-evaluator", "workspace-source-backed", "wasm-package", "dw-value-model",
            "script-boundary-parser"};
}

// The pipeline lands with the evaluator; until then every run is declined.
EvalResult<Value> execute_script(std::string_view script, Value, bool) {
    return unsupported(std::string(script));
}

EvalResult<Value> execute_script_with_vars(std::string_view script, Value, Value, bool) {
    return unsupported(std::string(script));
}

EvalResult<Value> execute_script_unrendered(std::string_view script, Value) {
    return unsupported(std::string(script));
}

EvalResult<Value> infer_script_type(std::string_view script, std::optional<Value>,
                                    std::optional<Value>) {
    return unsupported(std::string(script));
}

}  // namespace lorvex
