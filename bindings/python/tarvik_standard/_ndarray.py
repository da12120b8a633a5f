"""numpy arrays: one curve per last-axis row, into a new float64 array or out=."""

import ctypes

from . import _codes, _native

__all__ = ["convert_array"]

_DOUBLE_POINTER = ctypes.POINTER(ctypes.c_double)


def _as_float64(numpy, curve):
    """`curve` as a float64 array, or TypeError when float64 cannot hold its values."""
    dtype = curve.dtype
    if dtype == numpy.float64 and dtype.isnative:
        return curve
    if numpy.iscomplexobj(curve):
        # Keeping only the real part would silently lose data.
        raise TypeError("curve samples must be real numbers, got a complex array")
    if not numpy.can_cast(dtype, numpy.float64, casting="safe"):
        raise TypeError(f"curve samples of dtype {dtype} do not convert to float64 without loss")
    return curve.astype(numpy.float64)


def _check_out(numpy, out, shape):
    if not isinstance(out, numpy.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    if out.dtype != numpy.float64 or not out.dtype.isnative:
        raise TypeError(f"out must be a float64 array, not {out.dtype}")
    if out.shape != shape:
        raise ValueError(f"out has shape {out.shape}, the curves {shape}")
    if not out.flags.writeable:
        raise ValueError("out is read-only")
    if any(step == 0 and size > 1 for step, size in zip(out.strides, out.shape)):
        # Several results would land on one element, in no defined order.
        raise ValueError("out has elements that share memory (a broadcast view)")


def convert_array(numpy, library, curve, codes, out, threads):
    if curve.ndim == 0:
        raise ValueError("a curve needs at least one dimension, got a 0-d array")
    source = _as_float64(numpy, curve)
    if out is None:
        # Fortran order stays Fortran order, as numpy's own functions keep it.
        fortran = source.flags.f_contiguous and not source.flags.c_contiguous
        result = numpy.empty(source.shape, dtype=numpy.float64, order="F" if fortran else "C")
    else:
        _check_out(numpy, out, curve.shape)
        result = out
    batch = _native.batch
    if batch is not None:
        written = batch.convert_buffer(library._address, source, result, *codes, threads)
    else:
        written = _convert_with_ctypes(numpy, library, source, result, codes)
    if not written:
        raise _codes.refusal(curve.shape[-1], codes)
    return result


def _convert_with_ctypes(numpy, library, source, result, codes):
    """One library call per row from Python; for a package without its extension."""
    count = source.shape[-1]
    if count > _codes.INT32_MAX:
        return False
    rows = source.size // count if count else 0
    if rows == 0:
        # No curve to convert, yet a request the library refuses stays refused.
        probe = (ctypes.c_double * (2 * max(count, 1)))()
        return library._call(probe, count, *codes, probe) == 1
    source = numpy.ascontiguousarray(source)
    target = result if result.flags.c_contiguous and not numpy.shares_memory(
        result, source) else numpy.empty(source.shape)
    stride = count * source.itemsize
    source_address, target_address = source.ctypes.data, target.ctypes.data
    for row in range(rows):
        offset = row * stride
        status = library._call(ctypes.cast(source_address + offset, _DOUBLE_POINTER), count,
                               *codes, ctypes.cast(target_address + offset, _DOUBLE_POINTER))
        if status != 1:
            # Every row shares the length and the codes, so only the first can be refused.
            return False
    if target is not result:
        result[...] = target
    return True
