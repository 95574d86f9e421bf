// Compiled bodies: a body a built-in calls once per item, compiled from the
// forms the run found when it first evaluated it. Each node does what the
// evaluator's form does for that text: the same routines on the same values
// in the same order, the same values counted, the same guards taken at each
// evaluation. Only the finding of forms, the splitting of texts and the
// binding of a scope per call are saved. A text the run has not evaluated
// yet, or a form no node serves, is evaluated as usual in a scope bound as
// the general road binds it, made only when such a text is met.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "builtins/calls.hpp"
#include "builtins/functions.hpp"
#include "builtins/library.hpp"
#include "builtins/reflection.hpp"
#include "builtins/text.hpp"
#include "builtins/type_predicates.hpp"
#include "collections/lambdas.hpp"
#include "core/evaluator.hpp"
#include "core/literals.hpp"
#include "core/stack_guard.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "eval/coercions.hpp"
#include "eval/constructors.hpp"
#include "eval/index_selection.hpp"
#include "eval/match.hpp"
#include "eval/run_cache.hpp"
#include "eval/selectors.hpp"
#include "eval/update.hpp"
#include "lorvex/markers.hpp"
#include "ops/fallbacks.hpp"
#include "ops/operators.hpp"
#include "ops/regex.hpp"
#include "ops/type_aliases.hpp"
#include "time/concat.hpp"

namespace lorvex {

namespace {

enum class NodeKind : std::uint8_t {
    Constant,
    Path,
    Scoped,
    Selector,
    Index,
    Range,
    Replace,
    Try,
    OrElse,
    Not,
    Negate,
    Additive,
    Multiplicative,
    Comparison,
    ModPow,
    InfixValue,
    And,
    Or,
    Default,
    IfElse,
    As,
    Object,
    Array,
    Match,
    Builtin,
    ValueWord,
    LambdaWord,
    UserCall,
    Do,
    Interpolation,
    SizeOf,
    Update,
    General,
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

enum class ItemRoad : std::uint8_t { None, Map, Filter };

struct EntryNode {
    Key key;
    // A key written "(expression)" is that expression's text.
    NodePtr computed_key;
    NodePtr condition;
    NodePtr value;
    // An entry without a key: `value` spreads into the object.
    bool spread = false;
};

struct ItemNode {
    NodePtr condition;
    NodePtr value;
};

// A case of a match on literals: its literal (none for `else`) and body.
struct CaseNode {
    NodePtr literal;
    NodePtr body;
};

// A tree of +, -, * and mod over paths and whole constants, operands before
// their operator, run on machine integers in one loop. It gives what the
// tree gives or declines, and the tree runs: see run_whole_kernel.
enum class WholeOp : std::uint8_t { None, Add, Subtract, Multiply, Mod };

struct WholeStep {
    // Keyed: `base[key] default constant`, base and key paths of arguments,
    // `path` the default node.
    enum class Kind : std::uint8_t { Path, Constant, Operator, Keyed };
    Kind kind;
    const Node* path = nullptr;
    std::int64_t constant = 0;
    WholeOp op = WholeOp::None;
};

struct WholeKernel {
    std::vector<WholeStep> steps;
    std::uint32_t operators = 0;
    // The nodes that run the evaluation guards in the tree, and how deep it nests.
    std::uint32_t guarded = 0;
    int height = 0;
    // Operands that are seldom whole numbers stop the kernel from being tried.
    mutable std::uint32_t hits = 0;
    mutable std::uint32_t misses = 0;
};

struct Node {
    NodeKind kind = NodeKind::General;
    // The text as the evaluator is handed it (its size is what the deep-text
    // guard counts), and a General node's text to evaluate.
    std::string_view raw;
    // Whether `raw` ends inside no string literal, learnt at the node's first
    // failure, so a body failing per item scans its fixed text once.
    mutable std::optional<bool> strings_closed;
    bool closes_strings() const {
        if (!strings_closed) strings_closed = !find_unclosed_string(raw);
        return *strings_closed;
    }
    // Index: whether its base may lie in place while its index runs (see
    // reads_only), learnt at its first run, once every node's `takes` is set.
    mutable std::optional<bool> index_leaves_base;
    // Whether its value may be read where it lies (see lies_in_place).
    mutable std::optional<bool> in_place;
    std::string_view op;
    Value constant;
    // Constant: the number a range reads its bound as, when it reads one.
    std::optional<double> constant_bound;
    // Path: the argument and the steps read on it; `raw_operand` as an index
    // access reads its base (without an evaluation of its own).
    std::size_t slot = 0;
    LambdaPath path;
    bool raw_operand = false;
    // A General raw operand that is a name no call of the body binds: the
    // call's own frame need not be bound to read it.
    bool outer_name = false;
    // Path: nothing reads this argument (or, for `name.key`, that entry of
    // it) after this place, so a call that lets the plan take its arguments
    // over hands the value on rather than sharing it.
    bool takes = false;
    // Additive, or a mergeWith call: its left operand is a whole argument
    // that nothing reads after this node (its own right operand may), so
    // once the operands ran the frame lets go of it.
    bool releases = false;
    // Reads of an argument whose key an earlier `-` took out in place: a
    // `-` of a key (`removes_aside`) inside the left operand of an operator
    // (`releases_aside`) whose right operand reads that argument only by
    // index (`reads_aside`). The `-` puts the entry aside, those reads see
    // the argument as it was, and the operator lets go of the argument once
    // its operands ran, so the result may be built on in place.
    bool removes_aside = false;
    bool releases_aside = false;
    bool reads_aside = false;
    NodePtr a, b, c;
    std::vector<std::string> types;
    std::vector<std::string_view> written_types;  // As: each type as written
    // Selector: the steps after the base.
    std::vector<SelectorSegment> segments;
    // As: whether the operand is written as a date literal, and whether each
    // type names a date type (a date value passes the next format).
    bool date_literal = false;
    std::vector<bool> date_types;
    // `x as Number`, no alias or option: a try that discards its failure
    // need not have the failure's message written.
    bool plain_number = false;
    // `x as String`, no alias or option: a Number read where it lies gives
    // its text, as coerce_as would, with no copy of the operand made.
    bool plain_string = false;
    // `(a - b) as Number {unit}`: the unit, for a difference of dates counted
    // without making its period.
    std::optional<std::string> difference_unit;
    std::vector<EntryNode> entries;
    bool distinct_names = false;
    // Object: how many lookups its entries read more than once (see
    // mark_repeated_lookups). A lookup so read: its slot among them (from
    // 1), whether this read finds it there, and how deep its nodes nest.
    std::uint8_t lookup_slots = 0;
    std::uint8_t lookup_slot = 0;
    bool lookup_again = false;
    int lookup_height = 0;
    std::vector<ItemNode> items;
    std::vector<CaseNode> cases;
    const BuiltinRow* row = nullptr;
    const BinaryBuiltinTable::Row* binary = nullptr;
    // ValueWord: whether the subject is walked as a collection.
    bool as_collection = false;
    // Index of a `scan` word by a constant position: only that match is built;
    // and an index of that by a constant position: only that item of it.
    std::optional<std::size_t> scan_position;
    std::optional<std::size_t> scan_item;
    std::string name;
    // LambdaWord: the built-in and its lambda as written, and whether the
    // lambda may read a name the call binds (else it runs in the run's scope).
    const LambdaBuiltinTable::Row* lambda_row = nullptr;
    std::string_view lambda;
    // LambdaWord of `map` or `filter` whose lambda is handed on as written:
    // the lambda as their item lambda parses it, the names it binds and
    // their bits, for running a plan the run kept for its body here.
    ItemRoad item_road = ItemRoad::None;
    LambdaText item_lambda;
    std::vector<BodyPlanName> item_names;
    std::uint64_t item_bits = 0;
    // UserCall: the bits of its parameters' names.
    std::uint64_t name_bits = 0;
    bool lambda_reads_call = true;
    // Builtin: `mergeWith` of two arguments.
    bool merges = false;
    CallArguments call;
    std::vector<NodePtr> args;
    std::shared_ptr<const BodyPlan> callee;
    std::vector<std::string> names;
    // Interpolation: each part's text, as the literal routine hands it over.
    std::vector<std::string_view> parts;
    // Update: each case's path; its guard and body are `items`, its name
    // `names`, bound in the slot after `slot` by the case's place.
    std::vector<std::vector<SelectorSegment>> case_paths;
    // +, -, * or mod, which pass whole numbers on unmade; with a kernel when
    // its operands are all paths, whole constants or whole operators.
    WholeOp whole_op = WholeOp::None;
    std::unique_ptr<WholeKernel> kernel;
};

}  // namespace

class BodyPlan {
  public:
    NodePtr root;
    std::uint64_t frame_items = 0;
    bool partial = false;
    // Runs while partial, counted up to the one that asks for a recompile.
    mutable std::uint32_t partial_runs = 0;
    std::vector<bool> reads_slot;
    std::vector<bool> takes_slot;
};

namespace {

std::vector<bool> mark_plan_last_uses(Node& root);

// How deep a body's nodes may nest, and how deep header functions called
// from a body are compiled into it; past either, the rest is evaluated.
constexpr int kMaxNodeDepth = 64;
constexpr int kMaxCalleeDepth = 4;

// Built-ins whose handlers read the caller's scope beyond its budget.
bool reads_caller_scope(std::string_view name) {
    return name == "compose";
}

bool is_quoted_key(std::string_view key) {
    return key.size() >= 2 && (key.front() == '"' || key.front() == '\'') &&
           key.back() == key.front() && key.find('$') == std::string_view::npos;
}

// A Number written as a few digits alone, which an array index reads as
// that position from the start.
std::optional<std::size_t> plain_position(const Value& index) {
    if (!index.is_number()) return std::nullopt;
    std::string_view digits = index.text();
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::size_t position = 0;
    for (char d : digits) {
        if (d < '0' || d > '9') return std::nullopt;
        position = position * 10 + static_cast<std::size_t>(d - '0');
    }
    return position;
}

WholeOp whole_op_of(NodeKind kind, std::string_view op) {
    if (kind == NodeKind::Multiplicative && op == "*") return WholeOp::Multiply;
    if (kind == NodeKind::Additive && op == "+") return WholeOp::Add;
    if (kind == NodeKind::Additive && op == "-") return WholeOp::Subtract;
    if (kind == NodeKind::ModPow && op == "mod") return WholeOp::Mod;
    return WholeOp::None;
}

bool is_whole_operator(const Node& node) { return node.whole_op != WholeOp::None; }

// The whole numbers the operators' fast paths take: at most 15 digits.
constexpr std::int64_t kShortWhole = 999'999'999'999'999;

// What an operator's fast path gives for two short whole operands: none
// where the operator leaves it (a product past 2^53, a remainder by zero).
// Inlined: the kernel's loop and the tree ask it per operator.
[[gnu::always_inline]] inline std::optional<std::int64_t> whole_result(WholeOp op, std::int64_t l,
                                                                     std::int64_t r) {
    switch (op) {
        case WholeOp::Add:
            return l + r;
        case WholeOp::Subtract:
            return l - r;
        case WholeOp::Multiply: {
            constexpr __int128 kExact = __int128{1} << 53;
            __int128 product = static_cast<__int128>(l) * r;
            if (product >= kExact || product <= -kExact) return std::nullopt;
            return static_cast<std::int64_t>(product);
        }
        case WholeOp::Mod:
            if (r == 0) return std::nullopt;
            return l % r;
        case WholeOp::None:
            break;
    }
    return std::nullopt;
}

// Appends `node`'s steps to `kernel`; false when a node is of another kind.
bool flatten_whole(const Node& node, WholeKernel& kernel, int level) {
    kernel.height = std::max(kernel.height, level);
    if (node.kind == NodeKind::Path && !node.raw_operand) {
        kernel.steps.push_back({WholeStep::Kind::Path, &node});
        ++kernel.guarded;
        return true;
    }
    auto whole_constant = [](const Node& constant) -> std::optional<std::int64_t> {
        if (constant.kind != NodeKind::Constant || !constant.constant.is_number())
            return std::nullopt;
        return short_whole_number(constant.constant.text());
    };
    if (node.kind == NodeKind::Constant) {
        std::optional<std::int64_t> whole = whole_constant(node);
        if (!whole) return false;
        kernel.steps.push_back({WholeStep::Kind::Constant, nullptr, *whole});
        ++kernel.guarded;
        return true;
    }
    // A running total kept under a key (`acc[k] default 0`): the default and
    // the index each guard once, as does the key's path; the base, read raw,
    // does not, and the constant only when the default falls back to it.
    if (node.kind == NodeKind::Default && node.a->kind == NodeKind::Index) {
        const Node& index = *node.a;
        std::optional<std::int64_t> fallback = whole_constant(*node.b);
        if (!fallback || index.a->kind != NodeKind::Path || !index.a->raw_operand ||
            index.b->kind != NodeKind::Path || index.b->raw_operand)
            return false;
        kernel.height = std::max(kernel.height, level + 2);
        kernel.steps.push_back({WholeStep::Kind::Keyed, &node, *fallback});
        kernel.guarded += 3;
        return true;
    }
    if (!is_whole_operator(node) || !flatten_whole(*node.a, kernel, level + 1) ||
        !flatten_whole(*node.b, kernel, level + 1))
        return false;
    kernel.steps.push_back({WholeStep::Kind::Operator, nullptr, 0, node.whole_op});
    ++kernel.operators;
    ++kernel.guarded;
    return true;
}

std::unique_ptr<WholeKernel> whole_kernel(const Node& node) {
    if (!is_whole_operator(node)) return nullptr;
    auto kernel = std::make_unique<WholeKernel>();
    if (!flatten_whole(node, *kernel, 1)) return nullptr;
    return kernel;
}

// What a compile asked of the scope, with the answers it got. A plan is a
// function of its text, the run's decisions about texts and these answers:
// a later call whose scope answers the same gets the same plan.
struct ScopeQuery {
    enum class Kind : std::uint8_t { Binds, Callee, UserFunction, Functions, Alias };
    Kind kind = Kind::Binds;
    std::string text;
    bool found = false;
    std::string answer;
    const void* identity = nullptr;
};

ScopeQuery ask_scope(ScopeQuery::Kind kind, std::string_view text, const Scope& scope) {
    ScopeQuery query;
    query.kind = kind;
    query.text = std::string(text);
    switch (kind) {
        case ScopeQuery::Kind::Binds:
            query.found = scope.find(text) != nullptr;
            break;
        case ScopeQuery::Kind::Callee:
            if (auto resolved = resolve_callee_name(text, nullptr, scope)) {
                query.found = true;
                query.answer = std::move(*resolved);
            }
            break;
        case ScopeQuery::Kind::UserFunction:
            query.found = is_user_function(text, scope);
            break;
        case ScopeQuery::Kind::Functions:
            if (const Value* functions = scope.find(kFunctionsKey)) {
                query.found = true;
                query.identity = functions->node_identity();
            }
            break;
        case ScopeQuery::Kind::Alias:
            if (auto expanded = expand_type_alias(text, scope)) {
                query.found = true;
                query.answer = std::move(*expanded);
            }
            break;
    }
    return query;
}

bool same_answer(const ScopeQuery& a, const ScopeQuery& b) {
    return a.found == b.found && a.answer == b.answer && a.identity == b.identity;
}

// Whether the scope answers each question as it did, asked without copies.
bool answers_alike(const std::vector<ScopeQuery>& asked, const Scope& scope) {
    for (const ScopeQuery& query : asked) {
        bool alike = true;
        switch (query.kind) {
            case ScopeQuery::Kind::Binds:
                alike = (scope.find(query.text) != nullptr) == query.found;
                break;
            case ScopeQuery::Kind::UserFunction:
                alike = is_user_function(query.text, scope) == query.found;
                break;
            case ScopeQuery::Kind::Functions: {
                const Value* functions = scope.find(kFunctionsKey);
                alike = functions ? query.found && functions->node_identity() == query.identity
                                  : !query.found;
                break;
            }
            case ScopeQuery::Kind::Callee: {
                auto resolved = resolve_callee_name(query.text, nullptr, scope);
                alike = resolved ? query.found && *resolved == query.answer : !query.found;
                break;
            }
            case ScopeQuery::Kind::Alias: {
                auto expanded = expand_type_alias(query.text, scope);
                alike = expanded ? query.found && *expanded == query.answer : !query.found;
                break;
            }
        }
        if (!alike) return false;
    }
    return true;
}

// ---- Lookups read again ---------------------------------------------------------
//
// An object whose entries only read (`{customer: m[k][0].name default "?",
// tier: m[k][0].tier}`) may read one lookup in several entries. A lookup
// rooted in a name of the scope, which no node changes, reads the same
// place each time within one run of the object: the arguments it reads are
// not changed in between either, as no entry builds on anything. The first
// read keeps where the value lies; a later one takes that place (and counts
// what the first counted) where none of its guards could have stopped it.

constexpr std::uint8_t kMaxLookupSlots = 8;
// Far more stack than the run of one node of a lookup takes.
constexpr std::uintptr_t kStackPerLookupNode = 16 * 1024;

// Whether a node, run, changes no value: what it reads may lie in place
// while it runs, one holder fewer changing nothing. A path at its last use
// may take its value over from the call's own arguments, which a base read
// from the scope never lies in.
bool reads_only(const Node& node, bool may_take) {
    switch (node.kind) {
        case NodeKind::Constant:
        case NodeKind::Scoped:
            return true;
        case NodeKind::Path:
            return may_take || !node.takes;
        case NodeKind::As:
            return reads_only(*node.a, may_take);
        case NodeKind::Default:
            return reads_only(*node.a, may_take) && reads_only(*node.b, may_take);
        case NodeKind::Index:
            return !node.reads_aside && reads_only(*node.a, may_take) &&
                   reads_only(*node.b, may_take);
        case NodeKind::Selector:
            return node.a->kind != NodeKind::Try && reads_only(*node.a, may_take);
        default:
            return false;
    }
}

// Whether a chain of selections starts at a name the call's arguments do not
// bind.
bool rooted_in_scope(const Node& node) {
    if (node.kind == NodeKind::Scoped) return true;
    if (node.kind == NodeKind::Index || node.kind == NodeKind::Selector)
        return node.a->kind != NodeKind::Try && rooted_in_scope(*node.a);
    return false;
}

int node_height(const Node& node) {
    int below = 0;
    for (const Node* child : {node.a.get(), node.b.get(), node.c.get()})
        if (child) below = std::max(below, node_height(*child));
    return below + 1;
}

void mark_repeated_lookups(Node& object) {
    for (const EntryNode& entry : object.entries)
        if (entry.spread || entry.condition || entry.computed_key || !reads_only(*entry.value, true))
            return;
    std::vector<Node*> earlier;
    for (EntryNode& entry : object.entries) {
        std::vector<Node*> found;
        std::vector<Node*> pending{entry.value.get()};
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.pop_back();
            if ((node->kind == NodeKind::Index || node->kind == NodeKind::Selector) &&
                rooted_in_scope(*node)) {
                auto same = std::find_if(earlier.begin(), earlier.end(), [&](const Node* first) {
                    return trim(first->raw) == trim(node->raw);
                });
                if (same != earlier.end() &&
                    ((*same)->lookup_slot || object.lookup_slots < kMaxLookupSlots)) {
                    Node& first = **same;
                    if (!first.lookup_slot) {
                        first.lookup_slot = ++object.lookup_slots;
                        first.lookup_height = node_height(first);
                    }
                    node->lookup_slot = first.lookup_slot;
                    node->lookup_again = true;
                    node->lookup_height = first.lookup_height;
                    continue;
                }
                found.push_back(node);
            }
            for (Node* child : {node->a.get(), node->b.get(), node->c.get()})
                if (child) pending.push_back(child);
        }
        earlier.insert(earlier.end(), found.begin(), found.end());
    }
}

class Compiler {
  public:
    Compiler(const Scope& scope, std::span<const BodyPlanName> names, const Compiler* caller,
             int callee_depth, std::vector<std::string>& in_progress,
             std::vector<ScopeQuery>& asked)
        : scope_(scope), names_(names.begin(), names.end()), caller_(caller),
          callee_depth_(callee_depth), in_progress_(in_progress), asked_(asked) {}

