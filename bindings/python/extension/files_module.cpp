// tarvik_standard._files: the converter's core for Python. convert_file runs
// the very code tarvik-convert runs (ConvertStream, the program's input
// reader and its all-or-nothing output files) with the interpreter's lock
// released; read_tables reads one of a file's tables as the converter reads
// it, into the buffers of the arrays read_measurements returns. The Python
// side (_convert_file.py, _measurements.py) checks the types of the
// arguments and builds FileError from the tuple raised here.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "compare_files.h"
#include "compare_options.h"
#include "compare_report_html.h"
#include "convert_stream.h"
#include "errors.h"
#include "file_options.h"
#include "hashed_streams.h"
#include "input_file.h"
#include "option_words.h"
#include "output_file.h"
#include "read_tables.h"
#include "report_facts.h"
#include "report_html.h"
#include "report_spool.h"
#include "report_names.h"
#include "report_time.h"

namespace {

using namespace tarvik_convert;

// The module's exception for a refused file, created at import: raised with
// (message, line, patch, field), which _convert_file.py turns into FileError.
PyObject *g_refused = nullptr;

// Strings made from C++ text: the file's bytes are not always UTF-8.
PyObject *Text(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

PyObject *TextOrNone(const std::optional<std::string> &text) {
    if (text) return Text(*text);
    Py_RETURN_NONE;
}

PyObject *TextList(const std::vector<std::string> &items) {
    PyObject *list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    for (std::size_t i = 0; list != nullptr && i < items.size(); ++i) {
        PyObject *item = Text(items[i]);
        if (item == nullptr) Py_CLEAR(list);
        else PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

// A Python exception met while the lock was released (a file object's read
// failed), carried out of the core and raised again as it was.
struct PythonError : std::exception {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    const char *what() const noexcept override { return "a Python exception"; }
};

// Raises what the conversion threw; call with the lock held.
void RaiseCaught(const std::exception_ptr &caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const PythonError &error) {
        PyErr_Restore(error.type, error.value, error.traceback);
    } catch (const DataError &error) {
        if (error.errorNumber != 0) {
            // A file that cannot be opened, read or created: Python's own
            // OSError, whose constructor picks FileNotFoundError,
            // PermissionError and the rest from the errno.
            PyObject *path = Text(error.path);
            if (path != nullptr) {
                errno = error.errorNumber;
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
                Py_DECREF(path);
            }
            return;
        }
        PyObject *line = error.line > 0 ? PyLong_FromLong(error.line) : (Py_INCREF(Py_None), Py_None);
        PyObject *args = Py_BuildValue("(NNNN)", Text(error.Words(Host::kPython)), line, TextOrNone(error.patch),
                                       TextOrNone(error.field));
        if (args != nullptr) {
            PyErr_SetObject(g_refused, args);
            Py_DECREF(args);
        }
    } catch (const StandardNeeded &error) {
        // The file records no standard and none was given: the file's
        // refusal here too, with nothing to point at.
        PyObject *line = error.line > 0 ? PyLong_FromLong(error.line) : (Py_INCREF(Py_None), Py_None);
        PyObject *args = Py_BuildValue("(NNOO)", Text(error.Words(Host::kPython)), line, Py_None, Py_None);
        if (args != nullptr) {
            PyErr_SetObject(g_refused, args);
            Py_DECREF(args);
        }
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &error) {
        PyErr_Format(PyExc_RuntimeError, "internal error, nothing written: %s", error.what());
    }
}

// Runs `work` without the interpreter's lock; false (a Python error set) when it threw.
template <typename Work>
bool Unlocked(const Work &work) {
    std::exception_ptr caught;
    Py_BEGIN_ALLOW_THREADS
    try {
        work();
    } catch (...) {
        caught = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (!caught) return true;
    RaiseCaught(caught);
    return false;
}

// Whether the calling thread is the interpreter's main thread, the one
// that runs signal handlers; call with the lock held.
bool OnMainThread() {
    PyObject *threading = PyImport_ImportModule("threading");
    PyObject *main = threading == nullptr ? nullptr : PyObject_CallMethod(threading, "main_thread", nullptr);
    PyObject *ident = main == nullptr ? nullptr : PyObject_GetAttrString(main, "ident");
    const bool on = ident != nullptr && PyLong_AsUnsignedLong(ident) == PyThread_get_thread_ident();
    Py_XDECREF(ident);
    Py_XDECREF(main);
    Py_XDECREF(threading);
    PyErr_Clear();
    return on;
}

// The settings' interrupt: on the main thread, a pending signal's handler
// (Ctrl-C's KeyboardInterrupt) runs with the lock taken briefly, at most
// every 50 ms of chunks and tables, and its exception stops the
// conversion as a failure does. Taking the lock may wait for another
// Python thread to give it up, so it is taken only where a handler can
// run: never on other threads. Call with the lock held.
std::function<void()> SignalCheck() {
    if (!OnMainThread()) return [] {};
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    return [last] {
        const auto now = std::chrono::steady_clock::now();
        if (now - *last < std::chrono::milliseconds(50)) return;
        *last = now;
        const PyGILState_STATE state = PyGILState_Ensure();
        if (PyErr_CheckSignals() != 0) {
            PythonError error;
            PyErr_Fetch(&error.type, &error.value, &error.traceback);
            PyGILState_Release(state);
            throw error;
        }
        PyGILState_Release(state);
    };
}

// Bytes made as a conversion or a read goes (a bytes result, an array's
// values), in blocks mapped one by one, then moved into the one bytes
// object block by block, each unmapped once copied: at most the output's
// size and one block are held, where a growing string and its copy held
// twice the output and more.
class BlockSink final : public ByteSink {
public:
    BlockSink() = default;
    BlockSink(const BlockSink &) = delete;
    BlockSink &operator=(const BlockSink &) = delete;
    ~BlockSink() override { Restart(); }

    void Write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const std::size_t at = size_ % kBlock;
            if (at == 0) {
                blocks_.reserve(blocks_.size() + 1);
                void *block = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (block == MAP_FAILED) throw std::bad_alloc();
                blocks_.push_back(static_cast<char *>(block));
            }
            const std::size_t count = std::min(bytes.size(), kBlock - at);
            std::memcpy(blocks_.back() + at, bytes.data(), count);
            size_ += count;
            bytes.remove_prefix(count);
        }
    }
    bool Restart() override {
        for (char *block : blocks_) munmap(block, kBlock);
        blocks_.clear();
        size_ = 0;
        return true;
    }
    // The bytes as one bytes object (or a bytearray, which numpy can wrap
    // writable), emptying the sink; call with the lock held.
    PyObject *Take(bool bytearray = false) {
        const auto size = static_cast<Py_ssize_t>(size_);
        PyObject *bytes = bytearray ? PyByteArray_FromStringAndSize(nullptr, size)
                                    : PyBytes_FromStringAndSize(nullptr, size);
        if (bytes == nullptr) return nullptr;
        char *into = bytearray ? PyByteArray_AS_STRING(bytes) : PyBytes_AS_STRING(bytes);
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            const std::size_t count = std::min(kBlock, size_ - i * kBlock);
            std::memcpy(into + i * kBlock, blocks_[i], count);
            munmap(blocks_[i], kBlock);
            blocks_[i] = nullptr;
        }
        blocks_.clear();
        size_ = 0;
        return bytes;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;
    std::vector<char *> blocks_;
    std::size_t size_ = 0;
};

// Thrown past C++ when a Python call has already set the error.
struct PythonErrorSet {};

// The converted bytes for a file object, spooled to an anonymous file: the
// object is given nothing before the whole conversion succeeded, and then
// the spool a block at a time, so the memory held stays bounded.
class SpoolSink final : public ByteSink {
public:
    SpoolSink() : fd_(OpenSpoolFile(kName)) {}
    SpoolSink(const SpoolSink &) = delete;
    SpoolSink &operator=(const SpoolSink &) = delete;
    ~SpoolSink() override { platform::Close(fd_); }

    void Write(std::string_view bytes) override {
        WriteAll(fd_, bytes, kName);
        size_ += bytes.size();
    }
    bool Restart() override {
        if (!platform::Truncate(fd_) || !platform::Rewind(fd_)) return false;
        size_ = 0;
        return true;
    }
    // Hands the spool to `write` (a Python callable) in blocks of bytes, in
    // order; false with the Python error set when a call fails. With the lock.
    bool CopyOut(PyObject *write) const {
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        for (std::uint64_t at = 0; at < size_;) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - at));
            PyObject *chunk = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count));
            if (chunk == nullptr) return false;
            std::size_t read = 0;
            int failure = 0;
            Py_BEGIN_ALLOW_THREADS
            while (read < count) {
                const long long got = platform::ReadAt(fd_, PyBytes_AS_STRING(chunk) + read, count - read,
                                                       at + read);
                if (got <= 0) {
                    failure = got < 0 ? platform::LastError() : EIO;
                    break;
                }
                read += static_cast<std::size_t>(got);
            }
            Py_END_ALLOW_THREADS
            if (failure != 0) {
                Py_DECREF(chunk);
                errno = failure;
                PyErr_SetFromErrnoWithFilename(PyExc_OSError, kName);
                return false;
            }
            PyObject *done = PyObject_CallFunctionObjArgs(write, chunk, nullptr);
            Py_DECREF(chunk);
            if (done == nullptr) return false;
            Py_DECREF(done);
            at += count;
        }
        return true;
    }

