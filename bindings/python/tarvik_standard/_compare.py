"""compare_files(): two measurement files of one chart compared, as
tarvik-compare compares them, through the same C++ core (tarvik_standard._files,
converter/compare_files.h)."""

import os
from typing import Any, Optional

from . import _convert_file

_MATCHES = ("id", "common", "row")
_CONVERTS = {"A": 0, "a": 0, "B": 1, "b": 1}


def _code(name: str, value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise TypeError(f"{name} must be a standard or condition code (0, 1, ...), not {value!r}")
    return value


def compare_files(a: Any, b: Any, *, match: str = "id", convert: Optional[str] = None,
                  from_standard: Optional[int] = None, to_standard: Optional[int] = None,
                  condition: int = 0, illuminant: Optional[str] = None, observer: Optional[str] = None,
                  spectral_scale: Optional[float] = None, grid: Optional[int] = None,
                  tolerance: float = 1.0, name_a: Optional[str] = None, name_b: Optional[str] = None,
                  report: Optional[Any] = None):
    """How far files `a` and `b` (paths, bytes or binary file objects) disagree.

    Patches are paired by name (``match="id"``: SAMPLE_ID, SAMPLE_NAME, the id
    column or a wavelength-row file's header; patches in one file only
    refused), by the names both hold (``"common"``) or by data row
    (``"row"``), on the 10 nm bands both share (``grid=10`` for finer
    files). ``convert="A"`` (or ``"B"``) with ``to_standard`` (and
    ``from_standard`` unless the file records its standard, ``condition``)
    converts that file first, as tarvik-convert would.

    Returns an xarray.Dataset along ``patch`` (A's names, in A's order) with
    ``row_a`` and ``row_b`` coordinates and the variables ``DE76``,
    ``DE2000``, ``spectral_rms``, ``spectral_max`` (before conversion) and,
    with ``convert``, the same with ``_converted``. Attributes: the
    statistics of ΔE2000 (``mean``, ``median``, ``p95``, ``max``,
    ``exceeding``, the same with ``_converted``), ``agrees`` (within
    ``tolerance``, after conversion when there was one), ``illuminant``,
    ``observer``, ``bands`` ("380-730"), ``tolerance``, ``summary`` (what
    tarvik-compare prints) and ``report_csv`` (its --report CSV, byte for
    byte). `report`, a path, is written as ``tarvik-compare --report FILE``
    writes it, all or nothing: ``FILE.csv`` that CSV, ``FILE.html`` the page,
    byte for byte (a file given by path named as the program names it,
    with its SHA-256); any other name raises ValueError before anything is
    read, as does a report that would replace `a` or `b`. Raises FileError
    for what the program refuses.
    """
    import numpy
    import xarray

    if match not in _MATCHES:
        raise ValueError(f"match must be id, common or row, not {match!r}")
    if convert is not None and convert not in _CONVERTS:
        raise ValueError(f"convert must be 'A' or 'B', not {convert!r}")
    if convert is None and (from_standard is not None or to_standard is not None):
        raise ValueError("from_standard and to_standard convert a file only with convert='A' or 'B'")
    if convert is not None and to_standard is None:
        raise ValueError("convert needs to_standard, the standard to convert to")
    if grid not in (None, 10):
        raise ValueError(f"grid must be 10 or None, not {grid!r}")
    if spectral_scale not in (None, 1, 100):
        raise ValueError(f"spectral_scale must be 1 or 100, not {spectral_scale!r}")
    tolerance = float(tolerance)
    if not tolerance >= 0 or tolerance == float("inf"):
        raise ValueError(f"tolerance must be a finite DE2000 of 0 or more, not {tolerance!r}")
    core = _convert_file._core_module()
    if report is not None and not isinstance(report, (str, os.PathLike)):
        raise TypeError(f"report must be a path, not {type(report).__name__}")
    report_path = _convert_file.report_path_argument(report)
    if report_path is not None:
        for given in (a, b):
            if isinstance(given, (str, os.PathLike)) and _convert_file.same_path(report_path, _convert_file._path(given)):
                raise ValueError(f"the report {report_path} would replace {os.fspath(given)}, a file compared: "
                                 "give it another name")
    given_a, kind_a, shown_a = _convert_file.source_argument(a, name_a or "A")
    given_b, kind_b, shown_b = _convert_file.source_argument(b, name_b or "B")
    result = _convert_file._run(
        core.compare_files, given_a, kind_a, shown_a, given_b, kind_b, shown_b, match, grid or 0,
        -1 if convert is None else _CONVERTS[convert],
        -1 if from_standard is None else _code("from_standard", from_standard),
        0 if to_standard is None else _code("to_standard", to_standard), _code("condition", condition),
        illuminant or "", "" if observer is None else str(observer), float(spectral_scale or 0), tolerance, report_path)

    names = ("DE76", "DE2000", "spectral_rms", "spectral_max")
    data_vars = {}
    for key, suffix in (("before", ""), ("after", "_converted")):
        if result[key] is None:
            continue
        values = numpy.array(result[key], dtype=numpy.float64).reshape(len(result["patch"]), 4)
        for i, name in enumerate(names):
            data_vars[name + suffix] = ("patch", values[:, i])
    attrs = {"illuminant": result["illuminant"], "observer": result["observer"],
             "bands": f"{result['first_nm']}-{result['last_nm']}", "tolerance": tolerance,
             "agrees": int(result["agrees"]), "summary": result["summary"], "report_csv": result["csv"]}
    for key, suffix in (("statistics_before", ""), ("statistics_after", "_converted")):
        if result[key] is not None:
            for name, value in result[key].items():
                attrs[name + suffix] = value
    coords = {"patch": ("patch", numpy.array(result["patch"], dtype=object)),
              "row_a": ("patch", numpy.array(result["row_a"], dtype=numpy.int64)),
              "row_b": ("patch", numpy.array(result["row_b"], dtype=numpy.int64))}
    return xarray.Dataset(data_vars, coords=coords, attrs=attrs)
