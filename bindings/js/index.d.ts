/** The curve lengths the library converts: 400-700, 380-730 and 360-750 nm on the 10 nm grid. */
export const SAMPLE_COUNTS: readonly [31, 36, 40];
/** The calibration standards' codes. */
export const STANDARDS: readonly [0, 1, 2];
/** The conditions' codes. */
export const CONDITIONS: readonly [0, 1];

export interface ConvertOptions {
  /**
   * Samples per curve: the input holds several curves of this length back to
   * back, converted in one call. Without it the whole input is one curve.
   */
  bands?: number;
}

export interface ConvertFileOptions {
  /** The file's name: errors name it as the command line names its input. */
  name?: string;
  /** The standard the file was measured under. */
  from: number;
  /** The standard to express it in. */
  to: number;
  /** 0 by default. */
  condition?: number;
  /** `"cgats"`, `"csv"` or `"tsv"`; guessed from the content when absent. */
  format?: "cgats" | "csv" | "tsv";
  /** Convert only this supported range of a wider file: `"400-700"`, `"380-730"`, `"360-750"` or `"widest"`. */
  range?: string;
  /** The illuminant for the colour-difference report. */
  illuminant?: string;
  /** The observer for the colour-difference report. */
  observer?: string;
}

export interface PatchReport {
  /** The patch's SAMPLE_ID (or ID/name column), or its data row number. */
  id: string;
  /** The wavelengths of the converted bands, in nm. */
  wavelengths: Float64Array;
  before: Float64Array;
  after: Float64Array;
  /** The colour difference between before and after, when colorimetry applies. */
  deltaE?: number;
}

export interface ConversionReport {
  format: "cgats" | "csv" | "tsv";
  /** The converted range, such as `"380-730"`. */
  range: string;
  /** The record written into the file, as the command line writes it. */
  conversion: string;
  patches: PatchReport[];
  /** Warnings, worded as the command line words them. */
  warnings: string[];
}

export interface ConvertFileResult {
  /** The converted file. */
  output: Uint8Array;
  report: ConversionReport;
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
   * file. Builds without the converter core throw
   * `Error("convertFile is not available in this build")`.
   */
  convertFile(bytes: Uint8Array, options: ConvertFileOptions): ConvertFileResult;

  readonly SAMPLE_COUNTS: readonly [31, 36, 40];
  readonly STANDARDS: readonly [0, 1, 2];
  readonly CONDITIONS: readonly [0, 1];
}

/** Instantiates the WebAssembly module; each call gives an instance with its own memory. */
export function load(): Promise<TarvikStandard>;