private:
    static constexpr const char *kName = "the target's spool file";
    platform::Handle fd_;
    std::uint64_t size_ = 0;
};

std::string Utf8(PyObject *text) {
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(text, &size);
    return data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(size));
}

// A path argument: str or None (os.fspath is applied on the Python side).
bool OptionalPath(PyObject *object, std::optional<std::string> &path) {
    if (object == Py_None) return true;
    PyObject *encoded = PyUnicode_EncodeFSDefault(object);
    if (encoded == nullptr) return false;
    path = std::string(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
    if (path->find('\0') != std::string::npos) {
        PyErr_SetString(PyExc_ValueError, "a path must not hold a NUL character");
        return false;
    }
    return true;
}

// The file options as (name for messages, the option table's file name,
// value) triples, applied as the command line applies them.
bool ApplyOptions(PyObject *options, ConvertSettings &settings, std::vector<std::string> &problems) {
    PyObject *fast = PySequence_Fast(options, "options must be a sequence");
    if (fast == nullptr) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(fast);
    for (Py_ssize_t i = 0; i < count; ++i) {
        const char *shown = nullptr, *key = nullptr, *value = nullptr;
        Py_ssize_t valueSize = 0;
        if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(fast, i), "sss#", &shown, &key, &value, &valueSize)) {
            Py_DECREF(fast);
            return false;
        }
        const std::string_view text(value, static_cast<std::size_t>(valueSize));
        const auto spec = std::find_if(std::begin(kOptionTable), std::end(kOptionTable),
                                       [&](const OptionSpec &s) { return !s.fileOption.empty() && s.fileOption == key; });
        if (spec == std::end(kOptionTable)) {
            Py_DECREF(fast);
            PyErr_Format(PyExc_TypeError, "the option table has no file option %s", key);
            return false;
        }
        if (ApplyFileOption(spec->id, text, settings) == FileOptionResult::kRefused) problems.push_back(RefusedValue(shown, spec->id, text));
    }
    Py_DECREF(fast);
    return true;
}