    NodePtr compile(std::string_view raw, int depth);
    bool partial() const { return partial_; }
    const std::vector<bool>& reads_slot() const { return reads_slot_; }

  private:
    std::optional<std::size_t> slot_of(std::string_view name) const {
        for (auto it = names_.rbegin(); it != names_.rend(); ++it)
            if (it->name == name) return it->slot;
        return std::nullopt;
    }
    // Whether a call of this body, or of one it is compiled into, binds the name.
    bool binds_in_call(std::string_view name) const {
        if (slot_of(name)) return true;
        return caller_ && caller_->binds_in_call(name);
    }
    bool may_read_call_names(std::string_view lambda, std::string_view word) const;
    // Whether the scope a call of this body sees binds the name.
    bool binds(std::string_view name) const {
        if (slot_of(name)) return true;
        if (caller_) return caller_->binds(name);
        return ask(ScopeQuery::Kind::Binds, name).found;
    }
    // The scope's answer, noted for the plan's reuse.
    const ScopeQuery& ask(ScopeQuery::Kind kind, std::string_view text) const {
        asked_.push_back(ask_scope(kind, text, scope_));
        return asked_.back();
    }

    NodePtr general(std::string_view raw) {
        partial_ = true;
        auto node = std::make_unique<Node>();
        node->kind = NodeKind::General;
        node->raw = raw;
        return node;
    }
    NodePtr node(NodeKind kind, std::string_view raw) {
        auto made = std::make_unique<Node>();
        made->kind = kind;
        made->raw = raw;
        return made;
    }
    void mark_slot(std::size_t slot) {
        if (reads_slot_.size() <= slot) reads_slot_.resize(slot + 1);
        reads_slot_[slot] = true;
    }

    NodePtr path(std::string_view raw, std::string_view t, bool raw_operand);
    NodePtr scoped(std::string_view raw, std::string_view t, bool raw_operand);
    NodePtr selector(std::string_view raw, const KnownForm& form, int depth);
    NodePtr object(std::string_view raw, std::string_view t, int depth);
    NodePtr array(std::string_view raw, std::string_view t, int depth);
    NodePtr call(std::string_view raw, std::string_view t, int depth);
    NodePtr index(std::string_view raw, const KnownForm& form, int depth);
    NodePtr interpolation(std::string_view raw, std::string_view t, int depth);
    NodePtr match(std::string_view raw, const KnownForm& form, int depth);
    NodePtr do_block(std::string_view raw, std::string_view t, int depth);
    NodePtr update(std::string_view raw, const KnownForm& form, int depth);

    const Scope& scope_;
    // The names a call of this body binds, and those of the do blocks
    // around the text being compiled, each with its argument slot.
    std::vector<BodyPlanName> names_;
    const Compiler* caller_;
    int callee_depth_;
    std::vector<std::string>& in_progress_;
    std::vector<ScopeQuery>& asked_;
    bool partial_ = false;
    std::vector<bool> reads_slot_;
};

NodePtr Compiler::path(std::string_view raw, std::string_view t, bool raw_operand) {
    std::size_t root = 0;
    if (t.starts_with('$')) {
        while (root < t.size() && root < 3 && t[root] == '$') ++root;
    } else {
        while (root < t.size() && t[root] != '.' && t[root] != '[') ++root;
    }
    std::string_view name = t.substr(0, root);
    std::optional<std::size_t> slot = slot_of(name);
    if (!slot || !is_plan_name(name)) return nullptr;
    auto parsed = parse_named_path(t, name);
    if (!parsed) return nullptr;
    NodePtr made = node(NodeKind::Path, raw);
    made->slot = *slot;
    made->path = std::move(*parsed);
    made->raw_operand = raw_operand;
    mark_slot(*slot);
    return made;
}

// A name that no parameter binds, bound by the scope the call binds over:
// each call reads it there, as the general road's scope would find it. Only
// a body compiled for its own call: a header function's sees its caller's.
NodePtr Compiler::scoped(std::string_view raw, std::string_view t, bool raw_operand) {
    t = trim(t);
    if (caller_ || !is_identifier(t) || !is_plan_name(t) || slot_of(t) || !scope_.find(t))
        return nullptr;
    NodePtr made = node(NodeKind::Scoped, raw);
    made->name = std::string(t);
    made->raw_operand = raw_operand;
    return made;
}

// Steps after a base that is no path of a parameter (`m[k].name`), read as
// the trailing selector form reads them.
NodePtr Compiler::selector(std::string_view raw, const KnownForm& form, int depth) {
    std::string_view base = form.left;
    // A path in parentheses keeps its element whole: the form reads it raw.
    if (base.empty() || strip_outer_parens(base).size() != base.size()) return general(raw);
    auto segments = parse_selector_path(form.right);
    if (!segments || segments->empty()) return general(raw);
    NodePtr made = node(NodeKind::Selector, raw);
    made->segments = std::move(*segments);
    made->a = compile(base, depth + 1);
    return made;
}

NodePtr Compiler::object(std::string_view raw, std::string_view t, int depth) {
    using Kind = ObjectEntryPlan::Kind;
    std::optional<ObjectPlan> planned;
    const ObjectPlan* plan = object_entry_plan(t, scope_.budget(), planned);
    if (!plan) return general(raw);
    NodePtr made = node(NodeKind::Object, raw);
    made->distinct_names = plan->distinct_names;
    for (const ObjectEntryPlan& step : plan->entries) {
        if (step.kind == Kind::Skip) continue;
        if (step.kind == Kind::Spread) {
            EntryNode entry;
            entry.spread = true;
            if (step.conditional) entry.condition = compile(step.condition.in(t), depth + 1);
            entry.value = compile(step.entry.in(t), depth + 1);
            made->entries.push_back(std::move(entry));
            continue;
        }
        if (step.kind != Kind::Keyed || step.key_attributes) return general(raw);
        EntryNode entry;
        std::string_view key_text = step.key.in(t);
        if (step.literal_key) {
            entry.key = *step.literal_key;
        } else if (key_text.size() >= 2 && key_text.front() == '(' && key_text.back() == ')') {
            entry.computed_key = compile(key_text.substr(1, key_text.size() - 2), depth + 1);
        } else {
            if (!is_quoted_key(key_text)) return general(raw);
            // With nothing to interpolate, the key is its text alone.
            static const Value kNoPayload;
            auto key = eval_object_key(key_text, kNoPayload, scope_);
            if (!key) return general(raw);
            entry.key = Key(*key);
        }
        if (step.conditional) entry.condition = compile(step.condition.in(t), depth + 1);
        entry.value = compile(step.value.in(t), depth + 1);
        made->entries.push_back(std::move(entry));
    }
    mark_repeated_lookups(*made);
    return made;
}

NodePtr Compiler::array(std::string_view raw, std::string_view t, int depth) {
    NodePtr made = node(NodeKind::Array, raw);
    if (trim(t.substr(1, t.size() - 2)).empty()) return made;
    std::vector<ArrayItemPlan> planned;
    const std::vector<ArrayItemPlan>* plan = array_item_plan(t, scope_.budget(), planned);
    for (const ArrayItemPlan& step : *plan) {
        if (step.empty) return general(raw);
        ItemNode item;
        if (step.conditional) item.condition = compile(step.condition.in(t), depth + 1);
        item.value = compile(step.entry.in(t), depth + 1);
        made->items.push_back(std::move(item));
    }
    return made;
}

NodePtr Compiler::call(std::string_view raw, std::string_view t, int depth) {
    auto split = split_function_call(t);
    if (!split) return general(raw);
    std::string_view name = split->callee;
    // A name the scope binds (a lambda, a function reference) or an alias
    // redirects is the general road's to resolve.
    if (!is_identifier(name) || binds(name) || ask(ScopeQuery::Kind::Callee, name).found)
        return general(raw);
    std::size_t count = split->arguments.size();
    if (count == 1 && (is_type_reflection_name(name) || is_type_predicate_name(name)))
        return general(raw);
    const BuiltinRow* row = builtin_table().find(name, count);
    if (row && name == "try" && count == 1 && !row->accepts) {
        // `try` evaluates its lambda's body where it is called: the body is
        // compiled here, and its result or error made a try result.
        std::optional<std::string_view> body = runtime_try_body(split->arguments[0]);
        if (!body) return general(raw);
        NodePtr made = node(NodeKind::Try, raw);
        made->a = compile(*body, depth + 1);
        return made;
    }
    // `sizeOf` reads its argument's text only to count a range unbuilt.
    if (row && name == "sizeOf" && count == 1 && !row->accepts &&
        !split_once_top_level_keyword(strip_outer_parens(trim(split->arguments[0])), "to")) {
        NodePtr made = node(NodeKind::SizeOf, raw);
        made->a = compile(split->arguments[0], depth + 1);
        return made;
    }
    if (row) {
        if (row->accepts || row->source_args || reads_caller_scope(name)) return general(raw);
        NodePtr made = node(NodeKind::Builtin, raw);
        made->row = row;
        made->name = std::string(name);
        for (std::string_view argument : split->arguments)
            made->args.push_back(compile(argument, depth + 1));
        made->call = std::move(*split);
        made->call.callee = made->name;
        made->merges = made->name == "mergeWith" && made->args.size() == 2;
        return made;
    }
    // A header function of one overload whose untyped parameters all take
    // an argument: its body is compiled with its parameters as arguments.
    if (callee_depth_ >= kMaxCalleeDepth || !ask(ScopeQuery::Kind::UserFunction, name).found)
        return general(raw);
    if (std::find(in_progress_.begin(), in_progress_.end(), name) != in_progress_.end())
        return general(raw);
    ask(ScopeQuery::Kind::Functions, "");
    const Value* functions = scope_.find(kFunctionsKey);
    const Value* overloads = functions ? functions->get(name) : nullptr;
    if (!overloads || !overloads->is_array() || overloads->as_array().size() != 1)
        return general(raw);
    const Value& overload = overloads->as_array()[0];
    const Value* params = overload.get("params");
    const Value* body = overload.get("body");
    if (!params || !params->is_array() || !body || !body->is_string() ||
        params->as_array().size() != count || count == 0)
        return general(raw);
    NodePtr made = node(NodeKind::UserCall, raw);
    std::vector<BodyPlanName> callee_names;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& param = params->as_array()[i];
        const Value* param_name = param.is_object() ? param.get("name") : nullptr;
        if (!param_name || !param_name->is_string() || param.has("type") || param.has("default") ||
            !is_plan_name(param_name->text()))
            return general(raw);
        made->names.emplace_back(param_name->text());
    }
    for (std::size_t i = 0; i < count; ++i) {
        callee_names.push_back({made->names[i], i});
        made->name_bits |= Scope::name_bit(made->names[i]);
    }
    // The body's texts must outlive the plan: a header function's body is
    // one of the run's stable texts, held by the run.
    if (!scope_.budget().stable_texts.contains(body->text())) return general(raw);
    in_progress_.emplace_back(name);
    Compiler inner(scope_, callee_names, this, callee_depth_ + 1, in_progress_, asked_);
    NodePtr root = inner.compile(body->text(), 0);
    in_progress_.pop_back();
    if (root->kind == NodeKind::General) return general(raw);
    auto plan = std::make_shared<BodyPlan>();
    plan->root = std::move(root);
    // Each parameter is bound as a frame of its own, and the call counts once more.
    plan->frame_items = count + 1;
    plan->partial = inner.partial();
    plan->reads_slot = inner.reads_slot();
    plan->takes_slot = mark_plan_last_uses(*plan->root);
    partial_ = partial_ || inner.partial();
    made->callee = std::move(plan);
    made->name = std::string(name);
    for (std::string_view argument : split->arguments)
        made->args.push_back(compile(argument, depth + 1));
    return made;
}

NodePtr Compiler::index(std::string_view raw, const KnownForm& form, int depth) {
    std::string_view selector = trim(form.right);
    // Filters and key gatherings read the brackets their own way.
    if (selector.empty() || selector.front() == '?' || selector.front() == '*' ||
        selector.front() == '&')
        return general(raw);
    std::optional<KnownForm> range = index_range_split(form.right);
    std::string_view base = form.left;
    NodePtr read = path(base, base, true);
    if (!read) read = scoped(base, base, true);
    // An array constructor indexed (`[body][0]`) is left to evaluation: it
    // stays the plain road that compiled bodies are held to.
    if (!read && trim(base).starts_with('[')) return general(raw);
    if (!read && raw_operand_is_evaluation(base)) read = compile(base, depth + 1);
    if (!read) {
        // Any other base is read as the evaluator reads it, in the bound scope.
        read = general(base);
        read->raw_operand = true;
        std::string_view name = trim(base);
        read->outer_name = is_identifier(name) && !name.starts_with('$') && !slot_of(name);
    }
    NodePtr made = node(range ? NodeKind::Range : NodeKind::Index, raw);
    made->a = std::move(read);
    if (range) {
        made->b = compile(range->left, depth + 1);
        made->c = compile(range->right, depth + 1);
        for (Node* bound : {made->b.get(), made->c.get()})
            if (bound->kind == NodeKind::Constant)
                if (EvalResult<double> read = coerce_operand_to_f64(script_face(bound->constant)))
                    bound->constant_bound = *read;
        return made;
    }
    made->b = compile(form.right, depth + 1);
    if (made->a->kind == NodeKind::ValueWord && made->a->name == "scan" && made->a->binary &&
        made->b->kind == NodeKind::Constant)
        made->scan_position = plain_position(made->b->constant);
    if (made->a->kind == NodeKind::Index && made->a->scan_position &&
        made->b->kind == NodeKind::Constant)
        made->scan_item = plain_position(made->b->constant);
    return made;
}

// A do block whose header declares plain vars only: each var's value is
// compiled over the vars before it, the body over all, each var read from a
// slot after the call's own arguments. Its parts are the ones the run split
// it into and kept for the run.
NodePtr Compiler::do_block(std::string_view raw, std::string_view t, int depth) {
    RunCache& cache = run_cache(scope_.budget());
    const DoBlockSplit* split = cache.do_blocks.find(t);
    if (!split) return general(raw);
    const HeaderPlan* header = nullptr;
    if (split->has_header) {
        header = cache.declarations.find(split->header.in(t));
        if (!header || header->vars.size() != header->declarations.size()) return general(raw);
        for (const HeaderPlan::Var& var : header->vars)
            if (!var.plain || !is_plan_name(var.name)) return general(raw);
    }
    NodePtr made = node(NodeKind::Do, raw);
    std::size_t first = 0;
    for (const BodyPlanName& name : names_) first = std::max(first, name.slot + 1);
    made->slot = first;
    std::size_t outer = names_.size();
    if (header) {
        for (std::size_t i = 0; i < header->vars.size(); ++i) {
            const HeaderPlan::Var& var = header->vars[i];
            made->args.push_back(compile(var.value.in(header->declarations[i]), depth + 1));
            made->names.push_back(var.name);
            names_.push_back({var.name, first + i});
        }
    }
    made->a = compile(split->body.in(t), depth + 1);
    names_.resize(outer);
    return made;
}

// `target update { case ... }` whose cases read as evaluation reads them:
// the target, then each case's guard and body over the call's names and the
// case's own, read from a slot after them (each case its own slot, so that
// what one case reads of its value is no later read of another's).
NodePtr Compiler::update(std::string_view raw, const KnownForm& form, int depth) {
    std::optional<std::vector<UpdateCase>> cases = read_update_cases(form.right);
    if (!cases) return general(raw);
    for (const UpdateCase& option : *cases)
        if (!is_plan_name(option.name)) return general(raw);
    NodePtr made = node(NodeKind::Update, raw);
    std::size_t first = 0;
    for (const BodyPlanName& name : names_) first = std::max(first, name.slot + 1);
    made->slot = first;
    made->a = compile(form.left, depth + 1);
    for (std::size_t i = 0; i < cases->size(); ++i) {
        UpdateCase& option = (*cases)[i];
        names_.push_back({option.name, first + i});
        ItemNode item;
        if (option.guard) item.condition = compile(*option.guard, depth + 1);
        item.value = compile(option.body, depth + 1);
        names_.pop_back();
        made->items.push_back(std::move(item));
        made->names.emplace_back(option.name);
        made->case_paths.push_back(std::move(option.segments));
    }
    return made;
}

// A literal with interpolations: the literal routine reads it, and each
// "$(...)" it meets runs its node, each "$name" reads the argument it names,
// in the order the routine meets them, which the text alone decides once
// every name it looks up is an argument.
NodePtr Compiler::interpolation(std::string_view raw, std::string_view t, int depth) {
    std::vector<std::pair<std::string_view, bool>> parts;
    bool other_name = false;
    auto evaluate = [&](std::string_view text) -> EvalResult<Value> {
        parts.emplace_back(text, false);
        return Value();
    };
    auto lookup = [&](std::string_view name) -> std::optional<Value> {
        if (!slot_of(name) || !is_plan_name(name)) {
            other_name = true;
            return std::nullopt;
        }
        parts.emplace_back(name, true);
        return Value();
    };
    auto read = eval_interpolated_string(t, evaluate, lookup);
    if (!read || !*read || other_name) return general(raw);
    NodePtr made = node(NodeKind::Interpolation, raw);
    made->op = t;
    for (const auto& [text, is_name] : parts) {
        NodePtr part = is_name ? path(text, text, false) : compile(text, depth + 1);
        if (!part) return general(raw);
        made->args.push_back(std::move(part));
        made->names.emplace_back(is_name ? text : std::string_view());
        made->parts.push_back(text);
    }
    return made;
}

NodePtr Compiler::match(std::string_view raw, const KnownForm& form, int depth) {
    std::string_view block = form.right;
    std::vector<MatchCasePlan> local;
    const std::vector<MatchCasePlan>* plans = match_case_plans(block, scope_.budget(), local);
    NodePtr made = node(NodeKind::Match, raw);
    made->a = compile(form.left, depth + 1);
    for (const MatchCasePlan& plan : *plans) {
        CaseNode node;
        if (plan.head == MatchCasePlan::Head::Case) {
            // Only literal cases without a guard: the others bind names.
            if (plan.pattern != MatchCasePlan::Pattern::Literal || plan.has_guard)
                return general(raw);
            node.literal = compile(plan.operand.in(block), depth + 1);
        } else if (plan.head != MatchCasePlan::Head::Else) {
            return general(raw);
        }
        node.body = compile(plan.body.in(block), depth + 1);
        made->cases.push_back(std::move(node));
    }
    return made;
}

// Whether a lambda handed to a built-in may read what the call binds: a
// name of the call (its own "$" aside, which the built-in binds again), or
// through a function that sees its caller's names (a header function, a
// function value, `compose`). Read by its words, in strings too, so that
// only a lambda that plainly names none of them runs in the run's scope.
bool Compiler::may_read_call_names(std::string_view lambda, std::string_view word) const {
    const bool binds_item = lambda_arguments_passed(word) > 0;
    auto word_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || static_cast<unsigned char>(c) >= 0x80;
    };
    for (std::size_t i = 0; i < lambda.size();) {
        const char c = lambda[i];
        std::size_t end = i + 1;
        if (c == '$') {
            while (end < lambda.size() && lambda[end] == '$') ++end;
        } else if (word_char(c)) {
            while (end < lambda.size() && word_char(lambda[end])) ++end;
        } else {
            ++i;
            continue;
        }
        const std::string_view name = lambda.substr(i, end - i);
        i = end;
        if (name == "$" && binds_item) continue;
        if (binds_in_call(name) || reads_caller_scope(name)) return true;
        if (c == '$' || (c >= '0' && c <= '9')) continue;
        if (ask(ScopeQuery::Kind::Binds, name).found || ask(ScopeQuery::Kind::Callee, name).found ||
            ask(ScopeQuery::Kind::UserFunction, name).found)
            return true;
    }
    return false;
}

