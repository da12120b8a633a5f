// tarvik_standard._files: the converter's core for Python. convert_file runs
// the very code tarvik-convert runs (ConvertStream, the program's input
// reader and its all-or-nothing output files) with the interpreter's lock
// released; read_tables hands over a file's tables as the converter reads
// them. The Python side (_convert_file.py, _measurements.py) checks the
// types of the arguments and builds FileError from the tuple raised here.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "convert_stream.h"
#include "errors.h"
#include "file_options.h"
#include "input_file.h"
#include "output_file.h"
#include "read_tables.h"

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
        PyObject *line = error.line > 0 ? PyLong_FromLong(error.line) : (Py_INCREF(Py_None), Py_None);
        PyObject *args = Py_BuildValue("(NNNN)", Text(error.what()), line, TextOrNone(error.patch),
                                       TextOrNone(error.field));
        if (args != nullptr) {
            PyErr_SetObject(g_refused, args);
            Py_DECREF(args);
        }
    } catch (const StandardNeeded &error) {
        // The file records no standard and none was given: the file's
        // refusal here too, with nothing to point at.
        PyObject *args = Py_BuildValue("(NOOO)", Text(error.what()), Py_None, Py_None, Py_None);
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
        if (!ApplyFileOption(spec->id, text, settings)) problems.push_back(RefusedValue(shown, spec->id, text));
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

// convert_file(source, kind, name, target, report, want_report, (from, to, condition), options, threads)
// (`kind` as ParseSource takes it; `from` None: the file's record names it)
//   -> dict(data, report, warnings, summaries, rows, cgats, patch, from)
// `target` and `report` are paths or None; with `target` None the output
// comes back as bytes, with `want_report` the report as text.
PyObject *ConvertFileCall(PyObject *, PyObject *args) {
    PyObject *sourceObject = nullptr, *nameObject = nullptr, *targetObject = nullptr;
    int kind = 0;
    PyObject *reportObject = nullptr, *wantReport = nullptr, *options = nullptr;
    PyObject *fromObject = nullptr;
    int to = 0, condition = 0;
    long threads = 1;
    if (!PyArg_ParseTuple(args, "OiUOOO(Oii)Ol", &sourceObject, &kind, &nameObject, &targetObject, &reportObject,
                          &wantReport, &fromObject, &to, &condition, &options, &threads)) {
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
    const std::string name = Utf8(nameObject);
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
    const bool reportText = PyObject_IsTrue(wantReport) == 1;
    ConvertOutcome outcome;
    std::string output, report;
    const bool done = Unlocked([&] {
        // As the program: a `from` left to the record reads the file's start once more.
        OpenSource opened(source, name, fromRecord || MayReadAgain(settings.conversion));
        StringSink reportSink;
        std::optional<PendingOutput> reportFile;
        if (reportPath) {
            reportFile.emplace(*reportPath);
            settings.report = &*reportFile;
        } else if (reportText) {
            settings.report = &reportSink;
        }
        std::optional<PendingOutput> targetFile;
        if (target) {
            targetFile.emplace(*target);
            outcome = ConvertStream(*opened.input, *targetFile, settings, opened.shown);
        } else {
            StringSink out;
            outcome = ConvertStream(*opened.input, out, settings, opened.shown);
            output = std::move(out.text);
        }
        // Both files or neither: everything that may fail for either before either appears.
        CommitOutputs({targetFile ? &*targetFile : nullptr, reportFile ? &*reportFile : nullptr});
        report = std::move(reportSink.text);
    });
    if (!done) return nullptr;
    PyObject *data = target ? (Py_INCREF(Py_None), Py_None)
                            : PyBytes_FromStringAndSize(output.data(), static_cast<Py_ssize_t>(output.size()));
    PyObject *reportValue = reportText ? Text(report) : (Py_INCREF(Py_None), Py_None);
    PyObject *patch = outcome.patch ? PatchObject(*outcome.patch) : (Py_INCREF(Py_None), Py_None);
    return Py_BuildValue("{s:i,s:N,s:N,s:N,s:N,s:K,s:O,s:N}", "from", outcome.conversion.from, "data", data,
                         "report", reportValue, "warnings",
                         TextList(outcome.warnings), "summaries", TextList(outcome.summaries), "rows",
                         static_cast<unsigned long long>(outcome.rows), "cgats", outcome.cgats ? Py_True : Py_False,
                         "patch", patch);
}

PyObject *TableObject(const ReadTable &table) {
    PyObject *wavelengths = PyList_New(static_cast<Py_ssize_t>(table.wavelengths.size()));
    for (std::size_t i = 0; wavelengths != nullptr && i < table.wavelengths.size(); ++i) {
        PyObject *item = table.wavelengths[i] ? PyFloat_FromDouble(*table.wavelengths[i]) : (Py_INCREF(Py_None), Py_None);
        if (item == nullptr) Py_CLEAR(wavelengths);
        else PyList_SET_ITEM(wavelengths, static_cast<Py_ssize_t>(i), item);
    }
    PyObject *keywords = PyList_New(static_cast<Py_ssize_t>(table.keywords.size()));
    for (std::size_t i = 0; keywords != nullptr && i < table.keywords.size(); ++i) {
        PyObject *pair = Py_BuildValue("(NN)", Text(table.keywords[i].first), Text(table.keywords[i].second));
        if (pair == nullptr) Py_CLEAR(keywords);
        else PyList_SET_ITEM(keywords, static_cast<Py_ssize_t>(i), pair);
    }
    PyObject *colours = PyList_New(static_cast<Py_ssize_t>(table.colours.size()));
    for (std::size_t i = 0; colours != nullptr && i < table.colours.size(); ++i) {
        PyObject *pair = table.colours[i].first.empty()
                             ? (Py_INCREF(Py_None), Py_None)
                             : Py_BuildValue("(NN)", Text(table.colours[i].first), Text(table.colours[i].second));
        if (pair == nullptr) Py_CLEAR(colours);
        else PyList_SET_ITEM(colours, static_cast<Py_ssize_t>(i), pair);
    }
    PyObject *lines = PyList_New(static_cast<Py_ssize_t>(table.lines.size()));
    for (std::size_t i = 0; lines != nullptr && i < table.lines.size(); ++i) {
        PyObject *item = PyLong_FromLong(table.lines[i]);
        if (item == nullptr) Py_CLEAR(lines);
        else PyList_SET_ITEM(lines, static_cast<Py_ssize_t>(i), item);
    }
    return Py_BuildValue("{s:N,s:N,s:N,s:N,s:N,s:N,s:N}", "fields", TextList(table.fields), "wavelengths",
                         wavelengths, "colours", colours, "keywords", keywords, "recorded",
                         TextOrNone(table.recorded), "cells", TextList(table.cells), "lines", lines);
}

// read_tables(source, kind, name, format) -> dict(cgats, tables)
PyObject *ReadTablesCall(PyObject *, PyObject *args) {
    PyObject *sourceObject = nullptr, *nameObject = nullptr;
    int kind = 0;
    const char *formatName = "";
    if (!PyArg_ParseTuple(args, "OiUs", &sourceObject, &kind, &nameObject, &formatName)) return nullptr;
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
    ReadFile file;
    const bool done = Unlocked([&] {
        OpenSource opened(source, name, false);
        file = ReadTables(*opened.input, format, opened.shown);
    });
    if (!done) return nullptr;
    PyObject *tables = PyList_New(static_cast<Py_ssize_t>(file.tables.size()));
    for (std::size_t i = 0; tables != nullptr && i < file.tables.size(); ++i) {
        PyObject *table = TableObject(file.tables[i]);
        if (table == nullptr) Py_CLEAR(tables);
        else PyList_SET_ITEM(tables, static_cast<Py_ssize_t>(i), table);
    }
    return Py_BuildValue("{s:O,s:N}", "cgats", file.cgats ? Py_True : Py_False, "tables", tables);
}

PyMethodDef kMethods[] = {
    {"convert_file", ConvertFileCall, METH_VARARGS, "The converter's core on one file (see _files.py)."},
    {"read_tables", ReadTablesCall, METH_VARARGS, "A file's tables as the converter reads them."},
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