// A seekable binary file object, read a block at a time, taking the lock
// for each read; a rewind goes back to where it stood at the start.
class FileObjectSource final : public ByteSource {
public:
    FileObjectSource(PyObject *file, long long start) : file_(file), start_(start) {}

    std::size_t Read(char *into, std::size_t capacity) override {
        const PyGILState_STATE state = PyGILState_Ensure();
        std::size_t count = 0;
        bool failed = true;
        if (PyObject *block = PyObject_CallMethod(file_, "read", "n", static_cast<Py_ssize_t>(capacity))) {
            if (!PyBytes_Check(block)) {
                PyErr_Format(PyExc_TypeError, "the source's read() gave %.100s, not bytes", Py_TYPE(block)->tp_name);
            } else if (static_cast<std::size_t>(PyBytes_GET_SIZE(block)) > capacity) {
                PyErr_SetString(PyExc_ValueError, "the source's read() gave more bytes than asked for");
            } else {
                count = static_cast<std::size_t>(PyBytes_GET_SIZE(block));
                std::copy_n(PyBytes_AS_STRING(block), count, into);
                failed = false;
            }
            Py_DECREF(block);
        }
        if (failed) Throw(state);
        PyGILState_Release(state);
        return count;
    }

    bool Rewind() override {
        const PyGILState_STATE state = PyGILState_Ensure();
        PyObject *done = PyObject_CallMethod(file_, "seek", "L", start_);
        if (done == nullptr) Throw(state);
        Py_DECREF(done);
        PyGILState_Release(state);
        return true;
    }

private:
    [[noreturn]] static void Throw(PyGILState_STATE state) {
        PythonError error;
        PyErr_Fetch(&error.type, &error.value, &error.traceback);
        PyGILState_Release(state);
        throw error;
    }

    PyObject *file_;  // borrowed: the caller holds it for the call
    long long start_;
};

// The source: bytes (read in place), another buffer (copied, since the
// caller may change it while the lock is released), a path, or a seekable
// file object (read as the conversion goes, from `fileStart`).
struct Source {
    PyObject *bytes = nullptr;  // borrowed
    std::string copy;
    std::optional<std::string> path;
    PyObject *file = nullptr;   // borrowed
    long long fileStart = 0;

    std::string_view View() const {
        if (bytes != nullptr) {
            return {PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))};
        }
        return copy;
    }
};

// `kind`: 0 bytes or another buffer, 1 a path, 2 a seekable binary file object.
bool ParseSource(PyObject *object, int kind, Source &source) {
    if (kind == 1) return OptionalPath(object, source.path);
    if (kind == 2) {
        PyObject *at = PyObject_CallMethod(object, "tell", nullptr);
        if (at == nullptr) return false;
        source.fileStart = PyLong_AsLongLong(at);
        Py_DECREF(at);
        if (source.fileStart == -1 && PyErr_Occurred()) return false;
        source.file = object;
        return true;
    }
    if (PyBytes_Check(object)) {
        source.bytes = object;
        return true;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_CONTIG_RO) != 0) return false;
    source.copy.assign(static_cast<const char *>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
    return true;
}

// The source opened for reading, without the lock: a path as the program
// opens its input (spooled when it is a pipe and must be read twice).
struct OpenSource {
    OpenSource(const Source &source, const std::string &name, bool twice) {
        if (source.path) {
            file.emplace(*source.path);
            if (twice) file->SpoolIfUnseekable();
            input = &*file;
        } else if (source.file != nullptr) {
            object.emplace(source.file, source.fileStart);
            input = &*object;
        } else {
            memory.emplace(source.View());
            input = &*memory;
        }
        shown = file ? file->Name() : name;
    }

    std::optional<InputFile> file;
    std::optional<FileObjectSource> object;
    std::optional<MemorySource> memory;
    ByteSource *input = nullptr;
    std::string shown;  // the name in messages
};

int RowThreads(long threads) {
    if (threads > 0) return static_cast<int>(std::min(threads, 256L));
    // As tarvik-convert picks for one file: a file's rows gain little past eight.
    return std::clamp(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())), 1, 8);
}

PyObject *PatchObject(const PatchCurves &patch) {
    const auto numbers = [](const auto &values) {
        PyObject *tuple = PyTuple_New(static_cast<Py_ssize_t>(values.size()));
        for (std::size_t i = 0; tuple != nullptr && i < values.size(); ++i) {
            PyObject *item = PyFloat_FromDouble(static_cast<double>(values[i]));
            if (item == nullptr) Py_CLEAR(tuple);
            else PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), item);
        }
        return tuple;
    };
    PyObject *deltaE = patch.deltaE2000 ? PyFloat_FromDouble(*patch.deltaE2000) : (Py_INCREF(Py_None), Py_None);
    return Py_BuildValue("{s:N,s:i,s:i,s:N,s:N,s:N,s:N}", "id", Text(patch.id), "row", patch.row, "line",
                         patch.line, "wavelengths", numbers(patch.wavelengths), "before", numbers(patch.before),
                         "after", numbers(patch.after), "delta_e2000", deltaE);
}

