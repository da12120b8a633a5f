/*
 * tarvik_standard._batch: the compiled paths of the binding. It converts a
 * whole buffer of curves in one call with the interpreter's lock released,
 * and a list of numbers without building ctypes arrays. Every curve is still
 * one TarvikCalTransform call, so results are those of the library itself.
 * The function is the one the caller's Library bound (by address), so an
 * explicitly chosen library file is honoured; linked_library() names the
 * file this module was linked with, found through its $ORIGIN run path.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <string.h>

#include "TarvikStandard.h"
#include "batch_loop.h"

/* A stack buffer serves every supported grid; longer copies go to the heap. */
enum { STACK_SAMPLES = 64 };

/* Reads the from, to and condition codes in that order. On 0 a Python exception is set. */
static int parse_codes(PyObject *const *args, int32_t codes[3]) {
    for (int i = 0; i < 3; ++i) {
        /* The Python side has checked the range already; this guards a direct caller. */
        long value = PyLong_AsLong(args[i]);
        /* -1 is also a valid result of the conversion, so only a pending exception marks it as a
           failure. */
        if (value == -1 && PyErr_Occurred()) return 0;
        if (value < INT32_MIN || value > INT32_MAX) {
            PyErr_SetString(PyExc_OverflowError, "code does not fit a 32-bit integer");
            return 0;
        }
        codes[i] = (int32_t)value;
    }
    return 1;
}

/* Turns the integer address into a callable pointer, or returns NULL with an exception set. The
   address itself cannot be verified, so the caller must pass that of a function with this very
   signature and keep its library loaded. */
static tarvik_transform parse_transform(PyObject *address) {
    void *pointer = PyLong_AsVoidPtr(address);
    if (pointer == NULL) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "null function address");
        return NULL;
    }
    tarvik_transform transform;
    /* ISO C defines no cast from an object pointer to a function pointer, so the bytes are copied. */
    memcpy(&transform, &pointer, sizeof transform);
    return transform;
}

/* Every call is (address, the arrays, from, to, condition[, more]): the common part. */
static tarvik_transform parse_request(const char *name, PyObject *const *args, Py_ssize_t nargs,
                                      Py_ssize_t expected, Py_ssize_t codes_at,
                                      int32_t codes[3]) {
    /* Must come first: the reads of args below rely on the count. */
    if (nargs != expected) {
        PyErr_Format(PyExc_TypeError, "%s takes %zd arguments", name, expected);
        return NULL;
    }
    tarvik_transform transform = parse_transform(args[0]);
    if (transform == NULL || !parse_codes(args + codes_at, codes)) return NULL;
    return transform;
}

/* convert_sequence(address, values, from, to, condition) -> list, or None when refused */
static PyObject *convert_sequence(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    int32_t codes[3];
    tarvik_transform transform = parse_request("convert_sequence", args, nargs, 5, 2, codes);
    if (transform == NULL) return NULL;
    /* Gives a new reference to a list or tuple, so from here on every exit has to drop it. */
    PyObject *fast = PySequence_Fast(args[1], "a curve must be a sequence of numbers");
    if (fast == NULL) return NULL;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(fast);
    if (count > INT32_MAX) {
        Py_DECREF(fast);
        Py_RETURN_NONE; /* the library takes no such length */
    }
    double stack[2 * STACK_SAMPLES];
    /* One block holds both curves: input first, output behind it. Up to 64 samples it is the stack
       array, beyond that a heap block of exactly twice the count. */
    double *samples = stack;
    if (count > STACK_SAMPLES) {
        samples = PyMem_Malloc(2 * (size_t)count * sizeof(double));
        if (samples == NULL) {
            Py_DECREF(fast);
            return PyErr_NoMemory();
        }
    }
    /* On the stack the output starts at 64 whatever the count: 31 samples fill 0 to 30 and their
       results 64 to 94. On the heap it starts right after the input. */
    double *converted = samples + (count > STACK_SAMPLES ? count : STACK_SAMPLES);
    PyObject *result = NULL;
    PyObject **items = PySequence_Fast_ITEMS(fast);
    for (Py_ssize_t i = 0; i < count; ++i) {
        samples[i] = PyFloat_AsDouble(items[i]);
        if (samples[i] == -1.0 && PyErr_Occurred()) {
            PyErr_Format(PyExc_TypeError, "curve samples must be real numbers, not %.100s",
                         Py_TYPE(items[i])->tp_name);
            goto done;
        }
    }
    /* Runs with the interpreter's lock held, unlike the buffer path. A refusal becomes None, not
       an exception. */
    if (transform(samples, (int32_t)count, codes[0], codes[1], codes[2], converted) != 1) {
        Py_INCREF(Py_None);
        result = Py_None;
        goto done;
    }
    result = PyList_New(count);
    /* PyList_SET_ITEM takes over the reference to each value. A failed allocation clears the list,
       which ends the loop and returns NULL with the exception set. */
    for (Py_ssize_t i = 0; result != NULL && i < count; ++i) {
        PyObject *value = PyFloat_FromDouble(converted[i]);
        if (value == NULL) Py_CLEAR(result);
        else PyList_SET_ITEM(result, i, value);
    }
done:
    /* Only the heap block may be freed; the comparison tells it from the stack array. */
    if (samples != stack) PyMem_Free(samples);
    Py_DECREF(fast);
    return result;
}

