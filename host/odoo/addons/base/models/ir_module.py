import os

from odoo import api, fields, models
from odoo.tools.translate import parse_po, po_path


class IrModuleCategory(models.Model):
    _name = "ir.module.category"
    _description = "Application"
    _order = "name"

    name = fields.Char(string="Name", required=True, translate=True)
    parent_id = fields.Many2one("ir.module.category", string="Parent Application", index=True)
    child_ids = fields.One2many("ir.module.category", "parent_id", string="Child Applications")
    sequence = fields.Integer()
    description = fields.Text(translate=True)
    visible = fields.Boolean(default=True)


class IrModule(models.Model):
    _name = "ir.module.module"
    _description = "Module"
    _order = "name"

    name = fields.Char(string="Technical Name", required=True, index=True)
    shortdesc = fields.Char(string="Module Name")
    state = fields.Selection(
        [
            ("uninstallable", "Uninstallable"),
            ("uninstalled", "Not Installed"),
            ("installed", "Installed"),
            ("to upgrade", "To be upgraded"),
            ("to remove", "To be removed"),
            ("to install", "To be installed"),
        ],
        default="uninstalled",
    )

    @api.model
    def _load_module_terms(self, modules, langs, overwrite=False, imported_module=False):
        """Load translations of records' translatable fields from the add-ons' ``.po`` files."""
        for module in modules:
            addon_dir = self.env.registry.addon_paths.get(module)
            for lang in langs:
                path = po_path(addon_dir, lang) if addon_dir and os.path.isdir(addon_dir) else None
                if path:
                    self._load_po_terms(path, lang, overwrite)

    def _load_po_terms(self, path, lang, overwrite):
        registry = self.env.registry
        for entry in parse_po(path):
            if not entry["msgstr"]:
                continue
            for ref in entry["refs"]:
                if not ref.startswith("model:"):
                    continue
                model_field, _sep, xmlid = ref[len("model:") :].partition(":")
                model_name, _sep, fname = model_field.partition(",")
                found = registry.xmlid_to_res(xmlid)
                if not found or model_name not in registry:
                    continue
                self._set_term(registry, model_name, found[1], fname, lang, entry, overwrite)

    def _set_term(self, registry, model_name, res_id, fname, lang, entry, overwrite):
        field = registry[model_name]._fields.get(fname)
        row = registry.store[model_name].get(res_id)
        if not field or not field.translate or row is None:
            return
        current = row.get(fname)
        translations = (
            dict(current) if isinstance(current, dict) else {"en_US": current or entry["msgid"]}
        )
        if overwrite or lang not in translations or translations[lang] == translations.get("en_US"):
            translations[lang] = entry["msgstr"]
            registry.set_value(model_name, res_id, fname, translations)