// convert_file(source, kind, name, named, target, report, want_report, (from, to, condition), options,
//              threads, write)
// (`kind` as ParseSource takes it; `named`: `name` is the caller's, not a
// default; `from` None: the file's record names it)
//   -> dict(data, report, warnings, summaries, rows, format, patch, from)
// `target` and `report` are paths or None; with `target` None the output
// comes back as bytes, or, with `write` (a callable) given, is handed to it
// in blocks once the conversion succeeded; with `want_report` the CSV report
// comes back as text. A report path writes what its name asks for
// (ReportKindOf; the caller has refused any other): FILE.html the page,
// with the names and SHA-256 of the bytes read and written, as the program
// gives them (an unnamed source other than a path is standard input, a
// target other than a path standard output, as the program names them).
PyObject *ConvertFileCall(PyObject *, PyObject *args) {
    PyObject *sourceObject = nullptr, *nameObject = nullptr, *targetObject = nullptr;
    int kind = 0, named = 0;
    PyObject *reportObject = nullptr, *wantReport = nullptr, *options = nullptr;
    PyObject *fromObject = nullptr;
    int to = 0, condition = 0;
    long threads = 1;
    PyObject *write = nullptr;
    if (!PyArg_ParseTuple(args, "OiUpOOO(Oii)OlO", &sourceObject, &kind, &nameObject, &named, &targetObject,
                          &reportObject, &wantReport, &fromObject, &to, &condition, &options, &threads, &write)) {
        return nullptr;
    }
    const bool fromRecord = fromObject == Py_None;
    const long from = fromRecord ? 0 : PyLong_AsLong(fromObject);
    if (from == -1 && PyErr_Occurred()) return nullptr;
    Source source;
    std::optional<std::string> target, reportPath;
    if (!ParseSource(sourceObject, kind, source) || !OptionalPath(targetObject, target) ||
        !OptionalPath(reportObject, reportPath)) {
        return nullptr;
    }
    const bool html = reportPath && ReportKindOf(*reportPath) == ReportKind::kHtml;
    // The page names what it speaks of as the program would: a source that
    // is no path and has no name of the caller's is standard input.
    const std::string name = html && !source.path && !named ? DescriptorTitle(STDIN_FILENO) : Utf8(nameObject);
    ConvertSettings settings;
    std::vector<std::string> problems;
    if (PyErr_Occurred() || !ApplyOptions(options, settings, problems)) return nullptr;
    if (!problems.empty()) {
        PyErr_SetString(PyExc_ValueError, problems.front().c_str());
        return nullptr;
    }
    settings.fromSetting.fromRecord = fromRecord;
    settings.conversion = {static_cast<std::int32_t>(from), to, condition};
    settings.threads = RowThreads(threads);
    settings.wantPatch = settings.patch.has_value();
    settings.interrupt = SignalCheck();
    const bool reportText = PyObject_IsTrue(wantReport) == 1;
    ConvertOutcome outcome;
    std::string report;
    BlockSink output;
    std::optional<SpoolSink> spool;
    std::optional<PendingOutput> reportFile;
    StringSink reportSink;
    std::optional<ReportSpool> rows;
    ViewingSeen viewing;
    const bool done = Unlocked([&] {
        // As the program: a `from` left to the record reads the file's start once more.
        OpenSource opened(source, name, fromRecord || MayReadAgain(settings.conversion));
        std::optional<HtmlReport> pictures;
        if (reportPath) {
            reportFile.emplace(*reportPath);
            if (html) {
                pictures.emplace(settings.conversion, opened.shown);
                settings.records = &*pictures;
            } else {
                rows.emplace(*reportPath);
                settings.report = &*rows;
                settings.records = &viewing;
            }
        } else if (reportText) {
            rows.emplace("report");
            settings.report = &*rows;
            settings.records = &viewing;
        }
        const bool reported = pictures || rows;
        std::optional<HashedSource> hashed;
        if (reported) hashed.emplace(*opened.input);
        ByteSource &input = hashed ? static_cast<ByteSource &>(*hashed) : *opened.input;
        std::optional<PendingOutput> targetFile;
        ByteSink *sink = &output;
        if (target) {
            targetFile.emplace(*target);
            sink = &*targetFile;
        } else if (write != Py_None) {
            spool.emplace();
            sink = &*spool;
        }
        // A path's bytes are read back from its pending file, as the program
        // hashes them; the others are hashed as they are written, in order.
        std::optional<HashedSink> hashedOutput;
        if (reported && !targetFile) hashedOutput.emplace(*sink);
        outcome = ConvertStream(input, hashedOutput ? static_cast<ByteSink &>(*hashedOutput) : *sink, settings,
                                opened.shown);
        if (reported) {
            const ReportFacts facts{opened.shown, targetFile ? targetFile->Name() : DescriptorTitle(STDOUT_FILENO),
                                    hashed->Hex(), targetFile ? targetFile->Sha256() : hashedOutput->Hex(),
                                    ReportTime()};
            if (pictures) {
                pictures->Settle(outcome.conversion);
                reportFile->Write(pictures->Page(outcome.warnings, 1.0, facts));
            } else {
                ByteSink &into = reportFile ? static_cast<ByteSink &>(*reportFile) : reportSink;
                rows->CopyTo(CsvReportHeader(ReportFactFields(facts, outcome.conversion, viewing.Viewing())), into);
            }
        }
        // Both files or neither: everything that may fail for either before either appears.
        if (!spool) CommitOutputs({targetFile ? &*targetFile : nullptr, reportFile ? &*reportFile : nullptr});
    });
    if (!done) return nullptr;
    if (spool) {
        // The report appears once the object has taken every byte: a write
        // that fails leaves it as it was. The object's writes need the lock.
        try {
            CommitOutputs({reportFile ? &*reportFile : nullptr}, [&] {
                if (!spool->CopyOut(write)) throw PythonErrorSet();
            });
        } catch (const PythonErrorSet &) {
            return nullptr;
        } catch (...) {
            RaiseCaught(std::current_exception());
            return nullptr;
        }
    }
    report = std::move(reportSink.text);
    PyObject *data = target || spool ? (Py_INCREF(Py_None), Py_None) : output.Take();
    PyObject *reportValue = reportText ? Text(report) : (Py_INCREF(Py_None), Py_None);
    PyObject *patch = outcome.patch ? PatchObject(*outcome.patch) : (Py_INCREF(Py_None), Py_None);
    return Py_BuildValue("{s:i,s:N,s:N,s:N,s:N,s:K,s:s,s:N}", "from", outcome.conversion.from, "data", data,
                         "report", reportValue, "warnings",
                         TextList(InWords(outcome.warnings, Host::kPython)), "summaries", TextList(outcome.summaries), "rows",
                         static_cast<unsigned long long>(outcome.rows), "format", FormatName(outcome.format).c_str(),
                         "patch", patch);
}

