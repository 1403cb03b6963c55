// The station table every module works on: rows of five single-precision values,
// station_id, lon, lat, object_no, value, rows numbered from 1 and stored row after row.
// As read from a station file, object_no holds the altitude; identification overwrites it.
// Beside the five values each row carries the id of the input record it came from: an integer
// that copy_row moves with the row and that no file shows, so that every table maps back to the
// input without comparing values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/invariant.h"
#include "common/one_based.h"
#include "rainobj/results.h"

namespace rainobj {

// Rows per station table and pairs per attribute table. Tables start at these capacities and
// grow when a run needs more; nothing is dropped.
inline constexpr int kMaxStations = 2517;
inline constexpr int kMaxPairs = 20;

inline constexpr int kStationColumns = 5;

// Read-only view of `count` consecutive rows of a station table, numbered from 1.
class StationRows {
 public:
  StationRows() = default;
  StationRows(const float* first, int count) : first_(first), count_(count) {}

  int count() const { return count_; }
  float station_id(int k) const { return at(k, 0); }
  float lon(int k) const { return at(k, 1); }
  float lat(int k) const { return at(k, 2); }
  float object_no(int k) const { return at(k, 3); }
  float value(int k) const { return at(k, 4); }
  // The five values of row k.
  std::span<const float, kStationColumns> row(int k) const {
    return std::span<const float, kStationColumns>(first_ + offset(k), kStationColumns);
  }

 private:
  static std::size_t offset(int k) { return static_cast<std::size_t>(k - 1) * kStationColumns; }
  float at(int k, int col) const {
    RAINOBJ_INVARIANT(k >= 1 && k <= count_);
    return first_[offset(k) + static_cast<std::size_t>(col)];
  }
  const float* first_ = nullptr;
  int count_ = 0;
};

class StationTable {
 public:
  StationTable() = default;
  explicit StationTable(int rows) { ensure_rows(rows); }

  // Number of rows the table can hold; every row is addressable, in use or not.
  int capacity() const { return static_cast<int>(values_.size() / kStationColumns); }
  // Grows the table to at least `rows` rows; new rows are 0.0.
  void ensure_rows(int rows) {
    if (rows <= capacity()) return;
    values_.resize(static_cast<std::size_t>(rows) * kStationColumns, 0.0f);
    row_ids_.resize(static_cast<std::size_t>(rows), 0);
  }
  // Sets every value of every row to 0.0 and every row id to 0.
  void clear() {
    std::fill(values_.begin(), values_.end(), 0.0f);
    std::fill(row_ids_.begin(), row_ids_.end(), 0);
  }

  float& station_id(int r) { return at(r, 0); }
  float& lon(int r) { return at(r, 1); }
  float& lat(int r) { return at(r, 2); }
  float& object_no(int r) { return at(r, 3); }
  float& value(int r) { return at(r, 4); }
  float station_id(int r) const { return at(r, 0); }
  float lon(int r) const { return at(r, 1); }
  float lat(int r) const { return at(r, 2); }
  float object_no(int r) const { return at(r, 3); }
  float value(int r) const { return at(r, 4); }

  std::span<float, kStationColumns> row(int r) {
    return std::span<float, kStationColumns>(values_.data() + offset(r), kStationColumns);
  }
  std::span<const float, kStationColumns> row(int r) const {
    return std::span<const float, kStationColumns>(values_.data() + offset(r), kStationColumns);
  }
  // The input record row r came from (1-based); 0 for a row that came from no record.
  std::int64_t& row_id(int r) { return row_ids_[static_cast<std::size_t>(r - 1)]; }
  std::int64_t row_id(int r) const { return row_ids_[static_cast<std::size_t>(r - 1)]; }

  // Copies all five values and the row id of row `src_row` of `src` into row `r`. Every row move
  // of identification and matching goes through here, so the row ids follow the rows.
  void copy_row(int r, const StationTable& src, int src_row) {
    std::copy_n(src.values_.data() + offset(src_row), kStationColumns, values_.data() + offset(r));
    row_ids_[static_cast<std::size_t>(r - 1)] = src.row_ids_[static_cast<std::size_t>(src_row - 1)];
  }
  // View of rows first..first+count-1.
  StationRows rows(int first, int count) const {
    return StationRows(values_.data() + offset(first), count);
  }

  std::span<float> values() { return values_; }
  std::span<const float> values() const { return values_; }

 private:
  static std::size_t offset(int r) { return static_cast<std::size_t>(r - 1) * kStationColumns; }
  // Every row 1..capacity() is addressable, in use or not; no other.
  float& at(int r, int col) {
    RAINOBJ_INVARIANT(r >= 1 && r <= capacity());
    return values_[offset(r) + static_cast<std::size_t>(col)];
  }
  float at(int r, int col) const {
    RAINOBJ_INVARIANT(r >= 1 && r <= capacity());
    return values_[offset(r) + static_cast<std::size_t>(col)];
  }
  std::vector<float> values_;
  std::vector<std::int64_t> row_ids_;  // one per row, parallel to values_
};

// A table of the given object-file rows, in order (the column order is the table's).
inline StationTable station_table(std::span<const ObjectStation> rows) {
  StationTable table(static_cast<int>(rows.size()));
  int r = 0;
  for (const ObjectStation& s : rows) {
    ++r;
    table.station_id(r) = s.station_id;
    table.lon(r) = s.lon;
    table.lat(r) = s.lat;
    table.object_no(r) = s.object_no;
    table.value(r) = s.precip;
    table.row_id(r) = s.row;
  }
  return table;
}

// Entry k is the first row of object k; entry count+1 is one past the last row.
using ObjectOffsets = OneBasedVector<int>;

}  // namespace rainobj