NodePtr Compiler::compile(std::string_view raw, int depth) {
    std::string_view t = strip_outer_parens(trim(raw));
    // Long texts have their nesting checked by the evaluator first; past the
    // stack a step keeps free, the evaluator's own guard answers.
    if (depth > kMaxNodeDepth || !stack_room_left() || t.empty() ||
        t.size() >= 2 * static_cast<std::size_t>(kMaxEvalDepth))
        return general(raw);
    if (t.front() == '{' && object_constructor_text(t)) return object(raw, t, depth);
    if (t.front() == '[') {
        auto close = find_matching_bracket(t, 0, '[', ']');
        if (close && *close == t.size() - 1) return array(raw, t, depth);
    }
    std::optional<KnownForm> form = known_form(t, scope_);
    if (!form) return general(raw);
    std::string_view name = form->form;
    auto unary = [&](NodeKind kind, std::string_view operand) {
        NodePtr made = node(kind, raw);
        made->a = compile(operand, depth + 1);
        return made;
    };
    auto binary = [&](NodeKind kind) {
        NodePtr made = node(kind, raw);
        made->op = form->op;
        made->a = compile(form->left, depth + 1);
        made->b = compile(form->right, depth + 1);
        made->whole_op = whole_op_of(kind, made->op);
        made->kernel = whole_kernel(*made);
        return made;
    };
    if (name == "literal") {
        auto literal = parse_scalar_literal(t);
        if (!literal) return general(raw);
        NodePtr made = node(NodeKind::Constant, raw);
        made->constant = std::move(*literal);
        return made;
    }
    if (name == "not") return unary(NodeKind::Not, t.substr(4));
    if (name == "!") return unary(NodeKind::Not, t.substr(1));
    if (name == "leading minus") return unary(NodeKind::Negate, t.substr(1));
    if (name == "if-else") {
        NodePtr made = node(NodeKind::IfElse, raw);
        made->a = compile(form->left, depth + 1);
        made->b = compile(form->right, depth + 1);
        made->c = compile(form->third, depth + 1);
        return made;
    }
    if (name == "default") return binary(NodeKind::Default);
    if (name == "or") return binary(NodeKind::Or);
    if (name == "and") return binary(NodeKind::And);
    // A word's two-value built-in, found once.
    auto word = [&](NodeKind kind) {
        NodePtr made = binary(kind);
        if (made->op != "lastIndexOf" && made->op != "indexOf" && made->op != "splitAt") {
            made->binary = binary_builtin_table().find(made->op);
            if (!made->binary) return general(raw);
        }
        return made;
    };
    if (name == "mod, pow") return word(NodeKind::ModPow);
    if (name == "comparison") return binary(NodeKind::Comparison);
    if (name == "multiplicative") return binary(NodeKind::Multiplicative);
    if (name == "infix value built-in") return word(NodeKind::InfixValue);
    if (name == "additive") {
        // "--" reads its left operand raw.
        if (form->op == "--") return general(raw);
        return binary(NodeKind::Additive);
    }
    if (name == "as") {
        auto chain = read_as_chain(form->right);
        if (!chain) return general(raw);
        NodePtr made = node(NodeKind::As, raw);
        for (std::string_view type : *chain) {
            const ScopeQuery& expanded = ask(ScopeQuery::Kind::Alias, trim(type));
            if (!expanded.found) return general(raw);
            made->types.push_back(expanded.answer);
            made->written_types.push_back(trim(type));
            made->date_types.push_back(names_date_type(type));
        }
        made->date_literal = is_date_literal_text(form->left);
        made->plain_number = made->types.size() == 1 && made->types[0] == "Number";
        made->plain_string = made->types.size() == 1 && made->types[0] == "String";
        made->a = compile(form->left, depth + 1);
        if (made->types.size() == 1 && made->a->kind == NodeKind::Additive && made->a->op == "-" &&
            is_whole_operator(*made->a))
            made->difference_unit = number_unit_of_type(made->types[0]);
        return made;
    }
    if (name == "lambda built-in") {
        // The words whose right operand is a value (`scan`): the subject, then
        // the value, handed to the word's two-value built-in.
        const LambdaBuiltinTable::Row* row = lambda_builtin_table().find(form->op);
        if (!row) return general(raw);
        if (!is_infix_value_word(form->op)) {
            // The subject compiles; the lambda is handed on as its text, so
            // that the built-in's own plans (kept by the run) serve it. What
            // the lambda reads of the call's names is not known: every
            // argument is made, as for a text left to evaluation.
            partial_ = true;
            NodePtr made = node(NodeKind::LambdaWord, raw);
            made->name = std::string(form->op);
            made->lambda_row = row;
            made->lambda = form->right;
            if ((form->op == "map" || form->op == "filter") &&
                NamedFunctionLambda::keeps_text(made->lambda, made->name)) {
                made->item_road = form->op == "map" ? ItemRoad::Map : ItemRoad::Filter;
                made->item_lambda = parse_lambda_text(made->lambda);
                made->item_names = item_lambda_names(made->item_lambda);
                for (const BodyPlanName& bound : made->item_names)
                    made->item_bits |= Scope::name_bit(bound.name);
            }
            made->lambda_reads_call = may_read_call_names(form->right, form->op);
            made->a = compile(form->left, depth + 1);
            return made;
        }
        NodePtr made = node(NodeKind::ValueWord, raw);
        made->name = std::string(form->op);
        made->as_collection = row->subject == LambdaSubject::AsCollection;
        made->binary = binary_builtin_table().find(made->name);
        made->a = compile(form->left, depth + 1);
        made->b = compile(form->right, depth + 1);
        return made;
    }
    if (name == "orElse") return binary(NodeKind::OrElse);
    if (name == "infix replace") {
        NodePtr made = node(NodeKind::Replace, raw);
        made->a = compile(form->left, depth + 1);
        made->b = compile(form->right, depth + 1);
        made->c = compile(form->third, depth + 1);
        return made;
    }
    if (name == "index access") return index(raw, *form, depth);
    if (name == "do block") return do_block(raw, t, depth);
    if (name == "match") return match(raw, *form, depth);
    if (name == "update") return update(raw, *form, depth);
    if (name == "string") {
        if (t.find('$') != std::string_view::npos) return interpolation(raw, t, depth);
        static const Value kNoPayload;
        auto text = eval_interpolated_string(t, kNoPayload, scope_);
        if (!text || !*text) return general(raw);
        NodePtr made = node(NodeKind::Constant, raw);
        made->constant = std::move(**text);
        return made;
    }
    if (name == "call") return call(raw, t, depth);
    if (name == "trailing selector" || name == kBindingFormName) {
        if (NodePtr read = path(raw, t, false)) return read;
        if (name == kBindingFormName) {
            if (NodePtr read = scoped(raw, t, false)) return read;
            return general(raw);
        }
        return selector(raw, *form, depth);
    }
    return general(raw);
}

// ---- Last uses ------------------------------------------------------------------
//
// Which reads of an argument are its last: walked from the end of the body
// back, with what is read after each place. A place that evaluates text in
// the bound scope may read any name, so it reads every argument whole; a
// `name.key` path whose read falls back to evaluation reads that entry only.

class LaterReads {
  public:
    bool all() const { return all_; }
    bool whole(std::size_t slot) const {
        return all_ || (slot < whole_.size() && whole_[slot]);
    }
    bool any_key(std::size_t slot) const {
        for (const auto& read : keys_)
            if (read.first == slot) return true;
        return false;
    }
    bool key(std::size_t slot, std::string_view key) const {
        if (whole(slot)) return true;
        for (const auto& read : keys_)
            if (read.first == slot && read.second == key) return true;
        return false;
    }
    void read_all() { all_ = true; }
    void read_whole(std::size_t slot) {
        if (whole_.size() <= slot) whole_.resize(slot + 1);
        whole_[slot] = true;
    }
    void read_key(std::size_t slot, std::string_view key) {
        if (!this->key(slot, key)) keys_.emplace_back(slot, key);
    }
    // Reads that may follow either of two ways on.
    void join(const LaterReads& other) {
        all_ = all_ || other.all_;
        for (std::size_t slot = 0; slot < other.whole_.size(); ++slot)
            if (other.whole_[slot]) read_whole(slot);
        for (const auto& read : other.keys_) read_key(read.first, read.second);
    }

  private:
    bool all_ = false;
    std::vector<bool> whole_;
    std::vector<std::pair<std::size_t, std::string_view>> keys_;
};

// Whether running the plan may bind a scope of the general road (a header
// function's frame binds its caller's too).
bool binds_scope(const BodyPlan& plan) { return plan.partial; }

void mark_last_uses(Node& node, LaterReads& later);

// `node`, which may or may not run, followed by what `later` holds.
void mark_maybe(Node& node, LaterReads& later) {
    LaterReads taken = later;
    mark_last_uses(node, taken);
    later.join(taken);
}

// Items met in order, each behind its guard if it has one: an item guarded
// may run or not.
void mark_items(std::vector<ItemNode>& items, LaterReads& later) {
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (!item->condition) {
            mark_last_uses(*item->value, later);
            continue;
        }
        mark_maybe(*item->value, later);
        mark_last_uses(*item->condition, later);
    }
}

// Whether `left`, a whole argument read first by an operator, is read by
// nothing after that operator.
bool released_after(const Node& left, const LaterReads& later) {
    return left.kind == NodeKind::Path && left.path.steps.empty() && !left.raw_operand &&
           !left.path.index_argument && !left.takes && !later.whole(left.slot) &&
           !later.any_key(left.slot);
}

// Whether `node` reads argument `slot` only as the base of an index, each
// such index noted in `reads`.
bool reads_only_by_index(Node& node, std::size_t slot, std::vector<Node*>& reads) {
    switch (node.kind) {
        case NodeKind::General:
        case NodeKind::Scoped:
        case NodeKind::Do:
        case NodeKind::LambdaWord:
            return false;
        case NodeKind::Path:
            return node.slot != slot;
        case NodeKind::Index:
            if (node.a->kind == NodeKind::Path && node.a->slot == slot && node.a->raw_operand &&
                node.a->path.steps.empty() && !node.a->path.index_argument) {
                reads.push_back(&node);
                return reads_only_by_index(*node.b, slot, reads);
            }
            break;
        case NodeKind::UserCall:
            if (binds_scope(*node.callee)) return false;
            break;
        default:
            break;
    }
    for (Node* child : {node.a.get(), node.b.get(), node.c.get()})
        if (child && !reads_only_by_index(*child, slot, reads)) return false;
    for (EntryNode& entry : node.entries)
        for (Node* child : {entry.condition.get(), entry.computed_key.get(), entry.value.get()})
            if (child && !reads_only_by_index(*child, slot, reads)) return false;
    for (ItemNode& item : node.items)
        for (Node* child : {item.condition.get(), item.value.get()})
            if (child && !reads_only_by_index(*child, slot, reads)) return false;
    for (CaseNode& option : node.cases)
        for (Node* child : {option.literal.get(), option.body.get()})
            if (child && !reads_only_by_index(*child, slot, reads)) return false;
    for (NodePtr& arg : node.args)
        if (!reads_only_by_index(*arg, slot, reads)) return false;
    return true;
}

// `(arg - key) op rest`, where nothing after reads `arg` and `rest` reads it
// only by index: the `-` may take the key out in place, putting it aside
// for those reads (`Node::removes_aside`).
void mark_removal_aside(Node& node, const LaterReads& after) {
    Node& removal = *node.a;
    if (removal.kind != NodeKind::Additive || removal.op != "-") return;
    const Node& base = *removal.a;

    if (base.kind != NodeKind::Path || !base.path.steps.empty() || base.raw_operand ||
        base.path.index_argument || base.takes || after.whole(base.slot) ||
        after.any_key(base.slot))
        return;
    std::vector<Node*> reads;
    if (!reads_only_by_index(*node.b, base.slot, reads)) return;
    removal.removes_aside = true;
    node.releases_aside = true;
    for (Node* read : reads) read->reads_aside = true;
}

bool merges_with(const Node& node) { return node.kind == NodeKind::Builtin && node.merges; }

void mark_last_uses(Node& node, LaterReads& later) {
    switch (node.kind) {
        case NodeKind::General:
            later.read_all();
            return;
        case NodeKind::Constant:
            return;
        case NodeKind::Path: {
            const std::size_t slot = node.slot;
            const auto& steps = node.path.steps;
            if (node.raw_operand || node.path.index_argument || (!steps.empty() && steps[0].is_index)) {
                later.read_whole(slot);
                return;
            }
            if (steps.empty()) {
                node.takes = !later.whole(slot) && !later.any_key(slot);
                later.read_whole(slot);
                return;
            }
            node.takes = steps.size() == 1 && !later.key(slot, steps[0].key);
            later.read_key(slot, steps[0].key);
            return;
        }
        case NodeKind::Range:
        case NodeKind::Replace:
            mark_last_uses(*node.c, later);
            mark_last_uses(*node.b, later);
            mark_last_uses(*node.a, later);
            return;
        case NodeKind::OrElse:
            mark_maybe(*node.b, later);
            mark_last_uses(*node.a, later);
            return;
        case NodeKind::Scoped:
        case NodeKind::Do:
        case NodeKind::LambdaWord:
            // Each may evaluate text in a scope that binds every argument.
            later.read_all();
            return;
        case NodeKind::Selector:
        case NodeKind::Try:
        case NodeKind::Not:
        case NodeKind::Negate:
        case NodeKind::As:
        case NodeKind::SizeOf:
            mark_last_uses(*node.a, later);
            return;
        case NodeKind::Additive: {
            const LaterReads after = later;
            mark_last_uses(*node.b, later);
            mark_last_uses(*node.a, later);
            node.releases = released_after(*node.a, after);
            mark_removal_aside(node, after);
            return;
        }
        case NodeKind::Index:
        case NodeKind::ValueWord:
        case NodeKind::Multiplicative:
        case NodeKind::Comparison:
        case NodeKind::ModPow:
        case NodeKind::InfixValue:
            mark_last_uses(*node.b, later);
            mark_last_uses(*node.a, later);
            return;
        case NodeKind::And:
        case NodeKind::Or:
        case NodeKind::Default:
            mark_maybe(*node.b, later);
            mark_last_uses(*node.a, later);
            return;
        case NodeKind::IfElse: {
            LaterReads otherwise = later;
            mark_last_uses(*node.b, later);
            mark_last_uses(*node.c, otherwise);
            later.join(otherwise);
            mark_last_uses(*node.a, later);
            return;
        }
        case NodeKind::Object:
            // Each entry runs its condition, then its computed key, then its value.
            for (auto entry = node.entries.rbegin(); entry != node.entries.rend(); ++entry) {
                if (!entry->condition) {
                    mark_last_uses(*entry->value, later);
                    if (entry->computed_key) mark_last_uses(*entry->computed_key, later);
                    continue;
                }
                LaterReads taken = later;
                mark_last_uses(*entry->value, taken);
                if (entry->computed_key) mark_last_uses(*entry->computed_key, taken);
                later.join(taken);
                mark_last_uses(*entry->condition, later);
            }
            return;
        case NodeKind::Array:
            mark_items(node.items, later);
            return;
        case NodeKind::Match: {
            // Each case's literal is read, then its body runs or the next
            // case is tried; no case fitting gives null.
            LaterReads next = later;
            for (auto option = node.cases.rbegin(); option != node.cases.rend(); ++option) {
                LaterReads body = later;
                mark_last_uses(*option->body, body);
                if (option->literal) {
                    body.join(next);
                    mark_last_uses(*option->literal, body);
                }
                next = std::move(body);
            }
            later = std::move(next);
            mark_last_uses(*node.a, later);
            return;
        }
        case NodeKind::Update:
            // Each case's guard runs, then its body or not; the target first.
            mark_items(node.items, later);
            mark_last_uses(*node.a, later);
            return;
        case NodeKind::Builtin:
        case NodeKind::Interpolation: {
            const LaterReads after = merges_with(node) ? later : LaterReads();
            for (auto arg = node.args.rbegin(); arg != node.args.rend(); ++arg)
                mark_last_uses(**arg, later);
            if (merges_with(node)) node.releases = released_after(*node.args[0], after);
            return;
        }
        case NodeKind::UserCall:
            // The callee's frame binds over its caller's scope, which may
            // read every argument of the caller.
            if (binds_scope(*node.callee)) later.read_all();
            for (auto arg = node.args.rbegin(); arg != node.args.rend(); ++arg)
                mark_last_uses(**arg, later);
            return;
    }
}

