// The codes, grids and names come from src/facts.d.ts, generated with the
// rest of the package's facts by tools/generate_facts.py.
import type { CONDITIONS, FileOptions, ObserverAngle, SAMPLE_COUNTS, STANDARDS } from "./src/facts.js";

export { CONDITIONS, SAMPLE_COUNTS, STANDARDS } from "./src/facts.js";

export interface ConvertOptions {
  /**
   * Samples per curve: the input holds several curves of this length back to
   * back, converted in one call. Without it the whole input is one curve.
   */
  bands?: number;
}

/** The file options (FileOptions, generated from tarvik-convert's option table) and the file's name. */
export interface ConvertFileOptions extends FileOptions {
  /** The file's name: errors name it as the command line names its input. `"input"` by default. */
  name?: string;
}

export interface PatchReport {
  /** The patch's SAMPLE_ID (or ID/name column), or its data row number. */
  id: string;
  /** Its data row, from 1, and its line in the file. */
  row: number;
  line: number;
  /** The plot's title, as `tarvik-convert --plot` writes it. */
  title: string;
  /** The SVG that `tarvik-convert --plot` writes for this patch, byte for byte. */
  plot: string;
  /** Every spectral band's wavelength, in nm, ascending. */
  wavelengths: Float64Array;
  before: Float64Array;
  after: Float64Array;
  /** ΔE2000 between the colours of its spectrum before and after, when measured. */
  deltaE2000: number | null;
}

export interface PatchDifference {
  patch: string;
  /** Data row, from 1. */
  row: number;
  /** As the report file writes them, to four decimals. */
  de76: number;
  de2000: number;
}

/**
 * Every patch whose colour difference was measured, in the order of the
 * rows, in columns (patch i at index i, or 3i.. and 8i.. where noted).
 */
export interface PatchColumns {
  count: number;
  /** As the report's patch column names them. */
  names: string[];
  /** Data row, from 1. */
  rows: Int32Array;
  /** The patch's table: an index into report.tables. */
  tables: Int32Array;
  /** Unrounded. */
  de76: Float64Array;
  de2000: Float64Array;
  /** X, Y, Z of each patch before and after (three a patch), the table's white's Y = 100. */
  xyzBefore: Float64Array;
  xyzAfter: Float64Array;
  /**
   * The colours as sRGB, eight bytes a patch: red, green, blue and flags
   * before, then after. Flags: 1 clipped (outside sRGB), 2 no colour (not a number).
   */
  swatches: Uint8Array;
}

/** One table of the file whose colour differences were measured. */
export interface TableDifferences {
  /** The file's name, as the summary line names it. */
  where: string;
  /** Where its pictures say it is: "under D50 and the 2° observer" for the first table, else `where`. */
  place: string;
  illuminant: string;
  observer: string;
  /** X, Y, Z of the white, Y = 100. */
  white: [number, number, number];
  patches: number;
  /** The summary line's figures unrounded; null for a NaN. */
  mean: number | null;
  p95: number | null;
  max: number | null;
  /** As report.summaries holds it. */
  summary: string;
  /** ΔE2000 in bins of 0.001: bin b holds ((b - 1) / 1000, b / 1000], the last everything above and NaN. */
  histogram: Uint32Array;
}

export interface ConversionReport {
  /** The standard converted from: options.from, or the one the file's record names. */
  from: number;
  /** The format the file was read in, by its --format name ("cgats", "csv", ...). */
  format: string;
  /** Whether the file was read as CGATS: format === "cgats". */
  cgats: boolean;
  /** Data rows converted (or copied). */
  rows: number;
  /**
   * Warnings, worded as the command line words them after "tarvik-convert: warning: ",
   * but for the options they name, which are convertFile's (`keepColorimetry: true`).
   */
  warnings: string[];
  /** The same warnings with the options they name as the converter page's controls, for the page. */
  pageWarnings: string[];
  /** Each table's colour-difference summary, as the command line prints it after "tarvik-convert: ". */
  summaries: string[];
  /** The CSV that `tarvik-convert --report` writes, byte for byte but for its facts naming no output (none is written). */
  differences: string;
  /** Its rows. */
  deltaE: PatchDifference[];
  /** One patch before and after (options.patch, else the first). */
  patch?: PatchReport;
  /** Every patch measured. */
  patches: PatchColumns;
  tables: TableDifferences[];
}

