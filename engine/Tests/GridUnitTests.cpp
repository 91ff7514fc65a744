// Rows and columns in the public API: a mix-up does not compile.

#include "engine/Terminal.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using vt::Column;
using vt::ColumnCount;
using vt::Point;
using vt::PointSpace;
using vt::Row;
using vt::RowCount;

template<class C, class R>
constexpr bool makesPoint = requires(C column, R row) { Point{PointSpace::screen, column, row}; };
template<class C, class R>
constexpr bool resizes = requires(vt::Terminal& t, C columns, R rows) { t.resize(columns, rows); };
template<class R>
constexpr bool readsRow = requires(const vt::Terminal& t, R row) { t.rowText(PointSpace::screen, row); };
template<class R>
constexpr bool scrollsTo = requires(vt::Terminal& t, R row) { t.scrollViewport(row); };

static_assert(makesPoint<Column, Row> && !makesPoint<int, int> && !makesPoint<Row, Column>);
static_assert(resizes<ColumnCount, RowCount> && !resizes<RowCount, ColumnCount> && !resizes<int, int>);
static_assert(!resizes<Column, Row>, "a position is not a size");
static_assert(readsRow<Row> && !readsRow<Column> && !readsRow<int>);
static_assert(scrollsTo<Row> && !scrollsTo<Column> && !scrollsTo<int>);

TEST(GridUnits, ReadAsTheirNumbers)
{
    vt::Terminal terminal(10, 3);
    terminal.write("ab\r\ncd");
    terminal.resize(ColumnCount(12), RowCount(4));
    const Point cursor = terminal.cursor();
    EXPECT_EQ(cursor, (Point{PointSpace::active, Column(2), Row(1)}));
    EXPECT_EQ(cursor.column + 1, 3);
    EXPECT_EQ(terminal.rowText(PointSpace::active, cursor.row), "cd");
}

} // namespace
