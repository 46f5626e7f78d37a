"""The lint's XML check: a file that does not parse is named with the parser's reason."""

import subprocess
import sys
from pathlib import Path

import pytest

CHECK = Path(__file__).resolve().parents[1] / "lint" / "xml_wellformed.py"


@pytest.mark.parametrize(
    ("text", "complaint"),
    [
        ('<odoo><record id="a" model="m"/></odoo>', None),
        ("<odoo><record></odoo>", "mismatched tag: line 1, column 16"),
        ("<odoo>", "no element found: line 1, column 6"),
        ("<odoo/><odoo/>", "junk after document element: line 1, column 7"),
    ],
)
def test_malformed_views_are_named(tmp_path, text, complaint):
    (tmp_path / "views").mkdir()
    (tmp_path / "views" / "a_views.xml").write_text(text)
    (tmp_path / "views" / "fine.xml").write_text("<odoo/>")
    result = subprocess.run(
        [sys.executable, str(CHECK), str(tmp_path)], capture_output=True, text=True
    )
    if complaint is None:
        assert (result.returncode, result.stdout) == (0, "")
    else:
        assert result.returncode == 1
        assert result.stdout == (
            f"{tmp_path / 'views' / 'a_views.xml'}: not well-formed XML: {complaint}\n"
        )
