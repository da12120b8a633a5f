// Compares the two shipped files of one chart as `tarvik-compare A B --convert B --from 1 --to 0` does.
import { readFileSync } from "node:fs";
import { load } from "tarvik-standard";

const ts = await load();
const [a, b] = ["instrument_a.cgats", "instrument_b.cgats"];
const bytes = (name) => new Uint8Array(readFileSync(`examples/compare/${name}`));
const result = ts.compareFiles(bytes(a), bytes(b), { nameA: a, nameB: b, convert: "B", from: 1, to: 0 });
process.stdout.write(result.summary);
console.log(`worst before: ${Math.max(...result.patches.before.de2000).toFixed(2)}, ` +
  `after: ${Math.max(...result.patches.after.de2000).toFixed(2)}; agrees: ${result.agrees}`);
console.log(result.csv.split("\n")[0]);
