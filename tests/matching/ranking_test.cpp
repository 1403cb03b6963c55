/*
 * Checks the ranking of score matrices and the regrouping of table rows by rank. RANK_HO ranks the
 * scores within a row and RANK_VE within a column, highest first and the lower index first on
 * ties; RERANK then copies objects into another table in rank order and writes their new offsets.
 * Worked examples run against both the tool's functions and the literal ones, and random matrices
 * compare the two rankings with each other.
 */
#include "previous/ranking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "literal/literal_matching.h"
#include "support/matching_fixture.h"

namespace rainobj {
namespace {

using RankFn = void (*)(const int&, const int&, const int&, const OneBasedMatrix<float>&,
                        OneBasedMatrix<int>&);
using RerankFn = void (*)(const int&, const OneBasedVector<int>&, const int&, const int&,
                          const StationTable&, StationTable&, const ObjectOffsets&, ObjectOffsets&);

// The worked examples hold for the tool's ranking and for the literal one alike.
struct Impl {
  const char* name;
  RankFn ho;
  RankFn ve;
  RerankFn rerank;
};
// RANK_HO and RANK_VE have the same signature, so swapping them in a row here would still compile;
// the order must follow the fields of Impl.
const Impl kImpls[] = {{"tool", RANK_HO, RANK_VE, RERANK},
                       {"literal", literal::RANK_HO, literal::RANK_VE, literal::RERANK}};

OneBasedMatrix<float> matrix(int rows, int cols, const std::vector<float>& row_major) {
  OneBasedMatrix<float> m(rows, cols);
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= cols; ++j)
      m(i, j) = row_major[static_cast<std::size_t>((i - 1) * cols + j - 1)];
  }
  return m;
}

std::vector<int> row_major(const OneBasedMatrix<int>& m) {
  std::vector<int> out;
  for (int i = 1; i <= m.rows(); ++i) {
    for (int j = 1; j <= m.cols(); ++j) out.push_back(m(i, j));
  }
  return out;
}

TEST(Ranking, WorkedExamples) {
  for (const Impl& impl : kImpls) {
    SCOPED_TRACE(impl.name);
    OneBasedMatrix<int> rank(2, 3, -9);
    const auto one_row = matrix(1, 3, {0.5f, 0.0f, 0.5f});
    // The two 0.5 scores tie and the lower column wins, giving ranks 1 and 2; the 0.0 between them
    // gets 3. The matrix has a second row although nrow is 1, to show that it stays at -9.
    impl.ho(1, 1, 3, one_row, rank);
    EXPECT_EQ(row_major(rank), (std::vector<int>{1, 3, 2, -9, -9, -9}))
        << "only rows 1..nrow are set";

    const auto scores = matrix(3, 3,
                               {0.25f, 0.25f, 0.25f,  //
                                0.25f, 0.9f, 0.0f,    //
                                0.25f, 0.9f, 0.5f});
    OneBasedMatrix<int> ho(3, 3, -9), ve(3, 3, -9);
    impl.ho(1, 3, 3, scores, ho);
    EXPECT_EQ(row_major(ho), (std::vector<int>{1, 2, 3, 2, 1, 3, 3, 1, 2}));
    impl.ve(1, 3, 3, scores, ve);
    // Read down the columns: column 2 holds 0.25, 0.9, 0.9 and gets ranks 3, 1, 2; column 3 holds
    // 0.25, 0.0, 0.5 and gets 2, 3, 1.
    EXPECT_EQ(row_major(ve), (std::vector<int>{1, 3, 2, 2, 1, 3, 3, 2, 1}));

    // From start = 2 on: the block outside keeps rank 1.
    impl.ho(2, 3, 3, scores, ho);
    // ho still holds the ranks of the previous call, so the 1s outside the block are written by
    // this one: cell (1, 2) was 2 before. Inside, row 2 ranks only 0.9 and 0.0, as 1 and 2.
    EXPECT_EQ(row_major(ho), (std::vector<int>{1, 1, 1, 1, 1, 2, 1, 1, 2}));
    impl.ve(2, 3, 3, scores, ve);
    EXPECT_EQ(row_major(ve), (std::vector<int>{1, 1, 1, 1, 1, 2, 1, 2, 1}));

    // start beyond the rows (RANK_HO) or the columns (RANK_VE): nothing ranked, all 1.
    impl.ho(4, 3, 3, scores, ho);
    EXPECT_EQ(row_major(ho), std::vector<int>(9, 1));
    impl.ve(4, 3, 3, scores, ve);
    EXPECT_EQ(row_major(ve), std::vector<int>(9, 1));
  }
}

