"""The build backend of the Python package (PEP 517): the project's CMake
builds the module and installs the package's component, and this file packs
what it installed into a wheel, with metadata from pyproject.toml.

It needs the standard library alone, so that pip, which installs a backend's
requirements from an index, has nothing to fetch. The build directory is
build/python-TAG under the source tree (kept, so that a second install
rebuilds nothing); config setting "build-dir" names another.
"""

from __future__ import annotations

import base64
import hashlib
import io
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import tomllib
import zipfile
from pathlib import Path

_ROOT = Path.cwd()  # PEP 517: hooks run in the source tree's root


def _version() -> str:
    """The project's version: the one of project() in CMakeLists.txt."""
    text = (_ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(pagefilter VERSION ([0-9.]+)", text, re.MULTILINE)
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(pagefilter VERSION ...)")
    return found.group(1)


def _metadata() -> str:
    """METADATA (core metadata 2.1) from the [project] table of pyproject.toml."""
    project = tomllib.loads((_ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {_version()}",
        f"Summary: {project['description']}",
        f"License: {project['license']['text']}",
        f"Requires-Python: {project['requires-python']}",
        f"Keywords: {','.join(project.get('keywords', []))}",
    ]
    for author in project.get("authors", []):
        lines.append(f"Author-email: {author['name']} <{author['email']}>")
    lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {requirement}; extra == "{extra}"' for requirement in requirements]
    lines.append("License-File: LICENSE")
    lines.append("Description-Content-Type: text/markdown")
    readme = (_ROOT / project["readme"]).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + readme


def _tag() -> str:
    """The wheel's tag for this interpreter: cp311-cp311-linux_x86_64."""
    if sys.implementation.name != "cpython":
        raise RuntimeError(f"the module is built for CPython, not {sys.implementation.name}")
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = "cp" + sysconfig.get_config_var("SOABI").split("-")[1]  # cpython-311-x86_64-linux-gnu: cp311
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{abi}-{platform}"


def _run(command: list[str], log: Path) -> None:
    """Runs a CMake step, its output into the log, which is shown when it fails."""
    with log.open("a", encoding="utf-8") as out:
        out.write("$ " + " ".join(command) + "\n")
        out.flush()
        done = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, check=False)
    if done.returncode != 0:
        lines = log.read_text(encoding="utf-8", errors="replace").splitlines()
        sys.stderr.write("\n".join(lines[-40:]) + "\n")
        raise RuntimeError(f"{command[0]} {command[1]} failed (status {done.returncode}); the whole log: {log}")


def _build_module(build: Path, staging: Path) -> Path:
    """Configures and builds the module, installs its component into staging; returns the package's folder."""
    build.mkdir(parents=True, exist_ok=True)
    log = build / "pagefilter-backend.log"
    log.write_text("", encoding="utf-8")
    generator = ["-G", "Ninja"] if shutil.which("ninja") and not (build / "CMakeCache.txt").exists() else []
    _run(["cmake", "-S", str(_ROOT), "-B", str(build), *generator, "-DCMAKE_BUILD_TYPE=Release",
          f"-DPython3_EXECUTABLE={sys.executable}", "-DPAGEFILTER_PYTHON_INSTALL_DIR=.",
          "-DPAGEFILTER_PYTHON=ON", "-DPAGEFILTER_PROGRAMS=OFF", "-DPAGEFILTER_TESTS=OFF",
          "-DPAGEFILTER_MAN=OFF"], log)
    if "Python module: for " not in log.read_text(encoding="utf-8", errors="replace"):
        reasons = [line for line in log.read_text(encoding="utf-8").splitlines() if "not built" in line]
        raise RuntimeError("the Python module cannot be built here: " + ("; ".join(reasons) or f"see {log}"))
    _run(["cmake", "--build", str(build), "--target", "pagefilter_python"], log)
    _run(["cmake", "--install", str(build), "--strip", "--component", "python3-pagefilter", "--prefix", str(staging)], log)
    return staging / "pagefilter"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    """PEP 517: builds the wheel into wheel_directory and returns its file name."""
    settings = config_settings or {}
    tag = _tag()
    build = Path(settings.get("build-dir") or _ROOT / "build" / f"python-{tag}").resolve()
    name = f"pagefilter-{_version()}"
    wheel = Path(wheel_directory) / f"{name}-{tag}.whl"
    with tempfile.TemporaryDirectory(prefix="pagefilter-wheel-") as staging:
        package = _build_module(build, Path(staging))
        files = {f"pagefilter/{path.relative_to(package).as_posix()}": path.read_bytes()
                 for path in sorted(package.rglob("*")) if path.is_file()}
    if not any(re.fullmatch(r"pagefilter/_pagefilter\..*\.so", path) for path in files):
        raise RuntimeError(f"the build installed no compiled module: {sorted(files)}")
    info = f"{name}.dist-info"
    files[f"{info}/METADATA"] = _metadata().encode()
    files[f"{info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: pagefilter_backend\n"
                              f"Root-Is-Purelib: false\nTag: {tag}\n").encode()
    files[f"{info}/LICENSE"] = (_ROOT / "LICENSE").read_bytes()
    record = [_record_line(path, data) for path, data in files.items()] + [f"{info}/RECORD,,"]
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    with zipfile.ZipFile(wheel, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for path, data in files.items():
            entry = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    return wheel.name


def _source_files() -> list[str]:
    """The files of the source: those git tracks, or without git (an unpacked
    sdist, a copy) every file but what builds and installs leave at the top:
    build/, dist/, a virtual environment, PKG-INFO (made anew)."""
    if (_ROOT / ".git").exists():
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=_ROOT, capture_output=True, check=True)
        return [path for path in listed.stdout.decode().split("\0") if path and (_ROOT / path).is_file()]
    left_out = {"build", "dist", "PKG-INFO"} | {path.name for path in _ROOT.iterdir()
                                                if (path / "pyvenv.cfg").is_file()}
    return [path.relative_to(_ROOT).as_posix() for path in sorted(_ROOT.rglob("*"))
            if path.is_file() and path.relative_to(_ROOT).parts[0] not in left_out]


def build_sdist(sdist_directory, config_settings=None):
    """PEP 517: the source's files (see _source_files) and PKG-INFO."""
    name = f"pagefilter-{_version()}"
    paths = _source_files()
    sdist = Path(sdist_directory) / f"{name}.tar.gz"
    with tarfile.open(sdist, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for path in paths:
            archive.add(_ROOT / path, arcname=f"{name}/{path}", recursive=False)
        info = tarfile.TarInfo(f"{name}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        info.mode = 0o644
        archive.addfile(info, io.BytesIO(data))
    return sdist.name
