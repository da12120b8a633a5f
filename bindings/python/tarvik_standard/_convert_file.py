"""convert_file(): measurement files converted by the converter's own core.

The compiled module _files runs what tarvik-convert runs, with the
interpreter's lock released; this module checks the arguments' types and
builds the result. The file options and their values come from the
converter's option table (_facts.FILE_OPTIONS, generated from it).
"""

import errno
import io
import os
import warnings
from dataclasses import dataclass
from typing import IO, Any, Optional, Tuple, Union

from . import _codes
from ._facts import FILE_OPTIONS

try:
    from . import _files as _core
except ImportError:  # not built for this interpreter
    _core = None

__all__ = ["ConvertedFile", "FileError", "PatchCurves", "convert_file"]

PathLike = Union[str, "os.PathLike[str]"]
Source = Union[PathLike, bytes, bytearray, memoryview, IO[bytes]]


class FileError(ValueError):
    """A file the converter refuses, in the words tarvik-convert prints, but
    for the options, named as convert_file takes them (``from_standard=``).

    ``line`` (from 1), ``patch`` (the patch's id as the file gives it) and
    ``field`` (the field's name) say where, when the converter knows; each is
    None otherwise.
    """

    def __init__(self, message: str, line: Optional[int] = None, patch: Optional[str] = None,
                 field: Optional[str] = None) -> None:
        super().__init__(message)
        self.line = line
        self.patch = patch
        self.field = field

    __module__ = "tarvik_standard"

    def __reduce__(self):
        # Raised in a dask worker, it must reach the client whole.
        return (FileError, (str(self), self.line, self.patch, self.field))


@dataclass(frozen=True)
class PatchCurves:
    """One patch before and after the conversion (``patch=`` chose it)."""

    id: str
    row: int
    line: int
    wavelengths: Tuple[float, ...]
    before: Tuple[float, ...]
    after: Tuple[float, ...]
    delta_e2000: Optional[float]


@dataclass(frozen=True)
class ConvertedFile:
    """What a conversion gave.

    ``data`` is the converted file's bytes (None when ``target`` took them);
    ``from_standard`` the standard it was converted from (the record's,
    when ``from_standard=None`` left it to the file);
    ``report`` the ``--report`` CSV text when ``report=True`` was asked for.
    ``warnings`` and ``summaries`` are what tarvik-convert prints on standard
    error for the file, without its ``tarvik-convert: [warning: ]`` prefix
    (the summaries of colour differences come with a report). ``rows`` counts
    the data rows, ``format`` names the format read (``"cgats"``, ``"csv"``,
    ... as ``format=`` takes them; ``cgats``, deprecated, is
    ``format == "cgats"``); ``patch`` holds the curves of the patch that
    ``patch=`` chose.
    """

    data: Optional[bytes]
    from_standard: int
    report: Optional[str]
    warnings: Tuple[str, ...]
    summaries: Tuple[str, ...]
    rows: int
    format: str
    patch: Optional[PatchCurves] = None

    @property
    def cgats(self) -> bool:
        """Deprecated: ``format == "cgats"``."""
        warnings.warn("ConvertedFile.cgats is deprecated: use format == 'cgats'", DeprecationWarning,
                      stacklevel=2)
        return self.format == "cgats"


def _core_module():
    if _core is None:
        raise ImportError("convert_file and read_measurements need the compiled module "
                          "tarvik_standard._files, which this copy of the package lacks")
    return _core


def _path(value) -> Optional[str]:
    if value is None:
        return None
    path = os.fspath(value)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    # The program reads "-" as standard input and writes it as standard output.
    return os.path.join(os.curdir, path) if path == "-" else path


def _is_path(value) -> bool:
    return isinstance(value, (str, os.PathLike))


# How _files takes a source: the bytes, a path, or a file object it reads as it goes.
_BYTES, _PATH, _STREAM = 0, 1, 2


