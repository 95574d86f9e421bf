/*
 * Builds the text shown for an evaluation error: a fixed prefix picked by the error's kind, then
 * its message as it is; a kind that no case names leaves the prefix empty.
 */
#include "lorvex/result.hpp"

namespace lorvex {

std::string format_eval_error(const EvalError& error) {
    std::string_view prefix;
    switch (error.kind) {
        case ErrorKind::Unsupported:
            prefix = "Native evaluator does not yet support this DataWeave feature: ";
            break;
        case ErrorKind::InvalidJson:
            prefix = "Invalid JSON value: ";
            break;
        case ErrorKind::Parse:
            prefix = "DataWeave parse error: ";
            break;
    }
    std::string text(prefix);
    text += error.message;
    return text;
}

}  // namespace lorvex
