// The engine tag: which engine served the last execute call, shared between
// overlapping calls on one instance and guarded by a poisoning mutex.
#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

namespace lorvex {

inline constexpr std::string_view kEngineNotRun = "not-run";
inline constexpr std::string_view kEngineNativeCore = "native-core";
inline constexpr std::string_view kEnginePythonLegacy = "python-legacy";
inline constexpr std::string_view kEngineNativeUnsupported = "native-unsupported";
inline constexpr std::string_view kEngineUnknown = "unknown";

// Room for the longest tag, so that setting or reading one never allocates
// under the lock: memory running out must not poison it.
inline constexpr std::size_t kEngineTagCapacity = 32;

class EngineTagCell {
public:
    explicit EngineTagCell(std::string_view initial) : tag_(initial) { tag_.reserve(kEngineTagCapacity); }

    // Runs `access(tag)` under the lock and returns true, or returns false
    // without running it when the lock is poisoned. An exception that unwinds
    // out of `access` poisons the lock for good.
    template <class Access>
    bool with_tag(Access&& access) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (poisoned_) return false;
        PoisonOnUnwind poison{poisoned_, std::uncaught_exceptions()};
        access(tag_);
        return true;
    }

    // A poisoned lock skips the write silently.
    void set(std::string_view text) {
        with_tag([&](std::string& tag) { tag.assign(text); });
    }

    std::string get() {
        std::string copy;
        copy.reserve(kEngineTagCapacity);
        if (!with_tag([&](std::string& tag) { copy = tag; })) return std::string(kEngineUnknown);
        return copy;
    }

    bool poisoned() {
        std::lock_guard<std::mutex> guard(mutex_);
        return poisoned_;
    }

private:
    struct PoisonOnUnwind {
        bool& poisoned;
        int exceptions_before;
        ~PoisonOnUnwind() {
            if (std::uncaught_exceptions() > exceptions_before) poisoned = true;
        }
    };

    std::mutex mutex_;
    bool poisoned_ = false;
    std::string tag_;
};

}  // namespace lorvex