def source_argument(source: Any, name: Optional[str]):
    """(what _files takes, its kind, the name for messages)."""
    if _is_path(source):
        return _path(source), _PATH, ""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return source, _BYTES, name or "input"
    read = getattr(source, "read", None)
    if read is None:
        raise TypeError("source must be a path, bytes or a binary file object, "
                        f"not {type(source).__name__}")
    if isinstance(source, io.TextIOBase):
        raise TypeError("source is a text file object: open it in binary mode ('rb')")
    shown = getattr(source, "name", None)
    shown = name or (shown if isinstance(shown, str) else "input")
    seekable = getattr(source, "seekable", None)
    if callable(seekable) and seekable():
        return source, _STREAM, shown  # read a block at a time, and again from its start
    data = read()  # a pipe or socket: once, whole
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("source is a text file object: open it in binary mode ('rb')")
    return data, _BYTES, shown


def report_path_argument(report: Any) -> Optional[str]:
    """A report's path, refused (ValueError) unless its name asks for one of
    the two reports the programs write, before anything is read or written:
    the rule is theirs (converter/report_names.h)."""
    if not _is_path(report):
        return None
    path = _path(report)
    # Named as the core's messages name options for Python: report="r.pdf".
    _core_module().report_kind(path, f'report="{os.fspath(report)}"')
    return path


def _option_text(option: str, kind: str, choices, value) -> str:
    if kind == "flag":
        if type(value) is not bool:
            raise TypeError(f"{option} must be True or False, not {type(value).__name__}")
        return "1" if value else "0"
    if kind == "number":
        if isinstance(value, bool) or value not in choices:
            listed = " or ".join(filter(None, (", ".join(map(str, choices[:-1])), str(choices[-1]))))
            raise ValueError(f"{option} takes {listed}, not {value!r}")
        return str(int(value))
    if kind in ("name", "text") and isinstance(value, int) and not isinstance(value, bool):
        return str(value)
    if not isinstance(value, str):
        raise TypeError(f"{option} must be a string, not {type(value).__name__}")
    if "\0" in value:
        raise ValueError(f"{option} must not hold a NUL character")
    return value


def _file_options(chosen):
    """The (name, core key, text) triples of the options given, as the core applies them."""
    triples = []
    for option, (key, kind, choices, _default) in FILE_OPTIONS.items():
        if kind == "code":
            continue
        value = chosen.get(option)
        if value is None or (kind == "flag" and value is False):
            continue
        triples.append((option, key, _option_text(option, kind, choices, value)))
    return triples


def same_path(a: str, b: str) -> bool:
    """Whether paths `a` and `b` are one name or name one file."""
    return a == b or _same_file(a, b)


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _writer(target):
    """A callable that gives `target` all of each block, as a buffered writer would.

    A write that takes part of a block is given the rest again; one that
    takes none (0), or a raw stream's None (a non-blocking stream that
    would block), raises OSError rather than spin or drop bytes. A write of
    another kind of object that returns no count (None) is taken to have
    written it all, as such objects mean.
    """
    raw = isinstance(target, io.RawIOBase)
    written = 0

    def write_all(block):
        nonlocal written
        while block:
            taken = target.write(block)
            if taken is None and raw:
                raise BlockingIOError(errno.EAGAIN, "the target's write() would block (a non-blocking "
                                      f"stream): {written} bytes of the output were written", written)
            if type(taken) is not int:
                taken = len(block)
            if taken <= 0:
                raise OSError(errno.EIO, f"the target's write() took no bytes: {written} bytes of the "
                              "output were written")
            if taken > len(block):
                raise ValueError("the target's write() took more bytes than it was given")
            written += taken
            block = block[taken:]

    return write_all


