// A TypeScript host of tarvik-standard: compiles against index.d.ts under
// strict checking (types.test.mjs runs tsc --noEmit), including uses the
// declarations must refuse (@ts-expect-error: tsc fails if they compile).
import {
  CONDITIONS, FileError, load, type Comparison, type ConversionReport, type TarvikStandard,
} from "tarvik-standard";

async function main(): Promise<void> {
  const ts: TarvikStandard = await load();
  const curve = new Float64Array(36).fill(0.5);
  const converted: Float64Array = ts.convert(curve, 1, 2);
  const batch: Float64Array = ts.convert([0.1, 0.2], 1, 2, { bands: 2 });
  const condition: 0 | 1 = CONDITIONS[1];
  ts.convert(curve, 1, 2, condition);

  const bytes = new Uint8Array(0);
  try {
    const { output, report } = ts.convertFile(bytes, {
      name: "in.cgats", from: 1, to: 2, condition: 0, format: "cgats", range: "widest",
      illuminant: "D65", observer: 10, spectralScale: 100, keepColorimetry: false, patch: "A1",
    });
    const length: number = output.length;
    const summary: string[] = report.summaries;
    const first = report.deltaE[0];
    const de: number = first.de2000 + first.de76 + first.row;
    const plot: string | undefined = report.patch?.plot;
    const deltaE2000: number | null | undefined = report.patch?.deltaE2000;
    const after: Float64Array | undefined = report.patch?.after;
    const csv: string = report.differences;
    const worst: Float64Array = report.patches.de2000;
    const colour: number = report.patches.swatches[0] + report.patches.xyzBefore[0] + report.patches.rows[0];
    const table = report.tables[0];
    const white: [number, number, number] = table.white;
    const p95: number | null = table.p95;
    const histogram: string = ts.histogramSvg(table, 0.5) + ts.histogramSvg(table);
    console.log(converted, batch, length, summary, de, plot, deltaE2000, after, csv, report.cgats, report.rows,
      worst, colour, white, p95, histogram, report.patches.names[0], table.histogram.length);
    // @ts-expect-error: a threshold is a number
    ts.histogramSvg(table, "1");
  } catch (error) {
    if (error instanceof FileError || error instanceof ts.FileError) console.log(error.message);
  }

  // @ts-expect-error: from and to are required
  ts.convertFile(bytes, { name: "x" });
  // @ts-expect-error: no such format
  ts.convertFile(bytes, { from: 1, to: 2, format: "xml" });
  // @ts-expect-error: no such scale
  ts.convertFile(bytes, { from: 1, to: 2, spectralScale: 10 });
  // @ts-expect-error: strings are no curves
  ts.convert("0.5", 1, 2);
  const compared: Comparison = ts.compareFiles(bytes, bytes, {
    match: "row", convert: "B", from: 1, to: 2, condition: 0, illuminant: "D65", observer: "10",
    spectralScale: 100, grid: 10, tolerance: 0.5, nameA: "a.cgats", nameB: "b.cgats", written: 1767225600, html: true,
  });
  const rows: number = compared.patches.rowsB[0] + compared.patches.before.rms[0];
  const afterMean: number | undefined = compared.after?.mean;
  const moved: Float64Array | undefined = compared.patches.after?.de2000;
  const picture: string = ts.histogramSvg(compared.before, compared.tolerance);
  const flags: string[] = ts.COMPARE_OPTIONS.map((o) => o.option);
  console.log(rows, afterMean, moved, picture, flags, compared.csv + (compared.html ?? ""), compared.agrees, compared.conversion?.file);
  // @ts-expect-error: no such pairing
  ts.compareFiles(bytes, bytes, { match: "nearest" });
  // @ts-expect-error: the file converted is A or B
  ts.compareFiles(bytes, bytes, { convert: "C" });
  // @ts-expect-error: files are bytes
  ts.compareFiles("a.cgats", bytes);
  const report: ConversionReport | undefined = undefined;
  console.log(report);
}

void main();
