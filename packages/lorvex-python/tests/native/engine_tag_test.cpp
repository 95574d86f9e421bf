/*
 * Exercises EngineTagCell and run_trapped: the cell starts at its given tag and takes writes; an
 * exception escaping with_tag poisons it for good, so reads give "unknown" and later sets are
 * ignored, while one caught inside leaves it clean; run_trapped turns a thrown exception's what()
 * text into the fault text.
 */
#include "engine_tag.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "fault.hpp"

namespace lorvex {
namespace {

TEST(EngineTag, StartsAsGivenAndTakesWrites) {
    EngineTagCell cell(kEngineNotRun);
    EXPECT_EQ(cell.get(), "not-run");
    cell.set(kEngineNativeCore);
    EXPECT_EQ(cell.get(), "native-core");
}

TEST(EngineTag, AFaultWhileLockedPoisonsForGood) {
    EngineTagCell cell(kEngineNotRun);
    EXPECT_THROW(cell.with_tag([](std::string& tag) {
        tag = "half";
        throw std::bad_alloc();
    }),
                 std::bad_alloc);
    EXPECT_TRUE(cell.poisoned());
    EXPECT_EQ(cell.get(), "unknown");
    cell.set(kEnginePythonLegacy);  // skipped silently
    EXPECT_EQ(cell.get(), "unknown");
}

TEST(EngineTag, AnExceptionCaughtInsideDoesNotPoison) {
    EngineTagCell cell(kEngineNotRun);
    cell.with_tag([](std::string&) {
        try {
            throw std::runtime_error("inner");
        } catch (const std::exception&) {
        }
    });
    EXPECT_FALSE(cell.poisoned());
}

TEST(FaultTrap, ExceptionsBecomeTheFaultText) {
    // Returns the fault text if the body throws, else "no fault"; a non-exception throw or an
    // empty what() yields kGenericFaultText.
    auto text_of = [](auto body) {
        return run_trapped(
            [&]() -> std::string {
                body();
                return "no fault";
            },
            [](std::string_view text) { return std::string(text); });
    };
    EXPECT_EQ(text_of([] { throw std::runtime_error("broken invariant"); }), "broken invariant");
    EXPECT_EQ(text_of([] { throw std::bad_alloc(); }), "std::bad_alloc");
    EXPECT_EQ(text_of([] { throw 42; }), kGenericFaultText);
    EXPECT_EQ(text_of([] { throw std::runtime_error(""); }), kGenericFaultText);
    EXPECT_EQ(text_of([] {}), "no fault");
}

}  // namespace
}  // namespace lorvex