export interface ConvertFileResult {
  /** The converted file, byte for byte what `tarvik-convert` writes. */
  output: Uint8Array;
  report: ConversionReport;
}

/**
 * compareFiles' options: tarvik-compare's, by the bindings' names in its option table
 * (cli/option_table.toml; `load().COMPARE_OPTIONS` lists them with the program's names and words).
 * Each is given as the program takes it, a string or a number, and checked
 * by the program's own rules.
 */
export interface CompareFilesOptions {
  /** How patches are paired: "id" (the default; patches in one file only refused), "common" or "row" (`--match`). */
  match?: "id" | "common" | "row";
  /** The file converted in memory before the second comparison (`--convert`). */
  convert?: "A" | "B";
  /** The standard the converted file is in; left out, what its TARVIK_CONVERSION record says (`--from`). */
  from?: number;
  /** The standard it is converted to; needed with `convert` (`--to`). */
  to?: number;
  /** The condition of the conversion; 0 by default (`--condition`). */
  condition?: number;
  /** The illuminant of the colours; else what the files state, else D50 (`--illuminant`). */
  illuminant?: string;
  /** The observer, 2 or 10; else what the files state, else 2 (`--observer`). */
  observer?: ObserverAngle;
  /** The value of a perfect white in both files' spectra, 1 or 100; else stated or guessed (`--spectral-scale`). */
  spectralScale?: 1 | 100 | "1" | "100";
  /** 10: take the 10 nm bands of finer files (`--grid`). */
  grid?: 10 | "10";
  /** The ΔE2000 a patch may differ by; 1 by default (`--tolerance`). */
  tolerance?: number;
  /** The files' names in the summary and the messages; "A" and "B" by default. */
  nameA?: string;
  nameB?: string;
  /** The HTML report's date, in seconds since 1970 UTC; now by default (the program's SOURCE_DATE_EPOCH). */
  written?: number;
  /** false: no HTML report (`html` null), which saves about a fifth of the time. */
  html?: boolean;
}

/** The statistics of one comparison's ΔE2000 over the patches paired; percentiles by nearest rank. */
export interface AgreementStatistics {
  patches: number;
  mean: number;
  median: number;
  p95: number;
  max: number;
  /** Patches above the tolerance. */
  exceeding: number;
  /** The histogram's title: "A vs B", or "A vs B, B converted". */
  where: string;
  /** ΔE2000 binned as TableDifferences.histogram, for histogramSvg(). */
  histogram: Uint32Array;
}

/** One number of each patch pair, patch i at index i. */
export interface PatchAgreements {
  de76: Float64Array;
  de2000: Float64Array;
  /** The spectral differences' root mean square and largest magnitude, on file A's scale. */
  rms: Float64Array;
  max: Float64Array;
}

export interface ComparedPatches {
  count: number;
  /** A's identifiers (its data rows when it names none), in A's order. */
  names: string[];
  /** Each pair's data rows in A and in B, from 1. */
  rowsA: Int32Array;
  rowsB: Int32Array;
  before: PatchAgreements;
  /** Once one file was converted; else null. */
  after: PatchAgreements | null;
}

export interface Comparison {
  nameA: string;
  nameB: string;
  illuminant: string;
  observer: string;
  /** The bands both files share, in nm. */
  firstNm: number;
  lastNm: number;
  tolerance: number;
  /** Within the tolerance: after conversion when there was one (tarvik-compare's exit status 0). */
  agrees: boolean;
  before: AgreementStatistics;
  after: AgreementStatistics | null;
  /** What the converted file went through, its standard from the options or its record. */
  conversion: { file: "A" | "B"; from: number; to: number; condition: number } | null;
  /** Warnings, worded as tarvik-compare prints them after "warning: ". */
  warnings: string[];
  /** The lines tarvik-compare prints on standard error, byte for byte. */
  summary: string;
  /** The CSV that `tarvik-compare --report FILE.csv` writes, byte for byte. */
  csv: string;
  /** The page that `tarvik-compare --report FILE.html` writes (at `written`), byte for byte; null with `html: false`. */
  html: string | null;
  patches: ComparedPatches;
}

