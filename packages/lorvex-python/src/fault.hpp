// Internal faults (C++ exceptions, std::bad_alloc among them) never cross into
// the interpreter: the method boundary traps them and raises a dedicated
// exception instead.
#pragma once

#include <exception>
#include <string_view>

namespace lorvex {

inline constexpr std::string_view kGenericFaultText = "internal fault in the native engine";

// Runs `body`; an exception escaping it is handed, as its message text, to
// `on_fault`, whose result is returned instead. A fault inside `on_fault`
// terminates the process.
template <class Body, class OnFault>
auto run_trapped(Body&& body, OnFault&& on_fault) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& fault) {
        std::string_view text = fault.what() ? std::string_view(fault.what()) : std::string_view();
        return on_fault(text.empty() ? kGenericFaultText : text);
    } catch (...) {
        return on_fault(kGenericFaultText);
    }
}

}  // namespace lorvex
