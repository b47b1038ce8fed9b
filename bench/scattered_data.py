#!/usr/bin/env python3
# n points uniform in [0, 10] x [0, 10], a smooth surface plus noise of standard deviation
# 0.1, as label-free records "x y z"; the seed depends on n only.
import math, random, sys
n = int(sys.argv[1])
rng = random.Random(20240611 + n)
for _ in range(n):
    x, y = 10 * rng.random(), 10 * rng.random()
    z = math.sin(0.7 * x) * math.cos(0.5 * y) + 0.05 * x * y + rng.gauss(0.0, 0.1)
    print(f"{x:.6f} {y:.6f} {z:.6f}")