// The text of one field's cells, row after row, in one buffer.
class TextColumn {
public:
    void Add(const CellView &cell) {
        if (cell.escaped) {
            text_ += CellText(cell);
        } else {
            text_ += cell.text;
        }
        ends_.push_back(text_.size());
    }
    std::size_t size() const { return ends_.size(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// `columns` (rows each) as a list of strings, one a cell, row after row.
PyObject *TextList(const TextColumn &column) {
    PyObject *list = PyList_New(static_cast<Py_ssize_t>(column.size()));
    for (std::size_t i = 0; list != nullptr && i < column.size(); ++i) {
        PyObject *item = Text(column[i]);
        if (item == nullptr) Py_CLEAR(list);
        else PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

// The cells of `columns`, row after row, laid out as numpy lays out a
// (rows, columns) array of str: every cell `width` UCS-4 code points,
// padded with zeros. -> (bytearray, width)
PyObject *TextArray(const std::vector<TextColumn> &columns) {
    const std::size_t rows = columns.empty() ? 0 : columns.front().size();
    const auto ascii = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    Py_ssize_t width = 1;
    for (const TextColumn &column : columns) {
        for (std::size_t r = 0; r < rows; ++r) {
            const std::string_view cell = column[r];
            if (ascii(cell)) {
                width = std::max(width, static_cast<Py_ssize_t>(cell.size()));
                continue;
            }
            PyObject *text = Text(cell);
            if (text == nullptr) return nullptr;
            width = std::max(width, PyUnicode_GET_LENGTH(text));
            Py_DECREF(text);
        }
    }
    const std::size_t cellBytes = static_cast<std::size_t>(width) * 4;
    PyObject *array = PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(rows * columns.size() * cellBytes));
    if (array == nullptr) return nullptr;
    char *into = PyByteArray_AS_STRING(array);
    std::memset(into, 0, rows * columns.size() * cellBytes);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c, into += cellBytes) {
            const std::string_view cell = columns[c][r];
            if (ascii(cell)) {
                for (std::size_t i = 0; i < cell.size(); ++i) {
                    const Py_UCS4 point = static_cast<unsigned char>(cell[i]);
                    std::memcpy(into + 4 * i, &point, 4);
                }
                continue;
            }
            PyObject *text = Text(cell);
            Py_UCS4 *done = text == nullptr ? nullptr
                                            : PyUnicode_AsUCS4(text, reinterpret_cast<Py_UCS4 *>(into), width, 0);
            Py_XDECREF(text);
            if (done == nullptr) {
                Py_DECREF(array);
                return nullptr;
            }
        }
    }
    return Py_BuildValue("(Nn)", array, width);
}

// The components of each colour space, in their order along the arrays'
// `component` dimension.
constexpr std::pair<const char *, std::array<const char *, 3>> kSpaces[] = {
    {"XYZ", {"X", "Y", "Z"}}, {"xyY", {"x", "y", "Y"}}, {"Lab", {"L", "a", "b"}}, {"LCh", {"L", "C", "h"}}};

// One table of a file, read into the arrays read_measurements returns: the
// spectral values in wavelength order, each complete colour space's, the
// other fields' text; the numbers read by the converter's rules as the
// rows come, so that the file's text is never held whole.
class ArrayReader final : public TableVisitor {
public:
    ArrayReader(long wanted, bool text, std::function<void()> interrupt)
        : wanted_(wanted), text_(text), interrupt_(std::move(interrupt)) {}

    bool Table(const ReadTable &table) override {
        interrupt_();
        if (tables_++ != wanted_) return false;
        table_ = table;
        std::vector<std::pair<double, std::size_t>> spectral;
        for (std::size_t f = 0; f < table.fields.size(); ++f) {
            if (table.wavelengths[f]) spectral.emplace_back(*table.wavelengths[f], f);
        }
        std::stable_sort(spectral.begin(), spectral.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (std::size_t i = 1; i < spectral.size(); ++i) {
            if (spectral[i].first == spectral[i - 1].first) {
                char nm[32];
                std::snprintf(nm, sizeof nm, "%g", spectral[i].first);
                throw DataError("", "fields '" + table.fields[spectral[i - 1].second] + "' and '" +
                                        table.fields[spectral[i].second] + "' both hold " + nm + " nm");
            }
        }
        std::vector<bool> used(table.fields.size(), false);
        for (const auto &[wavelength, field] : spectral) {
            spectral_.push_back(field);
            used[field] = true;
        }
        // The first field of each component; LCh's L is CIELAB's.
        const auto find = [&](std::string_view space, std::string_view component) -> long {
            for (std::size_t f = 0; f < table.colours.size(); ++f) {
                if (table.colours[f].first == space && table.colours[f].second == component) return static_cast<long>(f);
            }
            if (space == "LCh" && component == "L") {
                for (std::size_t f = 0; f < table.colours.size(); ++f) {
                    if (table.colours[f].first == "Lab" && table.colours[f].second == "L") return static_cast<long>(f);
                }
            }
            return -1;
        };
        for (const auto &[space, components] : kSpaces) {
            Group group{space, {}};
            for (std::size_t c = 0; c < 3; ++c) {
                const long field = find(space, components[c]);
                if (field < 0) break;
                group.fields.push_back(static_cast<std::size_t>(field));
            }
            if (group.fields.size() != 3) continue;
            for (std::size_t field : group.fields) used[field] = true;
            groups_.push_back(std::move(group));
        }
        for (std::size_t f = 0; f < table.fields.size(); ++f) {
            if (!used[f]) others_.push_back(f);
        }
        otherText_.resize(others_.size());
        groupValues_.resize(groups_.size());
        if (text_) {
            spectraText_.resize(spectral_.size());
            groupText_.assign(groups_.size(), std::vector<TextColumn>(3));
        }
        row_.resize(std::max<std::size_t>(spectral_.size(), 3));
        found_ = true;
        return true;
    }

    void Row(std::span<const CellView> cells, int line, long row) override {
        if (row % 1024 == 0) interrupt_();
        for (std::size_t i = 0; i < spectral_.size(); ++i) {
            row_[i] = SpectralValue(table_, cells, spectral_[i], line, row);
        }
        spectra_.Write({reinterpret_cast<const char *>(row_.data()), spectral_.size() * sizeof(double)});
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            for (std::size_t c = 0; c < 3; ++c) row_[c] = ColorimetricValue(table_, cells, groups_[g].fields[c], line, row);
            groupValues_[g].Write({reinterpret_cast<const char *>(row_.data()), 3 * sizeof(double)});
        }
        for (std::size_t i = 0; i < others_.size(); ++i) otherText_[i].Add(cells[others_[i]]);
        if (text_) {
            for (std::size_t i = 0; i < spectral_.size(); ++i) spectraText_[i].Add(cells[spectral_[i]]);
            for (std::size_t g = 0; g < groups_.size(); ++g) {
                for (std::size_t c = 0; c < 3; ++c) groupText_[g][c].Add(cells[groups_[g].fields[c]]);
            }
        }
        const long long at = line;
        lines_.Write({reinterpret_cast<const char *>(&at), sizeof at});
        ++rows_;
    }

    // The dictionary read_measurements lays out; call with the lock held.
    PyObject *Result(bool cgats) {
        if (!found_) return Py_BuildValue("{s:O,s:l}", "cgats", cgats ? Py_True : Py_False, "tables", tables_);
        const auto indices = [](const std::vector<std::size_t> &fields) {
            PyObject *list = PyList_New(static_cast<Py_ssize_t>(fields.size()));
            for (std::size_t i = 0; list != nullptr && i < fields.size(); ++i) {
                PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), PyLong_FromSize_t(fields[i]));
            }
            return list;
        };
        PyObject *groups = PyList_New(0);
        for (std::size_t g = 0; groups != nullptr && g < groups_.size(); ++g) {
            PyObject *item = Py_BuildValue("(sNNN)", groups_[g].space, indices(groups_[g].fields),
                                           groupValues_[g].Take(true),
                                           text_ ? TextArray(groupText_[g]) : (Py_INCREF(Py_None), Py_None));
            if (item == nullptr || PyList_Append(groups, item) != 0) Py_CLEAR(groups);
            Py_XDECREF(item);
        }
        PyObject *others = PyList_New(0);
        for (std::size_t i = 0; others != nullptr && i < others_.size(); ++i) {
            PyObject *item = Py_BuildValue("(nN)", static_cast<Py_ssize_t>(others_[i]), TextList(otherText_[i]));
            if (item == nullptr || PyList_Append(others, item) != 0) Py_CLEAR(others);
            Py_XDECREF(item);
            otherText_[i] = TextColumn();
        }
        PyObject *keywords = PyList_New(static_cast<Py_ssize_t>(table_.keywords.size()));
        for (std::size_t i = 0; keywords != nullptr && i < table_.keywords.size(); ++i) {
            PyObject *pair = Py_BuildValue("(NN)", Text(table_.keywords[i].first), Text(table_.keywords[i].second));
            if (pair == nullptr) Py_CLEAR(keywords);
            else PyList_SET_ITEM(keywords, static_cast<Py_ssize_t>(i), pair);
        }
        PyObject *wavelengths = PyList_New(static_cast<Py_ssize_t>(spectral_.size()));
        for (std::size_t i = 0; wavelengths != nullptr && i < spectral_.size(); ++i) {
            PyObject *item = PyFloat_FromDouble(*table_.wavelengths[spectral_[i]]);
            if (item == nullptr) Py_CLEAR(wavelengths);
            else PyList_SET_ITEM(wavelengths, static_cast<Py_ssize_t>(i), item);
        }
        return Py_BuildValue("{s:O,s:l,s:N,s:N,s:N,s:N,s:N,s:N,s:N,s:N,s:N,s:N,s:l,s:l}", "cgats",
                             cgats ? Py_True : Py_False, "tables", tables_, "fields", TextList(table_.fields),
                             "keywords", keywords, "recorded", TextOrNone(table_.recorded), "spectral",
                             indices(spectral_), "wavelengths", wavelengths, "spectra", spectra_.Take(true),
                             "spectra_text", text_ ? TextArray(spectraText_) : (Py_INCREF(Py_None), Py_None),
                             "groups", groups, "others", others, "lines", lines_.Take(true), "rows", rows_,
                             "id_field", static_cast<long>(table_.patchIdField));
    }

private:
    struct Group {
        const char *space;
        std::vector<std::size_t> fields;
    };

