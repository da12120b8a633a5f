"""read_measurements(): a measurement file as an xarray.Dataset.

The tables come from the converter's own readers (tarvik_standard._files,
cli/read_tables.h): the same tokenizing, record splitting, format detection,
spectral field names and colorimetric field names as tarvik-convert. Here
they are only laid out as arrays.
"""

from typing import Any, Optional

from . import _convert_file
from ._convert_file import FileError, Source

__all__ = ["read_measurements"]

# The components of each colour space, in their order along ``component``.
_COMPONENTS = {"XYZ": ("X", "Y", "Z"), "xyY": ("x", "y", "Y"), "Lab": ("L", "a", "b"),
               "LCh": ("L", "C", "h")}


def _number(text: str, table: dict, row: int, field: str) -> float:
    try:
        if "_" in text:
            raise ValueError(text)
        return float(text)
    except ValueError:
        raise FileError(f"data row {row + 1}, field '{field}': '{text}' is not a number",
                        table["lines"][row], None, field) from None


def _attribute(values):
    return values[0] if len(values) == 1 else list(values)


def read_measurements(source: Source, *, table: int = 0, format: Optional[str] = None,
                      text: bool = False, name: Optional[str] = None) -> Any:
    """Loads one table of a CGATS, CSV or TSV measurement file into an xarray.Dataset.

    `source` is a path, the file's bytes or a binary file object. A CGATS
    file may hold several tables: `table` picks one by its index (0, the
    first, by default); the keywords of the file's first header apply to
    every table, as the converter applies them, and a later table's own
    follow them. `format` ("cgats", "csv", "tsv" or "wavelengths": a
    wavelength a row) overrides detection.

    The Dataset has, along ``patch`` (one per data row):

    - ``spectra``: a (patch, wavelength) float64 DataArray of the spectral
      fields, the ``wavelength`` coordinate in nm, ascending, with attrs
      ``fields`` (the field names, in the same order) and ``spectral_scale``
      (``SPECTRAL_NORM`` or a stated scale, when the file states one);
    - ``XYZ``, ``xyY``, ``Lab``, ``LCh``: (patch, component) float64
      variables for each complete group of colorimetric fields the
      converter recognises;
    - every other field as a coordinate along ``patch`` (its text), plus
      ``line``, the line each row starts on.

    Keywords become attributes (a repeated keyword a list of its values, in
    order; the counts NUMBER_OF_FIELDS and NUMBER_OF_SETS are checked, and
    the arrays' shape states them), an earlier conversion's record
    ``TARVIK_CONVERSION``, and ``format`` ("CGATS" or "CSV"). Numbers are parsed from the file's decimal text to the
    nearest float64; with ``text=True`` the text itself comes too, as
    ``spectra_text`` and ``<space>_text`` string variables.
    ``Dataset.to_dataframe()`` gives the pandas table.

    Raises FileError for what the converter cannot read (with the line), or
    for a spectral or colorimetric value that is no number; IndexError for a
    table the file does not have.
    """
    import numpy
    import xarray

    core = _convert_file._core_module()
    given, kind, shown = _convert_file.source_argument(source, name)
    if format is not None and not isinstance(format, str):
        raise TypeError(f"format must be a string, not {type(format).__name__}")
    read = _convert_file._run(core.read_tables, given, kind, shown, format or "")
    tables = read["tables"]
    if type(table) is not int:
        raise TypeError(f"table must be an integer, not {type(table).__name__}")
    if not 0 <= table < len(tables):
        raise IndexError(f"table {table} is not there: the file holds {len(tables)} "
                         f"table{'s' if len(tables) != 1 else ''}")
    chosen = tables[table]
    fields, cells, width = chosen["fields"], chosen["cells"], len(chosen["fields"])
    rows = len(chosen["lines"])

    def column(f):
        return cells[f::width] if width else []

    spectral = sorted((w, f) for f, w in enumerate(chosen["wavelengths"]) if w is not None)
    for (w, f), (w2, f2) in zip(spectral, spectral[1:]):
        if w == w2:
            raise FileError(f"fields '{fields[f]}' and '{fields[f2]}' both hold {w:g} nm")
    spectra = numpy.empty((rows, len(spectral)), dtype=numpy.float64)
    for b, (_, f) in enumerate(spectral):
        spectra[:, b] = [_number(t, chosen, r, fields[f]) for r, t in enumerate(column(f))]

    attrs = {}
    for keyword, value in chosen["keywords"]:
        attrs.setdefault(keyword, []).append(value)
    attrs = {k: _attribute(v) for k, v in attrs.items()}
    if chosen["recorded"] is not None:
        attrs["TARVIK_CONVERSION"] = chosen["recorded"]
    attrs["format"] = "CGATS" if read["cgats"] else "CSV"

    spectra_attrs = {"fields": [fields[f] for _, f in spectral]}
    scale = attrs.get("SPECTRAL_NORM")
    if isinstance(scale, str):
        spectra_attrs["spectral_scale"] = scale
    data_vars = {"spectra": (("patch", "wavelength"), spectra, spectra_attrs)}
    if text:
        data_vars["spectra_text"] = (("patch", "wavelength"),
                                     numpy.array([[cells[r * width + f] for _, f in spectral]
                                                  for r in range(rows)], dtype=str).reshape(rows, len(spectral)))

    used = {f for _, f in spectral}
    by_space = {}
    for f, colour in enumerate(chosen["colours"]):
        if colour is not None:
            by_space.setdefault(colour[0], {}).setdefault(colour[1], f)
    # LCh's L is CIELAB's.
    if "LCh" in by_space and "L" in by_space.get("Lab", {}):
        by_space["LCh"].setdefault("L", by_space["Lab"]["L"])
    for space, components in _COMPONENTS.items():
        found = by_space.get(space, {})
        if not all(c in found for c in components):
            continue
        indices = [found[c] for c in components]
        values = numpy.empty((rows, 3), dtype=numpy.float64)
        for i, f in enumerate(indices):
            values[:, i] = [_number(t, chosen, r, fields[f]) for r, t in enumerate(column(f))]
        data_vars[space] = (("patch", "component_" + space), values, {"fields": [fields[f] for f in indices]})
        if text:
            data_vars[space + "_text"] = (("patch", "component_" + space),
                                          numpy.array([[cells[r * width + f] for f in indices]
                                                       for r in range(rows)], dtype=str).reshape(rows, 3))
        used.update(indices)

    coords = {"wavelength": ("wavelength", numpy.array([w for w, _ in spectral], dtype=numpy.float64),
                             {"units": "nm"}),
              "line": ("patch", numpy.array(chosen["lines"], dtype=numpy.int64))}
    for space in _COMPONENTS:
        if space in data_vars:
            coords["component_" + space] = ("component_" + space, list(_COMPONENTS[space]))
    for f, field in enumerate(fields):
        if f in used:
            continue
        # A field named like one of the Dataset's own names keeps its text under another.
        key = field
        while key in coords or key in data_vars:
            key += " (field)"
        coords[key] = ("patch", numpy.array(column(f), dtype=object))
    return xarray.Dataset(data_vars, coords=coords, attrs=attrs)