// Marks the plan's last uses; the slots it takes over somewhere.
std::vector<bool> mark_plan_last_uses(Node& root) {
    LaterReads later;
    mark_last_uses(root, later);
    std::vector<bool> takes;
    auto note = [&takes](const Node& node, auto& self) -> void {
        const Node* taken = node.kind == NodeKind::Path && node.takes ? &node
                            : node.removes_aside                      ? node.a.get()
                            : !node.releases                          ? nullptr
                            : node.kind == NodeKind::Additive         ? node.a.get()
                                                                      : node.args[0].get();
        if (taken) {
            if (takes.size() <= taken->slot) takes.resize(taken->slot + 1);
            takes[taken->slot] = true;
        }
        for (const Node* child : {node.a.get(), node.b.get(), node.c.get()})
            if (child) self(*child, self);
        for (const EntryNode& entry : node.entries) {
            if (entry.condition) self(*entry.condition, self);
            if (entry.computed_key) self(*entry.computed_key, self);
            self(*entry.value, self);
        }
        for (const ItemNode& item : node.items) {
            if (item.condition) self(*item.condition, self);
            self(*item.value, self);
        }
        for (const CaseNode& option : node.cases) {
            if (option.literal) self(*option.literal, self);
            self(*option.body, self);
        }
        for (const NodePtr& arg : node.args) self(*arg, self);
    };
    note(root, note);
    return takes;
}

// ---- Running ----------------------------------------------------------------------

// One call of a plan: its arguments and, once a text needs it, the scope the
// general road binds (counted as the plan counted its frame: not again).
class Frame {
  public:
    Frame(std::span<const Value> arguments, const Value& payload, const Scope& run,
          EvalBudget& budget)
        : arguments(arguments), payload(payload), run(run), budget(budget) {}

    // The scope the call's own names are bound over, when reading a name they
    // do not hold needs nothing else bound; none otherwise.
    virtual const Scope* outer() { return nullptr; }

    const Scope& scope() {
        if (!bound_) {
            std::uint64_t before = budget.items_built;
            bound_.emplace(bind());
            budget.items_built = before;
        }
        return *bound_;
    }

    // What the scope this frame binds answers to `base_for(bits)`, told by
    // the names each frame on the way binds, so none is bound for it; null
    // where some frame may bind such a name, or cannot tell.
    const Value* base_under(std::uint64_t bits) {
        for (Frame* frame = this;; frame = frame->parent_) {
            if (frame->bound_) return frame->bound_->base_for(bits);
            if (frame->own_bits() & bits) return nullptr;
            if (!frame->parent_) return frame->root_base(bits);
        }
    }

    // What the scope this frame binds finds for `name`, read from the
    // arguments of the frames that bind it where they can tell, so none is
    // bound for it.
    const Value* find_bound(std::string_view name) {
        const std::uint64_t bit = Scope::name_bit(name);
        for (Frame* frame = this;; frame = frame->parent_) {
            if (frame->bound_) return frame->bound_->find(name);
            if (frame->own_bits() & bit) {
                if (!frame->tells_own_) return frame->scope().find(name);
                if (const Value* own = frame->own_binding(name)) return own;
            }
            if (!frame->parent_) return frame->root_find(name);
        }
    }

    // A name no argument binds, read where the scope the call binds over
    // finds it: the run's scope handed to the plan, or the scope an item
    // frame's lambda would be bound over.
    const Value* find_scoped(std::string_view name) {
        Frame* frame = this;
        while (frame->parent_ && !frame->reads_outer_) frame = frame->parent_;
        return frame->reads_outer_ ? frame->find_outer(name) : frame->run.find(name);
    }

    std::span<const Value> arguments;
    // An entry a `-` took out of an argument in place, while reads of the
    // argument as it was may follow.
    struct Aside {
        std::size_t slot = 0;
        // No key was there to take out: the argument is as it was.
        bool removed = false;
        Key key;
        Value value;
    };
    std::optional<Aside> aside;
    // The same arguments when the plan may take them over at their last
    // use (`Node::takes`); null when they are only lent.
    Value* owned = nullptr;
    // Who lends the nodes it holds (the fold's bound), if anyone.
    LentNodes* lent = nullptr;
    // Where the objects the call makes are carved from, if anywhere.
    detail::NodeArena* arena = nullptr;
    // Where the lookups that the object being built reads again lie, once read.
    struct LookupPlace {
        const Value* place;
        std::uint64_t counted;
        std::uintptr_t stack;
    };
    LookupPlace* lookups = nullptr;
    const Value& payload;
    // A scope of the run, for what needs only the run (a built-in's budget).
    const Scope& run;
    EvalBudget& budget;

  protected:
    ~Frame() = default;
    virtual Scope bind() = 0;
    // The frame whose scope this one's is bound over, with the bits of the
    // names this one binds over it; none for a plan's own call.
    void bound_over(Frame& parent, std::uint64_t bits) {
        parent_ = &parent;
        own_bits_ = bits;
        arena = parent.arena;
    }
    void set_own_bits(std::uint64_t bits) { own_bits_ = bits; }
    // A plan's own call learns the bits of its names only when a frame walk
    // asks: most calls never do, and the names are hashed per call.
    void own_bits_asked_later() { bits_pending_ = true; }
    virtual std::uint64_t pending_bits() { return ~std::uint64_t{0}; }
    virtual const Value* root_base(std::uint64_t) { return nullptr; }
    virtual const Value* find_outer(std::string_view name) { return run.find(name); }
    // The argument this frame binds to `name`, where `tells_own_` says it
    // binds its arguments as they stand (none of them taken over before
    // its scope would be bound); null when it binds no such name.
    virtual const Value* own_binding(std::string_view) { return nullptr; }
    virtual const Value* root_find(std::string_view name) { return scope().find(name); }
    bool reads_outer_ = false;
    bool tells_own_ = false;

  private:
    std::uint64_t own_bits() {
        if (bits_pending_) [[unlikely]] {
            bits_pending_ = false;
            own_bits_ = pending_bits();
        }
        return own_bits_;
    }
    std::optional<Scope> bound_;
    Frame* parent_ = nullptr;
    std::uint64_t own_bits_ = ~std::uint64_t{0};
    bool bits_pending_ = false;
};

class CallerFrame final : public Frame {
  public:
    CallerFrame(std::span<const Value> arguments, const Value& payload, const Scope& scope,
                const BodyPlanBinder& binder)
        : Frame(arguments, payload, scope, scope.budget()), scope_(scope), binder_(binder) {
        own_bits_asked_later();
    }
    ~CallerFrame() = default;

    const Scope* outer() override { return &scope_; }

  private:
    Scope bind() override { return binder_.bind(scope_, arguments); }
    std::uint64_t pending_bits() override { return binder_.name_bits(); }
    const Value* root_base(std::uint64_t bits) override { return scope_.base_for(bits); }
    const Value* root_find(std::string_view name) override { return scope_.find(name); }
    const Scope& scope_;
    const BodyPlanBinder& binder_;
};

// A header function's frame: its parameters over its caller's scope.
class CalleeFrame final : public Frame {
  public:
    CalleeFrame(std::span<const Value> arguments, Frame& caller,
                const std::vector<std::string>& names, std::uint64_t name_bits)
        : Frame(arguments, caller.payload, caller.run, caller.budget), caller_(caller),
          names_(names) {
        bound_over(caller, name_bits);
        tells_own_ = true;
    }
    ~CalleeFrame() = default;

  private:
    Scope bind() override {
        Scope scope = caller_.scope();
        bind_each(scope, names_, arguments);
        return scope;
    }
    const Value* own_binding(std::string_view name) override {
        for (std::size_t i = names_.size(); i-- > 0;)
            if (names_[i] == name) return &arguments[i];
        return nullptr;
    }
    Frame& caller_;
    const std::vector<std::string>& names_;
};

// A do block's frame: the call's arguments and the vars declared so far,
// its scope the enclosing one with the last var bound over it.
class DoFrame final : public Frame {
  public:
    DoFrame(std::span<const Value> arguments, Frame& outer, const std::string& name)
        : Frame(arguments, outer.payload, outer.run, outer.budget), outer_(outer), name_(name) {
        bound_over(outer, Scope::name_bit(name));
        tells_own_ = true;
    }
    ~DoFrame() = default;

  private:
    Scope bind() override { return outer_.scope().bind(name_, arguments.back()); }
    const Value* own_binding(std::string_view name) override {
        return name == name_ ? &arguments.back() : nullptr;
    }
    Frame& outer_;
    const std::string& name_;
};

// An item of `map` or `filter` run where the call is: the item and its
// index, and, once a text needs it, the lambda's scope bound over the
// enclosing frame's, as the built-in's item lambda binds it.
class ItemFrame final : public Frame {
  public:
    ItemFrame(std::span<const Value> arguments, Frame& enclosing, const Node& node)
        : Frame(arguments, enclosing.payload, enclosing.run, enclosing.budget),
          enclosing_(enclosing), node_(node) {
        bound_over(enclosing, node.item_bits);
        reads_outer_ = true;
        tells_own_ = true;
    }
    ~ItemFrame() = default;

    const Scope* outer() override { return &enclosing_.scope(); }

  private:
    Scope bind() override {
        return bind_item_lambda_scope(enclosing_.scope(), arguments[0], arguments[1],
                                      node_.item_lambda);
    }
    const Value* find_outer(std::string_view name) override {
        return enclosing_.find_bound(name);
    }
    const Value* own_binding(std::string_view name) override {
        for (auto it = node_.item_names.rbegin(); it != node_.item_names.rend(); ++it)
            if (it->name == name) return &arguments[it->slot];
        return nullptr;
    }
    Frame& enclosing_;
    const Node& node_;
};

EvalResult<Value> run_node(const Node& node, Frame& frame);
EvalResult<Value> run_node_here(const Node& node, Frame& frame);
EvalResult<const Value*> read_in_place(const Node& node, Frame& frame, Value& spare);
std::optional<EvalResult<Value>> run_items_here(const Node& node, const Value& items,
                                                Frame& frame, Value* own = nullptr);

// The steps and guards of one evaluation, as eval_expression takes them.
#define LORVEX_EVALUATION_GUARDS(frame, node)                                        \
    EvalBudget& budget = (frame).budget;                                             \
    if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage)); \
    if (!within_cap(budget)) [[unlikely]]                                            \
        return fail(run_items_error(budget));                                        \
    StackGuard guard(budget, kMaxEvalDepth);                                         \
    if (!guard) return unsupported(std::string(kTooDeepMessage));                    \
    DeepTextGuard deep_text(budget, (node).raw.size());                              \
    if (!deep_text) return unsupported(std::string(kTooDeepMessage))

// A result an operator made counts once, after the operator ran: the count
// is taken as the returning scope ends.
class CountsResult {
  public:
    explicit CountsResult(EvalBudget& budget) : budget_(budget) {}
    ~CountsResult() { ++budget_.items_built; }
    CountsResult(const CountsResult&) = delete;
    CountsResult& operator=(const CountsResult&) = delete;

  private:
    EvalBudget& budget_;
};

// A symbol or word operator: both operands first, left to right, then the
// operator, whose result counts once.
template <class Apply>
EvalResult<Value> run_operator(const Node& node, Frame& frame, Apply apply) {
    LORVEX_TRY(Value left, run_node(*node.a, frame));
    LORVEX_TRY(Value right, run_node(*node.b, frame));
    CountsResult counts(frame.budget);
    return apply(left, right);
}

// Whether `value` is held alone, or would be once its other holder, which
// only lends it, let go.
bool alone_or_lent(const Value& value, LentNodes* lent) {
    return value.held_alone() || (lent && value.holders() == 2 && lent->lends(value));
}

// Whether `value` is held alone once its other holder, if that only lends
// it, has let go.
bool held_alone_once_lent(const Value& value, LentNodes* lent) {
    if (value.held_alone()) return true;
    if (!lent || value.holders() != 2 || !lent->lends(value)) return false;
    lent->let_go(value);
    return value.held_alone();
}

// The value a path at its argument's last use hands on: the argument, or its
// entry, taken out of what holds it when nothing else holds that; null when
// it must be shared.
Value* taken_place(const Node& node, Frame& frame, const Value* read) {
    if (!node.takes || !frame.owned) return nullptr;
    Value& argument = frame.owned[node.slot];
    if (node.path.steps.empty()) return &argument;
    // `name.key` on an object that no one else holds: the entry leaves it.
    if (!argument.is_object() || argument.object_source() ||
        !held_alone_once_lent(argument, frame.lent))
        return nullptr;
    const Value* entry = argument.as_object().find(node.path.steps[0].key);
    if (!entry || entry != read) return nullptr;
    return const_cast<Value*>(entry);
}

// Once a releasing node's operands ran: the frame lets go of the argument
// its left operand read, so the value read may be held alone.
void release_left(const Node& node, const Node& left, Frame& frame, const Value& read) {
    if (!node.releases || !frame.owned) return;
    Value& argument = frame.owned[left.slot];
    if (read.node_identity() && argument.node_identity() == read.node_identity()) argument = Value();
}

// Neither an array nor an object: nothing under it for a fold's bound to measure.
bool is_leaf_value(const Value& value) { return !value.is_array() && !value.is_object(); }

// A plain object, with no reserved key or XML list, that the pairs view reads
// as stored.
bool plain_object(const Value& value) {
    return value.is_object() && &script_face(value) == &value && is_script_object(value) &&
           !value.as_object().may_hold_reserved_keys() && !value.as_object().may_hold_xml_lists();
}

// `argument - key` marked `removes_aside`, its operands `left` and `key`
// run: when the argument is held only by the frame and `left` (and lent),
// a String key leaves its plain object in place, its entry kept aside for
// the reads of the argument as it was that follow. False, with nothing
// changed, where the operator must run as it is.
bool remove_aside(const Node& base, Value& left, const Value& key, Frame& frame) {
    if (!frame.owned || frame.aside || !plain_object(left) || !key.is_string() ||
        &script_face(key) != &key || ObjectMap::may_have_other_local_name(key.text()))
        return false;
    Value& argument = frame.owned[base.slot];
    const bool lent = frame.lent && frame.lent->lends(left);
    if (!argument.same_node(left) || left.holders() != (lent ? 3u : 2u)) return false;
    const ObjectMap& map = left.as_object();
    const std::size_t before = map.size();
    // Held alone for the change, then held by the frame again. The key is
    // looked up once, by the removal itself; a deferred object is changed
    // only once it holds the key.
    argument = Value();
    if (lent) frame.lent->let_go(left);
    std::optional<ObjectMap::Entry> removed;
    if (!left.object_source() || map.find(key.text()))
        removed = left.mutable_object().take(key.text());
    if (!removed) {
        // No such key: the object as it is, which the operator would copy.
        if (lent) frame.lent->take_back_leaves(left, before, 0);
        argument = left;
        frame.aside.emplace();
        frame.aside->slot = base.slot;
        return true;
    }
    if (frame.lent) {
        if (is_leaf_value(removed->second)) frame.lent->take_back_leaves(left, before, 1);
        else frame.lent->take_back(left, false);
    }
    argument = left;
    // The entry keeps its own key, the text the operator took out.
    frame.aside = Frame::Aside{base.slot, true, std::move(removed->first), std::move(removed->second)};
    return true;
}

// `base[index]` where `base` is an argument whose entry a `-` put aside:
// what the index selects in the argument as it was.
EvalResult<Value> select_beside_aside(const Value& base, const Value& index,
                                      const Frame::Aside& aside, EvalBudget& budget) {
    if (!aside.removed) return select_index(base, index, &budget);
    const Value& face = script_face(index);
    if (face.is_string()) {
        if (face.text() == std::string_view(aside.key)) return aside.value;
        return select_index(base, index, &budget);
    }
    // Nothing changed the object since the key left it: it is read only by
    // index until the `-`'s operator builds on it.
    const std::size_t position = base.as_object().erased_position();
    ObjectMap was;
    was.reserve(base.as_object().size() + 1);
    for (std::size_t i = 0; i <= base.as_object().size(); ++i) {
        if (i == position) was.append_unique(aside.key, aside.value);
        if (i < base.as_object().size())
            was.append_unique(base.as_object()[i].first, base.as_object()[i].second);
    }
    return select_index(Value::object(std::move(was)), index, &budget);
}

EvalResult<Value> run_path(const Node& node, Frame& frame) {
    static const Value kNoIndex;
    const Value* value = read_lambda_path(node.path, frame.arguments[node.slot], kNoIndex);
    if (node.raw_operand) {
        if (value) return *value;
        return eval_raw_operand(node.raw, frame.payload, frame.scope());
    }
    if (!value) return eval_expression(node.raw, frame.payload, frame.scope());
    LORVEX_EVALUATION_GUARDS(frame, node);
    if (Value* place = taken_place(node, frame, value)) return std::exchange(*place, Value());
    return *value;
}

// The value a path node reads, where it lies, after the guards its run
// takes, or the error its run gives; null when it reads nothing there, and
// run_node then runs it as usual.
EvalResult<const Value*> read_path_here(const Node& node, Frame& frame) {
    static const Value kNoIndex;
    const Value* value = read_lambda_path(node.path, frame.arguments[node.slot], kNoIndex);
    if (!value) return nullptr;
    LORVEX_EVALUATION_GUARDS(frame, node);
    return value;
}

EvalResult<const Value*> read_path_in_place(const Node& node, Frame& frame) {
    EvalResult<const Value*> result = read_path_here(node, frame);
    if (!result) [[unlikely]]
        place_failure(result.error(), node.raw, frame.budget, node.closes_strings());
    return result;
}

EvalResult<Value> run_scoped(const Node& node, Frame& frame) {
    const Value* value = frame.find_scoped(node.name);
    if (!value) return eval_expression(node.raw, frame.payload, frame.scope());
    if (node.raw_operand) return *value;
    LORVEX_EVALUATION_GUARDS(frame, node);
    return *value;
}

// Whether no key of the plain object `added` is a key of `base`.
bool no_key_of(const Value& added, const Value& base) {
    if (ObjectPairsView(added).is_marker()) return false;
    for (const auto& entry : added.as_object())
        if (base.as_object().find(entry.first)) return false;
    return true;
}