    const long wanted_;
    const bool text_;
    std::function<void()> interrupt_;
    long tables_ = 0;
    bool found_ = false;
    ReadTable table_;
    std::vector<std::size_t> spectral_, others_;
    std::vector<Group> groups_;
    std::vector<double> row_;
    BlockSink spectra_, lines_;
    std::deque<BlockSink> groupValues_;
    std::vector<TextColumn> otherText_, spectraText_;
    std::vector<std::vector<TextColumn>> groupText_;
    long rows_ = 0;
};

// read_tables(source, kind, name, format, table, text) -> dict(cgats, tables, and of table `table`, when
// the file has it: fields, keywords, recorded, spectral, wavelengths, spectra, spectra_text, groups, others,
// lines, rows, id_field: the field that names patches, -1 for none)
PyObject *ReadTablesCall(PyObject *, PyObject *args) {
    PyObject *sourceObject = nullptr, *nameObject = nullptr;
    int kind = 0, text = 0;
    long wanted = 0;
    const char *formatName = "";
    if (!PyArg_ParseTuple(args, "OiUslp", &sourceObject, &kind, &nameObject, &formatName, &wanted, &text)) {
        return nullptr;
    }
    Source source;
    if (!ParseSource(sourceObject, kind, source)) return nullptr;
    InputFormat format = InputFormat::kDetect;
    if (*formatName != '\0') {
        const auto parsed = ParseFormatName(formatName);
        if (!parsed) {
            PyErr_SetString(PyExc_ValueError, RefusedValue("format", OptionId::kFormat, formatName).c_str());
            return nullptr;
        }
        format = *parsed;
    }
    const std::string name = Utf8(nameObject);
    if (PyErr_Occurred()) return nullptr;
    ArrayReader reader(wanted, text != 0, SignalCheck());
    bool cgats = false;
    const bool done = Unlocked([&] {
        OpenSource opened(source, name, false);
        cgats = ReadTables(*opened.input, format, opened.shown, reader);
    });
    if (!done) return nullptr;
    return reader.Result(cgats);
}