def _convert(source: Source, target: Union[PathLike, IO[bytes], None] = None, *,
             report: Union[bool, PathLike, None] = None,
             name: Optional[str] = None, threads: Optional[int] = 1, **options) -> ConvertedFile:
    """Converts a measurement file as ``tarvik-convert`` does, byte for byte.

    `source` is a path, the file's bytes, or a binary file object: read a
    block at a time from where it stands when it can seek, else whole.
    `target` is a path, written as the program writes it (a
    temporary file beside it, flushed to disk, then renamed: never half a
    file), a binary file object (given nothing until the whole conversion
    succeeded, then the output in blocks, short writes written again; a
    write that fails or takes nothing raises OSError), or None to get the
    bytes back in the result's ``data``. Ctrl-C stops the conversion between
    chunks of rows with KeyboardInterrupt, the target left as it was.

    The options are tarvik-convert's, by the names of its option table:

    {options}

    `report` is
    True for the ``--report`` CSV in the result's ``report``, or a path
    written as ``--report FILE`` writes it: ``FILE.csv`` the CSV,
    ``FILE.html`` the page, byte for byte the program's (its header names
    a source other than a path as standard input, unless `name` names it,
    and a target other than a path as standard output, with the SHA-256 of
    the bytes read and written); any other name raises ValueError before
    anything is read or written. `name` names a source given as
    bytes in messages (default ``input``; a file object's own ``name``).
    `threads` converts one file's rows on that many threads (None: as
    tarvik-convert picks); the output is the same whatever the number.

    Returns a ConvertedFile. Raises FileError (a ValueError) with the
    program's message, naming options as this function takes them
    (``grid=10`` where the program says ``--grid 10``), and ``.line``,
    ``.patch`` and ``.field``, for a file or conversion it refuses (a file
    that records no standard given no
    ``from_standard`` among them), in which case nothing is written; OSError
    (FileNotFoundError, PermissionError, with errno and filename) for a file
    that cannot be opened, read or created; ValueError or TypeError for an
    option that names nothing.
    """
    core = _core_module()
    from_standard, to_standard, condition = (options[k] for k in ("from_standard", "to_standard", "condition"))
    if from_standard is None:  # the file's record names it
        codes = (None,) + _codes.codes(0, to_standard, condition)[1:]
    else:
        codes = _codes.codes(from_standard, to_standard, condition)
    options = _file_options(options)
    if threads is not None and (type(threads) is not int or threads < 1):
        raise ValueError(f"threads must be a positive integer or None, not {threads!r}")
    report_path = report_path_argument(report)
    if report is not None and report_path is None and type(report) is not bool:
        raise TypeError(f"report must be True, False or a path, not {type(report).__name__}")
    given, kind, shown = source_argument(source, name)
    is_path = kind == _PATH
    target_path = _path(target) if _is_path(target) else None
    if target is not None and target_path is None and not callable(getattr(target, "write", None)):
        raise TypeError(f"target must be a path or a binary file object, not {type(target).__name__}")
    if is_path and target_path is not None and (given == target_path or _same_file(given, target_path)):
        raise ValueError(f"the target {target_path} is the source file: convert into another file")
    if report_path is not None and any(other is not None and (report_path == other or _same_file(report_path, other))
                                       for other in (given if is_path else None, target_path)):
        raise ValueError(f"the report {report_path} would overwrite the source or the target")

    write = _writer(target) if target is not None and target_path is None else None
    outcome = _run(core.convert_file, given, kind, shown, name is not None, target_path, report_path,
                   report is True, codes, options, threads or 0, write)
    data = outcome["data"]
    found = outcome["patch"]
    return ConvertedFile(
        data=data, from_standard=outcome["from"], report=outcome["report"], warnings=tuple(outcome["warnings"]),
        summaries=tuple(outcome["summaries"]), rows=outcome["rows"], format=outcome["format"],
        patch=PatchCurves(**found) if found is not None else None)


