"""Translation of code texts (``_``) and reading of ``.po`` files.

``_`` looks at the calling frame only: the language comes from its local
``self.env.lang`` (or a local ``context``), the add-on from the frame's source
file, the text from that add-on's ``i18n/<lang>.po``. Code compiled from a
string has the file name "<string>" and gets the base add-on's texts only.
"""

import ast
import logging
import os
import re
import sys

_PO_CACHE = {}
_logger = logging.getLogger(__name__)
# Odoo's reader takes the add-on of an entry from its first "#." line
_MODULE_COMMENT = re.compile(r"(module[s]?): (\w+)")
_CODE_REF = re.compile(r"code:[\w/.]+")


def _unquote(text):
    return ast.literal_eval(text) if text.startswith('"') else text


def _read_entries(path):
    """Entries of a ``.po``/``.pot`` file: ``msgid``, ``msgstr``, ``comment``, ``refs``.

    ``comment`` holds the "#." lines, ``refs`` the references of the "#:" lines.

    The header (empty ``msgid``) and obsolete ("#~") entries are left out.
    """
    entries = []
    current = {"comment": [], "refs": [], "msgid": "", "msgstr": ""}
    key = None
    with open(path, encoding="utf-8") as handle:
        for raw in handle:
            line = raw.strip()
            if key == "msgstr" and (line.startswith("#") or line.startswith("msgid ")):
                entries.append(current)
                current = {"comment": [], "refs": [], "msgid": "", "msgstr": ""}
                key = None
            if line.startswith("#."):
                current["comment"].append(line[2:].strip())
            elif line.startswith("#:"):
                current["refs"].extend(line[2:].split())
            elif line.startswith("msgid "):
                key = "msgid"
                current["msgid"] = _unquote(line[6:])
            elif line.startswith("msgstr "):
                key = "msgstr"
                current["msgstr"] = _unquote(line[7:])
            elif line.startswith('"') and key:
                current[key] += _unquote(line)
    if key == "msgstr":
        entries.append(current)
    return [entry for entry in entries if entry["msgid"]]


def _template_path(path):
    """The add-on's ``i18n/<addon>.pot`` beside a ``.po`` file, if it exists."""
    addon = os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(path))))
    template = os.path.join(os.path.dirname(path), addon + ".pot")
    return template if path.endswith(".po") and os.path.isfile(template) else None


def _merge_template(entries, template):
    """As Odoo merges a catalogue with its template: the template's entries, comments and
    references, with the catalogue's translations; entries the template lacks are dropped."""
    translations = {entry["msgid"]: entry["msgstr"] for entry in entries}
    return [
        dict(entry, msgstr=translations.get(entry["msgid"], ""))
        for entry in _read_entries(template)
    ]


def parse_po(path):
    """Entries of a ``.po`` file merged with its add-on's template, as Odoo 17's reader sees them.

    Like that reader, a file with an entry whose comments do not start with its
    "#. module:" line is refused as a whole (``AttributeError``).
    """
    if path in _PO_CACHE:
        return _PO_CACHE[path]
    entries = _read_entries(path)
    template = _template_path(path)
    if template:
        entries = _merge_template(entries, template)
    for entry in entries:
        if not _MODULE_COMMENT.match("\n".join(entry["comment"])):
            raise AttributeError(
                "Malformed translation file %s: the entry %r has no '#. module:' line"
                % (path, entry["msgid"])
            )
    _PO_CACHE[path] = entries
    return entries


def po_path(addon_dir, lang):
    """The ``.po`` file of a language in an add-on: ``pt_BR.po``, else ``pt.po``."""
    for name in (lang, lang.split("_")[0]):
        path = os.path.join(addon_dir, "i18n", "%s.po" % name)
        if os.path.isfile(path):
            return path
    return None


def addon_code_translations(addon_dir, lang):
    path = po_path(addon_dir, lang) if addon_dir else None
    if not path:
        return {}
    cache_key = (path, "code")
    if cache_key not in _PO_CACHE:
        _PO_CACHE[cache_key] = {
            entry["msgid"]: entry["msgstr"] for entry in parse_po(path) if _is_python_text(entry)
        }
    return _PO_CACHE[cache_key]


def _is_python_text(entry):
    """A translated entry with a "code:" reference that is not marked for JavaScript only."""
    comments = "\n".join(line for line in entry["comment"] if not line.startswith("module:"))
    return bool(
        entry["msgstr"]
        and any(_CODE_REF.match(ref) for ref in entry["refs"])
        and ("odoo-python" in comments or "odoo-javascript" not in comments)
    )


class CodeTranslations:
    """Odoo 17's ``code_translations``: the code texts of an add-on, looked up by its name."""

    def get_python_translations(self, module, lang):
        from ..modules.module import get_module_path

        return addon_code_translations(get_module_path(module, display_warning=False), lang)


code_translations = CodeTranslations()


def addon_dir_of_file(filename):
    """The add-on directory holding a source file, or the base add-on for "<string>"."""
    if not filename or filename.startswith("<"):
        return os.path.join(os.path.dirname(os.path.dirname(__file__)), "addons", "base")
    directory = os.path.dirname(os.path.abspath(filename))
    while directory and directory != os.path.dirname(directory):
        if os.path.isfile(os.path.join(directory, "__manifest__.py")):
            return directory
        directory = os.path.dirname(directory)
    return None


def _frame_lang(frame):
    local = frame.f_locals
    env = getattr(local.get("self"), "env", None)
    lang = getattr(env, "lang", None)
    if lang:
        return lang
    context = local.get("context")
    if isinstance(context, dict) and context.get("lang"):
        return context["lang"]
    env = local.get("env")
    return getattr(env, "lang", None) or "en_US"


def _format(text, args, kwargs):
    if args and kwargs:
        raise TypeError("_() takes either positional or keyword arguments")
    if kwargs:
        return text % kwargs
    if args:
        return text % (args[0] if len(args) == 1 and isinstance(args[0], dict) else args)
    return text


def translate_from_frame(frame, source):
    lang = _frame_lang(frame)
    if lang == "en_US":
        return source
    addon_dir = addon_dir_of_file(frame.f_code.co_filename)
    return addon_code_translations(addon_dir, lang).get(source) or source


def _(source, *args, **kwargs):
    """Translate ``source`` for the caller, apply ``%`` arguments; a missing text is no error."""
    frame = sys._getframe(1)
    try:
        text = translate_from_frame(frame, source)
    except Exception:  # as in Odoo, an unreadable catalogue leaves the text untranslated
        _logger.debug("translation went wrong for %r, skipped", source)
        text = source
    finally:
        del frame
    try:
        return _format(text, args, kwargs)
    except (TypeError, ValueError, KeyError):
        if text == source:
            raise
        # a translation whose placeholders do not fit: the source text is formatted instead
        _logger.exception("Bad translation %r for string %r", text, source)
        return _format(source, args, kwargs)


def _lt(source, *args, **kwargs):
    """Texts defined at import time stay in the source language here."""
    return _format(source, args, kwargs)
