#include "eval/declarations.hpp"

#include <array>
#include <string>
#include <vector>

#include "collections/lambdas.hpp"
#include "core/evaluator.hpp"
#include "core/stack_guard.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "eval/run_cache.hpp"
#include "ops/type_aliases.hpp"

namespace lorvex {

namespace {

constexpr std::array<std::string_view, 8> kDirectiveWords = {
    "%dw", "output ", "input ", "import ", "type ", "ns ", "var ", "fun "};

// Format directives: one line each, read over (the caller names the
// payload's format; the output line is read before the run).
bool is_format_directive(std::string_view line) {
    return line.starts_with("output ") || line.starts_with("input ");
}

bool begins_with_directive(std::string_view line) {
    for (std::string_view word : kDirectiveWords)
        if (line.starts_with(word)) return true;
    return false;
}

std::string with_text(std::string_view message, std::string_view text) {
    std::string out(message);
    out += text;
    return out;
}

// Phase 1: a declaration runs from a line that starts with a directive word
// (while no bracket or quote of the previous one is open) up to the next such
// line. Lines before the first directive stand alone. Each declaration's
// pieces say where in the header its lines came from.
std::vector<std::string> join_declaration_lines(
    std::string_view header, std::vector<std::vector<TextOrigins::Piece>>& origins) {
    std::vector<std::string> declarations;
    std::optional<std::string> current;
    std::vector<TextOrigins::Piece> pieces;
    DeclarationDepth state;
    std::int64_t depth = 0;
    std::size_t start = 0;
    // Inside a string (or its interpolation) a line feed is part of the
    // literal: the next line goes on it as written, blank or not.
    auto in_string = [&] {
        const char quote = state.scan.quote;
        return current && (quote == '"' || quote == '\'' || quote == '`' ||
                           !state.scan.interpolations.empty());
    };
    while (start <= header.size()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view raw = header.substr(start, end - start);
        start = end + 1;
        if (in_string()) {
            *current += '\n';
            pieces.push_back({current->size(), raw.data()});
            *current += raw;
            depth = track_declaration_depth(state, *current);
            continue;
        }
        std::string_view line = trim(raw);
        if (line.empty() || line.starts_with("//")) continue;
        if (depth <= 0 && begins_with_directive(line)) {
            if (current) {
                declarations.push_back(std::move(*current));
                origins.push_back(std::move(pieces));
            }
            current = std::string(line);
            pieces = {{0, line.data()}};
            state = DeclarationDepth{};
            depth = 0;
            // A format directive is one line; a bare quote option value
            // (`quote='`) in it opens nothing.
            if (is_format_directive(line))
                state.scanned = current->size();
            else
                depth = track_declaration_depth(state, *current);
        } else if (current) {
            *current += '\n';
            pieces.push_back({current->size(), line.data()});
            *current += line;
            depth = track_declaration_depth(state, *current);
        } else {
            declarations.emplace_back(line);
            origins.push_back({{0, line.data()}});
            state = DeclarationDepth{};
            depth = 0;
        }
        // A string left open keeps the blanks that end its line.
        if (in_string()) *current += raw.substr(line.data() + line.size() - raw.data());
    }
    if (current) {
        declarations.push_back(std::move(*current));
        origins.push_back(std::move(pieces));
    }
    return declarations;
}

// The registry object under `key`, empty when it does not exist yet; an entry
// of that name that is no object (a variable bound first) is an error.
EvalResult<Value> fetch_registry(const Scope& scope, std::string_view key, std::string_view error) {
    const Value* registry = scope.find(key);
    if (!registry) return Value::object();
    if (!registry->is_object()) return unplaced_parse_error(std::string(error));
    return *registry;
}

// The registries that fun, type and import declarations extend. Nothing
// looks at the scope between two such declarations, so they are kept out of
// it and grown in place (rebinding a copy per declaration would cost the
// registry's size each time), then bound together, in the order they were
// first changed, before a declaration that reads the scope and at the end.
class PendingRegistries {
  public:
    explicit PendingRegistries(Scope& scope) : scope_(scope) {}

