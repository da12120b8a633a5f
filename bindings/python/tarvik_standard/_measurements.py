"""read_measurements(): a measurement file as an xarray.Dataset.

The tables come from the converter's own readers (tarvik_standard._files,
cli/read_tables.h): the same tokenizing, record splitting, format detection,
spectral field names and colorimetric field names as tarvik-convert. Here
they are only laid out as arrays.
"""

from typing import Any, Optional

from . import _convert_file
from ._convert_file import Source

__all__ = ["read_measurements"]

# The components of each colour space, in their order along ``component``.
_COMPONENTS = {"XYZ": ("X", "Y", "Z"), "xyY": ("x", "y", "Y"), "Lab": ("L", "a", "b"),
               "LCh": ("L", "C", "h")}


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
      ``line``, the line each row starts on, and ``row``, its data row
      (from 1, as messages count them).

    ``patch`` is indexed by the file's patch identifiers (the field the
    converter names patches by: SAMPLE_ID, an id column, a wavelength-row
    file's header) when every row has one and no two are alike, so that
    ``ds.sel(patch="A1")`` and ``to_dataframe()`` use them; otherwise it
    has no index (positions 0 to N-1) and ``row`` tells the rows apart.

    Keywords become attributes (a repeated keyword a list of its values, in
    order; the counts NUMBER_OF_FIELDS and NUMBER_OF_SETS are checked, and
    the arrays' shape states them), an earlier conversion's record
    ``TARVIK_CONVERSION``, and ``format`` ("CGATS" or "CSV"). Numbers are read from the file's decimal text to the
    nearest float64 by the converter's own rules; with ``text=True`` the text itself comes too, as
    ``spectra_text`` and ``<space>_text`` string variables.
    ``Dataset.to_dataframe()`` gives the pandas table.

    Raises FileError for what the converter cannot read (with the line), or
    for a spectral or colorimetric value it refuses (no number, nan, inf,
    beyond binary64's range), in its words, with the line, patch and field;
    IndexError for a table the file does not have.
    """
    import numpy
    import xarray

    core = _convert_file._core_module()
    given, kind, shown = _convert_file.source_argument(source, name)
    if format is not None and not isinstance(format, str):
        raise TypeError(f"format must be a string, not {type(format).__name__}")
    if type(table) is not int:
        raise TypeError(f"table must be an integer, not {type(table).__name__}")
    # The values come read, by the converter's rules, into buffers these
    # arrays take as they are: the file's text is never held whole.
    read = _convert_file._run(core.read_tables, given, kind, shown, format or "", table, bool(text))
    count = read["tables"]
    if not 0 <= table < count:
        raise IndexError(f"table {table} is not there: the file holds {count} "
                         f"table{'s' if count != 1 else ''}")
    fields, rows = read["fields"], read["rows"]

    def numbers(buffer, width):
        return numpy.frombuffer(buffer, dtype=numpy.float64).reshape(rows, width)

    def texts(laid_out, width):
        buffer, length = laid_out
        return numpy.frombuffer(buffer, dtype=numpy.dtype(("U", length))).reshape(rows, width)

    attrs = {}
    for keyword, value in read["keywords"]:
        attrs.setdefault(keyword, []).append(value)
    attrs = {k: _attribute(v) for k, v in attrs.items()}
    if read["recorded"] is not None:
        attrs["TARVIK_CONVERSION"] = read["recorded"]
    attrs["format"] = "CGATS" if read["cgats"] else "CSV"

    spectral = read["spectral"]
    spectra_attrs = {"fields": [fields[f] for f in spectral]}
    scale = attrs.get("SPECTRAL_NORM")
    if isinstance(scale, str):
        spectra_attrs["spectral_scale"] = scale
    data_vars = {"spectra": (("patch", "wavelength"), numbers(read["spectra"], len(spectral)), spectra_attrs)}
    if text:
        data_vars["spectra_text"] = (("patch", "wavelength"), texts(read["spectra_text"], len(spectral)))
    for space, indices, values, laid_out in read["groups"]:
        data_vars[space] = (("patch", "component_" + space), numbers(values, 3),
                            {"fields": [fields[f] for f in indices]})
        if text:
            data_vars[space + "_text"] = (("patch", "component_" + space), texts(laid_out, 3))

    coords = {"wavelength": ("wavelength", numpy.array(read["wavelengths"], dtype=numpy.float64),
                             {"units": "nm"}),
              "line": ("patch", numpy.frombuffer(read["lines"], dtype=numpy.int64)),
              "row": ("patch", numpy.arange(1, rows + 1, dtype=numpy.int64))}
    # Patches are indexed by the file's identifiers when they tell every row
    # apart; else by position, the row coordinate saying which is which.
    ids = next((column for f, column in read["others"] if f == read["id_field"]), None)
    if ids is not None and all(ids) and len(set(ids)) == len(ids):
        values = numpy.empty(rows, dtype=object)
        values[:] = ids
        coords["patch"] = ("patch", values)
    for space in _COMPONENTS:
        if space in data_vars:
            coords["component_" + space] = ("component_" + space, list(_COMPONENTS[space]))
    for f, column in read["others"]:
        # A field named like one of the Dataset's own names keeps its text under another.
        key = fields[f]
        if key == "patch" and f == read["id_field"] and "patch" in coords:
            continue  # a wavelength-row file's header: the index already
        while key in coords or key in data_vars or key == "patch":
            key += " (field)"
        values = numpy.empty(rows, dtype=object)
        values[:] = column
        coords[key] = ("patch", values)
    return xarray.Dataset(data_vars, coords=coords, attrs=attrs)
