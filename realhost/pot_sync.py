"""Compare or update the add-ons' translation templates with those Odoo exported.

Usage: pot_sync.py --check|--update EXPORTED_DIR ADDONS_DIR

EXPORTED_DIR holds ``<add-on>.pot`` as ``odoo-bin --i18n-export`` wrote it for each add-on.
--check fails when an add-on's ``i18n/<add-on>.pot`` differs from its export (the creation
dates aside) or when its ``i18n/fr.po`` leaves one of its texts untranslated. --update writes
each template that changed and merges ``fr.po`` with it, as gettext's msgmerge does: new texts
come in untranslated, texts the code no longer has go, translations kept; it lists what is left
to translate. An add-on whose export holds no text gets no catalogue. Runs with Odoo's Python,
whose polib Odoo itself writes its catalogues with.
"""

import argparse
import sys
from pathlib import Path

import polib

DATE_KEYS = ("POT-Creation-Date", "PO-Revision-Date")
FRENCH_HEADER = {"Language": "fr", "Plural-Forms": "nplurals=2; plural=(n > 1);"}


def without_dates(catalogue):
    """The catalogue's text with its creation and revision dates blanked."""
    copy = polib.pofile(str(catalogue))
    for key in DATE_KEYS:
        copy.metadata[key] = ""
    return str(copy)


def untranslated(po):
    return [entry.msgid for entry in po if not entry.msgstr and not entry.obsolete]


def merged_french(template, french_path):
    """fr.po merged with ``template``: its translations kept, its obsolete texts dropped."""
    if french_path.exists():
        french = polib.pofile(str(french_path))
    else:
        french = polib.pofile(str(template))
        for entry in french:
            entry.msgstr = ""
    french.merge(template)
    for entry in [entry for entry in french if entry.obsolete]:
        french.remove(entry)
    french.metadata.update(FRENCH_HEADER)
    return french


def sync_addon(addon, exported_path, addons_dir, update):
    """Check or update one add-on; returns the problems found."""
    exported = polib.pofile(str(exported_path))
    i18n = addons_dir / addon / "i18n"
    template_path, french_path = i18n / f"{addon}.pot", i18n / "fr.po"
    if not len(exported):
        return [f"{addon}: no translatable text"] if template_path.exists() else []
    problems = []
    current = polib.pofile(str(template_path)) if template_path.exists() else None
    if current is None or without_dates(current) != without_dates(exported):
        if not update:
            return [f"{addon}: i18n/{addon}.pot differs from what Odoo exports"]
        i18n.mkdir(exist_ok=True)
        exported.save(str(template_path))
        print(f"pot: {addon}: i18n/{addon}.pot written")
    if update:
        french = merged_french(exported, french_path)
        french.save(str(french_path))
    elif french_path.exists():
        french = polib.pofile(str(french_path))
        missing = {entry.msgid for entry in exported} - {entry.msgid for entry in french}
        problems += [f"{addon}: fr.po lacks {msgid!r}" for msgid in sorted(missing)]
    else:
        return [f"{addon}: no i18n/fr.po"]
    problems += [f"{addon}: fr.po leaves {msgid!r} untranslated" for msgid in untranslated(french)]
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--update", action="store_true")
    parser.add_argument("exported", type=Path)
    parser.add_argument("addons", type=Path)
    options = parser.parse_args(argv)
    problems = []
    for exported_path in sorted(options.exported.glob("*.pot")):
        problems += sync_addon(exported_path.stem, exported_path, options.addons, options.update)
    for problem in problems:
        print(f"pot: {problem}")
    if options.update:
        print(f"pot: templates up to date; {len(problems)} French texts left to translate")
        return 0
    print("pot: the catalogues match Odoo's export" if not problems else "pot: out of date")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
