"""Views: parsed at load, combined with their inheriting views, and checked against the model."""

import copy
import xml.etree.ElementTree as ET

from odoo import api, fields, models
from odoo.exceptions import ValidationError

VIEW_TYPES = [
    ("tree", "Tree"),
    ("form", "Form"),
    ("graph", "Graph"),
    ("pivot", "Pivot"),
    ("calendar", "Calendar"),
    ("gantt", "Gantt"),
    ("kanban", "Kanban"),
    ("search", "Search"),
    ("qweb", "QWeb"),
    ("activity", "Activity"),
]
RELATIONAL_TYPES = ("many2one", "one2many", "many2many")


def _locator_text(locator):
    return ET.tostring(locator, encoding="unicode").split(">")[0] + ">"


def _find(wrapper, locator):
    if locator.tag == "xpath":
        expr = locator.get("expr", "")
        path = "." + expr if expr.startswith("/") else "./" + expr
        try:
            return wrapper.find(path)
        except SyntaxError as error:
            raise ValidationError("Invalid xpath %r: %s" % (expr, error)) from None
    attributes = {
        key: value for key, value in locator.attrib.items() if key not in ("position", "version")
    }
    for node in wrapper.iter(locator.tag):
        if all(node.get(key) == value for key, value in attributes.items()):
            return node
    return None


def _parent_map(wrapper):
    return {child: parent for parent in wrapper.iter() for child in parent}


def _insert(parent, index, nodes):
    for offset, node in enumerate(nodes):
        parent.insert(index + offset, node)


def _apply_locator(wrapper, locator):
    if locator.tag == "data":
        for child in locator:
            _apply_locator(wrapper, child)
        return
    node = _find(wrapper, locator)
    if node is None or node is wrapper:
        raise ValidationError(
            "Element '%s' cannot be located in parent view" % _locator_text(locator)
        )
    position = locator.get("position", "inside")
    children = [copy.deepcopy(child) for child in locator]
    parents = _parent_map(wrapper)
    if position == "inside":
        node.extend(children)
    elif position in ("after", "before", "replace"):
        parent = parents[node]
        index = list(parent).index(node)
        _insert(parent, index + 1 if position == "after" else index, children)
        if position == "replace":
            parent.remove(node)
    elif position == "attributes":
        for attribute in locator.findall("attribute"):
            _set_attribute(node, attribute)
    else:
        raise ValidationError("Invalid position attribute: '%s'" % position)


def _set_attribute(node, attribute):
    name = attribute.get("name")
    if attribute.get("add") or attribute.get("remove"):
        separator = attribute.get("separator", ",")
        values = [
            value.strip() for value in (node.get(name) or "").split(separator) if value.strip()
        ]
        values += [
            value.strip()
            for value in (attribute.get("add") or "").split(separator)
            if value.strip()
        ]
        removed = {value.strip() for value in (attribute.get("remove") or "").split(separator)}
        node.set(name, separator.join(value for value in values if value not in removed))
    elif attribute.text:
        node.set(name, attribute.text)
    elif name in node.attrib:
        del node.attrib[name]


