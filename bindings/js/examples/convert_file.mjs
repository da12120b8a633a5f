// Converts a shipped example file as `tarvik-convert --from 1 --to 2` converts it, then shows a refusal.
import { readFileSync } from "node:fs";
import { FileError, load } from "tarvik-standard";

const ts = await load();
// In a browser, a picked File's bytes: new Uint8Array(await file.arrayBuffer()).
const bytes = new Uint8Array(readFileSync("examples/measurements_380_730.cgats"));
const { output, report } = ts.convertFile(bytes, { name: "measurements_380_730.cgats", from: 1, to: 2 });
console.log(new TextDecoder().decode(output).split("\n")[0]);
console.log(report.summaries.join("\n"));
console.log(`${report.rows} rows; patch ${report.patch.id}: Delta E 2000 ${report.patch.deltaE2000.toFixed(2)}`);

// The file states D50, so its colorimetry does not agree under D65; the
// refusal names the options as convertFile takes them.
try {
  ts.convertFile(bytes, { name: "measurements_380_730.cgats", from: 1, to: 2, illuminant: "D65" });
} catch (error) {
  if (!(error instanceof FileError)) throw error;
  console.log(error.message);
}
