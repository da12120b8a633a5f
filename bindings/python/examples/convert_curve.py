"""Converts one curve, then a batch of curves when numpy is there."""

from tarvik_standard import convert

curve = [0.2 + 0.01 * i for i in range(36)]  # 380..730 nm

# Measured under standard 1; expressed as standard 2 reports it, condition 0.
converted = convert(curve, from_standard=1, to_standard=2)
print(f"550 nm: {curve[17]:.6f} -> {converted[17]:.6f}")

try:
    convert(curve[:30], 1, 2)
except ValueError as refusal:
    print(f"refused: {refusal}")

try:
    import numpy as np
except ImportError:
    pass
else:
    batch = np.tile(curve, (100_000, 1))  # 100,000 curves, one per row
    result = convert(batch, 1, 2, condition=1, threads=None)  # on every core
    convert(batch, 1, 2, condition=1, out=batch)  # in place, as numpy's out=
    print("batch:", result.shape, (result == batch).all())