TEST(Ranking, SortedRanksEqualCountedRanks) {
  // Many ties, signed zeros and NaNs: the counting rule is the definition.
  std::mt19937 rng(7);
  // NaN is last so that drawing from the first 6 entries leaves it out; a fifth of the trials draw
  // from all 7.
  const float values[] = {
      0.0f, -0.0f, 0.25f, 0.5f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  for (int trial = 0; trial < 200; ++trial) {
    const int nrow = 1 + static_cast<int>(rng() % 7);
    const int ncol = 1 + static_cast<int>(rng() % 7);
    // start can reach 4 while a matrix may have a single row or column, so the case with nothing
    // to rank is drawn too.
    const int start = 1 + static_cast<int>(rng() % 4);
    const bool with_nan = trial % 5 == 0;
    OneBasedMatrix<float> s(nrow, ncol);
    for (float& v : s.values()) v = values[rng() % (with_nan ? 7 : 6)];
    OneBasedMatrix<int> fast(nrow, ncol), slow(nrow, ncol);
    RANK_HO(start, nrow, ncol, s, fast);
    literal::RANK_HO(start, nrow, ncol, s, slow);
    EXPECT_EQ(row_major(fast), row_major(slow)) << "RANK_HO trial " << trial;
    RANK_VE(start, nrow, ncol, s, fast);
    literal::RANK_VE(start, nrow, ncol, s, slow);
    EXPECT_EQ(row_major(fast), row_major(slow)) << "RANK_VE trial " << trial;
  }
}

// Four objects of 1, 2, 1 and 2 rows: ids 1 | 2 3 | 4 | 5 6.
testing::Grouped four_objects() {
  return testing::grouped(
      {{{110, 30}}, {{111, 30}, {112, 30}}, {{113, 30}}, {{114, 30}, {115, 30}}});
}

ObjectOffsets offsets_of(std::vector<int> entries) {
  ObjectOffsets o(static_cast<int>(entries.size()));
  for (std::size_t k = 0; k < entries.size(); ++k) o(static_cast<int>(k) + 1) = entries[k];
  return o;
}

// order(m) is the rank of object m among objects start..nobj, so its new number is start - 1 +
// order(m). For start 2 and order (3, 1, 2), object 2 becomes 4, object 3 becomes 2 and object 4
// becomes 3; the row counts 1, 2, 2 then give the offsets 2, 3, 5, 7.
TEST(Rerank, WorkedExamples) {
  struct Case {
    const char* what;
    int start;
    std::vector<int> order;  // entries 1..nobj; those before start are never read
    std::vector<std::pair<float, float>> rows;
    std::vector<int> new_offsets;  // -7: not written
  };
  const Case cases[] = {
      {"start 2, order (3, 1, 2)",
       2,
       {99, 3, 1, 2},
       {{1, 1}, {4, 2}, {5, 3}, {6, 3}, {2, 4}, {3, 4}},
       {-7, 2, 3, 5, 7}},
      {"start = nobj",
       4,
       {99, 99, 99, 1},
       {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 4}},
       {-7, -7, -7, 5, 7}},
      {"identity order",
       1,
       {1, 2, 3, 4},
       {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 4}},
       {1, 2, 4, 5, 7}},
      {"reversed from 1",
       1,
       {4, 3, 2, 1},
       {{5, 1}, {6, 1}, {4, 2}, {2, 3}, {3, 3}, {1, 4}},
       {1, 3, 4, 6, 7}},
  };
  for (const Impl& impl : kImpls) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(impl.name) + ": " + c.what);
      const auto src = four_objects();
      // The source numbers are stale on purpose: the new numbers must be written.
      StationTable from = src.table;
      for (int r = 1; r <= src.nrow; ++r) from.object_no(r) = from.object_no(r) + 10.0f;
      from.object_no(1) = 1.0f;
      StationTable dst(src.nrow + 2);
      // The fill value marks untouched rows; the table is two rows longer than the source so that
      // a write past the copied rows can be seen.
      for (float& v : dst.values()) v = -5.0f;
      const StationTable before = from;
      OneBasedVector<int> order(4);
      for (int m = 1; m <= 4; ++m) order(m) = c.order[static_cast<std::size_t>(m - 1)];
      ObjectOffsets new_offsets(5, -7);
      impl.rerank(c.start, order, src.nobj, src.nrow, from, dst, offsets_of({1, 2, 4, 5, 7}),
                  new_offsets);
      auto expected_rows = c.rows;
      // Rows before offsets(start) keep their numbers as they were in src.
      const int keep = std::vector<int>{1, 2, 4, 5, 7}[static_cast<std::size_t>(c.start - 1)];
      for (int r = 1; r < keep; ++r) {
        expected_rows[static_cast<std::size_t>(r - 1)].second = from.object_no(r);
      }
      EXPECT_EQ(testing::ids_and_numbers(dst, src.nrow), expected_rows);
      EXPECT_EQ(std::vector<int>(new_offsets.data(), new_offsets.data() + 5), c.new_offsets);
      EXPECT_TRUE(testing::same_bits(from, before)) << "src is only read";
      EXPECT_EQ(dst.station_id(7), -5.0f) << "rows from offsets(nobj + 1) on are not written";
      for (int r = 1; r <= src.nrow; ++r) {  // the other columns travel with the row
        // Source ids equal source row numbers, so the id found in dst tells which row it was
        // copied from.
        const int from_row = static_cast<int>(dst.station_id(r));
        EXPECT_EQ(dst.lon(r), from.lon(from_row));
        EXPECT_EQ(dst.lat(r), from.lat(from_row));
        EXPECT_EQ(dst.value(r), from.value(from_row));
      }
    }
  }
}

