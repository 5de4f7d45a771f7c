/*
 * Builds a table whose columns are declared out of order, puts one row straight into its container
 * and reads the cells back by column number. The loader adds nothing, so the row is the test's
 * own.
 */
#include "mib/table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    int32_t number = 0;
    std::string name;
    int32_t condition = 0;
};

int load_nothing(mib::Container<Row>&) {
    return 0;
}

std::string text_of(const mib::Value& value) {
    netsnmp_variable_list variable{};
    value.store_in(&variable);
    // The text is copied out before the variable's buffers are freed; the variable itself is on
    // the stack.
    std::string text(reinterpret_cast<const char*>(variable.val.string), variable.val_len);
    snmp_free_var_internals(&variable);
    return text;
}

TEST(Table, ColumnsMayBeDeclaredInAnyOrder) {
    mib::TableOf<Row> table({
        .name = "orderTable",
        .container_name = "orderTable container",
        .oid = mib::enterprise({99, 1}),
        .cache = {60s, mib::Cache::rebuilt},
        .load = load_nothing,
        .columns = {mib::integer(3, &Row::condition), mib::octets(2, &Row::name),
                    mib::integer(1, &Row::number)},
    });
    // The highest column number counts, not that of the column declared last, which is 1.
    EXPECT_EQ(table.shape.last_column, 3u);

    auto& rows = static_cast<mib::Container<Row>&>(table.rows());
    rows.createEntry(7, {7, "seven", 4});
    void* native_row = CONTAINER_FIRST(rows.native());
    ASSERT_NE(native_row, nullptr);
    EXPECT_EQ(text_of(*table.read(native_row, 2)), "seven");
    EXPECT_TRUE(table.read(native_row, 1).has_value());
    EXPECT_TRUE(table.read(native_row, 3).has_value());
    // 0 and 4 lie just outside the declared columns 1 to 3.
    EXPECT_FALSE(table.read(native_row, 0).has_value());
    EXPECT_FALSE(table.read(native_row, 4).has_value());
}

}  // namespace