// compare_files(a, kind_a, name_a, b, kind_b, name_b, match, grid, convert, from, to, condition,
//               illuminant, observer, spectral_scale, tolerance, report) -> dict(csv, summary, agrees,
// patch, row_a, row_b, before, after, statistics): tarvik-compare's core. `convert` and `from` -1, the
// names "" and the scale 0: not given. before/after: per patch (de76, de2000, rms, max). `report`, a
// path or None, gets what its name asks for, as tarvik-compare writes it (the caller has refused any
// other name): the CSV, or the page with each file's SHA-256.
PyObject *CompareFilesCall(PyObject *, PyObject *args) {
    PyObject *objectA = nullptr, *objectB = nullptr, *nameObjectA = nullptr, *nameObjectB = nullptr;
    PyObject *reportObject = nullptr;
    int kindA = 0, kindB = 0, grid = 0, convert = -1, from = -1, to = 0, condition = 0;
    const char *match = "", *illuminant = "", *observer = "";
    double scale = 0, tolerance = 1;
    if (!PyArg_ParseTuple(args, "OiUOiUsiiiiissddO", &objectA, &kindA, &nameObjectA, &objectB, &kindB,
                          &nameObjectB, &match, &grid, &convert, &from, &to, &condition, &illuminant,
                          &observer, &scale, &tolerance, &reportObject)) {
        return nullptr;
    }
    Source sourceA, sourceB;
    std::optional<std::string> reportPath;
    if (!ParseSource(objectA, kindA, sourceA) || !ParseSource(objectB, kindB, sourceB) ||
        !OptionalPath(reportObject, reportPath)) {
        return nullptr;
    }
    const bool html = reportPath && ReportKindOf(*reportPath) == ReportKind::kHtml;
    CompareOptions options;
    const std::string how = match;
    options.match = how == "row" ? CompareMatch::kRow : how == "common" ? CompareMatch::kCommon : CompareMatch::kId;
    options.grid = grid;
    if (convert >= 0) options.convert = convert;
    if (from >= 0) options.from = from;
    options.to = to;
    options.condition = condition;
    // Read by tarvik-compare's own parsers: a name it does not know is refused, never left at the default.
    for (const auto &[id, name, text] : {std::tuple{CompareOptionId::kIlluminant, "illuminant", illuminant},
                                         std::tuple{CompareOptionId::kObserver, "observer", observer}}) {
        if (*text == '\0') continue;
        CompareRequest parsed{options, false};
        if (!ApplyCompareOption(id, text, parsed)) {
            PyErr_SetString(PyExc_ValueError, CompareOptionRefused(name, id, text).c_str());
            return nullptr;
        }
        options = parsed.compare;
    }
    if (scale > 0) options.colour.spectralScale = scale;
    options.tolerance = tolerance;
    const std::string nameA = Utf8(nameObjectA), nameB = Utf8(nameObjectB);
    if (PyErr_Occurred()) return nullptr;
    Comparison comparison;
    const bool done = Unlocked([&] {
        // Each file is read again for the page's SHA-256.
        OpenSource a(sourceA, nameA, convert == 0 || html);
        OpenSource b(sourceB, nameB, convert == 1 || html);
        comparison = CompareFiles(*a.input, a.shown, *b.input, b.shown, options);
        if (!reportPath) return;
        PendingOutput report(*reportPath);
        if (html) {
            const CompareReportFacts facts{Sha256Of(*a.input, a.shown), Sha256Of(*b.input, b.shown), ReportTime()};
            WriteComparisonHtml(comparison, facts, report);
        } else {
            report.Write(ComparisonCsv(comparison));
        }
        report.Commit();
    });
    if (!done) return nullptr;
    const auto n = static_cast<Py_ssize_t>(comparison.patches.size());
    PyObject *patches = PyList_New(n), *rowsA = PyList_New(n), *rowsB = PyList_New(n);
    PyObject *before = PyList_New(n), *after = comparison.after ? PyList_New(n) : (Py_INCREF(Py_None), Py_None);
    const auto four = [](const PatchAgreement &p) {
        return Py_BuildValue("(dddd)", p.de76, p.de2000, p.rms, p.maxDifference);
    };
    for (Py_ssize_t i = 0; i < n && patches && rowsA && rowsB && before && after; ++i) {
        const PatchComparison &p = comparison.patches[static_cast<std::size_t>(i)];
        PyList_SET_ITEM(patches, i, Text(p.patch));
        PyList_SET_ITEM(rowsA, i, PyLong_FromLong(p.rowA));
        PyList_SET_ITEM(rowsB, i, PyLong_FromLong(p.rowB));
        PyList_SET_ITEM(before, i, four(p.before));
        if (p.after) PyList_SET_ITEM(after, i, four(*p.after));
    }
    const auto statistics = [](const AgreementStatistics &s) {
        return Py_BuildValue("{s:l,s:d,s:d,s:d,s:d,s:l}", "patches", s.patches, "mean", s.mean, "median",
                             s.median, "p95", s.p95, "max", s.max, "exceeding", s.exceeding);
    };
    return Py_BuildValue("{s:N,s:N,s:O,s:N,s:N,s:N,s:N,s:N,s:N,s:N,s:s,s:s,s:i,s:i}", "csv",
                         Text(ComparisonCsv(comparison)), "summary", Text(ComparisonSummary(comparison)), "agrees",
                         comparison.Agrees() ? Py_True : Py_False, "patch", patches, "row_a", rowsA, "row_b",
                         rowsB, "before", before, "after", after, "statistics_before",
                         statistics(comparison.before), "statistics_after",
                         comparison.after ? statistics(*comparison.after) : (Py_INCREF(Py_None), Py_None),
                         "illuminant", IlluminantName(comparison.illuminant).c_str(), "observer",
                         ObserverName(comparison.observer).c_str(), "first_nm", comparison.firstNm, "last_nm",
                         comparison.lastNm);
}

