# Tests of the coverage rate, ranking and the matchers.