# convert_file: generated by tools/generate_facts.py from cli/option_table.toml and
# _convert's own keywords and docstring: change those and run it again.
def convert_file(source: Source, target: Union[PathLike, IO[bytes], None] = None, *,
                 from_standard: Optional[int] = None, to_standard: int, condition: int = 0,
                 range: Optional[str] = None, grid: Optional[int] = None,
                 format: Optional[str] = None, illuminant: Optional[str] = None,
                 observer: Union[str, int, None] = None, spectral_scale: Optional[int] = None,
                 keep_colorimetry: bool = False, decimals: Union[str, int] = 'own',
                 patch: Union[str, int, None] = None, report: Union[bool, PathLike, None] = None,
                 name: Optional[str] = None, threads: Optional[int] = 1) -> ConvertedFile:
    """Converts a measurement file as ``tarvik-convert`` does, byte for byte.

    `source` is a path, the file's bytes, or a binary file object: read a
    block at a time from where it stands when it can seek, else whole.
    `target` is a path, written as the program writes it (a
    temporary file beside it, flushed to disk, then renamed: never half a
    file), a binary file object (given nothing until the whole conversion
    succeeded, then the output in blocks, short writes written again; a
    write that fails or takes nothing raises OSError), or None to get the
    bytes back in the result's ``data``. Ctrl-C stops the conversion between
    chunks of rows with KeyboardInterrupt, the target left as it was.

    The options are tarvik-convert's, by the names of its option table:

    - ``from_standard`` (``--from``): the standard the file was measured
      under; left out, the standard its TARVIK_CONVERSION record says it was
      last converted to (a file converted before), and one other than that
      is refused, as converting again would convert its curves twice.
    - ``to_standard`` (``--to``): the standard to express it in.
    - ``condition`` (``--condition``): the measurement condition; 0 by
      default.
    - ``range`` (``--range``): convert only this supported range of a wider
      file, or the widest it holds.
    - ``grid`` (``--grid``): in a file on a finer grid (5, 2 or 1 nm),
      convert its 10 nm bands and drop the others.
    - ``format`` (``--format``): an input format; guessed from the content
      when left out.
    - ``illuminant`` (``--illuminant``): the illuminant of the file's
      colorimetry (one of the illuminants, in any case, or as "CIE D65" or
      "D6500"); what the file states, else D50, when left out.
    - ``observer`` (``--observer``): the standard observer in degrees; what
      the file states, else 2, when left out.
    - ``spectral_scale`` (``--spectral-scale``): the spectra are fractions
      (1) or percent (100), when the file does not say.
    - ``keep_colorimetry`` (``--keep-colorimetry``): carry colorimetric
      fields through unchanged instead of recomputing them.
    - ``decimals`` (``--decimals``): how converted values are written: "own"
      (the default) gives each row's spectra, and each of its colorimetric
      groups, the most decimals among their cells, an exponent cell its own
      form; "keep" gives each its input cell's number of decimals and form;
      "shortest" reads back as exactly the converted binary64; a number from
      0 to 17, that many decimals in fixed form. Correctly rounded.
    - ``patch`` (``--patch``): the patch whose curves the result holds: its
      SAMPLE_ID (or ID or name column), or a data row number; the first by
      default.

    `report` is
    True for the ``--report`` CSV in the result's ``report``, or a path
    written as ``--report FILE`` writes it: ``FILE.csv`` the CSV,
    ``FILE.html`` the page, byte for byte the program's (its header names
    a source other than a path as standard input, unless `name` names it,
    and a target other than a path as standard output, with the SHA-256 of
    the bytes read and written); any other name raises ValueError before
    anything is read or written. `name` names a source given as
    bytes in messages (default ``input``; a file object's own ``name``).
    `threads` converts one file's rows on that many threads (None: as
    tarvik-convert picks); the output is the same whatever the number.

    Returns a ConvertedFile. Raises FileError (a ValueError) with the
    program's message, naming options as this function takes them
    (``grid=10`` where the program says ``--grid 10``), and ``.line``,
    ``.patch`` and ``.field``, for a file or conversion it refuses (a file
    that records no standard given no
    ``from_standard`` among them), in which case nothing is written; OSError
    (FileNotFoundError, PermissionError, with errno and filename) for a file
    that cannot be opened, read or created; ValueError or TypeError for an
    option that names nothing.
    """
    return _convert(source, target, from_standard=from_standard, to_standard=to_standard,
                    condition=condition, range=range, grid=grid, format=format,
                    illuminant=illuminant, observer=observer, spectral_scale=spectral_scale,
                    keep_colorimetry=keep_colorimetry, decimals=decimals, patch=patch,
                    report=report, name=name, threads=threads)
# (the end of the generated convert_file)


def _run(call, *args):
    """Calls into _files, turning its refusals into FileError."""
    try:
        return call(*args)
    except _core.Refused as refused:
        raise FileError(*refused.args) from None