TEST(Rerank, EmptyObjectTakesTheNextFreeRow) {
  // Object 2 has no rows (offsets 2, 2): it still gets its entry, and contributes nothing.
  const auto src = testing::grouped({{{110, 30}}, {{113, 30}}, {{114, 30}}});
  for (const Impl& impl : kImpls) {
    SCOPED_TRACE(impl.name);
    StationTable dst(3);
    OneBasedVector<int> order(4);
    order(1) = 2;
    order(2) = 1;
    order(3) = 4;
    order(4) = 3;
    ObjectOffsets new_offsets(5, -7);
    // The call is given 4 objects although the source rows carry only numbers 1..3, so the
    // grouping has to come from the offsets. Object 2 ranks first with no rows, hence both new
    // objects 1 and 2 start at row 1; object 1 follows as number 2, then object 4 and object 3.
    impl.rerank(1, order, 4, 3, src.table, dst, offsets_of({1, 2, 2, 3, 4}), new_offsets);
    EXPECT_EQ(testing::ids_and_numbers(dst, 3),
              (std::vector<std::pair<float, float>>{{1, 2}, {3, 3}, {2, 4}}));
    EXPECT_EQ(std::vector<int>(new_offsets.data(), new_offsets.data() + 5),
              (std::vector<int>{1, 1, 2, 3, 4}));
  }
}

}  // namespace
}  // namespace rainobj
