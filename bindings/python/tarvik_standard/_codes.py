"""The library's codes and grids, as the binding checks and reports them."""

import operator
import os

# Generated with the converter's and the JavaScript package's facts.
from ._facts import CONDITIONS, GRID_STEP_NM, GRIDS, STANDARDS

__all__ = ["CONDITIONS", "GRIDS", "SAMPLE_COUNTS", "STANDARDS", "codes", "refusal", "thread_count"]

SAMPLE_COUNTS = tuple(GRIDS)

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def _int32(name, value):
    # ctypes and C would silently wrap a wider integer into some other, valid code.
    if type(value) is not int:
        try:
            value = operator.index(value)
        except TypeError:
            raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not INT32_MIN <= value <= INT32_MAX:
        raise ValueError(f"{name} {value} does not fit a 32-bit code")
    return value


def codes(from_standard, to_standard, condition):
    """The three codes as 32-bit integers, or TypeError / ValueError naming the bad one."""
    if (type(from_standard) is int and type(to_standard) is int and type(condition) is int
            and INT32_MIN <= from_standard <= INT32_MAX and INT32_MIN <= to_standard <= INT32_MAX
            and INT32_MIN <= condition <= INT32_MAX):
        return from_standard, to_standard, condition  # the common case, checked at once
    return (
        _int32("from_standard", from_standard),
        _int32("to_standard", to_standard),
        _int32("condition", condition),
    )


def refusal(count, codes, row=None):
    """The ValueError for a request the library refused."""
    from_standard, to_standard, condition = codes
    where = "" if row is None else f"row {row}: "
    if count not in SAMPLE_COUNTS:
        return ValueError(
            f"{where}a curve of {count} samples is not supported: "
            f"conversions take {', '.join(map(str, SAMPLE_COUNTS[:-1]))} or {SAMPLE_COUNTS[-1]}"
        )
    return ValueError(
        f"{where}no conversion from standard {from_standard} to standard {to_standard} "
        f"under condition {condition}"
    )


def available_cores() -> int:
    """The cores this process may run on (its affinity mask, where the system has one)."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def thread_count(threads):
    """`threads` as a count of at least 1, or 0 for every available core (None)."""
    if threads is None:
        return 0  # counted only where a batch is large enough to split
    if type(threads) is not int:
        try:
            threads = operator.index(threads)
        except TypeError:
            raise TypeError(f"threads must be an integer or None, not {type(threads).__name__}")
    if threads < 1:
        raise ValueError(f"threads must be at least 1, got {threads}")
    return min(threads, 1024)
