"""Each add-on's translation template holds every translatable text of its code, in French too.

The templates are exported by Odoo itself (``realhost/lane pot``); this test reads the code as
Odoo's exporter and loader would find its texts: the ``_``/``_lt`` calls of its Python files,
the labels, help texts and selection labels of its fields (those of the scripts that define its
models included), the translatable attributes of its views and the names of its menus.
"""

import ast
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
ADDONS = ROOT / "addons"
# the script folders whose fields and texts belong to each add-on's models
SCRIPT_DIRS = {
    "velkora_connector": ["connector", "product", "channel"],
    "tarvo_sample": ["sample"],
}
VIEW_ATTRIBUTES = ("string", "help", "placeholder", "confirm", "sum", "avg", "title", "alt")
FIELD_TEXT_KEYWORDS = ("string", "help")
# positional arguments before a relational field's label: comodel, inverse or table and columns
RELATIONAL_LEADING = {"Many2one": 1, "One2many": 2, "Many2many": 4}


def addon_names():
    return sorted(path.parent.name for path in ADDONS.glob("*/__manifest__.py"))


def read_catalogue(path):
    """msgid -> msgstr of a .po or .pot file, continuation lines joined."""
    entries, current, field = {}, {}, None
    for line in path.read_text(encoding="utf-8").splitlines() + [""]:
        if line.startswith(("msgid ", "msgstr ", "msgctxt ")):
            field, _, text = line.partition(" ")
            current[field] = ast.literal_eval(text)
        elif line.startswith('"') and field:
            current[field] += ast.literal_eval(line)
        elif not line.strip():
            if current.get("msgid"):
                entries[current["msgid"]] = current.get("msgstr", "")
            current, field = {}, None
    return entries


def python_files(addon):
    yield from (ADDONS / addon).rglob("*.py")
    for folder in SCRIPT_DIRS.get(addon, ()):
        yield from (ROOT / "scripts" / folder).glob("*.py")


def literal(node):
    return node.value if isinstance(node, ast.Constant) and isinstance(node.value, str) else None


def called_name(node):
    return getattr(node.func, "id", None) or getattr(node.func, "attr", None)


def code_texts(tree):
    """The texts given to ``_`` and ``_lt``."""
    for node in ast.walk(tree):
        if isinstance(node, ast.Call) and called_name(node) in ("_", "_lt") and node.args:
            text = literal(node.args[0])
            if text:
                yield text


def field_texts(tree):
    """Labels, help texts and selection labels of the fields defined with ``fields.<Type>``."""
    for node in ast.walk(tree):
        if not (
            isinstance(node, ast.Call)
            and isinstance(node.func, ast.Attribute)
            and getattr(node.func.value, "id", None) == "fields"
        ):
            continue
        keywords = {keyword.arg: keyword.value for keyword in node.keywords}
        for name in FIELD_TEXT_KEYWORDS:
            if literal(keywords.get(name)):
                yield literal(keywords[name])
        positional = node.args[RELATIONAL_LEADING.get(node.func.attr, 0) :]
        if node.func.attr == "Selection":
            selection = keywords.get("selection", node.args[0] if node.args else None)
            if isinstance(selection, ast.List):
                yield from (
                    literal(pair.elts[1]) for pair in selection.elts if literal(pair.elts[1])
                )
            positional = node.args[1:]
        if positional and literal(positional[0]):
            yield literal(positional[0])


def view_texts(addon):
    """Translatable attributes of the views' architectures, and the menus' names."""
    for path in sorted((ADDONS / addon).glob("*/*.xml")):
        root = ElementTree.parse(path).getroot()
        for menu in root.iter("menuitem"):
            if menu.get("name"):
                yield menu.get("name")
        for arch in root.iter("field"):
            if arch.get("name") != "arch":
                continue
            for element in arch.iter():
                yield from (element.get(name) for name in VIEW_ATTRIBUTES if element.get(name))


def translatable_texts(addon, include_fields=True):
    texts = set(view_texts(addon))
    for path in python_files(addon):
        if "tests" in path.relative_to(ROOT).parts:
            continue
        tree = ast.parse(path.read_text(encoding="utf-8"))
        texts.update(code_texts(tree))
        if include_fields:
            texts.update(field_texts(tree))
    return texts


@pytest.fixture(scope="module", params=addon_names())
def addon(request):
    return request.param


def test_each_addon_ships_a_template_and_french(addon):
    if not translatable_texts(addon):
        pytest.skip(f"{addon} has no user-facing text")
    for name in (f"{addon}.pot", "fr.po"):
        assert (ADDONS / addon / "i18n" / name).is_file(), f"{addon} ships no i18n/{name}"


def test_template_holds_every_translatable_text(addon):
    texts = translatable_texts(addon)
    if not texts:
        pytest.skip(f"{addon} has no user-facing text")
    template = read_catalogue(ADDONS / addon / "i18n" / f"{addon}.pot")
    missing = sorted(texts - set(template))
    assert not missing, f"i18n/{addon}.pot lacks {missing}; run realhost/lane pot"


def test_french_translates_every_text_of_the_template(addon):
    template_path = ADDONS / addon / "i18n" / f"{addon}.pot"
    if not template_path.exists():
        pytest.skip(f"{addon} has no template")
    french = read_catalogue(ADDONS / addon / "i18n" / "fr.po")
    template = read_catalogue(template_path)
    assert sorted(set(template) - set(french)) == []
    assert sorted(msgid for msgid in template if not french[msgid]) == []


def test_the_script_texts_index_names_exactly_the_scripts_texts():
    """Odoo's exporter cannot read the compiled scripts: the add-on names their texts."""
    scripts = set()
    for path in (ROOT / "scripts" / "channel").glob("*.py"):
        scripts.update(code_texts(ast.parse(path.read_text(encoding="utf-8"))))
    index = ast.parse((ADDONS / "velkora_connector" / "script_texts.py").read_text())
    assert set(code_texts(index)) == scripts


@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ('_("Plain")', {"Plain"}),
        ('_lt("Lazy %s", x)', {"Lazy %s"}),
        ('self.env._("Env")', {"Env"}),
        ('fields.Char("Label", help="Help")', {"Label", "Help"}),
        ('fields.Many2one("res.partner", "Partner")', {"Partner"}),
        ('fields.Many2one("res.partner", string="Partner")', {"Partner"}),
        ('fields.One2many("sale.order", "partner_id", "Orders")', {"Orders"}),
        ('fields.Selection([("a", "A"), ("b", "B")], "Kind")', {"A", "B", "Kind"}),
        ('fields.Selection(selection=[("a", "A")], string="Kind")', {"A", "Kind"}),
        ("_(text)", set()),
    ],
)
def test_texts_are_read_as_the_exporter_finds_them(source, expected):
    tree = ast.parse(source)
    assert set(code_texts(tree)) | set(field_texts(tree)) == expected


def test_catalogue_reader_joins_continued_lines(tmp_path):
    path = tmp_path / "fr.po"
    path.write_text(
        'msgid ""\nmsgstr ""\n"Language: fr\\n"\n\n'
        '#. module: m\nmsgid ""\n"A long "\n"text"\nmsgstr "Un long "\n"texte"\n\n'
        'msgid "Empty"\nmsgstr ""\n'
    )
    assert read_catalogue(path) == {"A long text": "Un long texte", "Empty": ""}