class View(models.Model):
    _name = "ir.ui.view"
    _description = "View"
    _order = "priority,name,id"

    name = fields.Char(string="View Name", required=True)
    model = fields.Char(index=True)
    key = fields.Char()
    priority = fields.Integer(string="Sequence", default=16, required=True)
    type = fields.Selection(VIEW_TYPES, string="View Type")
    arch = fields.Text(string="View Architecture")
    arch_db = fields.Text(related="arch", readonly=False)
    inherit_id = fields.Many2one(
        "ir.ui.view", string="Inherited View", ondelete="restrict", index=True
    )
    inherit_children_ids = fields.One2many(
        "ir.ui.view", "inherit_id", string="Views which inherit from this one"
    )
    mode = fields.Selection(
        [("primary", "Base view"), ("extension", "Extension View")], string="View inheritance mode"
    )
    active = fields.Boolean(default=True)
    groups_id = fields.Many2many(
        "res.groups", "ir_ui_view_group_rel", "view_id", "group_id", string="Groups"
    )

    @api.model_create_multi
    def create(self, vals_list):
        for vals in vals_list:
            if not vals.get("mode"):
                vals["mode"] = "extension" if vals.get("inherit_id") else "primary"
            if vals.get("inherit_id") and not vals.get("model"):
                vals["model"] = self.browse(vals["inherit_id"]).model
            if not vals.get("type") and vals.get("arch") and not vals.get("inherit_id"):
                vals["type"] = ET.fromstring(vals["arch"]).tag.replace("list", "tree")
            elif not vals.get("type") and vals.get("inherit_id"):
                vals["type"] = self.browse(vals["inherit_id"]).type
        return super().create(vals_list)

    @api.constrains("arch", "inherit_id", "active", "mode", "model")
    def _check_xml(self):
        for view in self:
            root = view._root_primary()
            arch = root._get_combined_arch()
            if view.model and view.model in self.env:
                self._check_arch(ET.fromstring(arch), self.env[view.model], view)

    def _root_primary(self):
        view = self
        while view.mode == "extension" and view.inherit_id:
            view = view.inherit_id
        return view

    def _parse(self):
        try:
            return ET.fromstring(self.arch or "")
        except ET.ParseError as error:
            raise ValidationError("Invalid view %s definition: %s" % (self.name, error)) from None

    def _combined_tree(self):
        if self.mode == "primary" and self.inherit_id:
            base = self.inherit_id._combined_tree()
            wrapper = ET.Element("__root__")
            wrapper.append(base)
            self._apply_arch(wrapper, self._parse())
        else:
            wrapper = ET.Element("__root__")
            wrapper.append(self._parse())
        children = self.inherit_children_ids.filtered(
            lambda child: child.active and child.mode == "extension"
        )
        for child in children.sorted(lambda child: (child.priority, child.id)):
            child._apply_extensions(wrapper)
        return wrapper[0]

    def _apply_extensions(self, wrapper):
        self._apply_arch(wrapper, self._parse())
        children = self.inherit_children_ids.filtered(
            lambda child: child.active and child.mode == "extension"
        )
        for child in children.sorted(lambda child: (child.priority, child.id)):
            child._apply_extensions(wrapper)

    def _apply_arch(self, wrapper, locators_root):
        locators = list(locators_root) if locators_root.tag == "data" else [locators_root]
        for locator in locators:
            _apply_locator(wrapper, locator)

    def _get_combined_arch(self):
        """The architecture of this view with every active inheriting view applied."""
        self.ensure_one()
        return ET.tostring(self._root_primary()._combined_tree(), encoding="unicode")

    def _check_arch(self, node, model, view):
        for element in node:
            if not isinstance(element.tag, str):
                continue
            for attribute in ("attrs", "states"):
                if element.get(attribute) is not None:
                    raise ValidationError(
                        'Since 17.0, the "attrs" and "states" attributes are no longer used.'
                        "\nView: %s in %s" % (view.name, model._name)
                    )
            if element.tag == "field":
                self._check_field(element, model, view)
                continue
            if (
                element.tag == "button"
                and element.get("type") == "object"
                and not callable(getattr(model, element.get("name") or "", None))
            ):
                raise ValidationError(
                    '"%s" is not a valid action on %s' % (element.get("name"), model._name)
                )
            self._check_arch(element, model, view)

    def _check_field(self, element, model, view):
        name = element.get("name")
        field = model._fields.get(name)
        if field is None:
            raise ValidationError('Field "%s" does not exist in model "%s"' % (name, model._name))
        comodel = self.env[field.comodel_name] if field.type in RELATIONAL_TYPES else None
        for sub_view in element:
            if isinstance(sub_view.tag, str) and comodel is not None:
                self._check_arch(sub_view, comodel, view)

    @api.model
    def _get_default_view(self, model, view_type):
        return self.search(
            [("model", "=", model), ("type", "=", view_type), ("mode", "=", "primary")],
            limit=1,
            order="priority,id",
        )
