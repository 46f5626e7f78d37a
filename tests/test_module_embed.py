"""The build steps that turn the function table and the script files into the module's C++."""

import ast
import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
EMBED = ROOT / "cmake" / "embed_script.py"
TABLE = Path("module") / "functions.cmake"
MSVC_PIECE_LIMIT = 16 * 1024


def embed(tmp_path, data):
    script, header = tmp_path / "script.py", tmp_path / "script.h"
    script.write_bytes(data)
    result = subprocess.run(
        [sys.executable, EMBED, script, header, "sample_script"], capture_output=True, text=True
    )
    return result, script, header


def literal_pieces(header):
    """The string-literal pieces of the array, in order, as C source text."""
    body = header.read_text().split("sample_script[] =", 1)[1].rsplit(";", 1)[0]
    return re.findall(r'"((?:[^"\\]|\\.)*)"', body)


def array_text(header):
    # The generator writes only \\, \", \n and three-digit octal escapes, which mean the
    # same in Python and C literals.
    return "".join(ast.literal_eval(f'"{piece}"') for piece in literal_pieces(header))


SCRIPTS = {
    "plain": b"x = \"a\\\\b\"\n\nif x:\n    y = 'q'\n",
    "crlf": b"a = 1\r\n\r\nb = 2\r\n",
    "no-final-newline": b"a = 1\nb = 2",
    "blank-lines-of-blanks": b"def f():\n    return 1\n   \n\nz = f()\n",
}


@pytest.mark.parametrize("data", SCRIPTS.values(), ids=SCRIPTS.keys())
def test_array_is_newline_then_lines_indented_by_eight(tmp_path, data):
    result, _, header = embed(tmp_path, data)
    assert result.returncode == 0, result.stderr
    text = array_text(header)
    lines = data.decode().replace("\r\n", "\n").split("\n")
    if lines[-1] == "":
        lines.pop()
    expected = "\n" + "".join(f"        {line}\n" if line.strip() else "\n" for line in lines)
    assert text == expected


def test_long_script_is_split_into_pieces_under_the_msvc_limit(tmp_path):
    data = b"".join(b"value_%d = '%s'\n" % (n, b"x" * 300) for n in range(100))
    data += b"long = '" + b"y" * 20_000 + b"'\n"
    result, _, header = embed(tmp_path, data)
    assert result.returncode == 0, result.stderr
    assert all(len(piece) < MSVC_PIECE_LIMIT // 2 for piece in literal_pieces(header))
    assert textwrap.dedent(array_text(header)) == "\n" + data.decode()


@pytest.mark.parametrize(
    ("data", "line", "what"),
    [
        (b"a = 1\nif a:\n\tb = 2\n", 3, "tab"),
        (b"a = 1\nb = 2\nname = '\xc3\xa9'\n", 3, "non-ASCII"),
        (b"\xff\n", 1, "non-ASCII"),
    ],
)
def test_tab_or_non_ascii_fails_naming_file_and_line(tmp_path, data, line, what):
    result, script, header = embed(tmp_path, data)
    assert result.returncode != 0
    assert f"{script}:{line}:" in result.stderr
    assert what in result.stderr
    assert not header.exists()


def test_script_too_long_for_one_msvc_literal_fails(tmp_path):
    line = b"x = '" + b"z" * 990 + b"'\n"
    (tmp_path / "fits").mkdir()
    fits, _, _ = embed(tmp_path / "fits", line * 60)
    assert fits.returncode == 0, fits.stderr
    result, script, header = embed(tmp_path, line * 70)
    assert result.returncode != 0
    assert f"{script}: embedded text is" in result.stderr
    assert not header.exists()


def configure_with_table(tmp_path, old, new):
    """Configure a copy of the build whose function table has ``old`` replaced by ``new``."""
    source = tmp_path / "source"
    source.mkdir()
    for name in ("CMakeLists.txt", "pyproject.toml"):
        shutil.copy2(ROOT / name, source / name)
    for name in ("cmake", "module", "scripts"):
        shutil.copytree(ROOT / name, source / name)
    table = (source / TABLE).read_text()
    assert old in table
    (source / TABLE).write_text(table.replace(old, new, 1))
    cmake = shutil.which("cmake", path=Path(sys.executable).parent) or shutil.which("cmake")
    assert cmake, "cmake is needed to configure the build"
    return subprocess.run(
        [cmake, "-S", source, "-B", tmp_path / "build", f"-DPython_EXECUTABLE={sys.executable}"],
        capture_output=True,
        text=True,
    )


@pytest.mark.parametrize(
    ("old", "new", "message"),
    [
        pytest.param(
            'DOC "setup attachment"',
            'DOC "setup \\"attachment"',
            "the phrase of setup_attachment may hold",
            id="quote-in-phrase",
        ),
        pytest.param(
            'SHARED\n               DOC "setup sale order"',
            'DOC "setup sale order"',
            "setup_sale_order needs SHARED or FRESH",
            id="no-namespace",
        ),
        pytest.param(
            "setup_attachment scripts/",
            "setup_sale_order scripts/",
            "setup_sale_order is listed twice",
            id="name-twice",
        ),
        pytest.param(
            "scripts/connector/setup_stock_picking.py",
            "scripts/connector/setup_stock_pick.py",
            "scripts/connector/setup_stock_pick.py, does not exist",
            id="missing-script",
        ),
    ],
)
def test_bad_table_entry_fails_the_configure_naming_it(tmp_path, old, new, message):
    result = configure_with_table(tmp_path, old, new)
    assert result.returncode != 0
    assert message in " ".join(result.stderr.split())