// report_kind(path, given) -> "csv" or "html", by the programs' own rule; a
// ValueError in their words, after `given` (how the caller named it), for
// any other name.
PyObject *ReportKindCall(PyObject *, PyObject *args) {
    PyObject *pathObject = nullptr;
    const char *given = "";
    if (!PyArg_ParseTuple(args, "Us", &pathObject, &given)) return nullptr;
    std::optional<std::string> path;
    if (!OptionalPath(pathObject, path)) return nullptr;
    const std::optional<ReportKind> kind = ReportKindOf(*path);
    if (!kind) {
        PyErr_SetString(PyExc_ValueError, ReportNameRefusal(given, *path).c_str());
        return nullptr;
    }
    return PyUnicode_FromString(*kind == ReportKind::kHtml ? "html" : "csv");
}

PyMethodDef kMethods[] = {
    {"convert_file", ConvertFileCall, METH_VARARGS, "The converter's core on one file (see _files.py)."},
    {"read_tables", ReadTablesCall, METH_VARARGS, "A file's tables as the converter reads them."},
    {"compare_files", CompareFilesCall, METH_VARARGS, "Two files of one chart compared (tarvik-compare's core)."},
    {"report_kind", ReportKindCall, METH_VARARGS, "What a report's name asks for: csv or html."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_files", "The converter's core for Python.", -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__files() {
    PyObject *module = PyModule_Create(&kModule);
    if (module == nullptr) return nullptr;
    g_refused = PyErr_NewException("tarvik_standard._files.Refused", PyExc_ValueError, nullptr);
    Py_XINCREF(g_refused);
    if (g_refused == nullptr || PyModule_AddObject(module, "Refused", g_refused) != 0) {
        Py_XDECREF(g_refused);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