/* A code as the library takes it, or 0 when it is not an int of 32 bits. */
static int exact_code(PyObject *object, int32_t *code) {
    if (!PyLong_CheckExact(object)) return 0;
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(object, &overflow);
    if (overflow != 0 || value < INT32_MIN || value > INT32_MAX) return 0;
    *code = (int32_t)value;
    return 1;
}

static int is_native_double(const char *format);

/* numpy.empty, looked up once numpy has made a curve (so it is imported). */
static PyObject *numpy_empty;

static PyObject *new_float64_array(Py_ssize_t count) {
    if (numpy_empty == NULL) {
        PyObject *numpy = PyImport_ImportModule("numpy");
        if (numpy == NULL) return NULL;
        numpy_empty = PyObject_GetAttrString(numpy, "empty");
        Py_DECREF(numpy);
        if (numpy_empty == NULL) return NULL;
    }
    PyObject *length = PyLong_FromSsize_t(count);
    if (length == NULL) return NULL;
#if PY_VERSION_HEX >= 0x03090000
    PyObject *array = PyObject_CallOneArg(numpy_empty, length);
#else
    PyObject *array = PyObject_CallFunctionObjArgs(numpy_empty, length, NULL);
#endif
    Py_DECREF(length);
    return array;
}

/* One 1-D, C-contiguous numpy array of native doubles (and not a subclass). */
static PyObject *convert_plain_array(tarvik_transform transform, PyObject *curve,
                                     const int32_t codes[3]) {
    if (strcmp(Py_TYPE(curve)->tp_name, "numpy.ndarray") != 0) Py_RETURN_NOTIMPLEMENTED;
    Py_buffer source;
    if (PyObject_GetBuffer(curve, &source, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
        PyErr_Clear(); /* the general path says what is wrong, or copes */
        Py_RETURN_NOTIMPLEMENTED;
    }
    PyObject *result = NULL;
    const Py_ssize_t count = source.ndim == 1 ? source.shape[0] : 0;
    if (count <= 0 || count > INT32_MAX || !is_native_double(source.format) ||
        source.itemsize != (Py_ssize_t)sizeof(double)) {
        Py_INCREF(Py_NotImplemented);
        result = Py_NotImplemented;
        goto done;
    }
    PyObject *array = new_float64_array(count);
    if (array == NULL) goto done;
    Py_buffer target;
    if (PyObject_GetBuffer(array, &target, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
        Py_DECREF(array);
        goto done;
    }
    /* A new array shares no memory with the curve. */
    const int status =
        transform(source.buf, (int32_t)count, codes[0], codes[1], codes[2], target.buf);
    PyBuffer_Release(&target);
    if (status == 1) {
        result = array;
    } else {
        Py_DECREF(array);
        Py_INCREF(Py_NotImplemented);
        result = Py_NotImplemented; /* refused: the general path raises its error */
    }
done:
    PyBuffer_Release(&source);
    return result;
}

/* One list or tuple of floats, into a new list. */
static PyObject *convert_float_sequence(tarvik_transform transform, PyObject *curve,
                                        const int32_t codes[3]) {
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(curve);
    if (count == 0 || count > STACK_SAMPLES) Py_RETURN_NOTIMPLEMENTED;
    PyObject **items = PySequence_Fast_ITEMS(curve);
    /* Zeroed only because GCC cannot see that the loop fills what is read. */
    double samples[STACK_SAMPLES] = {0.0}, converted[STACK_SAMPLES];
    Py_ssize_t read = 0;
    for (; read < count && PyFloat_CheckExact(items[read]); ++read) {
        samples[read] = PyFloat_AS_DOUBLE(items[read]);
    }
    if (read < count) Py_RETURN_NOTIMPLEMENTED; /* not all floats */
    if (transform(samples, (int32_t)count, codes[0], codes[1], codes[2], converted) != 1) {
        Py_RETURN_NOTIMPLEMENTED; /* refused: the general path raises its error */
    }
    PyObject *result = PyList_New(count);
    for (Py_ssize_t i = 0; result != NULL && i < count; ++i) {
        PyObject *value = PyFloat_FromDouble(converted[i]);
        if (value == NULL) Py_CLEAR(result);
        else PyList_SET_ITEM(result, i, value);
    }
    return result;
}

/*
 * convert_curve(address, curve, from, to, condition) -> the converted curve,
 * or NotImplemented. The short way for the commonest call, one curve: a list
 * or tuple of floats gives a list, a 1-D C-contiguous float64 numpy array a
 * new one, through the same library call as the general path. Anything else
 * (other codes than ints of 32 bits, other containers, dtypes or layouts,
 * and every refusal) answers NotImplemented, and the caller takes the
 * general path, which converts it or raises its usual error.
 */
static PyObject *convert_curve(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    if (nargs != 5) {
        PyErr_SetString(PyExc_TypeError, "convert_curve takes 5 arguments");
        return NULL;
    }
    int32_t codes[3];
    for (int i = 0; i < 3; ++i) {
        if (!exact_code(args[2 + i], &codes[i])) Py_RETURN_NOTIMPLEMENTED;
    }
    tarvik_transform transform = parse_transform(args[0]);
    if (transform == NULL) return NULL;
    PyObject *curve = args[1];
    if (PyList_CheckExact(curve) || PyTuple_CheckExact(curve)) {
        return convert_float_sequence(transform, curve, codes);
    }
    return convert_plain_array(transform, curve, codes);
}

/* Accepts a single double in this machine's byte order, with or without a prefix. A missing format
   means unsigned bytes in the buffer protocol and is refused, as are repeats and records such as
   "2d". */
static int is_native_double(const char *format) {
    if (format == NULL) return 0;
    if (*format == '@' || *format == '=') ++format;
#if PY_LITTLE_ENDIAN
    else if (*format == '<') ++format;
#else
    else if (*format == '>' || *format == '!') ++format;
#endif
    return strcmp(format, "d") == 0;
}

/* The bytes a buffer's elements span: [low, high). */
static void extent(const Py_buffer *view, const char **low, const char **high) {
    /* Starts from the one element at buf and widens by each axis, downwards for a negative stride.
       Three elements at stride -8 span from buf - 16 to buf + 8. Every length must be at least 1;
       run() answers empty arrays before it gets here. */
    const char *start = view->buf, *end = (const char *)view->buf + sizeof(double);
    for (int axis = 0; axis < view->ndim; ++axis) {
        const ptrdiff_t span = (view->shape[axis] - 1) * view->strides[axis];
        if (span < 0) start += span;
        else end += span;
    }
    *low = start;
    *high = end;
}

/* Expects equal shapes. The stride of an axis of length 1 is never stepped along, so a difference
   there does not matter. */
static int same_layout(const Py_buffer *a, const Py_buffer *b) {
    if (a->buf != b->buf) return 0;
    for (int axis = 0; axis < a->ndim; ++axis) {
        if (a->shape[axis] > 1 && a->strides[axis] != b->strides[axis]) return 0;
    }
    return 1;
}

/* Tells whether the library can work on each curve directly through a double pointer: samples side
   by side and every curve's start aligned. */
static int contiguous_curves(const Py_buffer *view) {
    if (view->ndim > 0 && view->shape[view->ndim - 1] > 1 &&
        view->strides[view->ndim - 1] != (Py_ssize_t)sizeof(double)) {
        return 0;
    }
    if ((uintptr_t)view->buf % sizeof(double) != 0) return 0;
    for (int axis = 0; axis < view->ndim; ++axis) {
        /* An aligned first element is not enough: a leading stride of 12 bytes, say, would put the
           second row off alignment. */
        if (view->strides[axis] % (Py_ssize_t)sizeof(double) != 0) return 0;
    }
    return 1;
}

/* Checks type and shape before any work, as the batch loop walks both arrays with the source's
   shape alone. Sets an exception when it returns 0. */
static int check_out(const Py_buffer *source, const Py_buffer *out) {
    if (!is_native_double(out->format)) {
        PyErr_Format(PyExc_TypeError, "out must be a float64 array, got format '%s'",
                     out->format ? out->format : "B");
        return 0;
    }
    int same = out->ndim == source->ndim;
    for (int axis = 0; same && axis < out->ndim; ++axis) {
        same = out->shape[axis] == source->shape[axis];
    }
    if (!same) {
        PyErr_SetString(PyExc_ValueError, "out must have the shape of the curves");
        return 0;
    }
    for (int axis = 0; axis < out->ndim; ++axis) {
        /* With a stride of 0 several results would land in the same place, and threads could write
           it at the same time. A length of 1 repeats nothing. */
        if (out->shape[axis] > 1 && out->strides[axis] == 0) {
            PyErr_SetString(PyExc_ValueError,
                            "out has elements that share memory (a broadcast view)");
            return 0;
        }
    }
    return 1;
}

/* Asks for a writable buffer. When that fails with BufferError, a second, read-only request tells
   whether writability was the obstacle, so that the message can say so; otherwise the object's own
   error stands. */
static int get_out(PyObject *object, Py_buffer *out) {
    if (PyObject_GetBuffer(object, out, PyBUF_RECORDS) == 0) return 1;
    if (PyErr_ExceptionMatches(PyExc_BufferError) &&
        PyObject_GetBuffer(object, out, PyBUF_RECORDS_RO) == 0) {
        PyBuffer_Release(out);
        PyErr_SetString(PyExc_ValueError, "out is read-only");
    }
    return 0;
}

/* What one call holds. It must start zeroed, so that release_views can run after a failure at any
   stage. */
struct batch_views {
    Py_buffer source, out;
    void *copy, *scratch;
};

static void release_views(struct batch_views *views) {
    /* Freeing NULL does nothing, and a view whose obj is NULL was never acquired or its request
       failed. */
    PyMem_RawFree(views->copy);
    PyMem_RawFree(views->scratch);
    if (views->out.obj) PyBuffer_Release(&views->out);
    if (views->source.obj) PyBuffer_Release(&views->source);
}

/* The source moved out of the way of an out= that overlaps it in another layout. */
static int copy_source(struct batch_views *views, ptrdiff_t *strides) {
    Py_buffer *source = &views->source;
    /* Asks for one byte at least, so that NULL can only mean a failed allocation. */
    views->copy = PyMem_RawMalloc(source->len > 0 ? (size_t)source->len : 1);
    if (views->copy == NULL) return 0;
    if (PyBuffer_ToContiguous(views->copy, source, source->len, 'C') != 0) return 0;
    /* Strides of the packed copy, from the last axis outwards: shape (2, 3) gives 8 for the last
       axis and 24 for the first. */
    ptrdiff_t step = sizeof(double);
    for (int axis = source->ndim - 1; axis >= 0; --axis) {
        strides[axis] = step;
        step *= source->shape[axis];
    }
    return 1;
}

/* Converts with no curve at all: only the library's answer to the request. */
static int probe(tarvik_transform transform, Py_ssize_t count, const int32_t codes[3]) {
    /* Zeros serve as the curve, with the output behind them. An empty curve still gets one double
       each, so both pointers are valid. */
    double *scratch = PyMem_RawCalloc(2 * (size_t)(count > 0 ? count : 1), sizeof(double));
    if (scratch == NULL) return -1;
    int status;
    Py_BEGIN_ALLOW_THREADS
    status = transform(scratch, (int32_t)count, codes[0], codes[1], codes[2],
                       scratch + (count > 0 ? count : 1));
    Py_END_ALLOW_THREADS
    PyMem_RawFree(scratch);
    return status;
}

/* Needs views that check_out has passed. Whatever it allocates is stored in views and freed by the
   caller, on every path. */
static PyObject *run(tarvik_transform transform, struct batch_views *views,
                     const int32_t codes[3], long threads) {
    Py_buffer *source = &views->source, *out = &views->out;
    const Py_ssize_t count = source->shape[source->ndim - 1];
    /* The library counts samples in 32 bits, so a longer curve is answered as a refusal rather
       than cut short. */
    if (count > INT32_MAX) Py_RETURN_FALSE;
    size_t rows = 1;
    /* The product of all axes but the last; a 1-D buffer is one row. */
    for (int axis = 0; axis + 1 < source->ndim; ++axis) rows *= (size_t)source->shape[axis];
    /* With no row to convert, the request is still put to the library, so an unsupported one gives
       False for an empty array too. */
    if (rows == 0 || count == 0) {
        const int status = probe(transform, count, codes);
        if (status < 0) return PyErr_NoMemory();
        return PyBool_FromLong(status == 1);
    }

    ptrdiff_t source_strides[TARVIK_BATCH_MAX_DIMENSIONS];
    /* A private copy, because copy_source may replace the strides and the view's own must stay as
       they were. */
    memcpy(source_strides, source->strides, sizeof(ptrdiff_t) * (size_t)source->ndim);
    const char *source_data = source->buf;
    const char *source_low, *source_high, *out_low, *out_high;
    extent(source, &source_low, &source_high);
    extent(out, &out_low, &out_high);
    /* Compares whole spans, so interleaved arrays that share no element may also count as
       overlapping; that costs a copy, not a wrong result. Without the copy, writing one row could
       change a source row not yet read. An identical layout needs none, as each row only replaces
       itself. */
    if (source_low < out_high && out_low < source_high && !same_layout(source, out)) {
        if (!copy_source(views, source_strides)) return PyErr_NoMemory();
        source_data = views->copy;
    }
    struct tarvik_batch batch = {
        .transform = transform,
        .count = (int32_t)count,
        .from_standard = codes[0],
        .to_standard = codes[1],
        .condition = codes[2],
        .dimensions = source->ndim,
        .shape = source->shape,
        .source = source_data,
        .source_strides = source_strides,
        .result = out->buf,
        .result_strides = out->strides,
        .rows = rows,
    };
    /* A shallow view of the data that will really be read, so that a packed copy counts as
       contiguous even where the original was not. It owns nothing and must not be released. */
    Py_buffer moved = *source;
    moved.buf = (void *)source_data;
    moved.strides = source_strides;
    batch.contiguous_curves = contiguous_curves(&moved) && contiguous_curves(out);

    const unsigned used = tarvik_batch_threads(rows, (unsigned)threads);
    if (!batch.contiguous_curves) {
        /* Two curves for each thread: three threads on 31 samples need 186 doubles. It is
           allocated here because the threads run without the interpreter's lock. */
        views->scratch = PyMem_RawMalloc(2 * (size_t)count * used * sizeof(double));
        if (views->scratch == NULL) return PyErr_NoMemory();
    }
    int status;
    Py_BEGIN_ALLOW_THREADS
    status = tarvik_batch_run(&batch, used, views->scratch);
    Py_END_ALLOW_THREADS
    if (status < 0) {
        /* Unlike a False result, rows may already have been written at this point. */
        PyErr_SetString(PyExc_RuntimeError, "the library refused a row after accepting the first");
        return NULL;
    }
    return PyBool_FromLong(status == 1);
}

/*
 * convert_buffer(address, source, out, from, to, condition, threads) -> bool
 * `source` is any buffer of native doubles, `out` a writable one of the same
 * shape; threads 0 stands for every core this process may run on. False:
 * refused, and nothing was written.
 */
static PyObject *convert_buffer(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    int32_t codes[3];
    tarvik_transform transform = parse_request("convert_buffer", args, nargs, 7, 3, codes);
    if (transform == NULL) return NULL;
    const long threads = PyLong_AsLong(args[6]);
    if (threads == -1 && PyErr_Occurred()) return NULL;
    /* Keeps the later cast to unsigned from wrapping and the number within the batch loop's fixed
       task array. */
    if (threads < 0 || threads > TARVIK_BATCH_MOST_THREADS) {
        PyErr_SetString(PyExc_ValueError, "threads must be from 0 (every core) to 1024");
        return NULL;
    }
    struct batch_views views = {0};
    PyObject *result = NULL;
    /* Asks for strides and format, since both are read later. Holding the view also keeps the
       exporter from freeing or resizing the memory while the lock is released. */
    if (PyObject_GetBuffer(args[1], &views.source, PyBUF_RECORDS_RO) != 0) goto done;
    if (!is_native_double(views.source.format) || views.source.ndim < 1) {
        PyErr_SetString(PyExc_TypeError, "curves must be a buffer of native doubles, 1-D or more");
        goto done;
    }
    if (!get_out(args[2], &views.out) || !check_out(&views.source, &views.out)) goto done;
    result = run(transform, &views, codes, threads);
done:
    /* Reached on success and on failure alike, and only after every thread has been joined. */
    release_views(&views);
    return result;
}

/* linked_library() -> str: the library file this module was linked with */
static PyObject *linked_library(PyObject *module, PyObject *unused) {
    (void)module;
    (void)unused;
    Dl_info info;
    void *symbol;
    tarvik_transform linked = TarvikCalTransform;
    memcpy(&symbol, &linked, sizeof symbol);
    /* Looks up which loaded file contains the function's address, so the answer is the file in use
       by this process. */
    if (dladdr(symbol, &info) == 0 || info.dli_fname == NULL) {
        PyErr_SetString(PyExc_OSError, "cannot tell which file holds TarvikCalTransform");
        return NULL;
    }
    return PyUnicode_DecodeFSDefault(info.dli_fname);
}

static PyMethodDef batch_methods[] = {
    {"convert_sequence", (PyCFunction)(void (*)(void))convert_sequence, METH_FASTCALL,
     "convert_sequence(address, values, from, to, condition) -> list, or None when refused"},
    {"convert_buffer", (PyCFunction)(void (*)(void))convert_buffer, METH_FASTCALL,
     "convert_buffer(address, source, out, from, to, condition, threads) -> bool"},
    {"convert_curve", (PyCFunction)(void (*)(void))convert_curve, METH_FASTCALL,
     "convert_curve(address, curve, from, to, condition) -> converted curve, or NotImplemented"},
    {"linked_library", linked_library, METH_NOARGS,
     "linked_library() -> path of the library this module was linked with"},
    {NULL, NULL, 0, NULL},
};

/* A state size of 0 means the module keeps no data of its own between calls. */
static struct PyModuleDef batch_module = {
    PyModuleDef_HEAD_INIT, "tarvik_standard._batch",
    "Compiled batch conversion through TarvikCalTransform.", 0, batch_methods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__batch(void) {
    return PyModule_Create(&batch_module);
}
