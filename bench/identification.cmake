# Identification benchmark.
