"""Every text the channel scripts translate is in the add-on's template and French catalogue."""

import ast
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
I18N = ROOT / "addons" / "velkora_connector" / "i18n"


def translated_texts():
    texts = set()
    for script in sorted((ROOT / "scripts" / "channel").glob("*.py")):
        for node in ast.walk(ast.parse(script.read_text())):
            if isinstance(node, ast.Call) and getattr(node.func, "id", None) == "_":
                texts.add(ast.literal_eval(node.args[0]))
    return texts


def catalogue(path):
    """msgid -> msgstr of a .po or .pot file; a long text continues on the lines below."""
    entries, current, field = {}, {}, None
    for line in path.read_text().splitlines() + [""]:
        if line.startswith(("msgid ", "msgstr ")):
            field, _, text = line.partition(" ")
            current[field] = ast.literal_eval(text)
        elif line.startswith('"') and field:
            current[field] += ast.literal_eval(line)
        elif not line.strip():
            if "msgid" in current:
                entries[current["msgid"]] = current.get("msgstr", "")
            current, field = {}, None
    return entries


def test_scripts_translate_texts():
    assert len(translated_texts()) >= 15


@pytest.mark.parametrize("name", ["velkora_connector.pot", "fr.po"])
def test_catalogue_holds_every_translated_text(name):
    entries = catalogue(I18N / name)
    missing = sorted(translated_texts() - set(entries))
    assert not missing, "%s lacks %s" % (name, missing)
    if name.endswith(".po"):
        untranslated = sorted(text for text in translated_texts() if not entries[text])
        assert not untranslated, "%s leaves %s untranslated" % (name, untranslated)
