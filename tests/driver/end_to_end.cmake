# Runs of the real executable on small fixtures.