/** What histogramSvg() draws: one of report.tables, or a comparison's before or after. */
export interface DifferenceHistogram {
  patches: number;
  mean: number | null;
  p95: number | null;
  max: number | null;
  where: string;
  place?: string;
  histogram: Uint32Array;
}

/**
 * A file the converter refuses. The message is what `tarvik-convert` prints
 * after "tarvik-convert: ", such as
 * `in.cgats:15: data row 3 (patch P3), field 'SPECTRAL_NM550': 'abc' is not a number`.
 */
export class FileError extends Error {
  name: "FileError";
  /** The message with the options it names as the converter page's controls, for the page. */
  pageMessage: string;
}

export interface TarvikStandard {
  /**
   * Converts `curve`, measured under `fromStandard`, to what `toStandard`
   * reports, into a new Float64Array; the input is only read. Equal
   * standards copy the curve, whatever its length and condition.
   *
   * @throws {RangeError} the library refuses: the message names the length,
   *   or the standard pair and condition; or a code does not fit 32 bits, or
   *   the input is not a whole number of `bands`-sample curves.
   * @throws {TypeError} the curve is not a Float64Array or an array of
   *   numbers, or a code is not an integer.
   */
  convert(
    curve: Float64Array | readonly number[],
    fromStandard: number,
    toStandard: number,
    condition?: number,
    options?: ConvertOptions,
  ): Float64Array;
  /** The same, condition 0. */
  convert(
    curve: Float64Array | readonly number[],
    fromStandard: number,
    toStandard: number,
    options: ConvertOptions,
  ): Float64Array;

  /**
   * Converts a measurement file's bytes as `tarvik-convert` converts the
   * file: the same output, plot, report, warnings and error words.
   *
   * @throws {FileError} the file cannot be converted (bad data, colorimetry
   *   that does not agree with the spectra, no supported range, a `from` that
   *   contradicts its record, ...); with `from` left out, also a conversion
   *   the library does not offer.
   * @throws {RangeError} the library offers no such conversion (convert()'s
   *   words), a code does not fit 32 bits, or an option names nothing.
   * @throws {TypeError} the bytes are no Uint8Array, an option has the wrong
   *   type, or `from` is left out of a file that records no standard.
   */
  convertFile(bytes: Uint8Array, options: ConvertFileOptions): ConvertFileResult;

  /**
   * Two measurement files of one chart compared as `tarvik-compare A B`
   * compares them: patches paired, ΔE2000, ΔE76 and the spectral
   * differences per pair on the bands both share, before and (with
   * `convert`) after converting one file in memory, and the statistics.
   *
   * @throws {FileError} what tarvik-compare refuses in the files: patches in
   *   one file only, duplicated names, different row counts with "row", no
   *   shared bands, values that are no numbers, a file it cannot read.
   * @throws {RangeError} an option the program would refuse, in its words
   *   after the option's name here; a conversion the library does not offer.
   * @throws {TypeError} the bytes are no Uint8Array, an option is neither a
   *   string nor a number, or `from` is left out of a file that records no standard.
   */
  compareFiles(a: Uint8Array, b: Uint8Array, options?: CompareFilesOptions): Comparison;

  /**
   * A ΔE2000 histogram as `tarvik-convert --report FILE.html` draws it
   * (SVG): the mean, 95th percentile and maximum marked, and the patches
   * above `threshold` (1 by default) counted; of one of report.tables or a
   * comparison's before or after.
   *
   * @throws {TypeError} the table is none of those, or the threshold no number.
   * @throws {RangeError} the threshold is not a finite number from 0.
   */
  histogramSvg(table: DifferenceHistogram, threshold?: number): string;

  /**
   * compareFiles' options, from tarvik-compare's option table: each one's name here, the program's
   * (`--match`), its value's name, its --help words, the page's caption and the values it takes
   * (none listed: a number typed).
   */
  readonly COMPARE_OPTIONS: readonly {
    name: string; option: string; value: string; help: string; caption: string;
    choices: readonly string[];
  }[];

  readonly SAMPLE_COUNTS: typeof SAMPLE_COUNTS;
  readonly STANDARDS: typeof STANDARDS;
  readonly CONDITIONS: typeof CONDITIONS;
  readonly FileError: typeof FileError;
}

/** Instantiates the WebAssembly module; each call gives an instance with its own memory. */
export function load(): Promise<TarvikStandard>;