    EvalResult<ObjectMap*> open(std::string_view key, std::string_view error) {
        for (auto& [name, registry] : open_)
            if (name == key) return &registry.mutable_object();
        LORVEX_TRY(Value registry, fetch_registry(scope_, key, error));
        open_.emplace_back(std::string(key), std::move(registry));
        return &open_.back().second.mutable_object();
    }

    EvalBudget& budget() const { return scope_.budget(); }

    void flush() {
        if (open_.empty()) return;
        scope_ = scope_.bind_all(std::move(open_));
        open_.clear();
    }

  private:
    Scope& scope_;
    std::vector<Scope::Binding> open_;
};

EvalResult<void> apply_import(std::string_view declaration, PendingRegistries& registries) {
    std::string_view rest = trim(declaration.substr(std::string_view("import ").size()));
    if (rest.starts_with("dw::") || rest == "modules::MyMapping" || rest == "modules::MyModule")
        return {};
    std::size_t from = rest.find(" from ");
    if (from == std::string_view::npos) return unsupported(with_text("import line ", declaration));
    std::string_view items = trim(rest.substr(0, from));
    if (items == "*") return {};
    for (std::string_view raw : split_top_level(items, ',')) {
        std::string_view item = trim(raw);
        std::size_t as = item.find(" as ");
        if (item.empty() || as == std::string_view::npos) continue;
        std::string_view imported = trim(item.substr(0, as));
        std::string_view alias = trim(item.substr(as + 4));
        if (!is_identifier(imported) || !is_identifier(alias))
            return parse_error_at(with_text("invalid import alias ", item), item);
        LORVEX_TRY(ObjectMap * registry, registries.open(kAliasesKey, "invalid alias registry"));
        registry->insert(std::string(alias), Value::string(imported));
    }
    return {};
}

EvalResult<void> apply_type(std::string_view declaration, PendingRegistries& registries) {
    std::string_view rest = declaration.substr(std::string_view("type ").size());
    auto split = split_once_top_level_char(rest, '=');
    if (!split) return unsupported(with_text("type declaration ", rest));
    std::string_view name_part = trim(split->before);
    std::string_view name = name_part;
    std::vector<std::string> params;
    if (std::size_t open = name_part.find('<'); open != std::string_view::npos) {
        auto close = find_matching_bracket(name_part, open, '<', '>');
        if (!close || !trim(name_part.substr(*close + 1)).empty())
            return parse_error_at(with_text("invalid type name ", name_part), name_part);
        params = collect_trimmed_items(
            split_top_level(name_part.substr(open + 1, *close - open - 1), ','));
        name = trim(name_part.substr(0, open));
    }
    if (!is_identifier(name)) return parse_error_at(with_text("invalid type name ", name), name);
    LORVEX_TRY(ObjectMap * registry, registries.open(kTypesKey, "invalid type registry"));
    Value body = Value::string(trim(split->after));
    Value entry = body;
    if (!params.empty()) {
        Array names;
        for (std::string& param : params) names.push_back(Value::string(std::move(param)));
        ObjectMap generic;
        generic.append_unique("params", Value::array(std::move(names)));
        generic.append_unique("body", std::move(body));
        entry = Value::object(std::move(generic));
    }
    registry->insert(std::string(name), std::move(entry));
    return {};
}

EvalResult<void> apply_namespace(std::string_view declaration, Scope& scope) {
    std::string_view rest = declaration.substr(std::string_view("ns ").size());
    std::vector<std::string_view> words = split_whitespace_words(rest);
    if (words.size() < 2 || !is_identifier(words[0]))
        return unsupported(with_text("namespace declaration ", rest));
    scope = scope.bind(std::string(words[0]), Value::string(words[1]));
    return {};
}

EvalResult<void> apply_var(std::string_view declaration, const Value& payload, Scope& scope) {
    std::string_view rest = declaration.substr(std::string_view("var ").size());
    std::string_view name_part;
    std::string_view value_part;
    if (auto split = split_once_top_level_char(rest, '=')) {
        name_part = split->before;
        value_part = split->after;
    } else if (std::size_t eq = rest.rfind('='); eq != std::string_view::npos) {
        name_part = rest.substr(0, eq);
        value_part = rest.substr(eq + 1);
    } else {
        // "var x 5": a name and a value separated by white space.
        std::string_view text = trim(rest);
        std::size_t gap = 0;
        while (gap < text.size() && whitespace_length_at(text, gap) == 0) ++gap;
        name_part = trim(text.substr(0, gap));
        value_part = trim(text.substr(gap));
        if (!is_identifier(name_part) || value_part.empty())
            return unsupported(with_text("header var declaration ", declaration));
    }
    std::string_view name =
        trim(name_part.substr(0, std::min(name_part.find(':'), name_part.size())));
    if (!is_identifier(name)) return parse_error_at(with_text("invalid var name ", name), name);
    std::string_view value_text = trim(value_part);
    if (value_text.empty()) return unsupported(with_text("multiline header var ", name));
    Value value;
    if (std::optional<Value> lambda = make_lambda(value_text, scope)) {
        value = std::move(*lambda);
    } else {
        LORVEX_TRY(value, eval_expression(value_text, payload, scope));
    }
    scope = scope.bind(std::string(name), std::move(value));
    return {};
}

EvalResult<void> apply_function(std::string_view declaration, PendingRegistries& registries) {
    std::string_view rest = declaration.substr(std::string_view("fun ").size());
    std::size_t open = rest.find('(');
    if (open == std::string_view::npos) return unsupported(with_text("function ", rest));
    std::string_view name = trim(rest.substr(0, open));
    // Type parameters ("f<T>") are dropped.
    if (std::size_t lt = name.find('<');
        lt != std::string_view::npos && name.rfind('>') == name.size() - 1)
        name = trim(name.substr(0, lt));
    if (!is_identifier(name))
        return parse_error_at(with_text("invalid function name ", name), name);
    auto close = find_matching_bracket(rest, open, '(', ')');
    if (!close)
        return parse_error_at(with_text("unclosed function parameters ", rest), rest.substr(open));
    // What stands before "=" (a return type) is ignored.
    auto split = split_once_top_level_char(trim(rest.substr(*close + 1)), '=');
    if (!split) return unsupported(with_text("function declaration ", rest));
    std::string_view body = trim(split->after);
    if (body.empty()) return unsupported(with_text("multiline function ", name));
    LORVEX_TRY(Array params,
               collect_parsed_parameters(
                   split_top_level(rest.substr(open + 1, *close - open - 1), ','),
                   &registries.budget()));
    ObjectMap overload;
    overload.append_unique("params", Value::array(std::move(params)));
    // The registry is a value a script may hand out of the run.
    overload.append_unique("body", run_text_value(registries.budget(), body));

    LORVEX_TRY(ObjectMap * registry,
               registries.open(kFunctionsKey, "invalid function registry"));
    ObjectMap& functions = *registry;
    Value* overloads = functions.find(name);
    if (!overloads) {
        functions.append_unique(std::string(name), Value::array());
        overloads = functions.find(name);
    } else if (!overloads->is_array()) {
        return unplaced_parse_error(with_text("invalid function definitions for ", name));
    }
    overloads->mutable_array().push_back(Value::object(std::move(overload)));
    return {};
}

EvalResult<void> apply_declaration(std::string_view declaration, const Value& payload,
                                   Scope& scope, PendingRegistries& registries) {
    if (declaration.empty() || declaration.starts_with("%dw") || is_format_directive(declaration))
        return {};
    if (declaration.starts_with("import ")) return apply_import(declaration, registries);
    if (declaration.starts_with("type ")) return apply_type(declaration, registries);
    if (declaration.starts_with("fun ")) return apply_function(declaration, registries);
    registries.flush();
    if (declaration.starts_with("ns ")) return apply_namespace(declaration, scope);
    if (declaration.starts_with("var ")) return apply_var(declaration, payload, scope);
    return unsupported(with_text("header line ", declaration));
}

}  // namespace

std::int64_t track_declaration_depth(DeclarationDepth& state, std::string_view declaration) {
    TopLevelScanner scan(declaration, state.scanned, std::move(state.scan));
    while (!scan.done()) {
        if (!scan.in_literal() && scan.continues_with("//")) {
            // The rest of the line is a comment.
            std::size_t line_feed = declaration.find('\n', scan.position());
            if (line_feed == std::string_view::npos) line_feed = declaration.size();
            scan = TopLevelScanner(declaration, line_feed, scan.take_state());
            continue;
        }
        scan.advance();
    }
    std::int64_t depth = scan.depth();
    state.scanned = declaration.size();
    state.scan = scan.take_state();
    return depth;
}

EvalResult<Array> collect_parsed_parameters(std::span<const std::string_view> pieces,
                                            EvalBudget* budget) {
    Array params;
    for (std::string_view piece : pieces) {
        if (trim(piece).empty()) continue;
        LORVEX_TRY(Value param, parse_parameter(piece, budget));
        params.push_back(std::move(param));
    }
    return params;
}

namespace {

// What a `var` declaration's text alone says, when it reads as a name,
// "=" and a value that makes no lambda; any other is read at every call.
HeaderPlan::Var plan_var(std::string_view stored) {
    HeaderPlan::Var var;
    std::string_view declaration = trim(stored);
    if (!declaration.starts_with("var ")) return var;
    auto split = split_once_top_level_char(declaration.substr(std::string_view("var ").size()), '=');
    if (!split) return var;
    std::string_view name_part = split->before;
    std::string_view name =
        trim(name_part.substr(0, std::min(name_part.find(':'), name_part.size())));
    std::string_view value_text = trim(split->after);
    if (!is_identifier(name) || value_text.empty() ||
        value_text.find("->") != std::string_view::npos)
        return var;
    var.plain = true;
    var.name = std::string(name);
    var.value = text_range_in(stored, value_text);
    return var;
}

}  // namespace

// Stack a declaration may need above the reserve every evaluation keeps.
constexpr std::size_t kDeclarationStackBytes = 4096;

EvalResult<void> apply_header_declarations(std::string_view header, const Value& payload,
                                           Scope& scope) {
    // A do block's header is declared at every evaluation of the block: its
    // declarations are cut once per run, and kept for the run, so their
    // texts are known by address.
    TextMemo<HeaderPlan>& memo = run_cache(scope.budget()).declarations;
    const HeaderPlan* plan = memo.find(header);
    HeaderPlan local;
    if (!plan) {
        std::vector<std::vector<TextOrigins::Piece>> origins;
        local.declarations = join_declaration_lines(header, origins);
        for (const std::string& declaration : local.declarations)
            local.vars.push_back(plan_var(declaration));
        plan = memo.store(header, local);
        if (plan) {
            for (std::size_t i = 0; i < plan->declarations.size(); ++i) {
                scope.budget().stable_texts.add(plan->declarations[i]);
                scope.budget().text_origins.add(plan->declarations[i], std::move(origins[i]));
            }
        } else {
            plan = &local;
        }
    }
    PendingRegistries registries(scope);
    for (std::size_t i = 0; i < plan->declarations.size(); ++i) {
        const std::string& declaration = plan->declarations[i];
        if (const HeaderPlan::Var& var = plan->vars[i]; var.plain) {
            // As apply_declaration does for a var: what is pending binds first.
            registries.flush();
            LORVEX_TRY(Value value, eval_expression(var.value.in(declaration), payload, scope));
            scope = scope.bind(var.name, std::move(value));
            continue;
        }
        // A declaration runs outside any evaluation's guard, its frames large
        // under sanitizers: a thread whose stack is nearly spent ends as deep
        // nesting does.
        if (stack_bytes_left() < kDeclarationStackBytes)
            return unsupported(std::string(kTooDeepMessage));
        // A fault no part of the declaration placed is the declaration's.
        std::string_view text = trim(declaration);
        if (EvalResult<void> applied = apply_declaration(text, payload, scope, registries);
            !applied) [[unlikely]] {
            place_failure(applied.error(), text, scope.budget());
            return applied;
        }
    }
    registries.flush();
    return {};
}

}  // namespace lorvex
