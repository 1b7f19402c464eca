// Which store a --store value names: a PostgreSQL URI in any case, an SQLite
// file, or a value meant for something else, refused before anything is
// made of it.

#include "store/StoreLocation.h"

#include <gtest/gtest.h>

namespace kelo::store {
namespace {

TEST(StoreLocation, WhatAStoreValueNames) {
    using Kind = StoreLocation::Kind;
    struct Case {
        std::string where;
        std::optional<Kind> kind;  // nothing: refused
        const char* message = "";
    } cases[] = {
        {"", Kind::SqliteFile},
        {"/var/lib/kelo/attendance.db", Kind::SqliteFile},
        {"attendance.db", Kind::SqliteFile},
        {"postgresql/attendance.db", Kind::SqliteFile},  // a folder of that name
        {"data:2025/att.db", Kind::SqliteFile},          // no slash after the colon
        {"a=b.db", std::nullopt, "key=value"},
        {"postgresql://kelo@db/attendance", Kind::Postgres},
        {"postgres://kelo@db/attendance", Kind::Postgres},
        {"PostgreSQL://kelo@db/attendance", Kind::Postgres},
        {"POSTGRES://kelo@db/attendance", Kind::Postgres},
        {"host=db dbname=attendance", std::nullopt, "key=value"},
        {"  dbname = attendance", std::nullopt, "key=value"},
        {"mysql://kelo:pw@db/attendance", std::nullopt, "scheme \"mysql\""},
        {"File:///var/lib/kelo/attendance.db", std::nullopt, "scheme \"file\""},
        {"sqlite:/var/lib/kelo/attendance.db", std::nullopt, "scheme \"sqlite\""},
        {"postgresql:/kelo@db/attendance", std::nullopt, "mistyped"},
        {"postgresql:kelo@db", std::nullopt, "mistyped"},
        {"Postgres//kelo@db/attendance", std::nullopt, "mistyped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        try {
            const StoreLocation location = LocateStore(c.where);
            ASSERT_TRUE(c.kind.has_value()) << "not refused";
            EXPECT_EQ(location.kind, *c.kind);
            EXPECT_EQ(location.target, c.where);
        } catch (const StoreNameError& e) {
            ASSERT_FALSE(c.kind.has_value()) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("pw@"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kelo::store