// What joining or merging the object `added` onto the plain object `base`
// in place does to what a fold's bound measured of it: adds entries only,
// changes leaves only (see LentNodes::take_back_leaves), or more.
enum class Growth : std::uint8_t { Appends, LeavesOnly, Other };

Growth growth_of(const Value& added, const Value& base) {
    if (ObjectPairsView(added).is_marker()) return Growth::Other;
    bool replaces = false;
    bool leaves = true;
    for (const auto& [key, value] : added.as_object()) {
        leaves = leaves && is_leaf_value(value);
        if (const Value* old = base.as_object().find(key)) {
            replaces = true;
            leaves = leaves && is_leaf_value(*old);
        }
    }
    return !replaces ? Growth::Appends : leaves ? Growth::LeavesOnly : Growth::Other;
}

// Hands back to `lent` a node joined or merged in place.
void take_back_grown(LentNodes& lent, const Value& grown, Growth growth, std::size_t before) {
    if (growth == Growth::LeavesOnly)
        lent.take_back_leaves(grown, before, 0);
    else
        lent.take_back(grown, growth == Growth::Appends);
}

// `left ++ right` as the operator gives it, built in an operand's own node
// when nothing else holds it: appended to the left one, or a text put in
// front of the right one. What grows in place counts what it gains.
EvalResult<Value> join_operands(Value left, Value right, EvalBudget& budget, LentNodes* lent) {
    // Two texts join in the longer one's node, so each join copies the
    // shorter text only.
    if (right.is_string() && alone_or_lent(right, lent) && (left.is_string() || left.is_number()) &&
        &script_face(left) == &left && &script_face(right) == &right &&
        !(left.is_string() && alone_or_lent(left, lent) &&
          left.text().size() >= right.text().size())) {
        if (auto joined = concat_temporals(left, right)) return std::move(*joined);
        const std::size_t before = right.text().size();
        const std::size_t bytes = before + left.text().size();
        if (bytes <= kMaxConcatTextBytes && right.prepend_text_in_place(left.text())) {
            LORVEX_CHECK(charge_built(budget, text_items(bytes) - text_items(before)));
            return right;
        }
    }
    if (left.is_string()) return concat_onto(std::move(left), right, &budget);
    // An Array put in front of a longer one held alone: into the room at
    // its front, counted as an append counts what it adds.
    if (left.is_array() && right.is_array() && &script_face(left) == &left &&
        &script_face(right) == &right &&
        !(alone_or_lent(left, lent) && left.as_array().size() >= right.as_array().size()) &&
        left.as_array().size() + right.as_array().size() <= kMaxConcatItems &&
        held_alone_once_lent(right, lent)) {
        const Array& head = left.as_array();
        LORVEX_CHECK(charge_concatenation(&budget, head.size()));
        Array& items = right.mutable_array();
        items.insert(items.begin(), head.begin(), head.end());
        if (lent) lent->take_back(right, true, head.size());
        return right;
    }
    // An object put in front of a larger one held alone, none of whose keys
    // it holds: its entries go into the room at the front, in their order.
    if (left.is_object() && right.is_object() && &script_face(left) == &left &&
        &script_face(right) == &right && is_script_object(left) && is_script_object(right) &&
        !ObjectPairsView(left).is_marker() && !ObjectPairsView(right).is_marker() &&
        !(alone_or_lent(left, lent) && left.as_object().size() >= right.as_object().size()) &&
        left.as_object().size() + right.as_object().size() <= kMaxConcatItems &&
        no_key_of(left, right) && held_alone_once_lent(right, lent)) {
        const ObjectMap& head = left.as_object();
        LORVEX_CHECK(charge_concatenation(&budget, head.size()));
        std::vector<ObjectMap::Entry> entries(head.begin(), head.end());
        right.mutable_object().prepend_unique(entries);
        if (lent) lent->take_back(right, true, entries.size());
        return right;
    }
    if ((left.is_array() || left.is_object()) && held_alone_once_lent(left, lent)) {
        // Entries of an object that replace others change what was measured.
        const bool plain = left.is_object() && !ObjectPairsView(left).is_marker() &&
                           right.is_object() && &script_face(right) == &right;
        // Pairs of repeated keys are appended, whatever keys they hold.
        const bool pairs = left.is_object() && left.as_object().holds_checked_pairs() &&
                           right.is_object() && is_script_object(right);
        const Growth growth = left.is_array() || pairs ? Growth::Appends
                              : lent && plain          ? growth_of(right, left)
                                                       : Growth::Other;
        const std::size_t before = left.is_object() ? left.as_object().size() : 0;
        const void* node = left.node_identity();
        LORVEX_TRY(Value joined, concat_onto(std::move(left), right, &budget));
        if (lent && joined.node_identity() == node) take_back_grown(*lent, joined, growth, before);
        return joined;
    }
    return apply_additive_operator(left, "++", right, &budget);
}

// `+`, `-` or `++` on operands the node owns.
EvalResult<Value> add_operands(std::string_view op, Value left, Value right, EvalBudget& budget,
                               LentNodes* lent) {
    if (op == "++") return join_operands(std::move(left), std::move(right), budget, lent);
    // A String key leaving a plain object held alone: removed in its node.
    if (op == "-" && left.is_object() && right.is_string() && &script_face(left) == &left &&
        &script_face(right) == &right && !left.as_object().may_hold_reserved_keys() &&
        !left.as_object().may_hold_xml_lists() && held_alone_once_lent(left, lent)) {
        const std::size_t before = left.as_object().size();
        const Value* leaving = left.as_object().find(right.text());
        const bool leaf = leaving && is_leaf_value(*leaving);
        const bool removed = left.mutable_object().erase(right.text());
        if (lent && removed && leaf) lent->take_back_leaves(left, before, 1);
        else if (lent) lent->take_back(left, !removed);
        return left;
    }
    if (op == "+" && left.is_array() && held_alone_once_lent(left, lent)) {
        const void* node = left.node_identity();
        LORVEX_TRY(Value appended, append_onto(std::move(left), right, &budget));
        if (lent && appended.node_identity() == node) lent->take_back(appended, true);
        return appended;
    }
    return apply_additive_operator(left, op, right, &budget);
}

// Whether a constructor may build on `spread` in its own node.
bool can_build_on(Value& spread, LentNodes* lent) {
    return plain_object(spread) && held_alone_once_lent(spread, lent);
}

// Whether spreading `spread` into `map` only adds keys `map` lacks.
bool adds_keys_only(const Value& spread, const ObjectMap& map) {
    if (!plain_object(spread)) return false;
    for (const auto& entry : spread.as_object())
        if (map.find(entry.first)) return false;
    return true;
}

// A computed key as eval_entry_key reads it: a String's or Number's own text.
EvalResult<Key> run_entry_key(const Node& key_node, Frame& frame) {
    LORVEX_TRY(Value name, run_node(key_node, frame));
    if (name.is_string() || name.is_number()) return name.text_key();
    LORVEX_TRY(std::string text, to_text_within_bound(name));
    return Key(text);
}

Value made_object(ObjectMap&& map, Frame& frame) {
    if (frame.arena) return Value::object(std::move(map), *frame.arena);
    return Value::object(std::move(map));
}

EvalResult<Value> run_object(const Node& node, Frame& frame, EvalBudget& budget) {
    // The places of lookups read again hold for this run of the object alone.
    std::array<Frame::LookupPlace, kMaxLookupSlots> lookups;
    std::fill_n(lookups.begin(), node.lookup_slots, Frame::LookupPlace{});
    struct Lookups {
        Frame& frame;
        Frame::LookupPlace* outer;
        ~Lookups() { frame.lookups = outer; }
    } installed{frame, frame.lookups};
    frame.lookups = node.lookup_slots ? lookups.data() : nullptr;
    if (node.distinct_names) {
        // Filled in its own node, so its map is never moved.
        Value made = frame.arena ? Value::object(*frame.arena) : Value::object();
        ObjectMap& map = made.mutable_object();
        map.reserve(node.entries.size());
        for (const EntryNode& entry : node.entries) {
            LORVEX_TRY(Value value, run_node(*entry.value, frame));
            map.append_unique(entry.key, std::move(value));
        }
        LORVEX_CHECK(charge_built(budget, map.size() + 1));
        return made;
    }
    // While no key repeats and only plain objects spread, the entries go
    // straight into one map: the object the first entry spreads, held alone,
    // built on in place, or a new one. From the first entry that does not,
    // the entries so far go to the builder, which goes on as the
    // constructor stores them.
    ObjectPairsBuilder object;
    ObjectMap fresh;
    Value base;
    bool built_on = false;
    bool direct = true;
    std::size_t base_pairs = 0;
    auto target = [&]() -> ObjectMap& { return built_on ? base.mutable_object() : fresh; };
    auto to_builder = [&] {
        if (built_on) {
            object.store_object(base);
            base = Value();
            built_on = false;
        } else {
            for (const auto& [key, value] : fresh) object.store(key, value);
        }
        direct = false;
    };
    bool first = true;
    for (const EntryNode& entry : node.entries) {
        const bool at_first = std::exchange(first, false);
        if (entry.condition) {
            LORVEX_TRY(Value condition, run_node(*entry.condition, frame));
            if (!condition.truthy()) continue;
        }
        if (entry.spread) {
            LORVEX_TRY(Value spread, run_node(*entry.value, frame));
            const bool counts_as_base = at_first && is_script_object(script_face(spread));
            if (at_first && can_build_on(spread, frame.lent)) {
                base = std::move(spread);
                built_on = true;
            } else if (direct && adds_keys_only(spread, std::as_const(target()))) {
                ObjectMap& map = target();
                for (const auto& [key, value] : spread.as_object()) map.append_unique(key, value);
            } else {
                if (direct) to_builder();
                LORVEX_CHECK(store_spread(object, spread, entry.value->raw, budget));
            }
            if (counts_as_base) base_pairs = direct ? target().size() : object.pair_count();
            continue;
        }
        Key key = entry.key;
        if (entry.computed_key) {
            LORVEX_TRY(key, run_entry_key(*entry.computed_key, frame));
        }
        LORVEX_TRY(Value value, run_node(*entry.value, frame));
        if (direct && !std::as_const(target()).find(key)) {
            target().append_unique(std::move(key), std::move(value));
            continue;
        }
        if (direct) to_builder();
        object.store(std::move(key), std::move(value));
    }
    if (!direct) {
        LORVEX_CHECK(charge_constructed_object(budget, object.pair_count(), base_pairs, false));
        return std::move(object).finish();
    }
    LORVEX_CHECK(charge_constructed_object(budget, target().size(), base_pairs, built_on));
    if (!built_on) return made_object(std::move(fresh), frame);
    if (frame.lent) frame.lent->take_back(base, true);
    return base;
}

// An object constructor of one plain entry (`{(k): v}`), which a merge or
// join onto an object held alone may put in that object's node without
// making the object.
bool is_lone_entry(const Node& node) {
    return node.kind == NodeKind::Object && node.entries.size() == 1 &&
           !node.entries[0].spread && !node.entries[0].condition;
}

// The entry of `is_lone_entry`, run as run_node runs the constructor: its
// guards, its key, its value and the object's count, failures placed alike.
EvalResult<ObjectMap::Entry> run_lone_entry_here(const Node& node, Frame& frame) {
    LORVEX_EVALUATION_GUARDS(frame, node);
    const EntryNode& entry = node.entries[0];
    Key key = entry.key;
    if (entry.computed_key) {
        LORVEX_TRY(key, run_entry_key(*entry.computed_key, frame));
    }
    LORVEX_TRY(Value value, run_node(*entry.value, frame));
    LORVEX_CHECK(charge_constructed_object(budget, 1, 0, false));
    return ObjectMap::Entry{std::move(key), std::move(value)};
}

EvalResult<ObjectMap::Entry> run_lone_entry(const Node& node, Frame& frame) {
    EvalResult<ObjectMap::Entry> result = run_lone_entry_here(node, frame);
    if (!result) [[unlikely]]
        place_failure(result.error(), node.raw, frame.budget, node.closes_strings());
    return result;
}

// The object the constructor would have made of the entry.
Value lone_object(ObjectMap::Entry entry) {
    ObjectMap map;
    map.append_unique(std::move(entry.first), std::move(entry.second));
    return Value::object(std::move(map));
}

// Whether the entry, as an object of its own, is plain and its value a leaf,
// so that merging or joining it changes the other object by that one key.
bool plain_leaf_entry(const ObjectMap::Entry& entry) {
    return !ObjectMap::is_reserved_key(entry.first) && is_leaf_value(entry.second);
}

// growth_of for the object of one leaf entry, told by the value its key
// had, if any: a leaf appended at the end is a change of leaves only too,
// which the bound counts without measuring the object again.
Growth leaf_growth(const std::optional<Value>& replaced) {
    return !replaced || is_leaf_value(*replaced) ? Growth::LeavesOnly : Growth::Other;
}

// `mergeWith(merged, {key: leaf})`, `merged` a plain object held alone: what
// merge_with_onto gives, counts and the bound's memo included. Whether the
// leaf replaced a leaf or was appended, the object changed by leaves only.
EvalResult<Value> merge_lone_entry(Value merged, ObjectMap::Entry entry, Frame& frame) {
    const std::size_t before = merged.as_object().size();
    std::optional<Value> replaced =
        merged.mutable_object().put_last(std::move(entry.first), std::move(entry.second));
    LORVEX_CHECK(charge_concatenation(&frame.run.budget(), 1));
    if (frame.lent) take_back_grown(*frame.lent, merged, leaf_growth(replaced), before);
    return merged;
}

// Whether `left ++ {key: leaf}` builds in `left` as join_operands would: a
// plain object with entries, held alone once lent.
bool joins_lone_entry(const Value& left, const ObjectMap::Entry& entry, LentNodes* lent) {
    return plain_object(left) && left.as_object().size() != 0 && alone_or_lent(left, lent) &&
           plain_leaf_entry(entry);
}

// `left ++ {key: leaf}` where joins_lone_entry: what join_operands gives.
EvalResult<Value> join_lone_entry(Value left, ObjectMap::Entry entry, EvalBudget& budget,
                                  LentNodes* lent, bool absent) {
    // joins_lone_entry found it held alone, or lent besides.
    if (!left.held_alone()) lent->let_go(left);
    const std::size_t before = left.as_object().size();
    LORVEX_CHECK(charge_concatenation(&budget, 1));
    std::optional<Value> replaced;
    // The key a `-` just took out of this very object is absent: no lookup.
    if (absent) left.mutable_object().append_unique(std::move(entry.first), std::move(entry.second));
    else replaced = left.mutable_object().exchange(std::move(entry.first), std::move(entry.second));
    if (lent) take_back_grown(*lent, left, leaf_growth(replaced), before);
    return left;
}

EvalResult<Value> run_array(const Node& node, Frame& frame, EvalBudget& budget) {
    Array items;
    items.reserve(node.items.size());
    for (const ItemNode& item : node.items) {
        if (item.condition) {
            LORVEX_TRY(Value condition, run_node(*item.condition, frame));
            if (!condition.truthy()) continue;
        }
        LORVEX_TRY(Value value, run_node(*item.value, frame));
        items.push_back(std::move(value));
    }
    return counted(budget, Value::array(std::move(items)));
}

// `items joinBy separator` on an Array held alone with a long String held
// alone among its items: the other items' texts and the separators are put
// around that String in its own node, which counts what it gains. The
// same texts, in the same order, with the same errors, as the built-in.
std::optional<EvalResult<Value>> join_by_in_place(Value& list, const Value& separator,
                                                  EvalBudget& budget) {
    constexpr std::size_t kBuiltOnFrom = 256;
    if (!list.is_array() || !list.held_alone() || &script_face(list) != &list) return std::nullopt;
    const Array& items = list.as_array();
    std::size_t at = items.size();
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Value& item = items[k];
        if (item.is_string() && item.held_alone() && !item.is_date_value() &&
            item.text().size() >= kBuiltOnFrom &&
            (at == items.size() || item.text().size() > items[at].text().size()))
            at = k;
    }
    if (at == items.size()) return std::nullopt;
    auto joined = [&]() -> EvalResult<Value> {
        LORVEX_TRY(std::string between, to_text_within_bound(script_face(separator)));
        std::string head, tail;
        std::size_t size = 0;
        for (std::size_t k = 0; k < items.size(); ++k) {
            std::string& out = k <= at ? head : tail;
            if (k > 0) {
                out += between;
                size += between.size();
            }
            if (k == at) {
                size += items[k].text().size();
            } else if (items[k].is_string()) {
                out += items[k].text();
                size += items[k].text().size();
            } else {
                LORVEX_TRY(std::string text, to_text_within_bound(items[k]));
                out += text;
                size += text.size();
            }
            if (size > kMaxConcatTextBytes)
                return unsupported("joinBy result exceeds the text size limit");
        }
        // The separator before the long item goes in front of it.
        Value text = std::move(list.mutable_array()[at]);
        const std::size_t before = text.text().size();
        if (!text.prepend_text_in_place(head) || !text.append_text_in_place(tail))
            return unsupported("joinBy");
        LORVEX_CHECK(charge_built(budget, text_items(text.text().size()) - text_items(before)));
        return text;
    };
    return joined();
}

EvalResult<Value> run_builtin(const Node& node, Frame& frame) {
    // The values are made where the handler reads them.
    CallContext context(node.name, node.call, frame.payload, frame.run);
    CallValues& values = context.values_in_place();
    // `mergeWith(acc, {(k): v})`: the entry is made, and the object only
    // where the merge does not build in place.
    std::optional<ObjectMap::Entry> lone;
    const bool merges = merges_with(node);
    for (const NodePtr& arg : node.args) {
        if (merges && values.size() == 1 && is_lone_entry(*arg)) {
            LORVEX_TRY(ObjectMap::Entry entry, run_lone_entry(*arg, frame));
            lone = std::move(entry);
            values.push_back(Value());
            continue;
        }
        LORVEX_TRY(Value value, run_node(*arg, frame));
        if (const Value& face = script_face(value); !node.row->keeps_metadata && &face != &value)
            value = Value(face);
        values.push_back(std::move(value));
    }
    if (merges) {
        release_left(node, *node.args[0], frame, values[0]);
        if (values[0].is_object() && held_alone_once_lent(values[0], frame.lent)) {
            if (lone && plain_object(values[0]) && plain_leaf_entry(*lone))
                return merge_lone_entry(std::move(values[0]), std::move(*lone), frame);
            if (lone) values[1] = lone_object(std::move(*std::exchange(lone, std::nullopt)));
            const void* built = values[0].node_identity();
            // With no key replaced, the merge only appended.
            const bool plain = frame.lent && values[1].is_object() &&
                               !ObjectPairsView(values[0]).is_marker();
            const Growth growth = plain ? growth_of(values[1], values[0]) : Growth::Other;
            const std::size_t before = values[0].as_object().size();
            LORVEX_TRY(Value merged, merge_with_onto(std::move(values[0]), values[1],
                                                     &frame.run.budget()));
            if (frame.lent && merged.node_identity() == built)
                take_back_grown(*frame.lent, merged, growth, before);
            return merged;
        }
    }
    if (lone) values[1] = lone_object(std::move(*lone));
    // The call form of `joinBy` builds in place as the infix form does.
    if (node.name == "joinBy" && values.size() == 2)
        if (auto joined = join_by_in_place(values[0], values[1], frame.budget))
            return std::move(*joined);
    return node.row->handler(context);
}

