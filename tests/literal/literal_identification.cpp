/*
 * Joins stations into objects by brute force: every station starts as its own object, and each
 * round scans all pairs, picks the best one and brings its rows together. The table stays grouped
 * by object throughout, with offsets(k) the first row of object k and offsets(nobj + 1) one past
 * the last row. Once no pair beats the threshold, the objects are renumbered by size and their
 * rows written out in that order.
 */
#include "literal/literal_identification.h"

#include <cmath>

#include "geometry/proximity.h"

namespace rainobj::literal {

namespace {

// Mean lon and lat of rows first..first+count-1, summed in row order.
void centre_of(const StationTable& sta, int first, int count, float& lon, float& lat) {
  // Float addition depends on order: summing the rows differently could change the last bits of a
  // centre and so decide a tie in distance differently.
  float sum_lon = 0.0f;
  float sum_lat = 0.0f;
  for (int r = first; r < first + count; ++r) {
    sum_lon = sum_lon + sta.lon(r);
    sum_lat = sum_lat + sta.lat(r);
  }
  lon = sum_lon / static_cast<float>(count);
  lat = sum_lat / static_cast<float>(count);
}

}  // namespace

void OBJE_STA_COM(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                  StationTable& sta) {
  ObjectOffsets offsets(nsta + 1);
  StationTable work(nsta);
  for (int r = 1; r <= nsta; ++r) {
    sta.object_no(r) = static_cast<float>(r);
    offsets(r) = r;
  }
  offsets(nsta + 1) = nsta + 1;
  nobj = nsta;

  for (;;) {
    float best_rate = 0.0f;
    float best_dist = 1000.0f;
    int best_i = 0;
    int best_j = 0;
    for (int i = 1; i <= nobj - 1; ++i) {
      const int size_i = offsets(i + 1) - offsets(i);
      float ci_lon = 0.0f;
      float ci_lat = 0.0f;
      centre_of(sta, offsets(i), size_i, ci_lon, ci_lat);
      for (int j = i + 1; j <= nobj; ++j) {
        const int size_j = offsets(j + 1) - offsets(j);
        float cj_lon = 0.0f;
        float cj_lat = 0.0f;
        centre_of(sta, offsets(j), size_j, cj_lon, cj_lat);
        const float dlon = ci_lon - cj_lon;
        const float dlat = ci_lat - cj_lat;
        const float d = std::sqrt(dlon * dlon + dlat * dlat);
        float rate = 0.0f;
        RATE_NEAR(radius, size_i, size_j, sta.rows(offsets(i), size_i),
                  sta.rows(offsets(j), size_j), rate);
        if (rate > best_rate || (rate == best_rate && d < best_dist)) {
          best_rate = rate;
          best_dist = d;
          best_i = i;
          best_j = j;
        }
      }
    }
    // No pair chosen (fewer than two objects, or a negative threshold with nothing nearer than
    // the starting distance): nothing to merge.
    if (!(best_rate > merge_rate) || best_i == 0) break;

    const int a = best_i;
    const int b = best_j;
    const int n_b = offsets(b + 1) - offsets(b);
    // The rows of b go right behind those of a, and the objects between them move down by n_b.
    // With three single stations, a = 1 and b = 3, row 3 goes to row 2 and row 2 to row 3;
    // building this in work keeps a row from being overwritten before it is read.
    int w = offsets(a + 1);
    for (int r = offsets(b); r < offsets(b + 1); ++r, ++w) {
      work.copy_row(w, sta, r);
      work.object_no(w) = static_cast<float>(a);
    }
    for (int r = offsets(a + 1); r < offsets(b); ++r, ++w) work.copy_row(w, sta, r);
    for (int r = offsets(a + 1); r < offsets(b + 1); ++r) sta.copy_row(r, work, r);
    for (int r = offsets(b + 1); r <= nsta; ++r) sta.object_no(r) = sta.object_no(r) - 1.0f;
    for (int k = a + 1; k <= b - 1; ++k) offsets(k) = offsets(k) + n_b;
    // Closes the gap left by b and brings the end marker down by one: in the example above,
    // offsets 1, 2, 3, 4 become 1, 3, 4.
    for (int k = b; k <= nobj; ++k) offsets(k) = offsets(k + 1);
    nobj = nobj - 1;
  }

  for (int r = 1; r <= nsta; ++r) work.copy_row(r, sta, r);
  // The offsets are not read again, so their storage is reused for the sizes.
  OneBasedVector<int>& sizes = offsets;
  for (int k = 1; k <= nobj; ++k) {
    const float number = static_cast<float>(k);
    int count = 0;
    for (int r = 1; r <= nsta; ++r)
      if (work.object_no(r) == number) ++count;
    sizes(k) = count;
  }
  for (int k = 1; k <= nobj; ++k) {
    int m = k;
    for (int l = k + 1; l <= nobj; ++l)
      if (sizes(l) > sizes(m)) m = l;
    const int t = sizes(k);
    sizes(k) = sizes(m);
    sizes(m) = t;
    const float fk = static_cast<float>(k);
    const float fm = static_cast<float>(m);
    // Swaps the numbers k and m by way of 0, which no object has since numbers start at 1. With m
    // == k the rows pass through 0 and get their own number back.
    for (int r = 1; r <= nsta; ++r)
      if (work.object_no(r) == fk) work.object_no(r) = 0.0f;
    for (int r = 1; r <= nsta; ++r)
      if (work.object_no(r) == fm) work.object_no(r) = fk;
    for (int r = 1; r <= nsta; ++r)
      if (work.object_no(r) == 0.0f) work.object_no(r) = fm;
  }
  int row = 0;
  for (int k = 1; k <= nobj; ++k) {
    const float number = static_cast<float>(k);
    for (int r = 1; r <= nsta; ++r) {
      if (work.object_no(r) == number) {
        ++row;
        sta.copy_row(row, work, r);
      }
    }
  }
}

}  // namespace rainobj::literal
