# Sourced by the benchmarks: one home for their statistics.

# median: the median of the numbers on standard input, one a line (of an
# even count, the lower middle).
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