// The literal routine over the node's parts, met in the order they were
// compiled in; a String handed over held alone is built on in place, and
// then counts what it gains, as `++` does.
EvalResult<Value> run_interpolation(const Node& node, Frame& frame, EvalBudget& budget) {
    std::size_t next = 0;
    auto evaluate = [&](std::string_view text) -> EvalResult<Value> {
        if (next < node.args.size() && node.names[next].empty() &&
            node.parts[next].data() == text.data() && node.parts[next].size() == text.size()) {
            return run_node(*node.args[next++], frame);
        }
        return eval_expression(text, frame.payload, frame.scope());
    };
    auto lookup = [&](std::string_view name) -> std::optional<Value> {
        if (next < node.args.size() && node.names[next] == name) {
            const Node& part = *node.args[next++];
            Value& argument = const_cast<Value&>(frame.arguments[part.slot]);
            return taken_place(part, frame, &argument) ? std::exchange(argument, Value()) : argument;
        }
        if (const Value* bound = frame.scope().find(name)) return *bound;
        return std::nullopt;
    };
    std::size_t built_on = 0;
    LORVEX_TRY(std::optional<Value> string,
               eval_interpolated_string(node.op, evaluate, lookup, &built_on));
    if (!string) return unsupported(std::string(node.op));
    if (built_on) {
        LORVEX_CHECK(charge_built(budget, text_items(string->text().size()) - text_items(built_on)));
        return std::move(*string);
    }
    LORVEX_CHECK(charge_concatenation(&budget, built_items(*string)));
    return std::move(*string);
}

EvalResult<Value> run_user_call(const Node& node, Frame& frame) {
    CallValues values;
    for (const NodePtr& arg : node.args) {
        LORVEX_TRY(Value value, run_node(*arg, frame));
        values.push_back(std::move(value));
    }
    const BodyPlan& callee = *node.callee;
    frame.budget.items_built += callee.frame_items;
    CalleeFrame inner(values.span(), frame, node.names, node.name_bits);
    // The arguments are the call's own: the body may take them over.
    inner.owned = values.data();
    inner.lent = frame.lent;
    return run_node(*callee.root, inner);
}

// Each var is evaluated in the frame of those before it and bound as a frame
// of its own, counted as the binding counts it; then the body runs.
EvalResult<Value> run_do_vars(const Node& node, Frame& frame, std::size_t i) {
    if (i == node.args.size()) return run_node(*node.a, frame);
    LORVEX_TRY(Value value, run_node(*node.args[i], frame));
    ++frame.budget.items_built;
    std::size_t kept = std::min(frame.arguments.size(), node.slot + i);
    CallValues arguments;
    for (std::size_t k = 0; k < kept; ++k) arguments.push_back(frame.arguments[k]);
    arguments.resize(node.slot + i);
    arguments.push_back(std::move(value));
    DoFrame inner(arguments.span(), frame, node.names[i]);
    return run_do_vars(node, inner, i + 1);
}

// A case's frame: the call's arguments and the case's value, which the
// case's own reads may take over; its scope the enclosing one with the
// case's name bound over it.
class CaseFrame final : public Frame {
  public:
    CaseFrame(std::span<Value> arguments, Frame& outer, const std::string& name)
        : Frame(arguments, outer.payload, outer.run, outer.budget), outer_(outer), name_(name) {
        owned = arguments.data();
        lent = outer.lent;
        bound_over(outer, Scope::name_bit(name));
    }
    ~CaseFrame() = default;

  private:
    Scope bind() override { return outer_.scope().bind(name_, arguments.back()); }
    Frame& outer_;
    const std::string& name_;
};

// Whether a case selecting `name` of `value` reads and sets the entry of
// that key as it is stored: an object with no reserved key, no repeated
// keys, the key present and its value no repeated XML element.
bool keeps_entry_in_place(const Value& value, std::string_view name) {
    if (!value.is_object() || &script_face(value) != &value ||
        value.as_object().may_hold_reserved_keys())
        return false;
    const Value* entry = value.as_object().find(name);
    return entry && !read_xml_list(*entry);
}

// Runs an update's cases on `result` as evaluation applies them. Where the
// result is a plain object held alone and a case selects one of its keys,
// the entry leaves it while the case runs, so that the case's body, held
// alone by the case's frame, may build on it; what the case gives is put
// back in its place. Anywhere else the case reads and sets as evaluation does.
EvalResult<Value> run_update(const Node& node, Frame& frame) {
    LORVEX_TRY(Value target, run_node(*node.a, frame));
    Value result = update_target(std::move(target));
    bool let_go = false;
    for (std::size_t i = 0; i < node.items.size(); ++i) {
        const std::vector<SelectorSegment>& segments = node.case_paths[i];
        const ItemNode& item = node.items[i];
        // As the case's scope is counted.
        ++frame.budget.items_built;
        Value* place = nullptr;
        if (segments.size() == 1 && segments[0].kind == SelectorSegment::Kind::Key &&
            keeps_entry_in_place(result, segments[0].name)) {
            const bool was_lent = frame.lent && !result.held_alone() && frame.lent->lends(result);
            if (held_alone_once_lent(result, frame.lent)) {
                let_go = let_go || was_lent;
                place = const_cast<Value*>(result.as_object().find(segments[0].name));
            }
        }
        std::size_t kept = std::min(frame.arguments.size(), node.slot + i);
        std::vector<Value> arguments(frame.arguments.begin(),
                                     frame.arguments.begin() + static_cast<std::ptrdiff_t>(kept));
        arguments.resize(node.slot + i);
        arguments.push_back(place ? std::move(*place) : update_case_value(result, segments));
        CaseFrame inner(arguments, frame, node.names[i]);
        if (item.condition) {
            EvalResult<Value> pass = run_node(*item.condition, inner);
            if (!pass) return fail(std::move(pass).error());
            if (!(pass->is_bool() && pass->as_bool())) {
                if (place) *place = std::move(arguments.back());
                continue;
            }
        }
        LORVEX_TRY(Value replacement, run_node(*item.value, inner));
        if (place) {
            // Put back by the map, which notes what the new value may be.
            result.mutable_object().insert(Key(segments[0].name), std::move(replacement));
            continue;
        }
        LORVEX_TRY(Value next, set_at_selector_path(std::move(result), segments, replacement));
        result = std::move(next);
    }
    if (let_go) frame.lent->take_back(result, false);
    return result;
}

// A node's parse error lies where evaluating its text would place it.
// A constant as run_node_here runs it, guards first.
EvalResult<Value> run_constant(const Node& node, Frame& frame) {
    LORVEX_EVALUATION_GUARDS(frame, node);
    return node.constant;
}

EvalResult<Value> run_node(const Node& node, Frame& frame) {
    // The leaves most bodies read skip the frame of the whole dispatch.
    EvalResult<Value> result =
        node.kind == NodeKind::Path ? run_path(node, frame)
        : node.kind == NodeKind::Constant && !is_whole_operator(node) ? run_constant(node, frame)
                                                                     : run_node_here(node, frame);
    if (!result) [[unlikely]]
        place_failure(result.error(), node.raw, frame.budget, node.closes_strings());
    return result;
}

// ---- Whole numbers between operators ---------------------------------------------
//
// An operator on two whole numbers of at most 15 digits gives a whole number
// (the operators' own fast paths); one operator's such result feeding another
// need not be written as a number text in between. An operand is a Value, or
// a whole number not made yet; it is made, as the operator would have made
// it, wherever anything else reads it.

struct Operand {
    Value value;
    std::int64_t whole = 0;
    bool unmade = false;

    // `value` is the count `as Number {unit}` makes of a difference of dates.
    bool counted = false;

    Value made() const& { return unmade ? Value::integer(whole) : value; }
    Value made() && { return unmade ? Value::integer(whole) : std::move(value); }
    // The operand as the operators' fast paths read it: a Number of at most
    // 15 digits and no point or exponent.
    std::optional<std::int64_t> short_whole() const {
        if (unmade)
            return whole >= -kShortWhole && whole <= kShortWhole ? std::optional(whole)
                                                                 : std::nullopt;
        if (!value.is_number()) return std::nullopt;
        return short_whole_number(value.text());
    }
};

EvalResult<Operand> run_operand(const Node& node, Frame& frame);

// The kernel's result, exactly as the tree would give it, counts and all; or
// nothing, with nothing changed, for the tree to run: when an operand is not
// a whole number of at most 15 digits, an operator would leave its fast path
// (a product past 2^53, a remainder by zero), or a bound could end the run
// part way (too near the item cap, the depth from which texts are counted,
// or the stack's floor).
std::optional<EvalResult<std::int64_t>> run_whole_kernel(const WholeKernel& kernel, Frame& frame) {
    // The stack the tree's frames could take, with room to spare.
    constexpr std::size_t kTreeStackBytes = 64 * 1024;
    EvalBudget& budget = frame.budget;
    // The floor the tree's guards measure against, set by the first of them.
    auto frame_address = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (kernel.misses > kernel.hits + 16 || budget.depth + kernel.height > kTextCountsFromDepth ||
        budget.items_built + kernel.operators > budget.max_items || budget.stack_floor == 0 ||
        frame_address < budget.stack_floor + kTreeStackBytes)
        return std::nullopt;
    std::array<std::int64_t, kMaxNodeDepth + 2> stack;
    std::size_t top = 0;
    // Constants a default fell back to, each one more guarded evaluation.
    std::uint32_t fallbacks = 0;
    auto declined = [&kernel] {
        ++kernel.misses;
        return std::nullopt;
    };
    static const Value kNoIndex;
    for (const WholeStep& step : kernel.steps) {
        using Kind = WholeStep::Kind;
        if (step.kind == Kind::Keyed) {
            // As select_index reads a String key of a plain object (or,
            // beside an entry a `-` put aside, select_beside_aside), then
            // as the default and the operator read what it gives.
            const Node& index = *step.path->a;
            const Node& base_node = *index.a;
            const Value* base =
                read_lambda_path(base_node.path, frame.arguments[base_node.slot], kNoIndex);
            const Value* key =
                read_lambda_path(index.b->path, frame.arguments[index.b->slot], kNoIndex);
            if (!base || !key || !key->is_string() || &script_face(*key) != key ||
                !plain_object(*base))
                return declined();
            const Value* found = nullptr;
            const Frame::Aside* aside =
                index.reads_aside && frame.aside && frame.aside->slot == base_node.slot
                    ? &*frame.aside
                    : nullptr;
            if (aside && aside->removed && key->text() == std::string_view(aside->key))
                found = &aside->value;
            // A plain object's own entry, else what its local names answer.
            else if (!(found = base->as_object().find(key->text())))
                found = find_pair_by_name(ObjectPairsView(*base), key->text());
            if (!found || found->is_null()) {
                ++fallbacks;
                stack[top++] = step.constant;
                continue;
            }
            if (!found->is_number()) return declined();
            std::optional<std::int64_t> whole = short_whole_number(found->text());
            if (!whole) return declined();
            stack[top++] = *whole;
            continue;
        }
        if (step.kind == Kind::Path) {
            const Node& node = *step.path;
            const Value* value = read_lambda_path(node.path, frame.arguments[node.slot], kNoIndex);
            if (!value || !value->is_number()) return declined();
            std::optional<std::int64_t> whole = short_whole_number(value->text());
            if (!whole) return declined();
            stack[top++] = *whole;
            continue;
        }
        if (step.kind == Kind::Constant) {
            stack[top++] = step.constant;
            continue;
        }
        std::int64_t r = stack[--top];
        std::int64_t l = stack[top - 1];
        // An operand made by an operator must still be short (a constant or
        // a path's is).
        if (l < -kShortWhole || l > kShortWhole || r < -kShortWhole || r > kShortWhole)
            return declined();
        std::optional<std::int64_t> result = whole_result(step.op, l, r);
        if (!result) return declined();
        stack[top - 1] = *result;
    }
    ++kernel.hits;
    if (!keep_running_after(budget, kernel.guarded + fallbacks))
        return EvalResult<std::int64_t>(unsupported(std::string(kInterruptedMessage)));
    // What each operator's result counts in the tree.
    budget.items_built += kernel.operators;
    return EvalResult<std::int64_t>(stack[0]);
}

// An operator of `is_whole_operator`, evaluated as run_node_here evaluates it.
// With `counted_unit`, a difference of dates comes back as its count in that
// unit, marked `counted`, its period unmade.
EvalResult<Operand> run_whole_operator(const Node& node, Frame& frame,
                                       const std::string* counted_unit = nullptr) {
    if (node.kernel)
        if (std::optional<EvalResult<std::int64_t>> whole = run_whole_kernel(*node.kernel, frame)) {
            if (!*whole) return fail(std::move(*whole).error());
            return Operand{Value(), **whole, true};
        }
    LORVEX_EVALUATION_GUARDS(frame, node);
    LORVEX_TRY(Operand left, run_operand(*node.a, frame));
    LORVEX_TRY(Operand right, run_operand(*node.b, frame));
    std::optional<std::int64_t> l = left.short_whole();
    std::optional<std::int64_t> r = l ? right.short_whole() : std::nullopt;
    if (r) {
        std::optional<std::int64_t> result = whole_result(node.whole_op, *l, *r);
        // The remainder's Number counts as a built-in's result does.
        if (result && node.whole_op == WholeOp::Mod)
            LORVEX_CHECK(charge_built(budget, std::uint64_t{0}));
        if (result) {
            CountsResult counts(budget);
            return Operand{Value(), *result, true};
        }
    }
    Value a = left.unmade ? Value::integer(left.whole) : std::move(left.value);
    Value b = right.unmade ? Value::integer(right.whole) : std::move(right.value);
    if (node.kind == NodeKind::Additive) release_left(node, *node.a, frame, a);
    CountsResult counts(budget);
    if (node.removes_aside && remove_aside(*node.a, a, b, frame)) return Operand{std::move(a)};
    if (counted_unit && node.kind == NodeKind::Additive && node.op == "-")
        if (std::optional<Value> count = count_difference_as_number(a, b, *counted_unit))
            return Operand{std::move(*count), 0, false, true};
    EvalResult<Value> value =
        node.kind == NodeKind::Additive         ? add_operands(node.op, std::move(a), std::move(b), budget, frame.lent)
        : node.kind == NodeKind::Multiplicative ? apply_multiplicative_operator(a, node.op, b)
                                                : call_binary_row(*node.binary, a, b, &budget);
    if (!value) return fail(std::move(value).error());
    return Operand{std::move(*value)};
}

EvalResult<Operand> run_operand(const Node& node, Frame& frame) {
    if (!is_whole_operator(node)) {
        LORVEX_TRY(Value value, run_node(node, frame));
        return Operand{std::move(value)};
    }
    EvalResult<Operand> result = run_whole_operator(node, frame);
    if (!result) [[unlikely]]
        place_failure(result.error(), node.raw, frame.budget, node.closes_strings());
    return result;
}

// A try node run as run_node would run it, its guards first, but with its
// body's value kept as it is and a failed body answered by nothing.
// `.success` plain: no "?" or "!" after it.
bool reads_success_alone(const SelectorSegment& segment) {
    return segment.kind == SelectorSegment::Kind::Key && segment.name == "success" &&
           !segment.exists && !segment.assert;
}

// A body `x as Number` run as run_node runs it, its steps and guards alike,
// but a value that is no Number answered by nothing, its message unwritten.
EvalResult<std::optional<Value>> run_number_body(const Node& node, Frame& frame) {
    LORVEX_EVALUATION_GUARDS(frame, node);
    // A path is read where it lies, its own guards taken, rather than copied
    // out to be read; one at its argument's last use is taken over as usual,
    // so that what is built after it may be built in place.
    if (const Node& operand = *node.a; operand.kind == NodeKind::Path && !operand.raw_operand &&
                                       !(operand.takes && frame.owned)) {
        LORVEX_TRY(const Value* value, read_path_in_place(operand, frame));
        if (value) {
            if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
            return number_of(script_face(*value));
        }
    }
    LORVEX_TRY(Value value, run_node(*node.a, frame));
    if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
    return number_of(script_face(value));
}

EvalResult<std::optional<Value>> run_try_node(const Node& node, Frame& frame) {
    LORVEX_EVALUATION_GUARDS(frame, node);
    if (node.a->kind == NodeKind::As && node.a->plain_number) {
        EvalResult<std::optional<Value>> number = run_number_body(*node.a, frame);
        if (!number) return std::optional<Value>{};
        return number;
    }
    EvalResult<Value> body = run_node(*node.a, frame);
    if (!body) return std::optional<Value>{};
    return std::optional<Value>{std::move(*body)};
}

// The scan word of `(x scan p)[n]` as its ValueWord node runs it, guards,
// operands and count alike, building only match n of all it walks (or only
// its item `item`).
EvalResult<std::optional<Value>> run_scan_word_at(const Node& node, Frame& frame,
                                                   std::size_t position,
                                                   std::optional<std::size_t> item) {
    LORVEX_EVALUATION_GUARDS(frame, node);
    LORVEX_TRY(Value subject, run_node(*node.a, frame));
    const Value& face = script_face(subject);
    Value walked = node.as_collection ? lambda_subject(face) : face;
    LORVEX_TRY(Value pattern, run_node(*node.b, frame));
    std::size_t count = 0;
    LORVEX_TRY(std::optional<Value> kept,
               scan_match_at(script_face(walked), script_face(pattern), position, item, count));
    LORVEX_CHECK(charge_built(budget, count));
    return kept;
}

