// Times selector paths through eval_expression against a hand-written walk
// of the same value (the baseline), and prints both and their ratio.
//   payload.items.*name  over 100,000 items
//   payload..id          over a document of about 10 MB of JSON text
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/evaluator.hpp"
#include "core/scope.hpp"
#include "lorvex/value.hpp"

namespace {

using namespace lorvex;
using Clock = std::chrono::steady_clock;

// Compares selector evaluation with a hand-written walk that collects the same values. For each
// case, `report` runs eval_expression on a value and then its baseline lambda; each is timed as
// the best of seven runs. It prints the result counts, both times and their ratio, and flags any
// difference in result counts. Here, the first value is a root object whose "items" array holds
// `count` objects with "id", "name" ("item 7" for i = 7) and "price" (i % 100 followed by ".25",
// as number text).
Value make_items(int count) {
    Array items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ObjectMap item;
        item.append_unique("id", Value::integer(i));
        item.append_unique("name", Value::string("item " + std::to_string(i)));
        item.append_unique("price", Value::number(std::to_string(i % 100) + ".25"));
        items.push_back(Value::object(std::move(item)));
    }
    ObjectMap root;
    root.append_unique("items", Value::array(std::move(items)));
    return Value::object(std::move(root));
}

// Orders of customers with lines, every level carrying an "id".
Value make_document(int orders) {
    // Each order holds itself, a customer and five lines, each line with a product, so twelve
    // objects carry an "id". With 20,000 orders, the baseline collects 240,000 ids.
    Array list;
    for (int o = 0; o < orders; ++o) {
        Array lines;
        for (int l = 0; l < 5; ++l) {
            ObjectMap product;
            product.append_unique("id", Value::string("P-" + std::to_string(o * 7 + l)));
            product.append_unique("title", Value::string("A product with a reasonably long title"));
            ObjectMap line;
            line.append_unique("id", Value::integer(l));
            line.append_unique("quantity", Value::integer(l + 1));
            line.append_unique("product", Value::object(std::move(product)));
            lines.push_back(Value::object(std::move(line)));
        }
        ObjectMap customer;
        customer.append_unique("id", Value::integer(o % 977));
        customer.append_unique("email",
                               Value::string("customer" + std::to_string(o) + "@example.com"));
        ObjectMap order;
        order.append_unique("id", Value::integer(o));
        order.append_unique("customer", Value::object(std::move(customer)));
        order.append_unique("lines", Value::array(std::move(lines)));
        list.push_back(Value::object(std::move(order)));
    }
    ObjectMap root;
    root.append_unique("orders", Value::array(std::move(list)));
    return Value::object(std::move(root));
}

// Depth-first: an object's own "id" is pushed before its entries are visited. The id's value is
// visited too, but a scalar adds nothing.
void collect_ids(const Value& v, Array& out) {
    if (v.is_array()) {
        for (const Value& item : v.as_array()) collect_ids(item, out);
    } else if (v.is_object()) {
        if (const Value* id = v.get("id")) out.push_back(*id);
        for (const auto& entry : v.as_object()) collect_ids(entry.second, out);
    }
}

// Best of several runs, in milliseconds; `size` receives the result's size.
double time_ms(const std::function<std::size_t()>& work, std::size_t& size) {
    // Starts above any real time, so the first run sets the best. `size` keeps the last run's
    // count.
    double best = 1e300;
    for (int run = 0; run < 7; ++run) {
        auto start = Clock::now();
        size = work();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

void report(const char* name, const Value& payload, const char* text,
            const std::function<std::size_t()>& baseline) {
    // A single Scope is shared by all seven evaluation runs.
    Scope scope;
    std::size_t evaluated_size = 0, baseline_size = 0;
    double evaluated = time_ms(
        [&] {
            EvalResult<Value> result = eval_expression(text, payload, scope);
            if (!result) {
                std::fprintf(stderr, "%s failed: %s\n", text, result.error().message.c_str());
                // A failed evaluation reports a count of 0, so the later size check also flags it.
                return std::size_t{0};
            }
            return result->as_array().size();
        },
        evaluated_size);
    double hand_written = time_ms(baseline, baseline_size);
    std::printf("%-22s %-22s %8zu results  eval %8.2f ms  baseline %8.2f ms  ratio %5.2f\n", name,
                text, evaluated_size, evaluated, hand_written, evaluated / hand_written);
    if (evaluated_size != baseline_size)
        std::printf("  result sizes differ: %zu vs %zu\n", evaluated_size, baseline_size);
}

}  // namespace

int main() {
    Value items = make_items(100000);
    // Only items that have a "name" are counted.
    report("100,000 items", items, "payload.items.*name", [&] {
        Array names;
        for (const Value& item : items.get("items")->as_array())
            if (const Value* name = item.get("name")) names.push_back(*name);
        return names.size();
    });

    Value document = make_document(20000);
    // The document is serialized here, outside any timing, only to print its size.
    std::printf("document: %.1f MB of JSON text\n",
                static_cast<double>(to_compact_json(document).size()) / 1e6);
    report("~10 MB document", document, "payload..id", [&] {
        Array ids;
        collect_ids(document, ids);
        return ids.size();
    });
    return 0;
}
