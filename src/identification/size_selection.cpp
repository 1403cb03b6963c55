#include "identification/size_selection.h"

#include <utility>

namespace rainobj {

void select_by_size(std::vector<int>& sizes, std::vector<int>& items) {
  const std::size_t n = sizes.size();
  if (n < 2) return;
  std::size_t leaves = 1;
  while (leaves < n) leaves *= 2;
  // tree[v]: the position of the first largest size under node v, or n for none.
  std::vector<std::size_t> tree(2 * leaves, n);
  const auto better = [&](std::size_t a, std::size_t b) {
    if (a == n) return b;
    if (b == n) return a;
    return sizes[b] > sizes[a] ? b : a;  // a < b: the earlier one unless strictly smaller
  };
  for (std::size_t k = 0; k < n; ++k) tree[leaves + k] = k;
  for (std::size_t v = leaves - 1; v >= 1; --v) tree[v] = better(tree[2 * v], tree[2 * v + 1]);
  const auto update = [&](std::size_t k, bool present) {
    std::size_t v = leaves + k;
    tree[v] = present ? k : n;
    for (v /= 2; v >= 1; v /= 2) tree[v] = better(tree[2 * v], tree[2 * v + 1]);
  };
  for (std::size_t k = 0; k < n; ++k) {
    // Position k leaves the range; the root then holds the first largest of k + 1..n - 1, so
    // the first largest of k..n - 1 is k unless that one is strictly larger.
    update(k, false);
    std::size_t m = k;
    const std::size_t rest = tree[1];
    if (rest != n && sizes[rest] > sizes[k]) m = rest;
    if (m != k) {
      std::swap(sizes[k], sizes[m]);
      std::swap(items[k], items[m]);
      update(m, true);
    }
  }
}

}  // namespace rainobj