// `(x scan p)[n]`: what select_index reads of scan's array, that match or
// null; with `item`, what a further index reads of that.
EvalResult<Value> run_scan_at(const Node& node, Frame& frame,
                              std::optional<std::size_t> item = std::nullopt) {
    EvalResult<std::optional<Value>> kept =
        run_scan_word_at(*node.a, frame, *node.scan_position, item);
    if (!kept) [[unlikely]] {
        place_failure(kept.error(), node.a->raw, frame.budget, node.a->closes_strings());
        return std::unexpected(std::move(kept).error());
    }
    LORVEX_TRY(Value index, run_node(*node.b, frame));
    if (!*kept) return Value::null();
    return std::move(**kept);
}

// An `as` node's coercions of the value its operand gave.
EvalResult<Value> coerce_node_value(const Node& node, Value value, EvalBudget& budget) {
    bool date_value = node.date_literal && value.is_string();
    for (std::size_t i = 0; i < node.types.size(); ++i) {
        if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
        LORVEX_TRY(value, coerce_as_written(value, node.types[i], node.written_types[i], budget,
                                            date_value));
        date_value = node.date_types[i];
    }
    return value;
}

// ---- Reads in place ----------------------------------------------------------
//
// A chain of selections (`m[k][0].name`) reads each step where its value
// lies, in the scope, an argument or the step before, and copies only what
// the chain gives: no step's value is copied to be read once and let go.
// Each node of the chain runs its guards and places its failure as run_node
// does, in the same order.


bool index_reads_only(const Node& node) {
    if (!node.index_leaves_base) node.index_leaves_base = reads_only(*node.b, rooted_in_scope(*node.a));
    return *node.index_leaves_base;
}

EvalResult<const Value*> read_in_place(const Node& node, Frame& frame, Value& spare);

// One step of a selector on a value read in place: where its result lies,
// or, where the step makes it, in `spare`.
EvalResult<const Value*> segment_in_place(const Value& current, const SelectorSegment& segment,
                                          bool last, Value& spare, EvalBudget& budget) {
    if (segment.kind == SelectorSegment::Kind::Key && !segment.exists && !segment.assert) {
        static const Value kNull;
        const Value* found = nullptr;
        if (select_key_in_place(current, segment.name, found)) {
            if (!found) return &kNull;
            // The last step reduces an XML element to its text; nothing else changes.
            if (!last || (!found->is_object() && !found->is_array())) return found;
        }
    }
    LORVEX_TRY(spare, apply_selector_segment(current, segment, last, &budget));
    return &spare;
}

bool lies_in_place(const Node& node);

// An index node whose base may be read in place: its index, run after the
// base is read, only reads.
bool reads_index_in_place(const Node& node) {
    return !node.reads_aside && lies_in_place(*node.a) && index_reads_only(node);
}

// Whether read_in_place may find the node's value where it lies: a read,
// not a value made. Learnt at its first run, as index_reads_only is.
bool lies_in_place(const Node& node) {
    if (!node.in_place) {
        switch (node.kind) {
            case NodeKind::Path:
            case NodeKind::Scoped:
                node.in_place = true;
                break;
            case NodeKind::Index:
                node.in_place = reads_index_in_place(node);
                break;
            case NodeKind::Selector:
                node.in_place = node.a->kind != NodeKind::Try && lies_in_place(*node.a);
                break;
            default:
                node.in_place = false;
        }
    }
    return *node.in_place;
}

// An Index node's steps, its guards taken: the base where it lies, then the
// index, then the item or entry where it lies.
EvalResult<const Value*> index_in_place(const Node& node, Frame& frame, Value& spare,
                                        EvalBudget& budget) {
    Value held;
    LORVEX_TRY(const Value* base, read_in_place(*node.a, frame, held));
    LORVEX_TRY(Value index, run_node(*node.b, frame));
    if (const Value* found = index_in_place(*base, index)) {
        // What lies in a base made here leaves with a copy.
        if (base != &held) return found;
        spare = *found;
        return &spare;
    }
    LORVEX_TRY(spare, select_index(*base, index, &budget));
    return &spare;
}

// A Selector node's steps, its guards taken (its base no try read for success).
EvalResult<const Value*> selector_in_place(const Node& node, Frame& frame, Value& spare,
                                           EvalBudget& budget) {
    // Steps made here go to two slots in turn, each read while the next is
    // made; `owner` is the slot whose value the current step lies in, if any.
    Value held[2];
    LORVEX_TRY(const Value* current, read_in_place(*node.a, frame, held[0]));
    Value* owner = current == &held[0] ? &held[0] : nullptr;
    // As on a path, only the last step reduces an element to its text.
    for (std::size_t i = 0; i < node.segments.size(); ++i) {
        Value& into = owner == &held[0] ? held[1] : held[0];
        LORVEX_TRY(current, segment_in_place(*current, node.segments[i],
                                             i + 1 == node.segments.size(), into, budget));
        if (current == &into) owner = &into;
    }
    if (!owner) return current;
    spare = current == owner ? std::move(*owner) : *current;
    return &spare;
}

EvalResult<const Value*> read_in_place_here(const Node& node, Frame& frame, Value& spare) {
    switch (node.kind) {
        case NodeKind::Path: {
            static const Value kNoIndex;
            const Value* value = read_lambda_path(node.path, frame.arguments[node.slot], kNoIndex);
            if (node.raw_operand) {
                if (value) return value;
                LORVEX_TRY(spare, eval_raw_operand(node.raw, frame.payload, frame.scope()));
                return &spare;
            }
            if (!value) {
                LORVEX_TRY(spare, eval_expression(node.raw, frame.payload, frame.scope()));
                return &spare;
            }
            LORVEX_EVALUATION_GUARDS(frame, node);
            if (Value* place = taken_place(node, frame, value)) {
                spare = std::exchange(*place, Value());
                return &spare;
            }
            return value;
        }
        case NodeKind::Scoped: {
            const Value* value = frame.find_scoped(node.name);
            if (!value) {
                LORVEX_TRY(spare, eval_expression(node.raw, frame.payload, frame.scope()));
                return &spare;
            }
            if (node.raw_operand) return value;
            LORVEX_EVALUATION_GUARDS(frame, node);
            return value;
        }
        case NodeKind::Index: {
            if (!lies_in_place(node)) break;
            LORVEX_EVALUATION_GUARDS(frame, node);
            return index_in_place(node, frame, spare, budget);
        }
        case NodeKind::Selector: {
            if (node.a->kind == NodeKind::Try) break;
            LORVEX_EVALUATION_GUARDS(frame, node);
            return selector_in_place(node, frame, spare, budget);
        }
        default:
            break;
    }
    LORVEX_TRY(spare, run_node_here(node, frame));
    return &spare;
}

// A lookup the object being built reads again, where the run of its first
// read found it; or, where that read has not run or the guards of this one
// could stop it, its run, which a first read keeps.
EvalResult<const Value*> read_lookup(const Node& node, Frame& frame, Value& spare) {
    Frame::LookupPlace& kept = frame.lookups[node.lookup_slot - 1];
    EvalBudget& budget = frame.budget;
    const auto stack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (node.lookup_again) {
        // Its guards would all pass: no deeper on the stack than the first
        // read, or far enough from the floor for any run of its nodes; no
        // text counted; no depth or item bound reached.
        if (kept.place &&
            (stack >= kept.stack ||
             (budget.stack_floor && stack > budget.stack_floor &&
              stack - budget.stack_floor >= kStackPerLookupNode * std::uintptr_t(node.lookup_height))) &&
            budget.depth + node.lookup_height <= kTextCountsFromDepth &&
            budget.items_built + kept.counted <= budget.max_items) {
            budget.items_built += kept.counted;
            return kept.place;
        }
        return read_in_place_here(node, frame, spare);
    }
    const std::uint64_t before = budget.items_built;
    EvalResult<const Value*> result = read_in_place_here(node, frame, spare);
    if (result && *result != &spare)
        kept = Frame::LookupPlace{*result, budget.items_built - before, stack};
    return result;
}

// A lookup an object reads again, run as run_node_here runs it: kept apart,
// so that every other node's run is as lean as before.
[[gnu::noinline]] EvalResult<Value> run_lookup(const Node& node, Frame& frame) {
    Value spare;
    LORVEX_TRY(const Value* found, read_lookup(node, frame, spare));
    if (found == &spare) return spare;
    return *found;
}

// What run_node gives for `node`, where it lies: in place, or in `spare`.
EvalResult<const Value*> read_in_place(const Node& node, Frame& frame, Value& spare) {
    EvalResult<const Value*> result = node.lookup_slot && frame.lookups
                                          ? read_lookup(node, frame, spare)
                                          : read_in_place_here(node, frame, spare);
    if (!result) [[unlikely]]
        place_failure(result.error(), node.raw, frame.budget, node.closes_strings());
    return result;
}

EvalResult<Value> run_node_here(const Node& node, Frame& frame) {
    switch (node.kind) {
        case NodeKind::Index:
        case NodeKind::Selector:
            if (node.lookup_slot && frame.lookups) [[unlikely]]
                return run_lookup(node, frame);
            break;
        case NodeKind::General:
            if (node.outer_name)
                if (const Scope* outer = frame.outer())
                    return eval_raw_operand(node.raw, frame.payload, *outer);
            if (node.raw_operand) return eval_raw_operand(node.raw, frame.payload, frame.scope());
            return eval_expression(node.raw, frame.payload, frame.scope());
        case NodeKind::Path:
            return run_path(node, frame);
        case NodeKind::Scoped:
            return run_scoped(node, frame);
        default:
            break;
    }
    // A `-` that takes its key out in place reads an object: the Additive
    // case runs it, with the same guards, operands and count, and an
    // operator on two whole numbers gives what the whole road gives.
    if (is_whole_operator(node) && !(node.removes_aside && !node.releases)) {
        LORVEX_TRY(Operand result, run_whole_operator(node, frame));
        return std::move(result).made();
    }
    LORVEX_EVALUATION_GUARDS(frame, node);
    switch (node.kind) {
        case NodeKind::Constant:
            return node.constant;
        case NodeKind::Try:
            return runtime_try_result(run_node(*node.a, frame));
        case NodeKind::OrElse: {
            // A try on the left need not build the record orElse would read
            // back: its body's value, or the fallback when the body failed.
            if (node.a->kind == NodeKind::Try) {
                EvalResult<std::optional<Value>> tried = run_try_node(*node.a, frame);
                if (!tried) [[unlikely]] {
                    place_failure(tried.error(), node.a->raw, frame.budget,
                                  node.a->closes_strings());
                    return std::unexpected(std::move(tried).error());
                }
                if (*tried) return std::move(**tried);
                return run_node(*node.b, frame);
            }
            // The fallback is evaluated only for a value that is an object
            // and no successful try result.
            LORVEX_TRY(Value left, run_node(*node.a, frame));
            if (is_try_success(left)) {
                const Value* result = ObjectPairsView(left).find("result");
                return result ? *result : Value::null();
            }
            if (left.is_object()) return run_node(*node.b, frame);
            return left;
        }
        case NodeKind::Range: {
            // A bound an operator gives as a whole number is read as one,
            // never made into a Number to be read back.
            LORVEX_TRY(Value base, run_node(*node.a, frame));
            // A constant bound is read once, when compiled.
            LORVEX_TRY(Operand from, run_operand(*node.b, frame));
            LORVEX_TRY(Operand to, run_operand(*node.c, frame));
            auto bound = [](const Operand& operand, const Node& source) -> EvalResult<double> {
                if (operand.unmade) return static_cast<double>(operand.whole);
                if (source.constant_bound) return *source.constant_bound;
                return coerce_operand_to_f64(script_face(operand.value));
            };
            LORVEX_TRY(double a, bound(from, *node.b));
            LORVEX_TRY(double b, bound(to, *node.c));
            return select_range_between(base, a, b, &budget);
        }
        case NodeKind::Replace: {
            LORVEX_TRY(Value text, run_node(*node.a, frame));
            LORVEX_TRY(Value pattern, run_node(*node.b, frame));
            LORVEX_TRY(Value replacement, run_node(*node.c, frame));
            return eval_replace_with(text, pattern, replacement);
        }
        case NodeKind::Selector: {
            // A try read only for whether it succeeded need not build its
            // record, nor its failure's message into one.
            if (node.a->kind == NodeKind::Try && node.segments.size() == 1 &&
                reads_success_alone(node.segments[0])) {
                EvalResult<std::optional<Value>> tried = run_try_node(*node.a, frame);
                if (!tried) [[unlikely]] {
                    place_failure(tried.error(), node.a->raw, frame.budget,
                                  node.a->closes_strings());
                    return std::unexpected(std::move(tried).error());
                }
                return Value::boolean(tried->has_value());
            }
            if (lies_in_place(*node.a)) {
                Value spare;
                LORVEX_TRY(const Value* current, selector_in_place(node, frame, spare, budget));
                if (current == &spare) return spare;
                return *current;
            }
            LORVEX_TRY(Value current, run_node(*node.a, frame));
            // As on a path, only the last step reduces an element to its text.
            for (std::size_t i = 0; i < node.segments.size(); ++i) {
                LORVEX_TRY(Value next, apply_selector_segment(current, node.segments[i],
                                                              i + 1 == node.segments.size(),
                                                              &budget));
                current = std::move(next);
            }
            return current;
        }
        case NodeKind::ValueWord: {
            LORVEX_TRY(Value subject, run_node(*node.a, frame));
            const Value& face = script_face(subject);
            Value walked = node.as_collection ? lambda_subject(face) : face;
            LORVEX_TRY(Value value, run_node(*node.b, frame));
            if (node.binary) return call_binary_row(*node.binary, walked, value, &budget);
            return call_binary_builtin(node.name, walked, value, &budget);
        }
        case NodeKind::LambdaWord: {
            // As apply_lambda_builtin: the subject, then the lambda in the
            // scope the call binds.
            LORVEX_TRY(Value subject, run_node(*node.a, frame));
            const Value& face = script_face(subject);
            // Most calls of a recursive walk meet a leaf's empty array: no
            // scope is bound for a lambda the built-in will not read.
            if (node.lambda_row->lambda_unread_when_empty && face.is_array() &&
                face.as_array().empty())
                return node.lambda_row->handler(face, node.lambda, frame.payload, frame.run);
            if (node.item_road != ItemRoad::None && face.is_array())
                if (auto ran = run_items_here(node, face, frame,
                                              &face == &subject && subject.held_alone() ? &subject
                                                                                         : nullptr))
                    return std::move(*ran);
            const Scope& scope = node.lambda_reads_call ? frame.scope() : frame.run;
            NamedFunctionLambda lambda(node.lambda, node.name, scope);
            if (node.lambda_row->subject == LambdaSubject::AsCollection)
                return node.lambda_row->handler(lambda_subject(face), lambda.text(), frame.payload,
                                                scope);
            return node.lambda_row->handler(face, lambda.text(), frame.payload, scope);
        }
        case NodeKind::Index: {
            if (node.scan_position) return run_scan_at(node, frame);
            if (node.scan_item) {
                // The inner index as run_node runs it, its guards first.
                EvalResult<Value> item = [&]() -> EvalResult<Value> {
                    LORVEX_EVALUATION_GUARDS(frame, *node.a);
                    return run_scan_at(*node.a, frame, node.scan_item);
                }();
                if (!item) [[unlikely]] {
                    place_failure(item.error(), node.a->raw, frame.budget, node.a->closes_strings());
                    return item;
                }
                LORVEX_TRY(Value index, run_node(*node.b, frame));
                return item;
            }
            if (lies_in_place(node)) {
                Value spare;
                LORVEX_TRY(const Value* found, index_in_place(node, frame, spare, budget));
                if (found == &spare) return spare;
                return *found;
            }
            LORVEX_TRY(Value base, run_node(*node.a, frame));
            LORVEX_TRY(Value index, run_node(*node.b, frame));
            if (node.reads_aside && frame.aside && frame.aside->slot == node.a->slot)
                return select_beside_aside(base, index, *frame.aside, budget);
            return select_index(base, index, &budget);
        }
        case NodeKind::Not: {
            LORVEX_TRY(Value value, run_node(*node.a, frame));
            CountsResult counts(budget);
            return Value::boolean(!value.truthy());
        }
        case NodeKind::Negate: {
            LORVEX_TRY(Value operand, run_node(*node.a, frame));
            LORVEX_TRY(double x, coerce_operand_to_f64(operand));
            CountsResult counts(budget);
            return make_number_from_f64(-x);
        }
        case NodeKind::Additive: {
            LORVEX_TRY(Value left, run_node(*node.a, frame));
            if (node.removes_aside) {
                LORVEX_TRY(Value right, run_node(*node.b, frame));
                CountsResult counts(budget);
                if (remove_aside(*node.a, left, right, frame)) return left;
                return add_operands(node.op, std::move(left), std::move(right), budget, frame.lent);
            }
            // Reads of the argument as it was end with the operands, however
            // they end; then the argument, which nothing reads after, is let go.
            struct EndsAside {
                Frame& frame;
                bool ends;
                ~EndsAside() {
                    if (ends) frame.aside.reset();
                }
            } ends_aside{frame, node.releases_aside};
            // `left ++ {(k): v}`: the entry is made, and the object only
            // where the join does not build in place.
            std::optional<ObjectMap::Entry> lone;
            Value right;
            if (node.op == "++" && is_lone_entry(*node.b)) {
                LORVEX_TRY(ObjectMap::Entry entry, run_lone_entry(*node.b, frame));
                lone = std::move(entry);
            } else {
                LORVEX_TRY(right, run_node(*node.b, frame));
            }
            release_left(node, *node.a, frame, left);
            // `left` is the argument a `-` took a key out of in place: that
            // key is absent from it.
            const bool taken_here = node.releases_aside && frame.aside && frame.owned &&
                                    frame.owned[frame.aside->slot].same_node(left);
            // Kept aside until the operands' reads end, after the join.
            const Key* taken_key = taken_here && frame.aside->removed ? &frame.aside->key : nullptr;
            if (taken_here) frame.owned[frame.aside->slot] = Value();
            CountsResult counts(budget);
            if (lone) {
                if (joins_lone_entry(left, *lone, frame.lent))
                    return join_lone_entry(std::move(left), std::move(*lone), budget, frame.lent,
                                           taken_key && std::string_view(*taken_key) ==
                                                            std::string_view(lone->first));
                right = lone_object(std::move(*lone));
            }
            return add_operands(node.op, std::move(left), std::move(right), budget, frame.lent);
        }
        case NodeKind::Multiplicative:
            return run_operator(node, frame, [&](const Value& left, const Value& right) {
                return apply_multiplicative_operator(left, node.op, right);
            });
        case NodeKind::Comparison:
            return run_operator(node, frame, [&](const Value& left, const Value& right) {
                return compare_by_operator(left, node.op, right);
            });
        case NodeKind::ModPow:
            return run_operator(node, frame, [&](const Value& left, const Value& right) {
                return call_binary_row(*node.binary, left, right, &budget);
            });
        case NodeKind::InfixValue: {
            LORVEX_TRY(Value left, run_node(*node.a, frame));
            LORVEX_TRY(Value right, run_node(*node.b, frame));
            if (node.op == "joinBy")
                if (auto joined = join_by_in_place(left, right, budget)) return std::move(*joined);
            return call_infix_value_word(node.op, node.binary, left, right, &budget);
        }
        case NodeKind::And: {
            LORVEX_TRY(Value left, run_node(*node.a, frame));
            if (!left.truthy()) {
                CountsResult counts(budget);
                return Value::boolean(false);
            }
            LORVEX_TRY(Value right, run_node(*node.b, frame));
            CountsResult counts(budget);
            return Value::boolean(right.truthy());
        }
        case NodeKind::Or: {
            LORVEX_TRY(Value left, run_node(*node.a, frame));
            if (left.truthy()) {
                CountsResult counts(budget);
                return Value::boolean(true);
            }
            LORVEX_TRY(Value right, run_node(*node.b, frame));
            CountsResult counts(budget);
            return Value::boolean(right.truthy());
        }
        case NodeKind::Default: {
            if (lies_in_place(*node.a)) {
                Value spare;
                LORVEX_TRY(const Value* left, read_in_place(*node.a, frame, spare));
                if (script_face(*left).is_null()) return run_node(*node.b, frame);
                if (left == &spare) return spare;
                return *left;
            }
            LORVEX_TRY(Value left, run_node(*node.a, frame));
            if (!script_face(left).is_null()) return left;
            return run_node(*node.b, frame);
        }
        case NodeKind::IfElse: {
            LORVEX_TRY(Value condition, run_node(*node.a, frame));
            return run_node(condition.truthy() ? *node.b : *node.c, frame);
        }
        case NodeKind::As: {
            if (node.difference_unit) {
                // run_node's road for the operator, the count taken where it
                // would make the period.
                EvalResult<Operand> difference =
                    run_whole_operator(*node.a, frame, &*node.difference_unit);
                if (!difference) [[unlikely]] {
                    place_failure(difference.error(), node.a->raw, frame.budget,
                                  node.a->closes_strings());
                    return fail(std::move(difference).error());
                }
                if (difference->counted) {
                    if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
                    return std::move(difference->value);
                }
                return coerce_node_value(node, difference->made(), budget);
            }
            if (node.plain_string && lies_in_place(*node.a)) {
                Value spare;
                LORVEX_TRY(const Value* operand, read_in_place(*node.a, frame, spare));
                if (operand->is_number()) {
                    // coerce_node_value's one step, then coerce_as's Number road.
                    if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
                    return operand->text_as(ValueKind::String);
                }
                return coerce_node_value(node, operand == &spare ? std::move(spare) : *operand,
                                         budget);
            }
            LORVEX_TRY(Value value, run_node(*node.a, frame));
            return coerce_node_value(node, std::move(value), budget);
        }
        case NodeKind::Object:
            return run_object(node, frame, budget);
        case NodeKind::Array:
            return run_array(node, frame, budget);
        case NodeKind::Match: {
            LORVEX_TRY(Value subject, run_node(*node.a, frame));
            for (const CaseNode& option : node.cases) {
                if (option.literal) {
                    LORVEX_TRY(Value literal, run_node(*option.literal, frame));
                    if (!literal_case_fits(literal, subject)) continue;
                }
                return run_node(*option.body, frame);
            }
            return Value::null();
        }
        case NodeKind::Builtin:
            return run_builtin(node, frame);
        case NodeKind::UserCall:
            return run_user_call(node, frame);
        case NodeKind::Do:
            return run_do_vars(node, frame, 0);
        case NodeKind::Update:
            return run_update(node, frame);
        case NodeKind::Interpolation:
            return run_interpolation(node, frame, budget);
        case NodeKind::SizeOf: {
            LORVEX_TRY(Value value, run_node(*node.a, frame));
            return call_size_of(value);
        }
        case NodeKind::General:
        case NodeKind::Path:
        case NodeKind::Scoped:
            break;
    }
    return unsupported(std::string(node.raw));
}

