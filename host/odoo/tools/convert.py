"""Loading of an add-on's data files: CSV rows and XML records, menus and function calls."""

import csv
import datetime
import logging
import os
import xml.etree.ElementTree as ET

from ..fields import Command
from .safe_eval import safe_eval

_logger = logging.getLogger(__name__)

TRUE_TEXTS = ("1", "true", "True", "yes")


class ParseError(Exception):
    """A data file could not be loaded; the message names the file and the element."""


def _xml_id(module, xml_id):
    return xml_id if "." in xml_id else "%s.%s" % (module, xml_id)


class DataLoader:
    """Loads the data files of one add-on into a registry as the superuser."""

    def __init__(self, env, module, noupdate=False):
        self.env = env
        self.module = module
        self.noupdate = noupdate

    # -- xml ids -------------------------------------------------------------------------

    def ref(self, xml_id):
        found = self.env.registry.xmlid_to_res(_xml_id(self.module, xml_id))
        if not found:
            raise ValueError(
                "External ID not found in the system: %s" % _xml_id(self.module, xml_id)
            )
        return found[1]

    def load_record(self, model_name, xml_id, values, noupdate=False):
        """Create or update the record of ``xml_id`` with ``values``; returns it."""
        model = self.env[model_name]
        if xml_id:
            full = _xml_id(self.module, xml_id)
            found = self.env.registry.xmlid_to_res(full)
            if found and model.browse(found[1]).exists():
                record = model.browse(found[1])
                record.write(values)
                return record
        record = model.create(values)
        if xml_id:
            module, name = _xml_id(self.module, xml_id).split(".", 1)
            self.env["ir.model.data"].create(
                {
                    "module": module,
                    "name": name,
                    "model": model_name,
                    "res_id": record.id,
                    "noupdate": noupdate,
                }
            )
        return record

    # -- csv -------------------------------------------------------------------------------

    def load_csv(self, path):
        model_name = os.path.splitext(os.path.basename(path))[0]
        model = self.env[model_name]
        with open(path, newline="", encoding="utf-8") as handle:
            reader = csv.reader(handle)
            header = next(reader)
            for line, row in enumerate(reader, start=2):
                if not any(cell.strip() for cell in row):
                    continue
                try:
                    self._load_csv_row(model, header, row)
                except Exception as error:
                    raise ParseError("%s:%s: %s" % (path, line, error)) from error

    def _load_csv_row(self, model, header, row):
        values = {}
        xml_id = None
        for column, cell in zip(header, row, strict=False):
            if column == "id":
                xml_id = cell
                continue
            name = column.replace("/id", ":id")
            if name.endswith(":id"):
                name = name[:-3]
                field = model._fields[name]
                ids = [self.ref(part.strip()) for part in cell.split(",") if part.strip()]
                values[name] = (
                    (ids[0] if ids else False) if field.type == "many2one" else [Command.set(ids)]
                )
            else:
                values[name] = self._from_text(model._fields[name], cell)
        self.load_record(model._name, xml_id, values)

    def _from_text(self, field, text):
        if field.type == "boolean":
            return text.strip() in TRUE_TEXTS
        if field.type == "integer":
            return int(text.strip() or 0)
        if field.type in ("float", "monetary"):
            return float(text.strip() or 0.0)
        if field.type == "many2one":
            return int(text) if text.strip().isdigit() else False
        return text

    # -- xml ---------------------------------------------------------------------------------

    def load_xml(self, path):
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError as error:
            raise ParseError("%s: %s" % (path, error)) from error
        self._walk(root, path, self.noupdate)

    def _walk(self, node, path, noupdate):
        for child in node:
            if not isinstance(child.tag, str):
                continue
            if child.tag in ("data", "odoo", "openerp"):
                self._walk(child, path, child.get("noupdate", "0") in TRUE_TEXTS or noupdate)
                continue
            handler = getattr(self, "_tag_%s" % child.tag, None)
            if handler is None:
                _logger.warning(
                    "%s: element <%s> is not supported and was skipped", path, child.tag
                )
                continue
            try:
                handler(child, noupdate)
            except ParseError:
                raise
            except Exception as error:
                text = ET.tostring(child, encoding="unicode").strip().splitlines()[0]
                raise ParseError("while parsing %s: %s\n%s" % (path, error, text)) from error

    def eval_context(self, model_name=None):
        return {
            "ref": self.ref,
            "obj": lambda xml_id: self.env.ref(_xml_id(self.module, xml_id)),
            "time": __import__("time"),
            "DateTime": datetime.datetime,
            "datetime": datetime,
            "timedelta": datetime.timedelta,
            "Command": Command,
            "version": "17.0",
            "model": self.env[model_name] if model_name else None,
            "env": self.env,
        }

    def _tag_record(self, node, noupdate):
        model_name = node.get("model")
        if model_name not in self.env.registry:
            raise ValueError("Invalid model name %r in record" % model_name)
        model = self.env[model_name]
        values = {}
        for field_node in node.findall("field"):
            name = field_node.get("name")
            if name not in model._fields:
                raise ValueError("Invalid field %r on model %r" % (name, model_name))
            values[name] = self._field_value(model._fields[name], field_node, model_name)
        context = (
            safe_eval(node.get("context"), self.eval_context(model_name))
            if node.get("context")
            else {}
        )
        env = self.env(context=dict(self.env.context, **context))
        record_noupdate = node.get("noupdate", "1" if noupdate else "0") in TRUE_TEXTS
        DataLoader(env, self.module).load_record(
            model_name, node.get("id"), values, record_noupdate
        )

    def _field_value(self, field, node, model_name):
        if node.get("ref"):
            target = self.ref(node.get("ref"))
            if field.type in ("many2many", "one2many"):
                return [Command.set([target])]
            if field.type == "reference":
                found = self.env.registry.xmlid_to_res(_xml_id(self.module, node.get("ref")))
                return "%s,%s" % found
            return target
        if node.get("search"):
            comodel = node.get("model") or field.comodel_name
            records = self.env[comodel].search(
                safe_eval(node.get("search"), self.eval_context(comodel))
            )
            return (
                [Command.set(records.ids)]
                if field.type in ("many2many", "one2many")
                else records[:1].id
            )
        if node.get("eval") is not None:
            value = safe_eval(node.get("eval"), self.eval_context(model_name))
            if field.type == "many2one" and hasattr(value, "_ids"):
                return value.id
            return value
        if node.get("type") == "xml" or field.name == "arch":
            arch = "".join(ET.tostring(child, encoding="unicode") for child in node).strip()
            # several root elements (one per locator) are kept together in a <data> element
            return "<data>%s</data>" % arch if len(node) > 1 else arch
        if node.get("file"):
            path = os.path.join(
                self.env.registry.addon_path(self.module), node.get("file").split("/", 1)[-1]
            )
            with open(path, "rb") as handle:
                return handle.read()
        text = node.text or ""
        if field.type in ("boolean", "integer", "float", "monetary"):
            return self._from_text(field, text)
        return text

    def _tag_menuitem(self, node, noupdate, parent_id=False):
        values = {}
        if node.get("name"):
            values["name"] = node.get("name")
        if node.get("sequence"):
            values["sequence"] = int(node.get("sequence"))
        parent = node.get("parent")
        if parent:
            values["parent_id"] = self.ref(parent)
        elif parent_id:
            values["parent_id"] = parent_id
        if node.get("action"):
            found = self.env.registry.xmlid_to_res(_xml_id(self.module, node.get("action")))
            if not found:
                raise ValueError("External ID not found in the system: %s" % node.get("action"))
            values["action"] = "%s,%s" % found
            if "name" not in values:
                values["name"] = self.env[found[0]].browse(found[1]).name
        if node.get("groups"):
            values["groups_id"] = self._groups_commands(node.get("groups"))
        if node.get("active"):
            values["active"] = node.get("active") in TRUE_TEXTS
        if "name" not in values:
            values["name"] = node.get("id")
        menu = self.load_record("ir.ui.menu", node.get("id"), values, noupdate)
        for child in node.findall("menuitem"):
            self._tag_menuitem(child, noupdate, menu.id)

    def _groups_commands(self, text):
        commands = []
        for name in text.split(","):
            name = name.strip()
            if name.startswith("-"):
                commands.append(Command.unlink(self.ref(name[1:])))
            else:
                commands.append(Command.link(self.ref(name)))
        return commands

    def _tag_function(self, node, noupdate):
        model_name = node.get("model")
        context = self.eval_context(model_name)
        args = []
        if node.get("eval"):
            args = safe_eval(node.get("eval"), context)
            args = list(args) if isinstance(args, (list, tuple)) else [args]
        for value in node.findall("value"):
            if value.get("eval"):
                args.append(safe_eval(value.get("eval"), context))
            elif value.get("search"):
                args.append(
                    self.env[value.get("model")].search(safe_eval(value.get("search"), context)).ids
                )
            else:
                args.append(value.text)
        getattr(self.env[model_name], node.get("name"))(*args)

    def _tag_delete(self, node, noupdate):
        model = self.env[node.get("model")]
        if node.get("id"):
            found = self.env.registry.xmlid_to_res(_xml_id(self.module, node.get("id")))
            if found:
                model.browse(found[1]).unlink()
        elif node.get("search"):
            model.search(safe_eval(node.get("search"), self.eval_context(model._name))).unlink()


def convert_file(
    env, module, filename, idref=None, mode="init", noupdate=False, kind="data", pathname=None
):
    """Load one data file (``.csv`` or ``.xml``) of ``module``."""
    loader = DataLoader(env, module, noupdate=noupdate)
    path = pathname or filename
    extension = os.path.splitext(path)[1].lower()
    if extension == ".csv":
        loader.load_csv(path)
    elif extension == ".xml":
        loader.load_xml(path)
    elif extension in (".sql", ".js"):
        _logger.warning("%s: %s files are not loaded by the in-memory registry", path, extension)
    else:
        raise ParseError("Can't load unknown file type %s" % path)
