# Matching benchmark.