#undef LORVEX_EVALUATION_GUARDS

}  // namespace

namespace {

// The plans the run compiled for bodies that live for the whole run, each
// with what its compile asked of the scope: a call of the same body (a
// lambda in a recursive header function, met at every level) whose scope
// answers alike takes the plan without compiling or evaluating its first
// item. A plan holds views into its body, hence the stable bodies only.
struct RememberedPlan {
    std::size_t body_size = 0;
    std::vector<std::pair<std::string, std::size_t>> names;
    std::uint64_t frame_items = 0;
    std::vector<ScopeQuery> asked;
    std::shared_ptr<const BodyPlan> plan;
    // The bits of every name the questions look up, and the map under the
    // frames of the last scope that answered alike while none of its frames
    // could bind such a name: a scope over the same map whose frames bind
    // none either answers alike too (a recursion adds only its parameters'
    // frames at each level). Held, so that its address names it alone.
    std::uint64_t query_bits = 0;
    Value answered_base;
};

std::uint64_t bits_looked_up(const std::vector<ScopeQuery>& asked) {
    std::uint64_t bits = 0;
    for (const ScopeQuery& query : asked) {
        switch (query.kind) {
            case ScopeQuery::Kind::Binds:
                bits |= Scope::name_bit(query.text);
                break;
            case ScopeQuery::Kind::UserFunction:
            case ScopeQuery::Kind::Functions:
                bits |= Scope::name_bit(kFunctionsKey);
                break;
            case ScopeQuery::Kind::Callee:
                bits |= Scope::name_bit(kAliasesKey);
                break;
            case ScopeQuery::Kind::Alias:
                bits |= Scope::name_bit(kTypesKey);
                break;
        }
    }
    return bits;
}

// A plain map: scopes are never grown in place, and holding one keeps no
// frame's bindings (an accumulator among them) from being built on.
bool holdable_base(const Value* base) {
    return base && base->is_object() && !base->object_source() && base->node_identity();
}

struct RememberedPlans {
    static constexpr std::size_t kPerBody = 4;
    static constexpr std::size_t kMaxBodies = 4096;
    // By the body's address: the same text elsewhere is another body, whose
    // plan would place its errors there.
    std::unordered_map<const char*, std::vector<RememberedPlan>> by_body;
    // Evaluations of kept bodies in calls too short to compile them.
    static constexpr std::uint32_t kShortEvaluations = 8;
    std::unordered_map<const char*, std::uint32_t> short_evaluations;
};

RememberedPlans* remembered_plans(EvalBudget& budget, bool make) {
    RunCache& cache = run_cache(budget);
    if (!cache.body_plans && make) cache.body_plans = std::make_shared<RememberedPlans>();
    return static_cast<RememberedPlans*>(cache.body_plans.get());
}

bool same_call(const RememberedPlan& remembered, std::string_view body,
               std::span<const BodyPlanName> names, std::uint64_t frame_items) {
    if (remembered.body_size != body.size() || remembered.frame_items != frame_items ||
        remembered.names.size() != names.size())
        return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (remembered.names[i].first != names[i].name ||
            remembered.names[i].second != names[i].slot)
            return false;
    return true;
}

bool is_stable_body(std::string_view body, EvalBudget& budget) {
    return budget.stable_texts.contains(body);
}

// The plan `remembered_body_plan` would give the item lambda of `node` in
// the scope `frame` binds, where the frames alone tell it: the newest plan
// of the call, whose scope's base they name. Null where the scope must be
// asked.
std::shared_ptr<const BodyPlan> remembered_plan_under(const Node& node, Frame& frame) {
    RememberedPlans* memo = remembered_plans(frame.budget, false);
    if (!memo) return nullptr;
    std::string_view body = node.item_lambda.body;
    auto found = memo->by_body.find(body.data());
    if (found == memo->by_body.end()) return nullptr;
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
        const RememberedPlan& remembered = *it;
        if (!same_call(remembered, body, node.item_names, 1)) continue;
        const Value* base = frame.base_under(remembered.query_bits);
        if (holdable_base(base) && remembered.answered_base.same_node(*base))
            return remembered.plan;
        return nullptr;
    }
    return nullptr;
}

// `map` or `filter` as the built-in runs it with a kept plan for its item
// lambda, each item run here in a frame of its own: no scope is bound for
// the call, nor for an item unless its plan evaluates text.
// A map over an array nothing else holds (`own`) writes each result over
// its item: no one can see the array while it is walked.
EvalResult<Value> run_items(const Node& node, const Array& items, Frame& frame,
                            std::shared_ptr<const BodyPlan> plan, Value* own) {
    EvalBudget& budget = frame.budget;
    const bool map = node.item_road == ItemRoad::Map;
    if (map) LORVEX_CHECK(charge_built(budget, items.size()));
    bool reads_index = body_plan_reads_slot(*plan, 1);
    bool partial = body_plan_is_partial(*plan);
    Array* in_place = map && own ? &own->mutable_array() : nullptr;
    Array out;
    if (map && !in_place) out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& item = items[i];
        // An index past the small integers is a text to make: only when read.
        auto index = [i] { return Value::integer(static_cast<std::int64_t>(i)); };
        auto run_one = [&]() -> EvalResult<Value> {
            if (!plan)
                return invoke_lambda(node.item_lambda, nullptr, frame.scope(), item, index(),
                                     frame.payload);
            std::array<Value, 2> arguments{item, reads_index ? index() : Value()};
            budget.items_built += plan->frame_items;
            ItemFrame inner(arguments, frame, node);
            EvalResult<Value> result = run_node(*plan->root, inner);
            // Parts not yet evaluated when the body was compiled may be known now.
            if (partial && body_plan_due_for_recompile(*plan)) {
                plan = compile_body_plan(node.item_lambda.body, node.item_names, 1, frame.scope());
                reads_index = plan && body_plan_reads_slot(*plan, 1);
                partial = plan && body_plan_is_partial(*plan);
                if (plan) body_plan_recompiled(*plan);
            }
            return result;
        };
        LORVEX_TRY(Value value, run_one());
        if (in_place)
            (*in_place)[i] = std::move(value);
        else if (map)
            out.push_back(std::move(value));
        else if (value.truthy())
            out.push_back(item);
    }
    if (in_place) return std::move(*own);
    if (map) return Value::array(std::move(out));
    return counted(budget, Value::array(std::move(out)));
}

std::optional<EvalResult<Value>> run_items_here(const Node& node, const Value& items,
                                                Frame& frame, Value* own) {
    std::shared_ptr<const BodyPlan> plan = remembered_plan_under(node, frame);
    if (!plan) return std::nullopt;
    return run_items(node, items.as_array(), frame, std::move(plan), own);
}

}  // namespace

std::shared_ptr<const BodyPlan> compile_body_plan(std::string_view body,
                                                  std::span<const BodyPlanName> names,
                                                  std::uint64_t frame_items, const Scope& scope) {
    for (const BodyPlanName& name : names)
        if (!is_plan_name(name.name)) return nullptr;
    std::vector<std::string> in_progress;
    std::vector<ScopeQuery> asked;
    Compiler compiler(scope, names, nullptr, 0, in_progress, asked);
    NodePtr root = compiler.compile(body, 0);
    if (root->kind == NodeKind::General) return nullptr;
    auto plan = std::make_shared<BodyPlan>();
    plan->root = std::move(root);
    plan->frame_items = frame_items;
    plan->partial = compiler.partial();
    plan->reads_slot = compiler.reads_slot();
    plan->takes_slot = mark_plan_last_uses(*plan->root);
    EvalBudget& budget = scope.budget();
    if (is_stable_body(body, budget)) {
        RememberedPlans& memo = *remembered_plans(budget, true);
        auto found = memo.by_body.find(body.data());
        if (found != memo.by_body.end() || memo.by_body.size() < RememberedPlans::kMaxBodies) {
            std::vector<RememberedPlan>& kept = memo.by_body[body.data()];
            // A newer compile of the same call knows more of the body.
            auto same = std::find_if(kept.begin(), kept.end(), [&](const RememberedPlan& r) {
                return same_call(r, body, names, frame_items) && r.asked.size() == asked.size() &&
                       std::equal(r.asked.begin(), r.asked.end(), asked.begin(),
                                  [](const ScopeQuery& a, const ScopeQuery& b) {
                                      return a.kind == b.kind && a.text == b.text &&
                                             same_answer(a, b);
                                  });
            });
            if (same == kept.end()) {
                if (kept.size() == RememberedPlans::kPerBody) kept.erase(kept.begin());
                RememberedPlan fresh;
                fresh.body_size = body.size();
                for (const BodyPlanName& name : names)
                    fresh.names.emplace_back(std::string(name.name), name.slot);
                fresh.frame_items = frame_items;
                kept.push_back(std::move(fresh));
                same = kept.end() - 1;
            }
            same->query_bits = bits_looked_up(asked);
            same->answered_base = Value();
            same->asked = std::move(asked);
            same->plan = plan;
        }
    }
    return plan;
}

bool short_calls_worth_compiling(std::string_view body, const Scope& scope) {
    EvalBudget& budget = scope.budget();
    if (!is_stable_body(body, budget)) return false;
    RememberedPlans& memo = *remembered_plans(budget, true);
    auto found = memo.short_evaluations.find(body.data());
    if (found == memo.short_evaluations.end()) {
        if (memo.short_evaluations.size() >= RememberedPlans::kMaxBodies) return false;
        found = memo.short_evaluations.emplace(body.data(), 0).first;
    }
    // Past the count it stays false: a body that did not compile is not tried again.
    return ++found->second == RememberedPlans::kShortEvaluations;
}

std::shared_ptr<const BodyPlan> remembered_body_plan(std::string_view body,
                                                     std::span<const BodyPlanName> names,
                                                     std::uint64_t frame_items,
                                                     const Scope& scope) {
    EvalBudget& budget = scope.budget();
    RememberedPlans* memo = remembered_plans(budget, false);
    if (!memo) return nullptr;
    auto found = memo->by_body.find(body.data());
    if (found == memo->by_body.end()) return nullptr;
    // The newest first: a recompile knows more of the body.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
        RememberedPlan& remembered = *it;
        if (!same_call(remembered, body, names, frame_items)) continue;
        const Value* base = scope.base_for(remembered.query_bits);
        if (!holdable_base(base)) base = nullptr;
        if (base && remembered.answered_base.same_node(*base)) return remembered.plan;
        if (!answers_alike(remembered.asked, scope)) continue;
        if (base) remembered.answered_base = *base;
        return remembered.plan;
    }
    return nullptr;
}

EvalResult<Value> run_body_plan(const BodyPlan& plan, std::span<const Value> arguments,
                                const Value& payload, const Scope& scope,
                                const BodyPlanBinder& binder, detail::NodeArena* arena) {
    scope.budget().items_built += plan.frame_items;
    CallerFrame frame(arguments, payload, scope, binder);
    frame.arena = arena;
    return run_node(*plan.root, frame);
}

EvalResult<Value> run_body_plan_taking(const BodyPlan& plan, std::span<Value> arguments,
                                       const Value& payload, const Scope& scope,
                                       const BodyPlanBinder& binder, LentNodes* lent) {
    scope.budget().items_built += plan.frame_items;
    CallerFrame frame(arguments, payload, scope, binder);
    frame.owned = arguments.data();
    frame.lent = lent;
    return run_node(*plan.root, frame);
}

bool body_plan_takes_slot(const BodyPlan& plan, std::size_t slot) {
    return slot < plan.takes_slot.size() && plan.takes_slot[slot];
}

namespace {

bool node_folds_whole(const Node* node, std::span<const Value> arguments,
                      const Value& accumulator) {
    for (int depth = 0; node; ++depth) {
        switch (node->kind) {
            case NodeKind::Additive: {
                if (node->op == "+") return !accumulator.is_array();
                if (node->op != "++") return true;
                // `acc ++ a ++ b` grows as `acc ++ a` does.
                const Node* head = node->a.get();
                while (head->kind == NodeKind::Additive && head->op == "++") head = head->a.get();
                const Node& left = *head;
                // Only a name bound to the accumulator's own node grows it.
                if (depth > 0 || left.kind == NodeKind::General) return false;
                // `(acc default fallback) ++ ...` grows it too, once acc is not null.
                if (left.kind == NodeKind::Default) return false;
                return left.kind != NodeKind::Path || !left.path.steps.empty() ||
                       !arguments[left.slot].same_node(accumulator);
            }
            case NodeKind::InfixValue:
                return !accumulator.is_string();
            case NodeKind::Object:
                // Any entry may be the one that grows, an entry not read yet
                // (in a branch no step took) included.
                for (const EntryNode& entry : node->entries) {
                    if (entry.condition) return true;
                    const Node& value = *entry.value;
                    if (value.kind == NodeKind::General ||
                        (value.kind == NodeKind::Additive && value.op == "++"))
                        return false;
                }
                return true;
            case NodeKind::IfElse:
                // Either branch may be the one that grows.
                if (depth > 0) return false;
                return node_folds_whole(node->b.get(), arguments, accumulator) &&
                       node_folds_whole(node->c.get(), arguments, accumulator);
            case NodeKind::Match:
                // Any case's body may be the one that grows.
                if (depth > 0) return false;
                for (const CaseNode& option : node->cases)
                    if (!node_folds_whole(option.body.get(), arguments, accumulator)) return false;
                return true;
            case NodeKind::UserCall:
                node = node->callee->root.get();
                break;
            // eval_fold_step reads through a do block on the evaluated road.
            case NodeKind::Do:
            case NodeKind::General:
                return false;
            default:
                return true;
        }
    }
    return false;
}

}  // namespace

bool body_plan_folds_whole(const BodyPlan& plan, std::span<const Value> arguments,
                           const Value& accumulator) {
    // The shapes eval_fold_step grows in place, as it finds them at the top
    // of the body (or of a header function's body it calls).
    return node_folds_whole(plan.root.get(), arguments, accumulator);
}

bool body_plan_is_partial(const BodyPlan& plan) {
    return plan.partial;
}

namespace {
constexpr std::uint32_t kRecompileAfterRuns = 32;
}  // namespace

bool body_plan_due_for_recompile(const BodyPlan& plan) {
    if (!plan.partial || plan.partial_runs >= kRecompileAfterRuns) return false;
    return ++plan.partial_runs == kRecompileAfterRuns;
}

void body_plan_recompiled(const BodyPlan& plan) {
    plan.partial_runs = kRecompileAfterRuns;
}

bool body_plan_reads_slot(const BodyPlan& plan, std::size_t slot) {
    return plan.partial || (slot < plan.reads_slot.size() && plan.reads_slot[slot]);
}

}  // namespace lorvex
