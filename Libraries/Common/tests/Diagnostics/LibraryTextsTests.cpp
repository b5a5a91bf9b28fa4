// The standard library texts that callers of the system know, thrown from one place.

#include "Diagnostics/LibraryTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <typeinfo>

namespace LibraryTextsTests {

using namespace Qyr::Oskel::Exception;

namespace {

TEST(LibraryTexts, EachThrowHasTheKnownTypeAndText)
{
    // Each row pairs a call with the exact type and text it must throw. The conversion errors
    // build their text from the function named, so Stoul gives "stoul argument out of range".
    const struct {
        const char* name;
        std::function<void()> call;
        // A type_info cannot be copied, so the row keeps a reference. The referenced objects live
        // until the program ends.
        const std::type_info& type;
        const char* text;
    } rows[] = {
        {"optional", [] { CheckedValue(std::optional<int>()); }, typeid(BadOptionalAccess), "Bad optional access"},
        {"map", [] { ThrowInvalidMapKey(); }, typeid(std::out_of_range), "invalid map<K, T> key"},
        {"stoi", [] { ThrowStoOutOfRange(StoFunction::Stoi); }, typeid(std::out_of_range), "stoi argument out of range"},
        {"stoul", [] { ThrowStoOutOfRange(StoFunction::Stoul); }, typeid(std::out_of_range), "stoul argument out of range"},
        {"stol", [] { ThrowStoOutOfRange(StoFunction::Stol); }, typeid(std::out_of_range), "stol argument out of range"},
        {"stoll", [] { ThrowStoOutOfRange(StoFunction::Stoll); }, typeid(std::out_of_range), "stoll argument out of range"},
        {"stoull", [] { ThrowStoOutOfRange(StoFunction::Stoull); }, typeid(std::out_of_range), "stoull argument out of range"},
        {"stof", [] { ThrowStoOutOfRange(StoFunction::Stof); }, typeid(std::out_of_range), "stof argument out of range"},
        {"stod", [] { ThrowStoOutOfRange(StoFunction::Stod); }, typeid(std::out_of_range), "stod argument out of range"},
        {"invalid stod", [] { ThrowStoInvalidArgument(StoFunction::Stod); }, typeid(std::invalid_argument), "invalid stod argument"},
    };
    for (const auto& row : rows) {
        try {
            row.call();
            // Records the failure without leaving the loop, so the remaining rows are still
            // checked.
            ADD_FAILURE() << row.name << " threw nothing";
        }
        catch (const std::exception& e) {
            // On a reference to a polymorphic class typeid gives the type of the thrown object
            // itself. A plain std::bad_optional_access would therefore fail the first row,
            // although the handler catches it too.
            EXPECT_EQ(typeid(e), row.type) << row.name;
            EXPECT_STREQ(e.what(), row.text) << row.name;
        }
    }
    // The optional's error is caught as the standard one.
    EXPECT_THROW(CheckedValue(std::optional<double>()), std::bad_optional_access);
    // An optional that holds a value passes it through, here 7, and throws nothing.
    EXPECT_EQ(CheckedValue(std::optional<int>(7)), 7);
}

} // namespace

} // namespace LibraryTextsTests
