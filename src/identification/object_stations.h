// The stations of an identification object once it holds two or more.
//
// Invariant: the rows are in merge order, the points are the rows' lon, lat in the same order,
// and the cells (the indexed stations) are sorted by (cell, row); all three sit in one block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "identification/station_cells.h"

namespace rainobj::identification {

// One block per object, its counts and room at the front: an object's first merge costs one
// allocation instead of four, and the block is only replaced when it runs out of room.
class ObjectStations {
 public:
  ObjectStations() = default;
  ObjectStations(ObjectStations&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  ObjectStations& operator=(ObjectStations&& o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  ~ObjectStations() { clear(); }

  // Only while started.
  std::span<const int> rows() const { return {rows_of(block_), rows_held()}; }
  std::span<const float> points() const { return {points_of(block_), 2 * rows_held()}; }
  std::span<const KeyedStation> cells() const { return {cells_of(block_), cells_held()}; }

  // The single station `row` at (x, y), with its cell when indexed (else null), and room for
  // `row_room` rows and `cell_room` cells.
  void start(int row, float x, float y, const KeyedStation* cell, std::size_t row_room,
             std::size_t cell_room) {
    clear();
    block_ = allocate(std::max<std::size_t>(row_room, 1), std::max<std::size_t>(cell_room, 1));
    rows_of(block_)[0] = row;
    points_of(block_)[0] = x;
    points_of(block_)[1] = y;
    head(block_).rows = 1;
    if (cell != nullptr) {
      cells_of(block_)[0] = *cell;
      head(block_).cells = 1;
    }
  }

  // Another object's stations after these: its rows and points follow, its cells are merged
  // into the sorted cells (from the back, so that the cells already held move up in place).
  void append(std::span<const int> rows, std::span<const float> points,
              std::span<const KeyedStation> cells) {
    const std::size_t n_rows = rows_held() + rows.size();
    const std::size_t n_cells = cells_held() + cells.size();
    if (n_rows > static_cast<std::size_t>(head(block_).row_room) ||
        n_cells > static_cast<std::size_t>(head(block_).cell_room))
      grow(n_rows, n_cells);
    std::copy(rows.begin(), rows.end(), rows_of(block_) + rows_held());
    std::copy(points.begin(), points.end(), points_of(block_) + 2 * rows_held());
    KeyedStation* held = cells_of(block_);
    std::size_t ia = cells_held(), ib = cells.size();
    for (std::size_t out = n_cells; ib > 0;) {
      if (ia > 0 && cells[ib - 1] < held[ia - 1])
        held[--out] = held[--ia];
      else
        held[--out] = cells[--ib];
    }
    head(block_).rows = static_cast<int>(n_rows);
    head(block_).cells = static_cast<int>(n_cells);
  }

  void clear() {
    if (block_ != nullptr) ::operator delete(block_);
    block_ = nullptr;
  }

 private:
  struct Head {
    int rows, row_room, cells, cell_room;
  };
  static_assert(sizeof(Head) % alignof(KeyedStation) == 0);
  static_assert(sizeof(KeyedStation) % alignof(float) == 0 && alignof(float) == alignof(int));

  // The block: the head, then room for the cells, the points and the rows.
  static Head& head(std::byte* block) { return *std::launder(reinterpret_cast<Head*>(block)); }
  static KeyedStation* cells_of(std::byte* block) {
    return reinterpret_cast<KeyedStation*>(block + sizeof(Head));
  }
  static float* points_of(std::byte* block) {
    return reinterpret_cast<float*>(cells_of(block) + head(block).cell_room);
  }
  static int* rows_of(std::byte* block) {
    return reinterpret_cast<int*>(points_of(block) + 2 * head(block).row_room);
  }
  static std::byte* allocate(std::size_t row_room, std::size_t cell_room) {
    std::byte* block =
        static_cast<std::byte*>(::operator new(sizeof(Head) + cell_room * sizeof(KeyedStation) +
                                               row_room * (2 * sizeof(float) + sizeof(int))));
    new (block) Head{0, static_cast<int>(row_room), 0, static_cast<int>(cell_room)};
    return block;
  }
  std::size_t rows_held() const { return static_cast<std::size_t>(head(block_).rows); }
  std::size_t cells_held() const { return static_cast<std::size_t>(head(block_).cells); }
  // Room for n_rows and n_cells: what runs out grows as a vector's would, to the larger of
  // twice what it holds and what is needed.
  void grow(std::size_t n_rows, std::size_t n_cells) {
    const std::size_t rows = rows_held(), cells = cells_held();
    const auto room = [](std::size_t held, std::size_t had, std::size_t needed) {
      return needed > had ? std::max(needed, 2 * held) : had;
    };
    std::byte* block =
        allocate(room(rows, static_cast<std::size_t>(head(block_).row_room), n_rows),
                 room(cells, static_cast<std::size_t>(head(block_).cell_room), n_cells));
    std::memcpy(cells_of(block), cells_of(block_), cells * sizeof(KeyedStation));
    std::memcpy(points_of(block), points_of(block_), 2 * rows * sizeof(float));
    std::memcpy(rows_of(block), rows_of(block_), rows * sizeof(int));
    head(block).rows = static_cast<int>(rows);
    head(block).cells = static_cast<int>(cells);
    clear();
    block_ = block;
  }

  std::byte* block_ = nullptr;  // null until started
};

}  // namespace rainobj::identification
