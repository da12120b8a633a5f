"""A minimal PEP 517 / PEP 660 build backend using only the standard library.

It packs `tarvik_standard/` into a wheel, together with a TarvikStandard
library file placed beside the package before the build, if there is one.
"""

import base64
import hashlib
import io
import os
import re
import sysconfig
import tarfile
import zipfile

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_PACKAGE = "tarvik_standard"
# Every platform's name, so a wheel can be built for another platform's library.
_LIBRARY_FILES = ("libTarvikStandard.so.1", "TarvikStandard.dll",
                  "libTarvikStandard.1.dylib", "libTarvikStandard.dylib")


def _project():
    with open(os.path.join(_ROOT, "pyproject.toml"), "rb") as file:
        text = file.read().decode("utf-8")
    try:
        import tomllib
    except ImportError:  # before Python 3.11: the plain strings this file uses
        table = re.search(r"^\[project\]\n(.*?)(?=^\[|\Z)", text, re.S | re.M).group(1)
        return dict(re.findall(r'^([\w-]+)\s*=\s*"([^"]*)"', table, re.M))
    return tomllib.loads(text)["project"]


def _names():
    project = _project()
    distribution = re.sub(r"[-_.]+", "_", project["name"]).lower()
    return project, distribution, project["version"]


def _metadata():
    project, _, version = _names()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
        "Provides-Extra: numpy",
        'Requires-Dist: numpy; extra == "numpy"',
    ]
    return "\n".join(lines) + "\n"


def _package_files():
    package_dir = os.path.join(_ROOT, _PACKAGE)
    sources = sorted(n for n in os.listdir(package_dir) if n.endswith(".py"))
    libraries = [n for n in _LIBRARY_FILES if os.path.isfile(os.path.join(package_dir, n))]
    return [(f"{_PACKAGE}/{n}", os.path.join(package_dir, n)) for n in sources + libraries], bool(
        libraries
    )


def _digest(data):
    hashed = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"sha256={hashed}"


def _write_wheel(wheel_directory, entries, pure):
    _, distribution, version = _names()
    tag = "py3-none-any" if pure else "py3-none-" + re.sub(r"[-.]", "_", sysconfig.get_platform())
    dist_info = f"{distribution}-{version}.dist-info"
    wheel_file = (
        "Wheel-Version: 1.0\nGenerator: tarvik_build\n"
        f"Root-Is-Purelib: {'true' if pure else 'false'}\nTag: {tag}\n"
    )
    entries = list(entries) + [
        (f"{dist_info}/METADATA", _metadata().encode()),
        (f"{dist_info}/WHEEL", wheel_file.encode()),
        (f"{dist_info}/top_level.txt", f"{_PACKAGE}\n".encode()),
    ]
    name = f"{distribution}-{version}-{tag}.whl"
    record = io.StringIO()
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for archive_name, data in entries:
            info = zipfile.ZipInfo(archive_name, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
            record.write(f"{archive_name},{_digest(data)},{len(data)}\n")
        record.write(f"{dist_info}/RECORD,,\n")
        wheel.writestr(f"{dist_info}/RECORD", record.getvalue())
    return name


def _read(path):
    with open(path, "rb") as file:
        return file.read()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    files, has_library = _package_files()
    return _write_wheel(
        wheel_directory, [(name, _read(path)) for name, path in files], pure=not has_library
    )


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The source tree goes on sys.path; a library beside the package is found there.
    _, distribution, _ = _names()
    return _write_wheel(wheel_directory, [(f"_{distribution}.pth", (_ROOT + "\n").encode())],
                        pure=True)


def build_sdist(sdist_directory, config_settings=None):
    _, distribution, version = _names()
    base = f"{distribution}-{version}"
    name = f"{base}.tar.gz"
    members = ["pyproject.toml", "build_backend/tarvik_build.py"]
    files, _ = _package_files()
    members += [n for n, _ in files if n.endswith(".py")]
    path = os.path.join(sdist_directory, name)
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for member in members:
            sdist.add(os.path.join(_ROOT, member), arcname=f"{base}/{member}", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        info.mode = 0o644
        sdist.addfile(info, io.BytesIO(data))
    return name
