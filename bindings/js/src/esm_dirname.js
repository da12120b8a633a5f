// Placed before the ES module build's code (--extern-pre-js). emscripten
// 3.1.6 writes its Node start-up for CommonJS, where __dirname exists; an ES
// module has none. The WebAssembly is embedded (SINGLE_FILE), so nothing is
// read from this directory; it is set right all the same.
const __dirname = new URL(".", import.meta.url).pathname;
