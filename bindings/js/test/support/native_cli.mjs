// The native tarvik-convert run in `directory` on `name`, with its output,
// plot and report written into `scratch`: what convertFile and the page
// must give byte for byte.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";

export function runNativeCli(cli, scratch, directory, name, args) {
  const out = (file) => join(scratch, `native-${file}`);
  const run = spawnSync(cli, [...args, name, "-o", out("file"), "--plot", out("plot.svg"),
    "--report", out("report.csv")], { cwd: directory, encoding: "utf8" });
  if (run.status !== 0) return { status: run.status, stderr: run.stderr };
  return { status: 0, stderr: run.stderr, output: readFileSync(out("file")),
    plot: readFileSync(out("plot.svg")), report: readFileSync(out("report.csv")) };
}
