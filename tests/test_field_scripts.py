"""The field scripts of the connector and product models, run through tarvo_base.

A recording stand-in for Odoo's ``fields`` namespace captures each field
definition: its type, its positional arguments and its keyword arguments in
the order the script passes them.
"""

import types

import pytest
import tarvo_base

CONNECTOR_TYPES = [
    ("none", "None"),
    ("aki", "AKI"),
    ("amazon", "Amazon"),
    ("amendolaro", "Amendolaro Gift & Home Boutique"),
    ("bedbathbeyond", "Bed Bath & Beyond"),
    ("benzara", "Benzara"),
    ("cymax", "Cymax"),
    ("ebay", "eBay"),
    ("gwg", "GwG"),
    ("hayneedle", "Hayneedle"),
    ("homeshoppingmalls", "Home Shopping Malls"),
    ("houzzseller", "Houzz Seller"),
    ("houzzvendor", "Houzz Vendor"),
    ("hsn", "HSN"),
    ("Janala-bay", "Janala-Bay Area Patio"),
    ("kartit", "KART IT"),
    ("kroger", "Kroger"),
    ("Lnt-linen", "LNT-Linen N Things"),
    ("lowes", "Lowe's"),
    ("newegg", "Newegg"),
    ("neweggbusiness", "Newegg Business"),
    ("oskarhuber", "Oskar Huber Furniture"),
    ("overstock", "Overstock"),
    ("pier1", "Pier 1"),
    ("renelectronics", "Ren Electronics"),
    ("sears", "Sears"),
    ("shophq", "ShopHQ"),
    ("shopify", "Shopify"),
    ("shoplc", "ShopLC"),
    ("untilgone", "UntilGone"),
    ("virventures", "VirVentures"),
    ("walmart", "Walmart"),
    ("wayfair", "Wayfair"),
]

# Stands for the script's own default function in an expected keyword argument.
DEFAULT_DIM_UOM = object()
BATCH_ID = ("ecomm_batch_id", "Char", ("Batch Id from API call",), [("required", False)])

FIELD_SCRIPTS = {
    "setup_velkora_connecter": [
        ("connector_name", "Char", (), [("string", "Connector Name"), ("required", True)]),
        (
            "connector_type",
            "Selection",
            (),
            [
                ("string", "Connector Type"),
                ("selection", CONNECTOR_TYPES),
                ("default", "none"),
                ("required", True),
            ],
        ),
        ("description", "Char", (), [("string", "Description")]),
        ("authenticated", "Boolean", (), [("string", "Authenticated")]),
        ("auth_message", "Char", (), [("string", "Auth Message")]),
        ("partner_id", "Many2one", ("res.partner",), [("string", "Partner")]),
    ],
    "setup_product_sku": [
        ("template_id", "Many2one", ("product.template", "product"), []),
        ("connector_id", "Many2one", ("velkora.connector", "Connector"), []),
        (
            "connector_type",
            "Selection",
            (),
            [
                ("related", "connector_id.connector_type"),
                ("string", "Connector Type"),
                ("store", True),
            ],
        ),
        ("template_sku", "Char", ("Odoo SKU",), [("related", "template_id.default_code")]),
        ("connector_sku", "Char", ("Connector SKU",), []),
    ],
    "setup_attachment": [
        BATCH_ID,
        ("is_shipping_label", "Boolean", ("Is Shipping Label",), [("required", False)]),
    ],
    "setup_sale_order": [
        ("connector_id", "Many2one", ("velkora.connector",), []),
        BATCH_ID,
    ],
    "setup_stock_picking": [BATCH_ID],
    "setup_sale_order_line": [
        ("reference", "Char", (), [("string", "Internal Reference"), ("copy", False)]),
    ],
    "setup_product_template": [
        (
            "sku_ids",
            "One2many",
            ("product.template.sku", "template_id", "Connector SKU's"),
            [],
        ),
        ("length", "Float", ("Length",), [("digits", "Length")]),
        ("height", "Float", ("Height",), [("digits", "Height")]),
        ("width", "Float", ("Width",), [("digits", "Width")]),
        ("weight_configure", "Float", (), [("string", "Weight Configuration")]),
        ("lenth_configure", "Float", (), [("string", "Lenth Configuration")]),
        ("height_configure", "Float", (), [("string", "Height Configuration")]),
        ("width_configure", "Float", (), [("string", "Width Configuration")]),
        (
            "volume_uom_id",
            "Many2one",
            ("uom.uom",),
            [("string", "Volume UOM"), ("compute", "_compute_volume_uom")],
        ),
        (
            "inch_uom_id",
            "Many2one",
            ("uom.uom",),
            [("string", "Inch UOM"), ("compute", "_compute_inch_uom")],
        ),
        (
            "dimension_uom",
            "Char",
            (),
            [("string", "Dim. UOM"), ("default", DEFAULT_DIM_UOM)],
        ),
    ],
}
SCRIPT_CASES = pytest.mark.parametrize("function_name", list(FIELD_SCRIPTS))
FIELD_TYPES = ("Boolean", "Char", "Float", "Many2one", "One2many", "Selection")


