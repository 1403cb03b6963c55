# Tests of the pair report.
