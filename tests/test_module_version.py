"""The interpreter-version check at import, seen from a child interpreter.

The version string cannot be changed from inside a running interpreter, so the child gets a
preloaded library whose Py_GetVersion takes the place of the interpreter's own for the module.
"""

import importlib.metadata
import os
import shutil
import subprocess
import sys

import pytest

SHIM = r"""
#include <stdlib.h>
const char *Py_GetVersion(void) { return getenv("TARVO_TEST_PY_VERSION"); }
"""

MISMATCH = (
    "Python version mismatch: module was compiled for Python 3.11, "
    "but the interpreter version is incompatible: {}."
)

pytestmark = pytest.mark.skipif(sys.platform != "linux", reason="interposes with LD_PRELOAD")


@pytest.fixture(scope="module")
def shim(tmp_path_factory):
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    assert compiler, "a C compiler is needed to build the version shim"
    folder = tmp_path_factory.mktemp("version_shim")
    source, library = folder / "shim.c", folder / "libshim.so"
    source.write_text(SHIM)
    subprocess.run([compiler, "-shared", "-fPIC", "-o", library, source], check=True)
    return library


def import_in_child(shim, version):
    env = dict(os.environ, LD_PRELOAD=str(shim), TARVO_TEST_PY_VERSION=version)
    code = (
        "import sys\n"
        "try:\n"
        "    import tarvo_base\n"
        "except ImportError as error:\n"
        "    print('ImportError', error, sep='\\n')\n"
        "else:\n"
        "    print('loaded', tarvo_base.__version__, sep='\\n')\n"
    )
    result = subprocess.run(
        [sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True
    )
    return result.stdout.rstrip("\n").split("\n", 1)


def test_matching_version_loads(shim):
    installed = importlib.metadata.version("tarvo_base")
    assert import_in_child(shim, "3.11.4 (main, Jun  6 2023) [GCC]") == ["loaded", installed]


@pytest.mark.parametrize(
    "version",
    ["3.12.0 (main, Oct  2 2023) [GCC]", "3.10.13 (main, Aug 24 2023) [GCC]", "3.110 (future)"],
)
def test_other_versions_are_refused(shim, version):
    assert import_in_child(shim, version) == ["ImportError", MISMATCH.format(version)]