class FieldCall:
    def __init__(self, type_name, args, kwargs):
        self.type_name = type_name
        self.args = args
        self.keywords = list(kwargs.items())


def recording_fields():
    """A ``fields`` namespace whose field classes record each call in ``calls``."""
    calls = []

    def field_class(type_name):
        def make(*args, **kwargs):
            calls.append(FieldCall(type_name, args, kwargs))
            return calls[-1]

        return make

    return types.SimpleNamespace(calls=calls, **{name: field_class(name) for name in FIELD_TYPES})


class BindingCheckedAttrs(dict):
    """A class namespace that checks, at each store, that the stored field was
    the last one created and is already bound under its name in the script's
    namespace, i.e. that binding and storing are consecutive statements."""

    def __init__(self, fields):
        super().__init__()
        self.fields = fields
        self.namespace = None

    def __setitem__(self, key, value):
        assert value is self.fields.calls[-1]
        assert len(self.fields.calls) == len(self) + 1
        assert self.namespace[key] is value
        super().__setitem__(key, value)


def run(function_name, namespace):
    getattr(tarvo_base, function_name)(namespace)
    return namespace


@SCRIPT_CASES
def test_fields_are_defined_in_order_with_their_arguments(function_name):
    fields = recording_fields()
    attrs = BindingCheckedAttrs(fields)
    namespace = attrs.namespace = {"fields": fields, "attrs": attrs}
    run(function_name, namespace)

    expected = FIELD_SCRIPTS[function_name]
    assert list(attrs) == [name for name, *_ in expected]
    assert fields.calls == list(attrs.values())
    default_dim_uom = namespace.get("default_dim_uom")
    for name, type_name, args, keywords in expected:
        field = attrs[name]
        assert namespace[name] is field
        assert (field.type_name, field.args) == (type_name, args)
        resolved = [(k, default_dim_uom if v is DEFAULT_DIM_UOM else v) for k, v in keywords]
        assert field.keywords == resolved


@SCRIPT_CASES
def test_a_second_run_replaces_every_entry_and_binding(function_name):
    fields = recording_fields()
    attrs = {"_inherit": "kept"}
    names = [name for name, *_ in FIELD_SCRIPTS[function_name]]
    attrs.update(dict.fromkeys(names, "stale"))
    first = dict(run(function_name, {"fields": fields, "attrs": attrs}))
    namespace = run(function_name, {"fields": fields, "attrs": attrs})

    assert list(attrs) == ["_inherit", *names]
    assert attrs["_inherit"] == "kept"
    assert len(fields.calls) == 2 * len(names)
    for name in names:
        assert attrs[name] is namespace[name] is not first[name]
        assert attrs[name] in fields.calls[len(names) :]


@SCRIPT_CASES
def test_without_fields_nothing_is_bound_or_stored(function_name):
    attrs = {"_inherit": "kept"}
    namespace = {"attrs": attrs}
    with pytest.raises(NameError, match="'fields'"):
        run(function_name, namespace)
    assert attrs == {"_inherit": "kept"}
    assert set(namespace) == {"attrs", "__builtins__"}


@SCRIPT_CASES
def test_without_attrs_the_first_field_is_bound_and_nothing_more(function_name):
    fields = recording_fields()
    namespace = {"fields": fields}
    with pytest.raises(NameError, match="'attrs'"):
        run(function_name, namespace)
    first_name = FIELD_SCRIPTS[function_name][0][0]
    assert len(fields.calls) == 1
    assert set(namespace) == {"fields", "__builtins__", first_name}
    assert namespace[first_name] is fields.calls[0]


def test_connector_types_start_with_none_then_follow_their_keys_alphabetically():
    namespace = run("setup_velkora_connecter", {"fields": recording_fields(), "attrs": {}})
    selection = dict(namespace["connector_type"].keywords)["selection"]
    keys = [key for key, _ in selection]
    assert len(keys) == len(set(keys)) == 33
    assert keys[0] == "none"
    assert keys[1:] == sorted(keys[1:], key=str.lower)


class FakeUnits:
    def __init__(self, found_name):
        self.found_name = found_name
        self.searches = []

    def search(self, domain, limit=None):
        self.searches.append((domain, limit))
        return types.SimpleNamespace(name=self.found_name)


@pytest.mark.parametrize("found_name", ["m", False])
def test_default_dimension_unit_is_the_name_of_the_first_unit_named_m(found_name):
    namespace = run("setup_product_template", {"fields": recording_fields(), "attrs": {}})
    units = FakeUnits(found_name)
    record = types.SimpleNamespace(env={"uom.uom": units})

    assert namespace["default_dim_uom"](record) is found_name
    assert units.searches == [([("name", "=", "m")], 1)]
