// Converts one curve, then a batch of curves back to back in one call.
import { load } from "tarvik-standard";

const ts = await load();
const curve = Float64Array.from({ length: 36 }, (_, i) => 0.2 + 0.01 * i); // 380..730 nm

// Measured under standard 1; expressed as standard 2 reports it, condition 0.
const converted = ts.convert(curve, 1, 2);
console.log(`550 nm: ${curve[17].toFixed(6)} -> ${converted[17].toFixed(6)}`);

try {
  ts.convert(curve.subarray(0, 30), 1, 2);
} catch (refusal) {
  console.log(`refused: ${refusal.message}`);
}

const curves = new Float64Array(36 * 1000); // 1,000 curves, one after another
for (let start = 0; start < curves.length; start += 36) curves.set(curve, start);
const batch = ts.convert(curves, 1, 2, 1, { bands: 36 }); // condition 1
console.log(`batch: ${batch.length / 36} curves`);
