"""The compiled extension, when this copy of the package has one.

Without it (a source checkout, or a platform it was not built for) every
path still works through ctypes, one call per curve from Python.
"""

try:
    from . import _batch as batch
except ImportError:  # not built here, or its library is missing
    batch = None

__all__ = ["batch"]
